#pragma once

#include <QDialog>

#include <optional>
#include <string>
#include <vector>

#include "engine/bsdl/bsdl_file_info.h"
#include "engine/jtag/jtag_prompts.h"

class CBSDLManager;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;

// The BSDL library browser. Manage mode (caption string 5): the library by manufacturer, and
// BSDL files registered into the user's library, several at once, each file's result
// reported in one message without stopping at a failure; it closes with OK only. Pick mode
// (any other caption): also gives back the entry the user chose; OK needs a chosen row.
class CBSDLDialog : public QDialog {
    Q_OBJECT
public:
    CBSDLDialog(CBSDLManager& library, const QString& caption, QWidget* parent = nullptr);

    bool IsManageMode() const { return m_manage; }
    const CBSDLFileInfo& GetSelectedFileInfo() const { return m_chosen; }
    // Registers the files, reports each one's result, selects the manufacturer of the first
    // registered entry. The paths may also come from the path edit (Read, Enter). True
    // when at least one file registered.
    bool RegisterFiles(const std::vector<std::string>& paths);

    void accept() override;

protected:
    // Enter in the path edit reads the path; it does not press the default button.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillManufacturers();
    void ShowManufacturer(const QString& name);
    void UpdateOk();
    void Browse();
    void ReadPathEdit();

    CBSDLManager& m_library;
    bool m_manage;
    CBSDLFileInfoTable m_listed;
    CBSDLFileInfo m_chosen;
    QListWidget* m_manufacturers;
    QTreeWidget* m_entries;
    QLineEdit* m_path;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};

// "Select Device Package": one of several entries that share the IDCODE read.
class CSelectCBSDL : public QDialog {
    Q_OBJECT
public:
    CSelectCBSDL(std::uint32_t idcode, const CBSDLFileInfoTable& candidates,
                 QWidget* parent = nullptr);
    const CBSDLFileInfo& GetSelectedFileInfo() const { return m_chosen; }
    void accept() override;

private:
    CBSDLFileInfoTable m_candidates;
    CBSDLFileInfo m_chosen;
    QTreeWidget* m_list;
    QPushButton* m_ok;
};

// "Device is undetectable.": Retry or Cancel, with the forced-output check box.
class CRetryDialog : public QDialog {
    Q_OBJECT
public:
    explicit CRetryDialog(bool forcedOutput, QWidget* parent = nullptr);
    bool ForcedOutput() const;
};

// The engine's questions as these dialogs.
class CJTAGPromptDialogs : public IJTAGPrompts {
public:
    explicit CJTAGPromptDialogs(QWidget* parent) : m_parent(parent) {}
    bool AskRetry(bool& forcedOutput) override;
    std::optional<CBSDLFileInfo> ChoosePackage(std::uint32_t idcode,
                                               const CBSDLFileInfoTable& candidates) override;

private:
    QWidget* m_parent;
};
