#pragma once

// The plug-in point of a document kind (waveform viewer, waveform display, pin status list,
// connection test). A window library adds its kind in three steps:
//
//   1. A frame: a CDocumentFrame (a QMdiSubWindow) that owns its Qt-free document and its
//      view, handles the commands of its window (RunCommand for its ids) and overrides the
//      operations of its kind below (SetPortList for the pin status list, ...).
//   2. A kind: a CDocumentKind that names the kind, registers its commands by id in the
//      registry (no handler: the active frame runs them), gives the menu bar shown while
//      one of its frames is active, and makes a frame on demand.
//   3. Registration, in one of the library's .cpp files:
//          KELMORA_DOCUMENT_KIND(CPinStatusListKind);
//      and in its CMakeLists.txt, after the library target:
//          kelmora_program_plugin(pin_status_gui)
//      which links the library whole into the program and the GUI tests.
//
// The application keeps at most one document of the single kinds and creates it on demand
// (CTarvisApp::GetDocument); closing its frame ends the document. Menu texts of a kind are
// string ids (resources/strings); by convention 1000000 + command id for an entry and
// 1200000 upwards for a menu title, with the texts of the main menu reused where the entry
// is the same.
#include <memory>
#include <string>
#include <vector>

#include <QMdiSubWindow>

#include "app/command_target.h"

class CCommandRegistry;
class CConnectionTest;
class CConnectionTestDoc;
class CPortList;
class CPortListDoc;
class CTarvisApp;
class CWaveDoc;
class CWaveViewPattern;

enum class DocumentKindId { WaveViewer, Waveform, PinStatusList, ConnectionTest };

// In a menu's entries: the place of its next submenu.
inline constexpr int kMenuSubmenu = -1;

// One menu of a menu bar: its title and its entries (command ids; 0 is a separator,
// kMenuSubmenu the next submenu; submenus without a place follow the entries).
struct CMenuSpec {
    int titleStringId = 0;
    std::vector<int> commands;
    std::vector<CMenuSpec> submenus;
};

class CDocumentKind;

// The frame of one document. Closing it (the user, or the application's close-all) deletes
// it and its document; the frame asks nothing on close when the application closes it.
class CDocumentFrame : public QMdiSubWindow, public CCommandTarget {
    Q_OBJECT
public:
    explicit CDocumentFrame(CDocumentKind& kind, QWidget* parent = nullptr);
    ~CDocumentFrame() override;

    CDocumentKind& Kind() const { return m_kind; }
    // Closes the frame without any question (the application's close of the single
    // documents); a frame's closeEvent asks nothing while IsClosingWithoutAsking.
    void CloseWithoutAsking();
    bool IsClosingWithoutAsking() const { return m_closingWithoutAsking; }

    // Every view shows the document again (after device, port-name and reference changes).
    virtual void UpdateAllViews() {}
    // Offers to save a modified document; false when the user cancelled.
    virtual bool SaveModified() { return true; }

    // CCommandTarget: nothing by default.
    bool HandlesCommand(int /*id*/) const override { return false; }
    void RunCommand(int /*id*/) override {}

    // Waveform display.
    virtual void SetPattern(const std::shared_ptr<CWaveViewPattern>& /*pattern*/) {}
    virtual bool IsSampling() const { return false; }
    virtual void StopSampling() {}
    // Pin status list.
    virtual void SetPortList(const std::shared_ptr<CPortList>& /*list*/) {}
    // Connection test.
    virtual void SetConnectionTest(const std::shared_ptr<CConnectionTest>& /*test*/) {}
    // The window's document as the program's scripting works on it; null in other kinds.
    virtual CWaveDoc* LiveWaveDocument() { return nullptr; }
    virtual CPortListDoc* PortListDocument() { return nullptr; }
    virtual CConnectionTestDoc* ConnectionTestDocument() { return nullptr; }

private:
    CDocumentKind& m_kind;
    bool m_closingWithoutAsking = false;
};

class CDocumentKind {
public:
    virtual ~CDocumentKind() = default;

    virtual DocumentKindId Id() const = 0;
    // Single kinds have at most one document; the viewer may have several.
    virtual bool IsSingle() const { return Id() != DocumentKindId::WaveViewer; }
    // Called once, after the main frame registered its own commands.
    virtual void RegisterCommands(CCommandRegistry& /*registry*/, CTarvisApp& /*app*/) {}
    // The menu bar while one of its frames is active; empty keeps the main menu.
    virtual std::vector<CMenuSpec> MenuBar() const { return {}; }
    // A new document and its frame: untitled when path is empty, else the file opened.
    // nullptr when it could not be made (the kind showed its message). The application adds
    // the frame to the MDI area and shows it.
    virtual CDocumentFrame* CreateFrame(CTarvisApp& app, const std::string& path) = 0;
    // File dialog filter of the files it opens ("Waveform File (*.kxw)"), viewer only.
    virtual QString FileFilter() const { return {}; }
};

// The kinds registered so far, in registration order.
std::vector<CDocumentKind*> DocumentKinds();
// Takes ownership; a kind with the same id registered before is replaced and handed back
// (tests put a kind of their own in place, then restore it; no frame of it may be open).
std::unique_ptr<CDocumentKind> AddDocumentKind(std::unique_ptr<CDocumentKind> kind);
// Removes the kind with that id and hands it back (tests).
std::unique_ptr<CDocumentKind> RemoveDocumentKind(DocumentKindId id);

#define KELMORA_DOCUMENT_KIND_JOIN2(a, b) a##b
#define KELMORA_DOCUMENT_KIND_JOIN(a, b) KELMORA_DOCUMENT_KIND_JOIN2(a, b)
#define KELMORA_DOCUMENT_KIND(KindClass)                               \
    namespace {                                                        \
    const bool KELMORA_DOCUMENT_KIND_JOIN(kKindRegistered, __LINE__) = \
        (AddDocumentKind(std::make_unique<KindClass>()), true);        \
    }
