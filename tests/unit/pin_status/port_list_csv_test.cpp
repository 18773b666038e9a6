/*
 * Checks the CSV text a document writes, down to the byte, for pin rows and group rows. Tests put
 * ports of a test board into the list, set their state through Show, and compare either the file
 * read back by Export or the single line from FormatCsvGroupRow. Further tests cover what may
 * disturb the output from outside: the global locale, the language, an existing file and a folder
 * that does not exist.
 */
#include <gtest/gtest.h>

#include <locale>

#include "base/files.h"
#include "base/string_table.h"
#include "support/file_bytes.h"
#include "support/recording_messages.h"
#include "support/temp_dir.h"
#include "unit/pin_status/doc_fakes.h"
#include "unit/pin_status/test_board.h"

namespace {

// Sets the port state that the columns show. Direction 1 means output and 0 input; the control
// cell is not touched and is set separately where a test needs it.
void Show(const std::shared_ptr<CPort>& port, bool checked, int direction, PINVALUE output,
          PINVALUE input) {
    port->SetChecked(checked);
    port->SetDirection(direction);
    port->SetOutputValue(output);
    port->SetInputValue(input);
}

// A locale that groups thousands, as a user's locale may.
struct GroupingPunct : std::numpunct<char> {
    char do_thousands_sep() const override { return '.'; }
    // A character with the value 3, not the digit: groups of three digits, so 12345 would print as
    // 12.345 through this locale.
    std::string do_grouping() const override { return "\3"; }
    char do_decimal_point() const override { return ','; }
};

// std::locale::global returns the locale it replaces, and the destructor puts that one back. Later
// tests thus run in the old locale even if this one is left early.
class ScopedGlobalLocale {
public:
    explicit ScopedGlobalLocale(const std::locale& locale)
        : m_previous(std::locale::global(locale)) {}
    ~ScopedGlobalLocale() { std::locale::global(m_previous); }

private:
    std::locale m_previous;
};

class PortListCsvTest : public testing::Test {
protected:
    PortListCsvTest() { doc.SetPortList(list); }

    std::string Export() {
        const auto path = dir / "list.csv";
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void. After a
        // failure the text is still read and compared.
        EXPECT_TRUE(doc.SaveCsv(path));
        return FileText(path);
    }

