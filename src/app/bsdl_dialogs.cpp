/*
 * Lets the user browse and extend the BSDL library, pick an entry for an IDCODE and answer a retry
 * question. The browser goes from a manufacturer row to m_listed and from there to the entry rows;
 * each row carries its index into that table, so a selection leads back to the full record.
 * Registration collects the library's messages file by file, joins them into one report, saves,
 * and then rebuilds the manufacturer list. The prompt class runs the other two dialogs modally and
 * turns their outcome into return values for the engine.
 */
#include "app/bsdl_dialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <deque>

#include "app/file_prompt.h"
#include "app/main_frame.h"
#include "app/qt_text.h"
#include "app/tarvis_app.h"
#include "base/messages.h"
#include "base/string_table.h"
#include "base/strings.h"
#include "engine/bsdl/bsdl_manager.h"
#include "engine/bsdl/manufacturer_info.h"

namespace {

// Besides naming the command, this string is compared with the caption in the CBSDLDialog
// constructor, and equality switches on manage mode.
constexpr int kIdsManageBSDL = 5;
constexpr int kIdsSelectPackageLabel = 2029;
constexpr int kIdsRegistered = 2110;
constexpr int kIdsAnalyzeFailed = 2090;
constexpr int kIdsColumnManufacturer = 2147;
constexpr int kIdsColumnDevice = 2106;
constexpr int kIdsColumnPackage = 2107;
constexpr int kIdsColumnIDCode = 2108;
constexpr int kIdsColumnFile = 2109;
constexpr int kIdsManufacturer = 1400050;
constexpr int kIdsBSDL = 1400051;
constexpr int kIdsRead = 1400052;
constexpr int kIdsSelectPackageTitle = 1400053;
constexpr int kIdsRetryText = 1400054;
constexpr int kIdsRetryForced = 1400055;
constexpr int kIdsRetryNote = 1400056;
constexpr int kIdsRetry = 1400057;
constexpr int kIdsBrowseTitle = 1400058;
constexpr int kIdsBsdlFilter = 1400059;
// Stands in for an empty manufacturer both in the list and in RegisterFiles, so that the search
// after registering finds the row that FillManufacturers made.
constexpr const char* kUnknownManufacturer = "Unknown";

// Collects what the library and the reader say while one file registers.
class CollectedMessages : public MessageService {
public:
    // Takes over as message service for the lifetime of the object and keeps the one it replaced.
    // The destructor puts that one back, so nested collectors must end in the reverse order of
    // their creation.
    CollectedMessages() : m_previous(SetMessageService(this)) {}
    ~CollectedMessages() override { SetMessageService(m_previous); }
    MessageAnswer Show(std::string_view text, MessageKind, MessageButtons,
                       MessageAnswer defaultAnswer) override {
        // The text is copied, because the view need not outlive the call. Giving the default
        // answer back at once keeps a question from stopping the registration.
        texts.emplace_back(text);
        return defaultAnswer;
    }
    MessageAnswer ShowSuppressible(std::string_view, std::string_view text, MessageKind kind,
                                   MessageButtons buttons, MessageAnswer defaultAnswer) override {
        return Show(text, kind, buttons, defaultAnswer);
    }
    std::vector<std::string> texts;

private:
    MessageService* m_previous;
};

QTreeWidget* EntryList(const std::vector<int>& columns, const std::vector<int>& widths,
                       const char* id, QWidget* parent) {
    auto* list = new QTreeWidget(parent);
    list->setObjectName(id);
    list->setRootIsDecorated(false);
    list->setAllColumnsShowFocus(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    QStringList headers;
    // The loop's id is a string number and hides the parameter of the same name, which was already
    // used for the object name above.
    for (int id : columns) headers.push_back(Text(id));
    list->setHeaderLabels(headers);
    for (std::size_t k = 0; k < widths.size(); ++k)
        list->setColumnWidth(static_cast<int>(k), widths[k]);
    return list;
}

// The cells must follow the column order given to EntryList: four columns in the browser, five
// with the manufacturer in front in the package choice. The index is the entry's position in the
// caller's table and is kept in column 0, where both accept methods read it.
void AddRow(QTreeWidget* list, const CBSDLFileInfo& e, int index, bool withManufacturer) {
    QStringList cells;
    if (withManufacturer)
        cells.push_back(ToQ(e.m_manufacturer));
    cells << ToQ(e.m_device) << ToQ(e.m_package) << ToQ(e.m_idcodeText) << ToQ(e.m_bsdlFileName);
    auto* item = new QTreeWidgetItem(list, cells);
    item->setData(0, Qt::UserRole, index);
}

// The box must have been built with the standard button asked for, since QDialogButtonBox::button
// returns null for one it does not hold.
QPushButton* Button(QDialogButtonBox* box, QDialogButtonBox::StandardButton which, const char* id,
                    int text) {
    QPushButton* b = box->button(which);
    b->setObjectName(id);
    b->setText(Text(text));
    return b;
}

}  // namespace

// --- library browser -----------------------------------------------------------------------

CBSDLDialog::CBSDLDialog(CBSDLManager& library, const QString& caption, QWidget* parent)
    : QDialog(parent), m_library(library), m_manage(caption == Text(kIdsManageBSDL)) {
    setObjectName("328");
    if (!caption.isEmpty())
        setWindowTitle(caption);
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(Text(kIdsManufacturer), this), 0, 0);
    m_manufacturers = new QListWidget(this);
    m_manufacturers->setObjectName("1006");
    layout->addWidget(m_manufacturers, 1, 0);
    // These widths hold until a manufacturer is shown; ShowManufacturer then fits the columns to
    // their contents.
    m_entries = EntryList({kIdsColumnDevice, kIdsColumnPackage, kIdsColumnIDCode, kIdsColumnFile},
                          {150, 100, 90, 220}, "1007", this);
    layout->addWidget(m_entries, 0, 1, 2, 3);
    layout->addWidget(new QLabel(Text(kIdsBSDL), this), 2, 0);
    m_path = new QLineEdit(this);
    m_path->setObjectName("1008");
    m_path->installEventFilter(this);
    layout->addWidget(m_path, 2, 1);
    auto* browse = new QPushButton("...", this);
    browse->setObjectName("1009");
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then open
    // the file prompt in place of pressing OK.
    browse->setAutoDefault(false);
    layout->addWidget(browse, 2, 2);
    auto* read = new QPushButton(Text(kIdsRead), this);
    read->setObjectName("1010");
    read->setAutoDefault(false);
    layout->addWidget(read, 2, 3);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = Button(buttons, QDialogButtonBox::Ok, "1", 1200101);
    m_cancel = Button(buttons, QDialogButtonBox::Cancel, "1045", 1200102);
    layout->addWidget(buttons, 3, 0, 1, 4);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(1, 1);
    layout->setColumnMinimumWidth(0, 180);
    resize(820, 460);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(browse, &QPushButton::clicked, this, &CBSDLDialog::Browse);
    connect(read, &QPushButton::clicked, this, &CBSDLDialog::ReadPathEdit);
    connect(m_manufacturers, &QListWidget::currentTextChanged, this,
            &CBSDLDialog::ShowManufacturer);
    connect(m_entries, &QTreeWidget::itemSelectionChanged, this, &CBSDLDialog::UpdateOk);
    // Both calls use the widgets made above, and UpdateOk also needs m_ok and m_cancel, so they
    // have to stay at the end.
    FillManufacturers();
    UpdateOk();
}

