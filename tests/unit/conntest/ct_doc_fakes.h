#pragma once

#include <string>
#include <vector>

#include "conntest/connection_test.h"
#include "conntest/connection_test_doc.h"

// The view as the document sees it: the remembered cell, the drop cell, the updates.
struct FakeView : IConnectionTestView {
    void OnUpdate(int hint, const CConnectionTest*) override { hints.push_back(hint); }
    int GetCurSel() const override { return row; }
    int GetCurColumn() const override { return column; }
    void SetCurSel(int r) override { row = r; }
    void GetDropCell(int& r, int& c) const override {
        r = dropRow;
        c = dropColumn;
    }
    void OnTitleChanged(const std::string& t) override { title = t; }

    int row = -1;
    int column = -1;
    int dropRow = -1;
    int dropColumn = -1;
    std::vector<int> hints;
    std::string title;
};

// The application as the document sees it: counts the modified marks.
struct FakeDocHost : IConnectionTestDocHost {
    void MarkProjectModified() override { ++marks; }
    void AddDeviceListeners(CDeviceDeleteEventListener*, CChangeChainEventListener*) override {
        ++listening;
    }
    void RemoveDeviceListeners(CDeviceDeleteEventListener*, CChangeChainEventListener*) override {
        listening = 0;
    }
    void ClearShownConnectionTest() override { ++cleared; }

    int marks = 0;
    int listening = 0;
    int cleared = 0;
};

// The display rows in short: "net number:output list|input list:output/expected", the pin
// lists only on a net's first row.
inline std::vector<std::string> RowsOf(const CConnectionTest& test) {
    std::vector<std::string> rows;
    for (const auto& row : test.GetTestPatterns().GetRows()) {
        std::string text = std::to_string(row->m_net->GetNumber()) + ":";
        if (row->m_firstOfNet)
            text += row->m_net->m_output.GetText() + "|" + row->m_net->m_input.GetText();
        text += ":" + row->m_dataPattern->m_output.GetText() + "/" +
                row->m_dataPattern->m_expected.GetText();
        rows.push_back(text);
    }
    return rows;
}
