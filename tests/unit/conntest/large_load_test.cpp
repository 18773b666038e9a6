// A generated net list of thousands of nets, with the faults real ones have, loads to the
// rows, errors and files it always gave.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "conntest/ct_ids.h"
#include "conntest/data_list_file.h"
#include "conntest/net_list_file.h"
#include "support/recording_messages.h"
#include "support/temp_dir.h"
#include "unit/conntest/wide_board.h"

namespace {

std::uint64_t Fnv1a(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Everything a load makes: each display row's net and values with their errors, the pins,
// groups and ports resolved, the error list, and the files a save would write.
std::string Dump(const CConnectionTest& test, const std::filesystem::path& errorList) {
    std::string text;
    const auto item = [&text](const CCTBaseInfo& info) {
        text += info.GetText() + "|" + std::to_string(info.GetErrorId()) +
                (info.IsError() ? "E" : "") + "|";
    };
    for (const auto& row : test.GetTestPatterns().GetRows()) {
        text += std::to_string(row->m_netOrdinal) + (row->m_firstOfNet ? "*" : " ") +
                std::to_string(row->m_net->m_line) + "|" +
                std::to_string(row->m_dataPattern->m_netNumber) + "|";
        item(row->m_net->m_output);
        item(row->m_net->m_input);
        item(row->m_dataPattern->m_output);
        item(row->m_dataPattern->m_expected);
        text += std::to_string(row->m_net->m_output.m_pinCount) + "\n";
    }
    auto& resolved = const_cast<CConnectionTest&>(test);
    text += "signals " + std::to_string(resolved.GetPinsAndGroups().GetSignals().size()) +
            " ports " + std::to_string(resolved.GetPorts().GetCount()) + " values " +
            std::to_string(test.GetDataPatterns().GetCount()) + "\n";
    text += FileText(errorList);
    for (const auto& line : CNetListFile::FormatLines(test)) text += line + "\n";
    for (const auto& line : CDataListFile::FormatLines(test)) text += line + "\n";
    return text;
}

TEST(LargeNetList, LoadsToTheRowsErrorsAndFilesItAlwaysGave) {
    constexpr int kNets = 6000;
    RecordingMessageService messages;
    TempDir dir;
    WideBoardHost host(25, 1000);
    const WideBoardHost::Files files = host.Generate(kNets);
    const auto kxn = dir.Write("wide.kxn", files.netList);
    dir.Write("wide.kxv", files.dataList);
    CConnectionTest test(kxn.string(), &host);
    EXPECT_FALSE(test.Load()) << "the faults";
    EXPECT_EQ(messages.Texts().size(), 1u) << "the error list's summary";

    ASSERT_EQ(test.GetNets().GetCount(), kNets);
    // Nets by index: the faults the generator put in, each found.
    const std::pair<int, std::int32_t> faults[] = {
        {96, kIdsRedundantNetNumber}, {210, kIdsPinNotFound}, {306, kIdsRedundantPin}};
    for (const auto& [index, id] : faults)
        EXPECT_EQ(test.GetNets().GetAt(index)->m_input.GetErrorId(), id) << "net " << index;
    EXPECT_EQ(test.GetNets().GetAt(100)->m_input.GetErrorId(), 0) << "no number, no fault";
    const std::string dump = Dump(test, dir / "wide.kxe");
    // The figure the load gave while every lookup was a search.
    EXPECT_EQ(Fnv1a(dump), 410014642163014067u) << dump.substr(0, 2000);
}

}  // namespace
