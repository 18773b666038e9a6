/*
 * Covers small building blocks of the model: listeners for name changes, data attached to an item,
 * access to the project, splitting a time into units, and converting text from old files. Each
 * test stands alone, and RecordingNameListener serves the two listener tests.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "model/legacy_text.h"
#include "model/named_item.h"
#include "model/project_object.h"
#include "model/split_time.h"

namespace {

struct RecordingNameListener : CChangeNameEventListener {
    void OnChangeName(CNamedTreeItem* item, const std::string& newName) override {
        // Joins the announced name with the item's current one: "U1@U1" proves the item already
        // has the new name when listeners are called.
        calls.push_back(newName + "@" + item->GetName());
        if (removeOnCall) item->RemoveChangeNameListener(this);
    }
    std::vector<std::string> calls;
    bool removeOnCall = false;
};

TEST(NamedItem, SetNameTellsEachListenerOnceInOrder) {
    CNamedTreeItem item;
    RecordingNameListener a;
    RecordingNameListener b;
    item.AddChangeNameListener(&a);
    item.AddChangeNameListener(&b);
    item.AddChangeNameListener(&a);
    EXPECT_EQ(item.ChangeNameListenerCount(), 2u);
    item.SetName("U1");
    EXPECT_EQ(a.calls, std::vector<std::string>{"U1@U1"});
    EXPECT_EQ(b.calls, std::vector<std::string>{"U1@U1"});
    item.RemoveChangeNameListener(&a);
    // Removing a listener that is no longer registered has no effect.
    item.RemoveChangeNameListener(&a);
    item.SetName("U2");
    EXPECT_EQ(a.calls.size(), 1u);
    EXPECT_EQ(b.calls.size(), 2u);
}

// The first listener leaves the list in the middle of the calls, and the second must still be
// reached.
TEST(NamedItem, ListenerMayRemoveItselfWhileCalled) {
    CNamedTreeItem item;
    RecordingNameListener first;
    RecordingNameListener second;
    first.removeOnCall = true;
    item.AddChangeNameListener(&first);
    item.AddChangeNameListener(&second);
    item.SetName("X");
    EXPECT_EQ(first.calls.size(), 1u);
    EXPECT_EQ(second.calls.size(), 1u);
    EXPECT_EQ(item.ChangeNameListenerCount(), 1u);
}

TEST(NamedItem, ItemDataHoldsAPointer) {
    CNamedTreeItem item;
    int target = 0;
    item.SetItemData(reinterpret_cast<std::intptr_t>(&target));
    EXPECT_EQ(reinterpret_cast<int*>(item.GetItemDataRef()), &target);
}

// Without a project the getter throws instead of returning null, so callers cannot test the result
// for null.
TEST(ProjectObject, GoneOrUnsetProjectThrowsBadWeakPtr) {
    CProjectObject object;
    EXPECT_THROW(object.GetProject(), std::bad_weak_ptr);
}

// Negative times keep the sign in each unit that is not zero: -61001 is -1 minute, -1 second and
// -1 millisecond, as division rounding towards zero gives.
TEST(SplitMilliseconds, SplitsIntoUnits) {
    struct Case {
        int ms;
        SplitTime expected;
    };
    const Case cases[] = {
        {86400000 + 3600000 + 60000 + 1000 + 1, {1, 1, 1, 1, 1}},
        {999, {0, 0, 0, 0, 999}},
        {0, {0, 0, 0, 0, 0}},
        {-61001, {0, 0, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        const SplitTime t = SplitMilliseconds(c.ms);
        EXPECT_EQ(t.days, c.expected.days);
        EXPECT_EQ(t.hours, c.expected.hours);
        EXPECT_EQ(t.minutes, c.expected.minutes);
        EXPECT_EQ(t.seconds, c.expected.seconds);
        EXPECT_EQ(t.milliseconds, c.expected.milliseconds);
    }
}

// A null text and an unknown code page both give an empty string instead of an error.
TEST(ConvertOldFileString, ConvertsCodePage932) {
    EXPECT_EQ(ConvertOldFileString(932, "\x96\xB3\x91\xE8"), "無題");
    EXPECT_EQ(ConvertOldFileString(932, "TDO"), "TDO");
    EXPECT_EQ(ConvertOldFileString(932, ""), "");
    EXPECT_EQ(ConvertOldFileString(932, nullptr), "");
    EXPECT_EQ(ConvertOldFileString(12345, "TDO"), "");
}

}  // namespace
