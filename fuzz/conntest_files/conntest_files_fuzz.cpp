// The connection test's net list and data list readers over arbitrary text: the first byte
// chooses the reader (and, for the net list, whether the data list follows). What was read
// is built, its rows written, and the written text must read back to the same rows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "conntest/connection_test.h"
#include "conntest/data_list_file.h"
#include "conntest/net_list_file.h"
#include "silent_messages.h"

namespace {

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

void Check(bool condition) {
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static SilentMessages silent;
    static bool installed = (SetMessageService(&silent), true);
    (void)installed;
    if (size == 0)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    CConnectionTest test("t", nullptr);
    test.OpenErrorList();
    if (data[0] & 1) {
        CDataListFile reader;
        reader.ReadText(test, text);
    } else {
        CNetListFile reader;
        reader.ReadText(test, text);
    }
    test.Rebuild();
    test.CloseErrorList();

    // Net list: the written nets read back with the same texts.
    const std::string netList = Joined(CNetListFile::FormatLines(test));
    CConnectionTest again("t", nullptr);
    CNetListFile netReader;
    netReader.ReadText(again, netList);
    Check(again.GetNets().GetCount() == test.GetNets().GetCount());
    for (int i = 0; i < test.GetNets().GetCount(); ++i) {
        const auto a = test.GetNets().GetAt(i);
        const auto b = again.GetNets().GetAt(i);
        Check(a->m_output.GetText() == b->m_output.GetText());
        Check(a->m_input.GetText() == b->m_input.GetText());
    }

    // Data list: the written value texts read back the same, row by row.
    const std::vector<std::string> dataLines = CDataListFile::FormatLines(test);
    CDataListFile dataReader;
    dataReader.ReadText(again, Joined(dataLines));
    Check(again.GetDataPatterns().GetCount() == static_cast<int>(dataLines.size()) - 1);
    std::size_t row = 0;
    for (const auto& shown : test.GetTestPatterns().GetRows()) {
        const auto read = again.GetDataPatterns().GetAt(static_cast<int>(row++));
        Check(read->m_output.GetText() == shown->m_dataPattern->m_output.GetText());
        Check(read->m_expected.GetText() == shown->m_dataPattern->m_expected.GetText());
    }
    return 0;
}
