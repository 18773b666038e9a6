#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/document_kind.h"
#include "app/scripting_part.h"

// A document frame that records what the application hands it and samples when told.
class FakeFrame : public CDocumentFrame {
public:
    using CDocumentFrame::CDocumentFrame;
    void SetPattern(const std::shared_ptr<CWaveViewPattern>& p) override { pattern = p; }
    void SetPortList(const std::shared_ptr<CPortList>& l) override { list = l; }
    void SetConnectionTest(const std::shared_ptr<CConnectionTest>& t) override { test = t; }
    bool IsSampling() const override { return sampling; }
    // The save questions' answers in turn (true: go on); go on once they are used up.
    bool SaveModified() override {
        ++saveQuestions;
        if (saveAnswers.empty())
            return true;
        const bool answer = saveAnswers.front();
        saveAnswers.erase(saveAnswers.begin());
        return answer;
    }
    void StopSampling() override {
        sampling = false;
        ++stops;
    }

    bool sampling = false;
    int stops = 0;
    int saveQuestions = 0;
    std::vector<bool> saveAnswers;
    std::shared_ptr<CWaveViewPattern> pattern;
    std::shared_ptr<CPortList> list;
    std::shared_ptr<CConnectionTest> test;
};

class FakeKind : public CDocumentKind {
public:
    explicit FakeKind(DocumentKindId id) : m_id(id) {}
    DocumentKindId Id() const override { return m_id; }
    std::vector<CMenuSpec> MenuBar() const override { return menuBar; }
    CDocumentFrame* CreateFrame(CTarvisApp&, const std::string& path) override {
        if (m_id == DocumentKindId::WaveViewer && path.empty())
            return nullptr;
        opened.push_back(path);
        auto* frame = new FakeFrame(*this);
        frame->setWindowTitle(QString::fromStdString(path));
        return frame;
    }

    std::vector<std::string> opened;
    // The menu bar of its frames (set before start-up); empty keeps the main menu.
    std::vector<CMenuSpec> menuBar;

private:
    DocumentKindId m_id;
};

class FakeScripting : public CScriptingPart {
public:
    void CreateInterpreter(CTarvisApp&) override { started = true; }
    void FinalizeInterpreter() override { started = false; }
    QWidget* CreatePane(CTarvisApp&, QWidget* parent) override;
    bool IsWaitingForInput() const override { return waiting; }
    void SetScript(const std::shared_ptr<CScript>&) override {}
    void RunScript() override {}
    void RebuildScriptGroups() override {}
    std::optional<std::string> AskEditorPath(const std::string& current, QWidget*) override {
        askedWith = current;
        return editorAnswer;
    }

    bool started = false;
    bool waiting = false;
    std::string askedWith;
    std::optional<std::string> editorAnswer;
};

// The four document kinds and the scripting part replaced by fakes for the object's life.
class FakeParts {
public:
    FakeParts();
    ~FakeParts();
    FakeParts(const FakeParts&) = delete;
    FakeParts& operator=(const FakeParts&) = delete;

    FakeKind& Kind(DocumentKindId id);
    FakeScripting& Scripting() { return *m_scripting; }

private:
    std::vector<std::unique_ptr<CDocumentKind>> m_previousKinds;
    std::unique_ptr<CScriptingPart> m_previousScripting;
    FakeScripting* m_scripting = nullptr;
};
