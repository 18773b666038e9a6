#include <gtest/gtest.h>

#include "base/files.h"
#include "base/string_table.h"
#include "conntest/ct_ids.h"
#include "support/file_bytes.h"
#include "support/recording_messages.h"
#include "support/temp_dir.h"
#include "unit/conntest/ct_test_host.h"

namespace {

// A test "bus" beside its net list, U1.A0 renamed (so that U1 gets a port name file), one
// net between U1 and Dev1.
class Save : public testing::Test {
protected:
    void SetUp() override {
        host.t.a0->Rename("ADDR0");
        AddNet(test, 1, "U1.A1", "Dev1.D0");
        test.Rebuild();
    }
    std::filesystem::path Kxn() const { return dir / "bus.kxn"; }
    std::string CannotWrite(const std::string& name) const {
        return FormatString(kIdsCannotWriteFile, (dir / name).string().c_str());
    }

    TempDir dir;
    RecordingMessageService messages;
    TestHost host;
    CConnectionTest test{Kxn().string(), &host};
};

// Only a name of the generated form makes a new port name file; a file that is there is
// replaced only when it reads as a port name file.
TEST_F(Save, MakesANewPortNameFileOnlyUnderTheGeneratedName) {
    dir.Write(".profile", "echo hi\n");
    struct Case {
        const char* file;
        bool written;
    };
    const Case cases[] = {
        {".bash_profile", false},
        {".profile", false},
        {"x.sh", false},
        {"bus_U1.pn", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        messages.Clear();
        test.GetPortNameFiles().RemoveAll();
        test.GetPortNameFiles().Add()->SetTexts("U1", c.file);
        ASSERT_TRUE(test.Save(Kxn().string(), false));
        EXPECT_EQ(test.GetPortNameFiles().GetCount(), 1) << "the row names U1's file";
        if (c.written) {
            EXPECT_EQ(FileText(dir / c.file), "[PortName]\r\n1 , ADDR0\r\n");
            EXPECT_EQ(messages.Texts(), std::vector<std::string>{});
        } else {
            EXPECT_EQ(messages.Texts(), std::vector<std::string>{CannotWrite(c.file)});
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir / ".bash_profile"));
    EXPECT_EQ(FileText(dir / ".profile"), "echo hi\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "x.sh"));
}

// The generated row names a file that reads back, whatever the test's name holds.
TEST_F(Save, NamesGeneratedPortNameFilesSoThatTheyReadBack) {
    struct Case {
        const char* netList;
        const char* file;
    };
    const Case cases[] = {
        {"bus.kxn", "bus_U1.pn"},
        {"sp ace.kxn", "sp_ace_U1.pn"},
        {"a,b;c.kxn", "a_b_c_U1.pn"},
        {".hidden.kxn", "_hidden_U1.pn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.netList);
        messages.Clear();
        CConnectionTest saved((dir / c.netList).string(), &host);
        AddNet(saved, 1, "U1.A1", "Dev1.D0");
        saved.Rebuild();
        ASSERT_TRUE(saved.Save((dir / c.netList).string(), false)) << messages.Texts().size();
        EXPECT_EQ(FileText(dir / c.file), "[PortName]\r\n1 , ADDR0\r\n");
        CConnectionTest read((dir / c.netList).string(), &host);
        read.Load();
        ASSERT_EQ(read.GetPortNameFiles().GetCount(), 1);
        EXPECT_EQ(read.GetPortNameFiles().GetAt(0)->GetFileName(), c.file);
        EXPECT_TRUE(CConnectionTest::IsGeneratedPortNameFile(c.file, "U1"));
    }
}

// A save refused for a text that would not read back changes nothing: no file, no row, no
// new name.
TEST_F(Save, ARefusedSaveAsWritesAndRenamesNothing) {
    NameRecorder listener;
    test.AddChangeNameListener(&listener);
    test.GetNets().GetAt(0)->m_input.SetText("Dev1.D0, U1.IN0");
    const auto other = dir / "other.kxn";
    const int deviceRows = test.GetDeviceNames().GetCount();
    EXPECT_FALSE(test.Save(other.string(), false));
    EXPECT_EQ(messages.Texts(), (std::vector<std::string>{FormatString(
                                    kIdsUnwritableField, other.string().c_str(), 6,
                                    "Dev1.D0, U1.IN0")}));
    EXPECT_EQ(test.GetName(), "bus");
    EXPECT_EQ(test.GetNetListPath(), Kxn().string());
    EXPECT_EQ(test.GetDataListPath(), (dir / "bus.kxv").string());
    EXPECT_EQ(listener.names, std::vector<std::string>{});
    EXPECT_EQ(test.GetDeviceNames().GetCount(), deviceRows);
    EXPECT_EQ(test.GetPortNameFiles().GetCount(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));

    test.GetNets().GetAt(0)->m_input.SetText("Dev1.D0 U1.IN0");
    ASSERT_TRUE(test.Save(other.string(), false));
    EXPECT_EQ(listener.names, std::vector<std::string>{"other"});
    EXPECT_EQ(FileText(dir / "other_U1.pn"), "[PortName]\r\n1 , ADDR0\r\n");
    test.RemoveChangeNameListener(&listener);
}

// A data list that is there but cannot be read is named at once, and no save replaces it.
TEST_F(Save, NeverReplacesADataListThatTheLoadCouldNotRead) {
    dir.Write("bus.kxn", "[Net]\r\n1, U1.A1, Dev1.D0\r\n");
    const auto kxv = dir.Write("bus.kxv", "[NetValue]\r\n");
    const std::uintmax_t size = 65 * 1024 * 1024;
    std::filesystem::resize_file(kxv, size);
    EXPECT_FALSE(test.Reload(Kxn().string()));
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{FileTooLargeMessage(kxv, 64 << 20)});

    messages.Clear();
    EXPECT_FALSE(test.Save(Kxn().string(), false));
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{CannotWrite("bus.kxv")});
    EXPECT_EQ(std::filesystem::file_size(kxv), size);
    EXPECT_FALSE(std::filesystem::exists(dir / "bus_U1.pn"));

    messages.Clear();
    ASSERT_TRUE(test.Save((dir / "copy.kxn").string(), false)) << "a data list of its own";
    EXPECT_EQ(std::filesystem::file_size(kxv), size);
    std::filesystem::remove(kxv);
    EXPECT_FALSE(test.Reload(Kxn().string())) << "no data list yet";
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{});
    EXPECT_TRUE(test.Save(Kxn().string(), false));
}

// The results file takes no pin list that would shift its columns; nothing is written then.
TEST_F(Save, ResultsRefuseAPinListThatWouldNotReadBack) {
    test.GetNets().GetAt(0)->m_input.SetText("Dev1.D0, U1.IN0");
    test.Rebuild();
    test.SetResultsUnsaved(true);
    const auto csv = dir / "r.csv";
    EXPECT_FALSE(test.SaveResults(csv.string(), false));
    EXPECT_EQ(messages.Texts(), (std::vector<std::string>{FormatString(
                                    kIdsUnwritableField, csv.string().c_str(), 8,
                                    "Dev1.D0, U1.IN0")}));
    EXPECT_FALSE(std::filesystem::exists(csv));
    EXPECT_TRUE(test.AreResultsUnsaved());

    test.GetNets().GetAt(0)->m_input.SetText("Dev1.D0 U1.IN0");
    test.Rebuild();
    ASSERT_TRUE(test.SaveResults(csv.string(), false));
    EXPECT_NE(FileText(csv).find("\r\n    1, U1.A1, Dev1.D0 U1.IN0, , , , \r\n"), std::string::npos);
}

}  // namespace
