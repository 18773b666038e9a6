/*
 * Asks for the path of the editor program and keeps the confirmed path apart from the text being
 * edited. SetEditorPath fills both, browsing changes only the text, and accept() copies the text
 * back, so a cancelled dialog still returns the path it was given.
 */
#include "scripting/gui/script_editor_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/file_prompt.h"
#include "app/qt_text.h"
#include "base/string_table.h"

namespace {

constexpr int kIdsExecutableFilter = 17;
constexpr int kIdsSpecifyEditor = 1300002;
constexpr int kIdsBrowse = 1300003;
constexpr int kIdsOkButton = 1200101;
constexpr int kIdsCancelButton = 1200102;

}  // namespace

CScriptEditorSettingDlg::CScriptEditorSettingDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("350");
    setWindowTitle(ToQ(LoadString(kIdsSpecifyEditor)));
    m_edit = new QLineEdit(this);
    m_edit->setObjectName("1057");
    m_edit->setMinimumWidth(360);
    auto* browse = new QPushButton(ToQ(LoadString(kIdsBrowse)), this);
    browse->setObjectName("1056");
    connect(browse, &QPushButton::clicked, this, [this] { BrowseEditorExecutable(); });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Ok)->setText(ToQ(LoadString(kIdsOkButton)));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    buttons->button(QDialogButtonBox::Cancel)->setText(ToQ(LoadString(kIdsCancelButton)));
    // accept() is virtual, so OK runs the override below although the base class is named here.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addWidget(m_edit, 1);
    row->addWidget(browse);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
}

void CScriptEditorSettingDlg::SetEditorPath(const std::string& path) {
    // Kept at once, not only shown: this is what GetEditorPath returns if the dialog is cancelled.
    m_path = path;
    m_edit->setText(ToQ(path));
}

void CScriptEditorSettingDlg::BrowseEditorExecutable() {
    FilePrompt prompt;
    prompt.open = true;
    prompt.filter =
        ToQ(LoadString(kIdsExecutableFilter));  // every file: programs have no extension
    // The prompt is given the path now in the edit, including changes not yet confirmed.
    prompt.path = FromQ(m_edit->text());
    const auto chosen = PromptFile(this, prompt);
    if (!chosen)
        return;
    m_edit->setText(ToQ(*chosen));
}

void CScriptEditorSettingDlg::accept() {
    // The text is taken before the base class closes the dialog with the result Accepted.
    m_path = FromQ(m_edit->text());
    QDialog::accept();
}
