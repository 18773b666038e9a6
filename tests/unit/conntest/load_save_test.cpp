#include <gtest/gtest.h>

#include <fstream>

#include "base/string_table.h"
#include "conntest/ct_ids.h"
#include "support/file_bytes.h"
#include "support/recording_messages.h"
#include "support/temp_dir.h"
#include "unit/conntest/ct_test_host.h"
#include "unit/model/model_fixtures.h"

namespace {

std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class LoadAndSave : public testing::Test {
protected:
    std::filesystem::path Kxn() const { return dir / "bus.kxn"; }

    TempDir dir;
    RecordingMessageService messages;
    TestHost host;
};

TEST_F(LoadAndSave, AFaultyNetListGivesTheErrorListAndOneMessage) {
    dir.Write("bus.kxn",
              "; bus\r\n"
              "CPU, Dev0\r\n"
              "[DeviceName]\r\n"
              "CPU, Dev0\r\n"
              "[GroupName]\r\n"
              "ADDR, CPU.A0 CPU.A9\r\n"
              "[Net]\r\n"
              "1, ADDR, Dev1.D0\r\n"
              "1, CPU.A1, Dev1.D0\r\n");
    dir.Write("bus.kxv", "[NetValue]\r\n1, 0x1, 00\r\n");
    CConnectionTest test(Kxn().string(), &host);
    EXPECT_FALSE(test.Load());
    EXPECT_EQ(FileText(dir / "bus.kxe"),
              "bus.kxn line#:2 There isn't the data identification.\r\n"
              "bus.kxn line#:9 The net number(1) is redundant.\r\n"
              "bus.kxn line#:6 CPU.A9 Can't find the pin.\r\n"
              "bus.kxn line#:8 ADDR Can't find the definition of group.\r\n"
              "bus.kxv line#:2 0x1 There is character that isn't binary number.\r\n");
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_EQ(messages.Texts()[0],
              FormatString(kIdsPatternError, (dir / "bus.kxe").string().c_str()));
    EXPECT_EQ(host.t.u1->GetReferenceName(), "CPU") << "the [DeviceName] row applied";
}

TEST_F(LoadAndSave, ATextThatWouldNotReadBackRefusesTheSaveAndWritesNothing) {
    CConnectionTest test(Kxn().string(), &host);
    AddNet(test, 1, "U1.A0", "Dev1.D0");
    AddNet(test, 2, "U1.A1", "Dev1.D0, U1.IN0");
    test.Rebuild();
    EXPECT_FALSE(test.Save(Kxn().string(), false));
    EXPECT_FALSE(std::filesystem::exists(Kxn()));
    EXPECT_FALSE(std::filesystem::exists(dir / "bus.kxv"));
    EXPECT_EQ(messages.Texts(),
              (std::vector<std::string>{FormatString(kIdsUnwritableField, Kxn().string().c_str(), 5,
                                                     "Dev1.D0, U1.IN0")}));
    messages.Clear();
    test.GetNets().GetAt(1)->m_input.SetText("Dev1.D0 U1.IN0");
    test.Rebuild();
    EXPECT_TRUE(test.Save(Kxn().string(), false)) << messages.Texts().size();
    EXPECT_TRUE(std::filesystem::exists(dir / "bus.kxv"));
}

TEST_F(LoadAndSave, APinListOfSeventyPinsLoadsWithOneWarningAndSavesAsItWas) {
    std::string outputs;
    for (int i = 0; i < 70; ++i) {
        const std::string n = std::to_string(i);
        host.allPorts.push_back(AddTestPort(host.t.u1, "W" + n, "W" + n, kPortInOut));
        outputs += (i ? " U1.W" : "U1.W") + n;
    }
    const std::string net = "    1, " + outputs + ", Dev1.D0";
    dir.Write("bus.kxn", "[Net]\r\n" + net + "\r\n");
    dir.Write("bus.kxv", "[NetValue]\r\n   1, " + std::string(70, '1') + ", 1\r\n");
    CConnectionTest test(Kxn().string(), &host);
    EXPECT_TRUE(test.Load());
    EXPECT_EQ(FileText(dir / "bus.kxe"),
              "bus.kxn line#:2 " + outputs + " " + LoadString(kIdsPinListOver64) + "\r\n");
    EXPECT_TRUE(test.CanRunPattern(0));
    messages.Clear();
    ASSERT_TRUE(test.Save(Kxn().string(), false));
    EXPECT_NE(FileText(Kxn()).find(net + "\r\n"), std::string::npos);
    EXPECT_EQ(FileText(dir / "bus.kxv"), "[NetValue]\r\n   1, " + std::string(70, '1') + ", 1\r\n");
}

TEST_F(LoadAndSave, ACleanLoadDeletesTheErrorListAndSaysNothing) {
    dir.Write("bus.kxe", "old\r\n");
    dir.Write("bus.kxn", "[Net]\r\n1, U1.A0, Dev1.D0\r\n");
    dir.Write("bus.kxv", "[NetValue]\r\n1, 0, 1\r\n1, 1, X\r\n");
    CConnectionTest test(Kxn().string(), &host);
    EXPECT_EQ(test.GetName(), "bus");
    EXPECT_TRUE(test.Load());
    EXPECT_FALSE(std::filesystem::exists(dir / "bus.kxe"));
    EXPECT_TRUE(messages.Texts().empty());
    EXPECT_EQ(test.GetTestPatterns().GetCount(), 2);
}

TEST_F(LoadAndSave, AMissingDataListLeavesOneEmptyRowPerNet) {
    dir.Write("bus.kxn", "[Net]\r\n1, U1.A0, Dev1.D0\r\n2, U1.A1, Dev1.D0\r\n");
    CConnectionTest test(Kxn().string(), &host);
    EXPECT_FALSE(test.Load());
    EXPECT_EQ(test.GetTestPatterns().GetCount(), 2);
    EXPECT_EQ(test.GetDataPatterns().GetCount(), 2);
    EXPECT_TRUE(test.GetDataPatterns().GetAt(0)->m_output.GetText().empty());
}

TEST_F(LoadAndSave, ANetListThatCannotBeReadIsShownAndKeepsItsErrorList) {
    CConnectionTest test(Kxn().string(), &host);
    EXPECT_FALSE(test.Load());
    const std::string text = FormatString(kIdsCannotOpenFile, Kxn().string().c_str());
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{text});
    EXPECT_EQ(FileText(dir / "bus.kxe"), text + "\r\n");
}