    RecordingMessageService messages;
    // Members are built from top to bottom and destroyed in reverse. Board and engine must stand
    // above the host that refers to them, and the host above the document.
    TestBoard t;
    ScriptedEngine engine;
    TestDocHost host{t.board, engine};
    std::shared_ptr<CPortList> list = std::make_shared<CPortList>("list 1");
    CPortListDoc doc{host};
    TempDir dir;
};

TEST_F(PortListCsvTest, PinAndGroupRowsGoldenBytes) {
    list->AddPorts({t.in0, t.a1, t.d0, t.a0, t.d1});
    list->AddGroup("OUT", {t.a0, t.d1}, kGroupBinary);
    Show(t.in0, true, 0, kPinNoValue, kPinLow);
    Show(t.a1, true, 1, kPinHigh, kPinHigh);
    t.a1->SetControlCell(7);
    // D0 holds a low output value, yet its output column is expected to read Z: with direction 0
    // the stored value is not driven.
    Show(t.d0, false, 0, kPinLow, kPinHighZ);
    Show(t.a0, true, 1, kPinHigh, kPinLow);
    Show(t.d1, false, 1, kPinHighZ, kPinHigh);
    // The group row shows its members in group order, A0 then D1: outputs high and high-Z give
    // "1z", inputs low and high give "01". The last column lists the pin numbers, each followed by
    // a space.
    EXPECT_EQ(Export(),
              "DISABLE,3,U1.IN0,I,-,-,0,-\r\n"
              "TRUE,2,U1.A1,I/O,Output,1,1,7\r\n"
              "FALSE,10,Dev1.D0,I/O,Input,Z,Z,-\r\n"
              "TRUE,1,U1.A0,O,-,1,-,-\r\n"
              "FALSE,11,Dev1.D1,O3,-,Z,-,-\r\n"
              "TRUE,>>>,OUT,>>>,>>>,1z,01,>>>,1 11 \r\n");
}

// The first column is DISABLE for a group of input-only ports, TRUE once an output member is
// checked, and FALSE otherwise. A checked input does not count: IN0 checked with D1 unchecked
// gives FALSE.
TEST_F(PortListCsvTest, GroupStateAndValuesByMembers) {
    // Every member drives low and reads high; an input-only port has direction 0.
    struct Member {
        // A pointer to member, because each case takes its port from a fresh board that does not
        // exist yet when the table is written.
        std::shared_ptr<CPort> TestBoard::*port;
        bool checked;
    };
    struct Case {
        const char* name;
        std::vector<Member> members;
        int format;
        std::string line;
    };
    const Case cases[] = {
        {"inputs only",
         {{&TestBoard::in0, true}},
         kGroupHex,
         "DISABLE,>>>,G,>>>,>>>,-,1,>>>,3 \r\n"},
        {"nothing checked",
         {{&TestBoard::a0, false}, {&TestBoard::in0, false}},
         kGroupBinary,
         "FALSE,>>>,G,>>>,>>>,0z,11,>>>,1 3 \r\n"},
        {"one output checked",
         {{&TestBoard::d1, false}, {&TestBoard::a0, true}},
         kGroupBinary,
         "TRUE,>>>,G,>>>,>>>,00,11,>>>,11 1 \r\n"},
        {"a masked member hides its hex digit",
         {{&TestBoard::in0, true}, {&TestBoard::d1, false}},
         kGroupHex,
         "FALSE,>>>,G,>>>,>>>,z,3,>>>,3 11 \r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestBoard b;
        CPortListDoc d(host);
        auto l = std::make_shared<CPortList>("l");
        PortPtrList members;
        for (const Member& m : c.members) {
            const auto& port = b.*m.port;
            Show(port, m.checked, port->GetType() == kPortIn ? 0 : 1, kPinLow, kPinHigh);
            members.push_back(port);
        }
        l->AddPorts(members);
        l->AddGroup("G", members, c.format);
        d.SetPortList(l);
        // AddGroup puts the new row last. The cast to a reference throws std::bad_cast if that row
        // is no group.
        const auto& group = dynamic_cast<const CGroup&>(*l->GetSignals().back());
        EXPECT_EQ(d.FormatCsvGroupRow(group), c.line);
    }
}

TEST_F(PortListCsvTest, WideGroupValuesKeepAllSixtyFourBits) {
    auto wide = t.board.AddNewDevice("WIDE");
    wide->SetChainIndex(2);
    wide->SetReferenceName("U9");
    PortPtrList members;
    for (int i = 0; i < 40; ++i) {
        auto port = AddTestPort(wide, std::to_string(100 + i), "P" + std::to_string(i), kPortOut);
        // Only the first and last of 40 members drive high, which sets bits 39 and 0:
        // 0x8000000001. A 32-bit value would lose the upper one. The inputs are all high, giving
        // ten F digits.
        Show(port, true, 1, (i == 0 || i == 39) ? kPinHigh : kPinLow, kPinHigh);
        members.push_back(port);
    }
    list->AddPorts(members);
    list->AddGroup("W", members, kGroupHex);
    const auto& group = dynamic_cast<const CGroup&>(*list->GetSignals().back());
    const std::string line = doc.FormatCsvGroupRow(group);
    EXPECT_EQ(line.substr(0, 41), "TRUE,>>>,W,>>>,>>>,8000000001,FFFFFFFFFF,");
}

TEST_F(PortListCsvTest, NumbersIgnoreTheUsersLocale) {
    list->AddPorts({t.a1});
    Show(t.a1, true, 1, kPinHigh, kPinLow);
    t.a1->SetControlCell(12345);
    // The locale owns the facet and deletes it, so the plain new does not leak. The guard has a
    // name so that it lasts until after Export.
    ScopedGlobalLocale grouping(std::locale(std::locale::classic(), new GroupingPunct));
    EXPECT_EQ(Export(), "TRUE,2,U1.A1,I/O,Output,1,0,12345\r\n");
}

TEST_F(PortListCsvTest, DirectionWordsComeFromTheStringTable) {
    list->AddPorts({t.a1});
    Show(t.a1, false, 0, kPinLow, kPinLow);
    SetLanguage(Language::Japanese);
    const std::string japanese = Export();
    // Set back before the comparison, since the language is not part of the fixture and would
    // carry over into the next test.
    SetLanguage(Language::English);
    EXPECT_EQ(japanese, "FALSE,2,U1.A1,I/O,入力,Z,0,-\r\n");
}

TEST_F(PortListCsvTest, EmptyListGivesAnEmptyFile) {
    // The file starts with contents, so the test also shows that saving an empty list truncates an
    // existing file instead of leaving it alone.
    const auto path = dir.Write("list.csv", "old contents");
    EXPECT_TRUE(doc.SaveCsv(path));
    EXPECT_EQ(FileText(path), "");
}

TEST_F(PortListCsvTest, UnwritableFileIsReportedAndNothingWritten) {
    list->AddPorts({t.a0});
    // The parent folder does not exist. Exactly one message is expected, naming the path and the
    // reason, and no file may appear.
    const auto path = dir / "missing" / "list.csv";
    EXPECT_FALSE(doc.SaveCsv(path));
    EXPECT_EQ(messages.Texts(),
              std::vector<std::string>{FormatString(kIdsWriteRefused, path.string().c_str(),
                                                    LoadString(kIdsWhyNoFolder).c_str())});
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