// Rebuilds the list from the manufacturer table first and the library's entries second. A name is
// left out when a row already begins with it, without regard to case, which also removes
// duplicates. The order matters: after "Acme Devices" the name "acme" is skipped, but after "Acme"
// the name "Acme Devices" gets its own row.
void CBSDLDialog::FillManufacturers() {
    CManufacturerInfoTable table;
    m_library.GetManufacturers(table);
    QStringList names;
    for (const CManufacturerInfo& m : table) names.push_back(ToQ(m.m_name));
    // Entries whose manufacturer the list does not know ("Unknown") stay reachable.
    for (const CBSDLFileInfo* e : m_library.GetFileInfoManager().GetEntries())
        names.push_back(ToQ(e->m_manufacturer.empty() ? kUnknownManufacturer : e->m_manufacturer));
    m_manufacturers->clear();
    for (const QString& name : names) {
        bool prefixListed = false;
        for (int row = 0; row < m_manufacturers->count() && !prefixListed; ++row)
            prefixListed = m_manufacturers->item(row)->text().startsWith(name, Qt::CaseInsensitive);
        if (!prefixListed)
            m_manufacturers->addItem(name);
    }
}

// Searches with a key that has only the manufacturer set and keeps the result in m_listed. The
// rows store indices into that table, so table and rows must be refilled together; otherwise
// accept would pick a wrong entry.
void CBSDLDialog::ShowManufacturer(const QString& name) {
    CBSDLFileInfo key;
    key.m_manufacturer = FromQ(name);
    m_listed.clear();
    m_library.GetFileInfoManager().FindByName(key, m_listed);
    m_entries->clear();
    for (std::size_t k = 0; k < m_listed.size(); ++k)
        AddRow(m_entries, m_listed[k], static_cast<int>(k), false);
    for (int column = 0; column < m_entries->columnCount(); ++column)
        m_entries->resizeColumnToContents(column);
    // Clearing the rows dropped the selection, so OK is worked out again here and does not depend
    // on a selection signal.
    UpdateOk();
}

