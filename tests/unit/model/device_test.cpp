/*
 * Checks a single device: the texts and reference names it shows, finding and renaming its ports,
 * and the exact bytes of its saved records. DeviceTest supplies a device with three ports and a
 * message service in which refused renames leave their text. The record tests write into an empty
 * Archive and compare it with bytes built by RecordBytes, or read prepared bytes into another
 * device. Reading a port name record ends in renamed ports, so ShownNames serves both the rename
 * tests and the record tests.
 */
#include <gtest/gtest.h>

#include "base/archive.h"
#include "base/string_table.h"
#include "model/device.h"
#include "support/recording_messages.h"
#include "unit/model/model_fixtures.h"
#include "unit/model/record_bytes.h"

namespace {

// Lists the names in port order, so one comparison covers both the names and their places.
std::vector<std::string> ShownNames(const CDevice& device) {
    std::vector<std::string> names;
    for (const auto& port : device.GetPorts()) names.push_back(port->GetPortName());
    return names;
}

// A device at chain index 0 with ports TDO (pin 12), TDI (pin 13) and LED (pin A7).
class DeviceTest : public testing::Test {
protected:
    void SetUp() override {
        // The expected messages are written out in English, so the language has to be fixed before
        // any rename fails.
        SetLanguage(Language::English);
        device = std::make_shared<CDevice>("CHIPA");
        AddTestPort(device, "12", "TDO");
        AddTestPort(device, "13", "TDI");
        AddTestPort(device, "A7", "LED");
    }
    std::shared_ptr<CDevice> device;
    RecordingMessageService messages;
};

// With no own name the reference falls back to Dev0, from chain index 0, but the display text
// leaves that default out. An IR length that was not set shows as XXXX.
TEST(Device, NewDeviceDefaults) {
    CDevice device("Unknown");
    EXPECT_EQ(device.GetName(), "Unknown");
    EXPECT_EQ(device.GetDisplayText(), "Unknown IR:XXXX");
    EXPECT_EQ(device.GetReferenceName(), "Dev0");
    EXPECT_EQ(device.GetUserReferenceName(), "");
    EXPECT_TRUE(device.IsBypassAllowed());
    EXPECT_FALSE(device.IsBypass());
}

// The text is the own reference with a colon, the name, the IR length and the bypass mark, where
// the first and last appear only if set. U3 with length 8 and bypass gives "U3:CHIPA IR:8bit
// Bypass".
TEST(Device, DisplayText) {
    struct Case {
        const char* reference;
        int irLength;
        bool bypass;
        const char* text;
    };
    const Case cases[] = {
        {"U3", 8, true, "U3:CHIPA IR:8bit Bypass"},
        {"", 0, false, "CHIPA IR:XXXX"},
        {"", 4, true, "CHIPA IR:4bit Bypass"},
        {"U1", 0, false, "U1:CHIPA IR:XXXX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CDevice device("CHIPA");
        // Without an own reference this index would make the default name Dev5, which must not
        // appear in the text.
        device.SetChainIndex(5);
        device.SetReferenceName(c.reference);
        device.SetIRLength(c.irLength);
        device.SetBypass(c.bypass);
        EXPECT_EQ(device.GetDisplayText(), c.text);
    }
}

TEST(Device, ReferenceNameFallsBackToDefault) {
    CDevice device("CHIPA");
    RecordingDeviceListener listener;
    device.AddChainListener(&listener);
    // The second registration of the same listener must have no effect: the index change below is
    // heard once, not twice.
    device.AddChainListener(&listener);
    device.SetChainIndex(2);
    EXPECT_EQ(listener.chained.size(), 1u);
    EXPECT_EQ(device.GetReferenceName(), "Dev2");
    device.SetReferenceName("U5");
    EXPECT_EQ(device.GetReferenceName(), "U5");
    EXPECT_EQ(device.GetUserReferenceName(), "U5");
    // An empty text removes the own name, and the default built from chain index 2 returns.
    device.SetReferenceName("");
    EXPECT_EQ(device.GetReferenceName(), "Dev2");
}

// Delete listeners are told when SetPorts replaces existing ports, since those ports go away.
// Filling a device that had none tells nobody.
TEST_F(DeviceTest, SetPortsTellsDeleteListenersOnlyWhenReplacingPorts) {
    RecordingDeviceListener listener;
    auto empty = std::make_shared<CDevice>("CHIPB");
    empty->AddDeleteListener(&listener);
    empty->AddDeleteListener(&listener);
    empty->SetPorts(device->GetPorts());
    EXPECT_TRUE(listener.deleted.empty());
    EXPECT_EQ(empty->GetPorts().size(), 3u);

    device->AddDeleteListener(&listener);
    device->SetPorts({std::make_shared<CPort>()});
    ASSERT_EQ(listener.deleted.size(), 1u);
    // The call comes before the exchange: the listener still sees the three old ports, not the
    // single new one.
    EXPECT_EQ(listener.portsWhenDeleted[0], 3u);
    EXPECT_EQ(device->GetPorts().size(), 1u);
}

// Both searches compare case, so "a7" and "led" find nothing.
TEST_F(DeviceTest, FindsPortsByPinAndName) {
    std::shared_ptr<CPort> port;
    EXPECT_TRUE(device->FindPortByPinName("13", port));
    EXPECT_EQ(port->GetPortName(), "TDI");
    EXPECT_FALSE(device->FindPortByPinName("a7", port));
    EXPECT_TRUE(device->FindPortByPinAndPortName("A7", "LED", port));
    EXPECT_FALSE(device->FindPortByPinAndPortName("A7", "led", port));
    // Turns a raw pointer back into the shared pointer the device holds, or null for a port of no
    // concern to this device.
    EXPECT_EQ(device->FindPort(port.get()), port);
    CPort foreign;
    EXPECT_EQ(device->FindPort(&foreign), nullptr);
}

struct ApplyCase {
    const char* name;
    // Each entry holds a device index, where -1 fits any device, the pin, the new name, and the
    // line number quoted in the message.
    std::vector<CPortAlias> entries;
    bool result;
    // Separate from `result`: a table that asks for nothing new succeeds without a change.
    bool changed;
    std::vector<std::string> shown;
    const char* message;  // start of the message shown, or ""
};

class ApplyPortNamesTest : public DeviceTest, public testing::WithParamInterface<ApplyCase> {};

// A table is applied as a whole or not at all. In MissingPin the first entry is valid, but the
// unknown pin 99 after it makes the device show LED again.
TEST_P(ApplyPortNamesTest, RenamesOrRefuses) {
    const ApplyCase& c = GetParam();
    CPortAliasTable table;
    for (const auto& e : c.entries) table.Add(e);
    // Starts as true so that the cases expecting false prove the call writes it.
    bool changed = true;
    EXPECT_EQ(device->ApplyPortNames(table, changed), c.result);
    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(ShownNames(*device), c.shown);
    if (*c.message) {
        ASSERT_EQ(messages.Records().size(), 1u);
        // A search limited to position 0 that returns 0 means the text starts with the expected
        // message.
        EXPECT_EQ(messages.Records()[0].text.rfind(c.message, 0), 0u)
            << messages.Records()[0].text;
    } else {
        EXPECT_TRUE(messages.Records().empty());
    }
}

// Shown names, BSDL names and pin names of other ports all block a new name, in any case: A7 can
// become neither "tdo" nor "13". The case name becomes part of the test name, so it must be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyPortNamesTest,
    testing::Values(
        ApplyCase{"Empty", {}, true, false, {"TDO", "TDI", "LED"}, ""},
        ApplyCase{"AnyDevice", {{-1, "A7", "LED0", 2}}, true, true, {"TDO", "TDI", "LED0"}, ""},
        ApplyCase{"OtherDeviceIgnored", {{1, "A7", "LED0", 2}}, true, false,
                  {"TDO", "TDI", "LED"}, ""},
        ApplyCase{"OwnBsdlNameAccepted", {{0, "12", "TDO", 2}}, true, false,
                  {"TDO", "TDI", "LED"}, ""},
        ApplyCase{"MissingPin",
                  {{-1, "A7", "LED0", 2}, {-1, "99", "X", 3}},
                  false, false, {"TDO", "TDI", "LED"},
                  "Can't find the Pin name. Setting of names of all ports will be canceled. \n"
                  " Line Number:3\n Pin Name:99 \n Port Name:X \n"},
        ApplyCase{"NameTakenByOtherPortsBsdlName",
                  {{-1, "A7", "tdo", 5}}, false, false, {"TDO", "TDI", "LED"},
                  "There is same the pin name or the port name, already.\n"
                  "Setting of names of all ports will be canceled.\n Line Number:5\n"},
        ApplyCase{"NameTakenByOtherPortsPinName", {{-1, "A7", "13", 4}}, false, false,
                  {"TDO", "TDI", "LED"}, "There is same"}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed table returns to the names from just before the call, not to the BSDL names: TDO_MAIN
// is undone while the earlier TDI_HAND stays.
TEST_F(DeviceTest, FailedPortNameFileKeepsEarlierRenames) {
    device->GetPorts()[1]->Rename("TDI_HAND");
    CPortAliasTable table;
    table.Add({-1, "12", "TDO_MAIN", 2});
    table.Add({-1, "nope", "X", 3});
    bool changed = true;
    EXPECT_FALSE(device->ApplyPortNames(table, changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(ShownNames(*device), (std::vector<std::string>{"TDO", "TDI_HAND", "LED"}));
}

// Entries are applied in order, each checked against the names at that moment. FOO is refused for
// pin 12 while A7 still shows it, but accepted once an earlier entry has given A7 its LED back.
TEST_F(DeviceTest, NameMovesOnlyWhenFreeAtItsStep) {
    device->GetPorts()[2]->Rename("FOO");
    CPortAliasTable blocked;
    blocked.Add({-1, "12", "FOO", 2});
    blocked.Add({-1, "A7", "LED", 3});
    bool changed = false;
    EXPECT_FALSE(device->ApplyPortNames(blocked, changed));
    EXPECT_EQ(ShownNames(*device), (std::vector<std::string>{"TDO", "TDI", "FOO"}));

    // The refused table left A7 as FOO, so the same exchange can be tried again in the other
    // order.
    CPortAliasTable freed;
    freed.Add({-1, "A7", "LED", 2});
    freed.Add({-1, "12", "FOO", 3});
    EXPECT_TRUE(device->ApplyPortNames(freed, changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(ShownNames(*device), (std::vector<std::string>{"FOO", "TDI", "LED"}));
}

// GetRenamedPorts passes over a rename that changes only the case, while CollectRenamedPorts
// reports it too.
TEST_F(DeviceTest, RenamedPortListsDifferOnCaseOnlyRenames) {
    CPortAliasTable table;
    EXPECT_FALSE(device->GetRenamedPorts(table));
    EXPECT_TRUE(table.IsEmpty());
    EXPECT_FALSE(device->HasRenamedPorts());

    device->GetPorts()[0]->Rename("tdo");
    device->GetPorts()[2]->Rename("LED0");
    EXPECT_TRUE(device->GetRenamedPorts(table));
    ASSERT_EQ(table.Size(), 1u);
    EXPECT_EQ(table[0], CPortAlias(-1, "A7", "LED0"));

    // The table still holds LED0 from the call above, yet ends with two entries, so nothing is
    // listed twice.
    device->CollectRenamedPorts(table);
    ASSERT_EQ(table.Size(), 2u);
    EXPECT_EQ(table[0], CPortAlias(-1, "12", "tdo"));
    EXPECT_EQ(table[1], CPortAlias(-1, "A7", "LED0"));

    EXPECT_TRUE(device->RestorePortNames());
    // The return value tells whether a name had to be restored, so a second call gives false.
    EXPECT_FALSE(device->RestorePortNames());
    EXPECT_EQ(ShownNames(*device), (std::vector<std::string>{"TDO", "TDI", "LED"}));
}

// The record is the version, name, chain index, BSDL file and own reference, with wide texts.
// Serialize works in both directions: an Archive made empty is written, one made from bytes is
// read.
TEST(DeviceRecord, WritesVersionThree) {
    CDevice device("CHIPA");
    device.SetChainIndex(1);
    device.SetBSDLFile("chipa_bga.cbs");
    device.SetReferenceName("U1");
    Archive ar;
    device.Serialize(ar);
    EXPECT_EQ(ar.Bytes(),
              RecordBytes().I32(3).Wide("CHIPA").I32(1).Wide("chipa_bga.cbs").Wide("U1").Bytes());
    Archive in(ar.Bytes());
    CDevice back("Unknown");
    back.Serialize(in);
    EXPECT_EQ(back.GetName(), "CHIPA");
    EXPECT_EQ(back.GetChainIndex(), 1);
    EXPECT_EQ(back.GetBSDLFile(), "chipa_bga.cbs");
    EXPECT_EQ(back.GetUserReferenceName(), "U1");
    // Catches a reader that leaves part of the record behind.
    EXPECT_TRUE(in.AtEnd());
}

// Versions one and two hold narrow text, which is converted while reading, and version one has no
// reference field. A version above three is read with the layout of version three.
TEST(DeviceRecord, ReadsOlderVersions) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* deviceName;
        const char* reference;
    };
    const Case cases[] = {
        {"VersionOneKeepsReference",
         RecordBytes().I32(1).Narrow("\x96\xB3\x91\xE8").I32(2).Narrow("a.cbs").Bytes(),
         "無題", "KEEP"},
        {"VersionTwoNarrow",
         RecordBytes().I32(2).Narrow("\x96\xB3\x91\xE8").I32(2).Narrow("a.cbs").Narrow("U9")
             .Bytes(),
         "無題", "U9"},
        {"VersionFourAsThree",
         RecordBytes().I32(4).Wide("CHIPB").I32(2).Wide("a.cbs").Wide("U9").Bytes(), "CHIPB",
         "U9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDevice device("Unknown");
        // Shows the difference between a reference that is missing from the record, which keeps
        // this value, and one that is stored, which replaces it.
        device.SetReferenceName("KEEP");
        RecordingDeviceListener listener;
        device.AddChainListener(&listener);
        Archive ar(c.bytes);
        device.Serialize(ar);
        EXPECT_TRUE(ar.AtEnd());
        EXPECT_EQ(device.GetChainIndex(), 2);
        EXPECT_EQ(listener.chained.size(), 1u);
        EXPECT_EQ(device.GetBSDLFile(), "a.cbs");
        EXPECT_EQ(device.GetUserReferenceName(), c.reference);
        EXPECT_EQ(device.GetName(), c.deviceName);
    }
}

// Bypass, IR length, ID code and the ignore flag are kept in a record of their own, apart from the
// one written by Serialize.
TEST(DeviceRecord, ChainStateRoundTrip) {
    CDevice device("CHIPA");
    device.SetBypass(true);
    device.SetIRLength(8);
    device.SetIDCode(0x0BA00477);
    device.SetIgnoreIDCodeComparison(true);
    Archive ar;
    device.SerializeChainState(ar);
    EXPECT_EQ(ar.Bytes(),
              RecordBytes().I32(1).Bool(true).I32(8).I32(0x0BA00477).Bool(true).Bytes());
    // Deliberately unusual input: version 7 is accepted, a flag byte of 2 counts as true, and a
    // stored -1 becomes the unsigned ID code 0xFFFFFFFF.
    Archive in(RecordBytes().I32(7).Raw({0x02}).I32(5).I32(-1).Bool(false).Bytes());
    CDevice back("X");
    back.SerializeChainState(in);
    EXPECT_TRUE(back.IsBypass());
    EXPECT_EQ(back.GetIRLength(), 5);
    EXPECT_EQ(back.GetIDCode(), 0xFFFFFFFFu);
    EXPECT_FALSE(back.GetIgnoreIDCodeComparison());
}

// The case-only rename to "tdo" must be stored as well, or it would be lost on reading. TDI was
// not renamed and is left out.
TEST_F(DeviceTest, PortNamesRecordWritesRenamesWithCaseOnlyOnes) {
    device->SetPortNameFile("names.txt");
    device->SetPortNameFileUsed(true);
    device->GetPorts()[0]->Rename("tdo");
    device->GetPorts()[2]->Rename("LED0");
    Archive ar;
    device->SerializePortNames(ar);
    // After the file name come the flag for its use and the flag that renames follow. Then comes a
    // 16-bit count, and each rename starts with a version of its own.
    const auto expected = RecordBytes()
                              .I32(2).Wide("names.txt").Bool(true).Bool(true)
                              .U16(2)
                              .I32(2).I32(-1).Wide("12").Wide("tdo")
                              .I32(2).I32(-1).Wide("A7").Wide("LED0")
                              .Bytes();
    EXPECT_EQ(ar.Bytes(), expected);

    // The record holds no ports, only renames found by pin, so the reading device must already
    // have its ports.
    auto rebuilt = std::make_shared<CDevice>("CHIPA");
    AddTestPort(rebuilt, "12", "TDO");
    AddTestPort(rebuilt, "13", "TDI");
    AddTestPort(rebuilt, "A7", "LED");
    Archive in(ar.Bytes());
    rebuilt->SerializePortNames(in);
    EXPECT_TRUE(in.AtEnd());
    EXPECT_EQ(rebuilt->GetPortNameFile(), "names.txt");
    EXPECT_TRUE(rebuilt->IsPortNameFileUsed());
    EXPECT_EQ(ShownNames(*rebuilt), (std::vector<std::string>{"tdo", "TDI", "LED0"}));
}

// When no renames follow, the second flag is false and the count is left out too, instead of being
// written as 0.
TEST(DeviceRecord, PortNamesOfDeviceWithoutPortsWritesNoRenames) {
    CDevice device("CHIPA");
    Archive ar;
    device.SerializePortNames(ar);
    EXPECT_EQ(ar.Bytes(), RecordBytes().I32(2).Wide("").Bool(false).Bool(false).Bytes());
}

// In version one the texts of the file name and of the renames are narrow, and the rename carries
// version 1 as well.
TEST_F(DeviceTest, PortNamesVersionOneReadsNarrowFileAndAppliesRenames) {
    const auto bytes = RecordBytes()
                           .I32(1).Narrow("C:\\pins\\\x96\xB3\x91\xE8.txt").Bool(false).Bool(true)
                           .U16(1)
                           .I32(1).I32(-1).Narrow("13").Narrow("TDI_X")
                           .Bytes();
    Archive ar(bytes);
    device->SerializePortNames(ar);
    EXPECT_TRUE(ar.AtEnd());
    EXPECT_EQ(device->GetPortNameFile(), "C:\\pins\\無題.txt");
    EXPECT_EQ(ShownNames(*device), (std::vector<std::string>{"TDO", "TDI_X", "LED"}));
}

// Unlike a refused port name table, stored renames are not undone: OUT stays although the next pin
// is gone. One message is shown, and the record is still read to its end.
TEST_F(DeviceTest, StoredRenamesThatNoLongerFitKeepThoseBeforeTheFailure) {
    const auto bytes = RecordBytes()
                           .I32(2).Wide("").Bool(false).Bool(true)
                           .U16(2)
                           .I32(2).I32(-1).Wide("12").Wide("OUT")
                           .I32(2).I32(-1).Wide("gone").Wide("X")
                           .Bytes();
    Archive ar(bytes);
    device->SerializePortNames(ar);
    EXPECT_TRUE(ar.AtEnd());
    EXPECT_EQ(messages.Records().size(), 1u);
    EXPECT_EQ(ShownNames(*device), (std::vector<std::string>{"OUT", "TDI", "LED"}));
}

}  // namespace