TEST_F(LoadAndSave, ReloadAndSaveDoNotGrowTheDeviceNames) {
    host.t.dev1->SetReferenceName("MEM");
    dir.Write("bus.kxn", "[DeviceName]\r\nMEM, Dev1\r\n[Net]\r\n1, U1.A0, MEM.D0\r\n");
    CConnectionTest test(Kxn().string(), &host);
    ASSERT_EQ(test.GetDeviceNames().GetCount(), 2) << "U1 and MEM, from the project";
    test.Load();
    ASSERT_TRUE(test.Save(Kxn().string(), false));
    const std::string saved = FileText(Kxn());
    EXPECT_EQ(saved, "[DeviceName]\r\nMEM, Dev1\r\nU1, Dev0\r\n[Net]\r\n    1, U1.A0, MEM.D0\r\n");
    for (int round = 0; round < 2; ++round) {
        test.Reload(Kxn().string());
        ASSERT_TRUE(test.Save(Kxn().string(), false));
        EXPECT_EQ(FileText(Kxn()), saved) << round;
    }
}

TEST_F(LoadAndSave, SaveWritesBothFilesAndClearsTheFlagOnlyWhenBothWereWritten) {
    CConnectionTest test("bus", &host);
    AddNet(test, 4, "U1.A0", "Dev1.D0");
    test.Rebuild();
    test.GetDataPatterns().GetAt(0)->m_output.SetText("1");
    test.SetDataUpdated(true);

    EXPECT_FALSE(test.Save((dir / "missing" / "bus.kxn").string(), false));
    EXPECT_TRUE(test.IsDataUpdated());
    EXPECT_EQ(messages.Texts().size(), 2u) << "one message per file";

    messages.Clear();
    EXPECT_FALSE(test.Save((dir / "missing" / "bus.kxn").string(), true));
    EXPECT_TRUE(messages.Texts().empty()) << "quiet";

    ASSERT_TRUE(test.Save(Kxn().string(), false));
    EXPECT_FALSE(test.IsDataUpdated());
    EXPECT_EQ(test.GetName(), "bus");
    EXPECT_EQ(test.GetDataListPath(), (dir / "bus.kxv").string());
    EXPECT_EQ(FileText(dir / "bus.kxv"), "[NetValue]\r\n   1, 1, \r\n");
}

TEST_F(LoadAndSave, FailedResultsKeepTheUnsavedFlag) {
    CConnectionTest test("bus", &host);
    test.SetResultsUnsaved(true);
    EXPECT_FALSE(test.SaveResults((dir / "missing" / "r.csv").string(), false));
    EXPECT_TRUE(test.AreResultsUnsaved());
    EXPECT_EQ(messages.Texts().size(), 1u);
    EXPECT_TRUE(test.SaveResults((dir / "r.csv").string(), false));
    EXPECT_FALSE(test.AreResultsUnsaved());
}

TEST_F(LoadAndSave, PortNameFilesAreWrittenInsideTheFolderOnly) {
    host.t.a0->Rename("ADDR0");
    CConnectionTest test(Kxn().string(), &host);
    auto outside = test.GetPortNameFiles().Add();
    outside->SetTexts("Dev1", "../escape.pn");
    ASSERT_TRUE(test.Save(Kxn().string(), false));
    EXPECT_EQ(FileText(dir / "bus_U1.pn").find("ADDR0") != std::string::npos, true);
    EXPECT_FALSE(std::filesystem::exists(dir.Path().parent_path() / "escape.pn"));
    EXPECT_EQ(messages.Texts(),
              std::vector<std::string>{"../escape.pn " + LoadString(kIdsPortNameFileError)});
    EXPECT_NE(FileText(Kxn()).find("[PortNameFile]\r\nDev1, ../escape.pn\r\nU1, bus_U1.pn\r\n"),
              std::string::npos);
}

}  // namespace
