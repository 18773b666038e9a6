/*
 * Builds two modal dialogs around a single line edit, one for a port's name and one for a file
 * path, and returns the edited text. Each public function lays out its own upper part and hands
 * the dialog to Run, which appends the buttons, blocks until the user finishes and reads the edit.
 * Run therefore has to come last, while the dialog is still alive on its caller's stack.
 */
#include "app/port_alias_dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/file_prompt.h"
#include "app/qt_text.h"

namespace {

constexpr int kIdsSaveTitle = 2097;
constexpr int kIdsSaveText = 2098;
constexpr int kIdsChangeTitle = 1400070;
constexpr int kIdsPortNameLabel = 1400071;
constexpr int kIdsDefinitionFile = 1400072;
constexpr int kIdsReadText = 1400073;

// OK enabled exactly while the edit holds text; the edit's text on OK.
std::optional<std::string> Run(QDialog& dialog, QLineEdit* edit, QVBoxLayout* layout) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setObjectName("1");
    ok->setText(Text(1200101));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    buttons->button(QDialogButtonBox::Cancel)->setText(Text(1200102));
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Holds ok and edit by reference, so it is valid only until Run returns; the edit's text must
    // not change after that.
    auto enable = [&] { ok->setEnabled(!edit->text().isEmpty()); };
    QObject::connect(edit, &QLineEdit::textChanged, &dialog, enable);
    // textChanged does not fire for text given at construction, so the first state is set here: an
    // empty path starts with OK disabled.
    enable();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return FromQ(edit->text());
}

}  // namespace

std::optional<std::string> RunPortAliasDialog(const std::string& name, QWidget* parent) {
    QDialog dialog(parent);
    dialog.setObjectName("347");
    dialog.setWindowTitle(Text(kIdsChangeTitle));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(Text(kIdsPortNameLabel), &dialog));
    auto* edit = new QLineEdit(ToQ(name), &dialog);
    edit->setObjectName("1049");
    layout->addWidget(edit);
    return Run(dialog, edit, layout);
}

std::optional<std::string> RunPortAliasFileDialog(bool saveMode, const std::string& path,
                                                  QWidget* parent) {
    QDialog dialog(parent);
    dialog.setObjectName("346");
    dialog.setWindowTitle(Text(saveMode ? kIdsSaveTitle : kIdsChangeTitle));
    auto* layout = new QVBoxLayout(&dialog);
    auto* text = new QLabel(Text(saveMode ? kIdsSaveText : kIdsReadText), &dialog);
    text->setObjectName("1068");
    layout->addWidget(text);
    layout->addWidget(new QLabel(Text(kIdsDefinitionFile), &dialog));
    auto* row = new QHBoxLayout;
    auto* edit = new QLineEdit(ToQ(path), &dialog);
    edit->setObjectName("1046");
    row->addWidget(edit);
    auto* browse = new QPushButton("...", &dialog);
    browse->setObjectName("1048");
    // Push buttons in a QDialog are auto-default, so without this the browse button could take the
    // Enter key from OK.
    browse->setAutoDefault(false);
    row->addWidget(browse);
    layout->addLayout(row);
    // A cancelled prompt leaves the edit as it was; a chosen path goes through setText, so
    // textChanged updates OK as typing does.
    QObject::connect(browse, &QPushButton::clicked, &dialog, [&] {
        FilePrompt prompt;
        prompt.open = !saveMode;
        prompt.filter = Text(1200013);
        prompt.path = FromQ(edit->text());
        if (const auto chosen = PromptFile(&dialog, prompt))
            edit->setText(ToQ(*chosen));
    });
    dialog.setMinimumWidth(460);
    return Run(dialog, edit, layout);
}
