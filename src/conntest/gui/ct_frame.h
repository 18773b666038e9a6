#pragma once

#include "app/document_kind.h"
#include "conntest/gui/ct_window.h"

class CTarvisApp;

// The document kind of the connection test window (registered with the program on load).
std::unique_ptr<CDocumentKind> MakeConnectionTestKind();

// The connection test window in the program's MDI area: the window with its document, the
// application's services as its host, and the window's commands for the registry (menus,
// toolbars and scripts reach them by id while the frame is active).
class CConnectionTestFrame : public CDocumentFrame, public IConnectionTestWindowHost {
    Q_OBJECT
public:
    CConnectionTestFrame(CDocumentKind& kind, CTarvisApp& app, QWidget* parent = nullptr);
    ~CConnectionTestFrame() override;

    CConnectionTestWindow& Window() const { return *m_window; }
    CConnectionTestDoc* ConnectionTestDocument() override;

    void UpdateAllViews() override;
    bool HandlesCommand(int id) const override;
    CommandState CommandStateOf(int id) const override;
    void RunCommand(int id) override;
    void SetConnectionTest(const std::shared_ptr<CConnectionTest>& test) override;

    void MarkProjectModified() override;
    void AddDeviceListeners(CDeviceDeleteEventListener* deleted,
                            CChangeChainEventListener* chain) override;
    void RemoveDeviceListeners(CDeviceDeleteEventListener* deleted,
                               CChangeChainEventListener* chain) override;
    void ClearShownConnectionTest() override;
    std::shared_ptr<CProject> Project() override;
    std::optional<std::string> PromptNetList(bool open, const std::string& path) override;
    std::optional<std::string> PromptResults(const std::string& path) override;
    void ShowTest(const std::shared_ptr<CConnectionTest>& test) override;
    void RefreshTree() override;
    std::string DropText() override;

private:
    CTarvisApp& m_app;
    CConnectionTestWindow* m_window;
};
