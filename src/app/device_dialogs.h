#pragma once

#include <QDialog>

#include <memory>

class CDevice;
class CProject;
class QCheckBox;
class QLineEdit;
class QPushButton;

// "Device Properties": everything the project knows of one device; the IR length in use, the
// bypass setting, the ignore-IDCODE flag and the reference name can be changed. OK checks the
// reference name first and applies nothing when it is refused (the dialog stays open).
// Controls carry their resource ids as object names.
class CDevicePropertyDlg : public QDialog {
    Q_OBJECT
public:
    CDevicePropertyDlg(std::shared_ptr<CDevice> device, std::shared_ptr<CProject> project,
                       QWidget* parent = nullptr);

    void accept() override;

private:
    void UpdateControls();

    std::shared_ptr<CDevice> m_device;
    std::shared_ptr<CProject> m_project;
    QLineEdit* m_reference;
    QLineEdit* m_irLength;
    QCheckBox* m_bypass;
    QCheckBox* m_ignoreIDCode;
};

// "Set Device Reference Name": OK only with a name; a name another device has is refused
// with 2043 and the dialog stays open.
class CDeviceAliasDlg : public QDialog {
    Q_OBJECT
public:
    CDeviceAliasDlg(std::shared_ptr<CDevice> device, std::shared_ptr<CProject> project,
                    QWidget* parent = nullptr);

    void accept() override;

private:
    std::shared_ptr<CDevice> m_device;
    std::shared_ptr<CProject> m_project;
    QLineEdit* m_name;
    QPushButton* m_ok;
};
