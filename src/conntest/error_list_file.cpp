#include "conntest/error_list_file.h"

#include <filesystem>
#include <system_error>

#include "base/files.h"

bool CErrorListFile::Open(const std::string& folder, const std::string& name) {
    m_open = false;
    m_lines.clear();
    // The name comes from a project file: only a plain name, beside the net list.
    const auto path = JoinPlainFileName(PathFromStored(folder), name + ".kxe");
    if (folder.empty() || !path)
        return false;
    std::error_code ec;
    if (!WriteFileAtomic(*path, std::string_view(), ec, Leftovers::kKeep))
        return false;
    m_path = path->string();
    m_open = true;
    return true;
}

void CErrorListFile::OpenInMemory() {
    m_path.clear();
    m_lines.clear();
    m_open = true;
}

void CErrorListFile::Write(const std::string& line) {
    if (m_open)
        m_lines.push_back(line);
}

std::vector<std::string> CErrorListFile::Close() {
    if (!m_open)
        return {};
    m_open = false;
    if (!m_path.empty()) {
        std::error_code ec;
        if (m_lines.empty()) {
            std::filesystem::remove(m_path, ec);
        } else {
            std::string text;
            for (const std::string& line : m_lines) {
                text += line;
                if (!text.empty() && text.back() == '\n')
                    text.insert(text.size() - 1, "\r");
            }
            WriteFileAtomic(m_path, text, ec, Leftovers::kKeep);
        }
    }
    return std::move(m_lines);
}
