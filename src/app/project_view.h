#pragma once

#include <QDockWidget>

#include <map>
#include <memory>
#include <string>

#include "app/project_tree_model.h"
#include "engine/jtag/idevice.h"
#include "model/device.h"

class CConnectionTest;
class CPortList;
class CProject;
class CProjectTree;
class CTarvisApp;
class CWaveViewPattern;
class QToolBar;

// The docked "Project View": the tree of the open project, and the owner of the project.
// Every part of the program reaches the project through GetProject. The operations below are
// those the command hub and the windows call; commands themselves go through the registry.
class CProjectView : public QDockWidget {
    Q_OBJECT
public:
    CProjectView(CTarvisApp& app, QWidget* parent);
    ~CProjectView() override;

    // Project.
    virtual void NewProject();
    virtual bool HasProject() const { return static_cast<bool>(m_project); }
    virtual std::shared_ptr<CProject>& GetProject() { return m_project; }
    virtual std::string GetProjectName() const;
    virtual void SetProjectName(const std::string& name);
    // Reads the project file into a new project, beside the open one; null when the file
    // was refused (the project file reports why).
    virtual std::shared_ptr<CProject> ReadProject(const std::string& path);
    // A project read by ReadProject becomes the open one, once the open one was closed.
    virtual void SetProject(std::shared_ptr<CProject> project);
    // True when the file was written.
    virtual bool SaveProject(const std::string& path);
    virtual void CloseProject();
    virtual void ClearProjectModified();

    // Tree.
    virtual void RefreshTree();
    virtual void RefreshProjectLabel();
    virtual void UpdateProjectNodeLabel();
    virtual void RenameSelectedItem(const std::string& name);
    virtual void EditSelectedLabel();

    // Probe record of the project.
    virtual void SetProbeSerialNumber(const std::string& serial);
    virtual std::string GetProbeSerialNumber() const;
    virtual void SetJTAGClockText(const std::string& text);

    // Single windows.
    virtual void OpenWaveformWindow();
    virtual void OpenWaveformByName(const std::string& name);
    virtual void ShowWavePattern(const std::shared_ptr<CWaveViewPattern>& pattern, bool refresh);
    virtual void SetCurrentWavePattern(const std::shared_ptr<CWaveViewPattern>& pattern);
    virtual bool IsCurrentWavePattern(const CWaveViewPattern* pattern) const;
    virtual void OpenPinStatusListWindow();
    virtual void OpenPinStatusListByName(const std::string& name);
    virtual void ShowPinStatusList(const std::shared_ptr<CPortList>& list, bool refresh);
    virtual void SetCurrentPinStatusList(const std::shared_ptr<CPortList>& list);
    virtual bool IsCurrentPinStatusList(const CPortList* list) const;
    virtual void OpenConnectionTestWindow();
    virtual void OpenConnectionTestByName(const std::string& name);
    virtual void ShowConnectionTest(const std::shared_ptr<CConnectionTest>& test, bool refresh);
    virtual void SetCurrentConnectionTest(const std::shared_ptr<CConnectionTest>& test);
    virtual bool IsCurrentConnectionTest(const CConnectionTest* test) const;
    virtual void DeleteSelectedItem();
    virtual std::shared_ptr<CPortList> GetAllPortsList();

    // Devices and the chain.
    virtual void AddDevice();
    virtual void EditDevice();
    virtual bool IsDeviceSelected() const;
    virtual void DeleteDevice();
    virtual void MoveDeviceUp();
    virtual bool CannotMoveDeviceUp() const;
    virtual void MoveDeviceDown();
    virtual bool CannotMoveDeviceDown() const;
    // Fills the application's drag lists from the selected devices, ports and groups; false
    // (nothing to drag) when they give no port.
    virtual bool BeginDragSignals();
    virtual void SelectDeviceNode(const CDevice* device);
    // True when the user agrees to edit a chain that passed the consistency test (2145).
    virtual bool ConfirmConsistencyReset();
    virtual void ClearProbeInfo();
    virtual void RunConsistencyTest();
    virtual void AddDetectedDevices(const CIDeviceTable& table, int irLength);
    virtual void ClearDetectedDevices();
    virtual void ResetConsistencyState();
    virtual void ShowDeviceProperties();
    // After the probe link disconnected; without keepProbeInfo the project's probe record
    // is reset.
    virtual int OnProbeDisconnected(const bool& keepProbeInfo);

    // Groups, port names, reference names, scripts and connection tests.
    virtual void AddPortGroup();
    virtual void EditPortGroup();
    virtual void ChangePortName();
    virtual void SaveChangedPortNames();
    virtual void ResetPortName();
    virtual void SetDeviceReferenceName();
    virtual void ResetDeviceReferenceName();
    virtual void AddScriptFile();
    virtual void ExecuteSelectedScript();
    virtual std::string GetSelectedScriptPath() const;
    virtual void OpenNetList();
    // Reads a port name definition file onto the device (quiet: the error goes back as text).
    virtual bool LoadPortAliasFile(const std::shared_ptr<CDevice>& device, const std::string& path,
                                   bool quiet, std::string* errorText);
    // Writes the device's renamed ports; false without renamed ports or on a write failure.
    bool SavePortAliasFile(const std::string& path, const std::shared_ptr<CDevice>& device);
    virtual void ShowConnectionTestNoRefresh(const std::shared_ptr<CConnectionTest>& test);

    // The tree as tests and the command hub see it.
    CProjectTreeModel& Model() { return *m_model; }
    CProjectTree& Tree() { return *m_tree; }
    QToolBar& ToolBar() { return *m_toolbar; }
    // The caret item; null when none.
    CTreeNode* SelectedNode() const;
    void SelectNode(const CTreeNode* node);
    // The commands of the context menu of the selected node, in menu order.
    std::vector<int> ContextCommands(const CTreeNode* node);
    // The context menu of the selected node, as the right button would show it (null when the
    // node has none).
    QMenu* BuildContextMenu(QWidget* parent);
    // The selected device (a device node), else null.
    std::shared_ptr<CDevice> SelectedDevice() const;

protected:
    CTarvisApp& App() { return m_app; }

private:
    void Fill();
    // The common start of a chain change: the consistency question, then save-all.
    bool StartChainChange();
    // After devices changed: lists, groups, script groups and the consistency state follow.
    void DevicesChanged();
    void MoveDevice(bool down);
    // Follow-up of a name change: project modified, the node's text, root label, documents.
    void NameChanged(CTreeNode* node, const std::string& text);
    QString ProbeLabel() const;
    QString ProjectLabel() const;
    void OnDoubleClick(const QModelIndex& index);
    void ShowContextMenu(const QPoint& point);
    // The node's object as the project holds it, by the node's address.
    template <class T>
    std::shared_ptr<T> Held(const CTreeNode* node) const {
        return node ? std::static_pointer_cast<T>(node->object) : nullptr;
    }

    CTarvisApp& m_app;
    CProjectTreeModel* m_model;
    CProjectTree* m_tree;
    QToolBar* m_toolbar;
    std::shared_ptr<CProject> m_project;
    std::shared_ptr<CPortList> m_currentPortList;
    std::shared_ptr<CWaveViewPattern> m_currentWavePattern;
    std::shared_ptr<CConnectionTest> m_currentConnectionTest;
    DevicePtrList m_detectedDevices;
    std::map<int, bool> m_expandState;
};
