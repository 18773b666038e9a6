#pragma once

#include <QDialog>

#include <string>

class QLineEdit;

// "Specify Editor" (dialog 350): the program that edits script files. The path is taken as
// typed; "..." (1056) browses for a program.
class CScriptEditorSettingDlg : public QDialog {
    Q_OBJECT
public:
    explicit CScriptEditorSettingDlg(QWidget* parent = nullptr);

    // Shown in the edit (1057) when the dialog runs.
    void SetEditorPath(const std::string& path);
    // The path as OK left it (as given after Cancel).
    std::string GetEditorPath() const { return m_path; }

    QLineEdit& PathEdit() { return *m_edit; }
    // "...": a file dialog; the chosen file goes into the edit.
    void BrowseEditorExecutable();

    void accept() override;

private:
    std::string m_path;
    QLineEdit* m_edit = nullptr;
};
