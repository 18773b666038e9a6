/*
 * Gathers the skipped cases in memory and writes them out in one go when the program ends.
 * RecordSkippedCases takes the folder from the environment and gives GoogleTest a listener, which
 * is then called after each case and once after the whole run. With the variable unset or empty no
 * listener is added.
 */
#include "support/skip_report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The first line of what the case said when it skipped; "(no reason given)" when nothing.
std::string ReasonOf(const testing::TestResult& result) {
    for (int i = 0; i < result.total_part_count(); ++i) {
        const testing::TestPartResult& part = result.GetTestPartResult(i);
        if (!part.skipped())
            continue;
        std::string text = part.message();
        // GoogleTest can put a line "Skipped" ahead of the case's own text; without cutting those
        // 8 characters that word would be taken for the reason.
        if (text.rfind("Skipped\n", 0) == 0)
            text.erase(0, 8);
        text = text.substr(0, text.find('\n'));
        if (!text.empty())
            return text;
    }
    return "(no reason given)";
}

class SkipRecorder : public testing::EmptyTestEventListener {
public:
    explicit SkipRecorder(std::filesystem::path file) : m_file(std::move(file)) {}

    void OnTestEnd(const testing::TestInfo& info) override {
        if (info.result()->Skipped())
            m_lines.push_back(std::string(info.test_suite_name()) + "." + info.name() + "\t" +
                              ReasonOf(*info.result()));
    }

    void OnTestProgramEnd(const testing::UnitTest&) override {
        // A run without skips leaves no file, not even an empty one.
        if (m_lines.empty())
            return;
        std::error_code ec;
        std::filesystem::create_directories(m_file.parent_path(), ec);
        std::ofstream out(m_file);
        for (const std::string& line : m_lines) out << line << '\n';
    }

private:
    std::filesystem::path m_file;
    std::vector<std::string> m_lines;
};

}  // namespace

void RecordSkippedCases(const char* program) {
    const char* folder = std::getenv("KELMORA_SKIP_REPORT_DIR");
    if (folder == nullptr || *folder == '\0')
        return;
    // One file per run: a program may be run by several CTest tests at once.
    const std::string name = std::filesystem::path(program).filename().string() + "-" +
                             std::to_string(::getpid()) + ".skipped";
    // The listener list takes ownership of the recorder and deletes it.
    testing::UnitTest::GetInstance()->listeners().Append(
        new SkipRecorder(std::filesystem::path(folder) / name));
}