// In manage mode OK needs no row and Cancel is greyed out. In pick mode only OK changes here,
// following the row selection; Cancel keeps the enabled state it was created with.
void CBSDLDialog::UpdateOk() {
    if (m_manage) {
        m_ok->setEnabled(true);
        m_cancel->setEnabled(false);
        return;
    }
    m_ok->setEnabled(!m_entries->selectedItems().isEmpty());
}

void CBSDLDialog::Browse() {
    FilePrompt prompt;
    prompt.open = true;
    prompt.title = Text(kIdsBrowseTitle);
    prompt.filter = Text(kIdsBsdlFilter);
    prompt.multiple = true;
    const std::vector<std::string> paths = PromptFiles(this, prompt);
    if (paths.empty())
        return;
    // A single file only goes into the path box, selected, and waits for Read or Enter. Several
    // files cannot share the box, so they are registered at once.
    if (paths.size() == 1) {
        m_path->setText(ToQ(paths.front()));
        m_path->setFocus();
        m_path->selectAll();
        return;
    }
    RegisterFiles(paths);
}

// Enter in the path box reads the path, as Read does, and never reaches the dialog's default
// button.
bool CBSDLDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_path && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Enter on the number pad carries KeypadModifier, which is masked out so that both keys
        // work. With Shift or Ctrl held the key goes on to the normal handling.
        if (enter && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            ReadPathEdit();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CBSDLDialog::ReadPathEdit() {
    const std::string path = FromQ(m_path->text());
    if (path.empty())
        return;
    // A path that did not register stays in the box to be mended.
    if (RegisterFiles({path}))
        m_path->clear();
}

// Handles each file by itself: a failure adds the collected messages and the failure text, a
// success adds the manufacturer and one line per entry. A file that registers without entries adds
// just its path and does not count for the return value. Two files, the first failing and the
// second giving one entry, therefore make one report with two sections, one save and a result of
// true.
bool CBSDLDialog::RegisterFiles(const std::vector<std::string>& paths) {
    std::string report;
    std::string firstManufacturer;
    bool any = false;
    for (const std::string& path : paths) {
        CBSDLFileInfoTable entries;
        bool registered = false;
        std::vector<std::string> said;
        {
            // The inner scope puts the previous message service back before the report is shown.
            // The texts are copied out first because they end with the collector.
            CollectedMessages collected;
            registered = m_library.RegisterBSDLFile(path, entries);
            said = collected.texts;
        }
        if (!report.empty())
            report += "\n\n";
        report += path + "\n";
        if (!registered) {
            for (const std::string& text : said) report += text + "\n";
            report += LoadString(kIdsAnalyzeFailed);
            continue;
        }
        if (entries.empty())
            continue;
        any = true;
        const std::string manufacturer = entries.front().m_manufacturer.empty()
                                             ? kUnknownManufacturer
                                             : entries.front().m_manufacturer;
        // Only the first file with entries sets this; its manufacturer is the one selected after
        // the loop.
        if (firstManufacturer.empty())
            firstManufacturer = manufacturer;
        report += LoadString(kIdsRegistered) + manufacturer + ":";
        for (const CBSDLFileInfo& e : entries) report += "\n  " + e.m_device + " " + e.m_package;
    }
    // One save covers all the files, and it is skipped when no entry was added.
    if (any)
        m_library.SaveLibrary();
    if (!report.empty())
        ShowInformation(report);
    if (any) {
        FillManufacturers();
        // The match is by beginning, as in FillManufacturers, because the row may hold a longer
        // form of the name: "Acme" finds "Acme Devices".
        const QString wanted = ToQ(firstManufacturer);
        for (int row = 0; row < m_manufacturers->count(); ++row)
            if (m_manufacturers->item(row)->text().startsWith(wanted, Qt::CaseInsensitive)) {
                m_manufacturers->setCurrentRow(row);
                // Called directly as well, so that the entries are refreshed even if setting the
                // current row causes no change signal. It gets the row's text, not the shorter
                // name searched for.
                ShowManufacturer(m_manufacturers->item(row)->text());
                break;
            }
    }
    return any;
}

void CBSDLDialog::accept() {
    if (!m_manage) {
        const auto selected = m_entries->selectedItems();
        // OK without a chosen row does nothing (the button is normally disabled then).
        if (selected.isEmpty())
            return;
        // The entry is copied, so GetSelectedFileInfo does not depend on m_listed afterwards. In
        // manage mode m_chosen is left as it was.
        m_chosen = m_listed.at(selected.front()->data(0, Qt::UserRole).toInt());
    }
    QDialog::accept();
}

// --- package choice ------------------------------------------------------------------------

CSelectCBSDL::CSelectCBSDL(std::uint32_t idcode, const CBSDLFileInfoTable& candidates,
                           QWidget* parent)
    : QDialog(parent), m_candidates(candidates) {
    setObjectName("1029");
    setWindowTitle(Text(kIdsSelectPackageTitle));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(ToQ(FormatString(kIdsSelectPackageLabel, idcode)), this);
    label->setObjectName("1036");
    layout->addWidget(label);
    m_list = EntryList({kIdsColumnManufacturer, kIdsColumnDevice, kIdsColumnPackage,
                        kIdsColumnIDCode, kIdsColumnFile},
                       {110, 150, 100, 90, 220}, "1028", this);
    // The rows index m_candidates, the dialog's own copy, so they stay valid whatever the caller
    // does with its table.
    for (std::size_t k = 0; k < m_candidates.size(); ++k)
        AddRow(m_list, m_candidates[k], static_cast<int>(k), true);
    layout->addWidget(m_list);
    // There is no Cancel button; Escape or the close box rejects the dialog, which ChoosePackage
    // passes on as no choice.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    m_ok = Button(buttons, QDialogButtonBox::Ok, "1", 1200101);
    // Nothing is selected at the start, and the selection handler below is what enables the
    // button.
    m_ok->setEnabled(false);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this,
            [this] { m_ok->setEnabled(!m_list->selectedItems().isEmpty()); });
    resize(720, 260);
}

