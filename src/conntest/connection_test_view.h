#pragma once

#include <string>

#include "model/listeners.h"

class CConnectionTest;

// Update hints the connection test document sends its views, with the shown test.
enum : int {
    kConnTestHintRows = 1,     // the display rows changed
    kConnTestHintNewTest = 2,  // another test is shown
};

// What the connection test document asks of its view. The document never draws; the view
// learns of changes only through OnUpdate.
class IConnectionTestView {
public:
    virtual ~IConnectionTestView() = default;

    // The view lists the test's display rows again, whatever the hint.
    virtual void OnUpdate(int hint, const CConnectionTest* test) = 0;
    // The remembered row (-1 for none) and the column of the last click.
    virtual int GetCurSel() const = 0;
    virtual int GetCurColumn() const = 0;
    // Selects the row (clamped to the last row), keeping the column.
    virtual void SetCurSel(int row) = 0;
    // The cell under the point of the last drop; -1 for a row or column there is none of.
    virtual void GetDropCell(int& row, int& column) const = 0;
    virtual void OnTitleChanged(const std::string& title) { (void)title; }
};

// What the document needs of the application and its project.
class IConnectionTestDocHost {
public:
    virtual ~IConnectionTestDocHost() = default;

    // Marks the open project modified and refreshes its label; nothing without a project.
    virtual void MarkProjectModified() = 0;
    // Registers (or removes) the listeners with every device of the current project.
    virtual void AddDeviceListeners(CDeviceDeleteEventListener* deleted,
                                    CChangeChainEventListener* chain) = 0;
    virtual void RemoveDeviceListeners(CDeviceDeleteEventListener* deleted,
                                       CChangeChainEventListener* chain) = 0;
    // The project view shows no connection test any more.
    virtual void ClearShownConnectionTest() = 0;
};
