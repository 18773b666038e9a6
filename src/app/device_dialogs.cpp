/*
 * Builds two dialogs that edit one device of a project. Controls are filled from the device when a
 * dialog is constructed, and nothing goes back until OK runs the dialog's accept. There the
 * project is asked to set the reference name first; a false result shows a message and returns
 * without closing, otherwise the remaining values are stored and QDialog::accept closes the
 * dialog. Both dialogs share the button row from OkCancel and keep the device and project alive
 * through shared pointers.
 */
#include "app/device_dialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/qt_text.h"
#include "base/messages.h"
#include "base/string_table.h"
#include "base/strings.h"
#include "model/device.h"
#include "project/project.h"

namespace {

constexpr int kIdsReferenceNameRedundant = 2043;
constexpr int kIdsBypassAllowed = 2123;
constexpr int kIdsBypassDenied = 2124;
constexpr int kIdsPropertiesTitle = 1400001;
constexpr int kIdsLabelFirst = 1400002;  // the labels of the properties, in control order
constexpr int kIdsAliasTitle = 1400020;
constexpr int kIdsAliasLabel = 1400021;

// Makes the value half of a read-only row; the text can be selected so that it can be copied.
QLabel* Value(const QString& text, const char* id, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(id);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QDialogButtonBox* OkCancel(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Ok)->setText(Text(1200101));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    buttons->button(QDialogButtonBox::Cancel)->setText(Text(1200102));
    // accept is virtual, so this connection reaches the accept override of the dialog that was
    // passed in.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

}  // namespace

CDevicePropertyDlg::CDevicePropertyDlg(std::shared_ptr<CDevice> device,
                                       std::shared_ptr<CProject> project, QWidget* parent)
    : QDialog(parent), m_device(std::move(device)), m_project(std::move(project)) {
    setObjectName("332");
    setWindowTitle(Text(kIdsPropertiesTitle));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_reference = new QLineEdit(this);
    m_reference->setObjectName("1055");
    m_irLength = new QLineEdit(this);
    m_irLength->setObjectName("1019");
    // Typing can't go past 99999 or below 0. The validator is a child of the field and is deleted
    // with it.
    m_irLength->setValidator(new QIntValidator(0, 99999, m_irLength));
    // Label texts are numbered in control order: the counter runs from 1400002 for the reference
    // name to 1400017 for the compliance text. A row inserted or moved here shifts the texts of
    // those after it, so the string table must change with it.
    int label = kIdsLabelFirst;
    form->addRow(Text(label++), m_reference);
    const CDevice& d = *m_device;
    form->addRow(Text(label++), Value(ToQ(d.GetName()), "1021", this));
    form->addRow(Text(label++), Value(ToQ(d.GetPackage()), "1022", this));
    form->addRow(Text(label++), Value(QString::number(d.GetChainIndex()), "1023", this));
    form->addRow(Text(label++), Value(ToQ(d.GetBSDLIDCodeText()), "1024", this));
    // Padded to eight hex digits: 0x1A2B shows as 00001A2B.
    form->addRow(Text(label++), Value(ToQ(Format("%08X", d.GetIDCode())), "1025", this));
    form->addRow(Text(label++), Value(QString::number(d.GetBSDLIRLength()), "1026", this));
    form->addRow(Text(label++), m_irLength);
    form->addRow(Text(label++), Value(QString::number(d.GetBRLength()), "1028", this));
    form->addRow(
        Text(label++),
        Value(Text(d.IsBypassAllowed() ? kIdsBypassAllowed : kIdsBypassDenied), "1027", this));
    layout->addLayout(form);

    auto* bypassBox = new QGroupBox(Text(label++), this);
    auto* bypassLayout = new QVBoxLayout(bypassBox);
    m_bypass = new QCheckBox(Text(label++), bypassBox);
    m_bypass->setObjectName("1020");
    bypassLayout->addWidget(m_bypass);
    layout->addWidget(bypassBox);
    auto* testBox = new QGroupBox(Text(label++), this);
    auto* testLayout = new QVBoxLayout(testBox);
    m_ignoreIDCode = new QCheckBox(Text(label++), testBox);
    m_ignoreIDCode->setObjectName("1042");
    testLayout->addWidget(m_ignoreIDCode);
    layout->addWidget(testBox);

    auto* files = new QFormLayout;
    auto* aliasFile = new QLineEdit(this);
    aliasFile->setObjectName("1046");
    aliasFile->setReadOnly(true);
    files->addRow(Text(label++), aliasFile);
    layout->addLayout(files);
    layout->addWidget(new QLabel(Text(label++), this));
    auto* compliance = new QPlainTextEdit(this);
    compliance->setObjectName("1029");
    compliance->setReadOnly(true);
    compliance->setMaximumHeight(90);
    layout->addWidget(compliance);
    layout->addWidget(OkCancel(this));
    // Comes last, because UpdateControls finds controls 1046 and 1029 by object name and needs
    // them to exist.
    UpdateControls();
}

void CDevicePropertyDlg::UpdateControls() {
    const CDevice& d = *m_device;
    m_reference->setText(ToQ(d.GetUserReferenceName()));
    m_irLength->setText(QString::number(d.GetIRLength()));
    // The stored setting is shown even when bypass isn't allowed; the box is then greyed out.
    m_bypass->setChecked(d.IsBypass());
    m_bypass->setEnabled(d.IsBypassAllowed());
    m_ignoreIDCode->setChecked(d.GetIgnoreIDCodeComparison());
    auto* aliasFile = findChild<QLineEdit*>("1046");
    // Left empty when the device uses no port name file, whatever GetPortNameFile returns.
    aliasFile->setText(d.IsPortNameFileUsed() ? ToQ(d.GetPortNameFile()) : QString());
    // The end of a long path is the part worth seeing.
    aliasFile->setCursorPosition(aliasFile->text().size());
    findChild<QPlainTextEdit*>("1029")->setPlainText(ToQ(d.GetComplianceText()));
}

void CDevicePropertyDlg::accept() {
    // Nothing is applied before the reference name is known to be free: a refusal leaves
    // every value of the device as it was.
    if (!m_project->SetDeviceReferenceName(m_device, FromQ(m_reference->text()))) {
        ShowError(LoadString(kIdsReferenceNameRedundant));
        return;
    }
    // The new name has been set by now. For a field left empty toInt gives 0.
    m_device->SetIRLength(m_irLength->text().toInt());
    // Where bypass isn't allowed the box can't be changed, so the device's own setting is left
    // untouched.
    if (m_device->IsBypassAllowed())
        m_device->SetBypass(m_bypass->isChecked());
    m_device->SetIgnoreIDCodeComparison(m_ignoreIDCode->isChecked());
    // Named with its class, as a plain accept() would call this override again.
    QDialog::accept();
}

CDeviceAliasDlg::CDeviceAliasDlg(std::shared_ptr<CDevice> device, std::shared_ptr<CProject> project,
                                 QWidget* parent)
    : QDialog(parent), m_device(std::move(device)), m_project(std::move(project)) {
    setObjectName("349");
    setWindowTitle(Text(kIdsAliasTitle));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Text(kIdsAliasLabel), this));
    m_name = new QLineEdit(ToQ(m_device->GetUserReferenceName()), this);
    m_name->setObjectName("1054");
    layout->addWidget(m_name);
    QDialogButtonBox* buttons = OkCancel(this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    layout->addWidget(buttons);
    auto enable = [this] { m_ok->setEnabled(!m_name->text().isEmpty()); };
    connect(m_name, &QLineEdit::textChanged, this, enable);
    // The initial name was set before the connection existed, so the check is run once by hand; a
    // device without a name opens with OK disabled.
    enable();
}

void CDeviceAliasDlg::accept() {
    if (!m_project->SetDeviceReferenceName(m_device, FromQ(m_name->text()))) {
        // Returning without QDialog::accept keeps the dialog open with the typed name still in it.
        ShowError(LoadString(kIdsReferenceNameRedundant));
        return;
    }
    QDialog::accept();
}