// The selection is tested here too, since accept can be called by other ways than the button.
// Without a row the dialog stays open.
void CSelectCBSDL::accept() {
    const auto selected = m_list->selectedItems();
    if (selected.isEmpty())
        return;
    m_chosen = m_candidates.at(selected.front()->data(0, Qt::UserRole).toInt());
    QDialog::accept();
}

// --- retry ---------------------------------------------------------------------------------

CRetryDialog::CRetryDialog(bool forcedOutput, QWidget* parent) : QDialog(parent) {
    setObjectName("343");
    setWindowTitle("Kelmora");
    auto* layout = new QGridLayout(this);
    auto* picture = new QLabel(this);
    picture->setObjectName("1041");
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    layout->addWidget(picture, 0, 0, Qt::AlignTop);
    auto* text = new QLabel(Text(kIdsRetryText), this);
    text->setWordWrap(true);
    layout->addWidget(text, 0, 1);
    auto* check = new QCheckBox(Text(kIdsRetryForced), this);
    // ForcedOutput looks the box up by this name, so the two strings must stay the same.
    check->setObjectName("1040");
    check->setChecked(forcedOutput);
    layout->addWidget(check, 1, 1);
    auto* note = new QLabel(Text(kIdsRetryNote), this);
    note->setWordWrap(true);
    layout->addWidget(note, 2, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Button(buttons, QDialogButtonBox::Ok, "1", kIdsRetry);
    Button(buttons, QDialogButtonBox::Cancel, "2", 1200102);
    layout->addWidget(buttons, 3, 0, 1, 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setMinimumWidth(480);
}

// Reads the box's present state, so it also works after exec has returned, as long as the dialog
// object exists. findChild gives null for a name that no child has.
bool CRetryDialog::ForcedOutput() const {
    return findChild<QCheckBox*>("1040")->isChecked();
}

// forcedOutput goes in as the preset of the check box and comes back changed only on Retry. After
// Cancel it keeps its old value, even if the user touched the box.
bool CJTAGPromptDialogs::AskRetry(bool& forcedOutput) {
    CRetryDialog dialog(forcedOutput, m_parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    forcedOutput = dialog.ForcedOutput();
    return true;
}

// The result is a copy, as it has to outlive the local dialog. An empty optional means that the
// user made no choice.
std::optional<CBSDLFileInfo> CJTAGPromptDialogs::ChoosePackage(
    std::uint32_t idcode, const CBSDLFileInfoTable& candidates) {
    CSelectCBSDL dialog(idcode, candidates, m_parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.GetSelectedFileInfo();
}

// --- command -------------------------------------------------------------------------------

void CTarvisApp::OnManageBSDL() {
    // Passing this very caption selects manage mode, so there is no chosen entry to read after
    // exec.
    CBSDLDialog dialog(m_bsdl, Text(kIdsManageBSDL), m_frame.get());
    dialog.exec();
}
