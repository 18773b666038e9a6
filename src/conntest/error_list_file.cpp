/*
 * Gathers lines in memory and puts them into the file in one atomic write at the close. Open first
 * makes the file empty and notes its device and inode, by which Close tells whether the name still
 * leads to that file. After a write error in Open, Close leaves the disk alone and only hands the
 * lines back.
 */
#include "conntest/error_list_file.h"

#include <sys/stat.h>
#include <unistd.h>


#include "base/files.h"

bool CErrorListFile::Open(const std::string& folder, const std::string& name) {
    m_open = false;
    m_lines.clear();
    m_writeError.clear();
    m_path.clear();
    // The name comes from a project file: only a plain name, beside the net list.
    const auto path = JoinPlainFileName(PathFromStored(folder), name + ".kxe");
    if (folder.empty() || !path)
        return false;
    m_path = path->string();
    m_open = true;
    struct stat st {};
    if (!WriteFileAtomic(*path, std::string_view(), m_writeError, Leftovers::kKeep))
        return true;
    if (::lstat(m_path.c_str(), &st) == 0) {
        m_device = st.st_dev;
        m_inode = st.st_ino;
    }
    return true;
}

void CErrorListFile::OpenInMemory() {
    m_path.clear();
    m_lines.clear();
    m_writeError.clear();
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
    if (m_path.empty() || m_writeError)
        return std::move(m_lines);
    if (m_lines.empty()) {
        struct stat st {};
        if (::lstat(m_path.c_str(), &st) == 0 && st.st_dev == m_device && st.st_ino == m_inode)
            ::unlink(m_path.c_str());
    } else {
        std::string text;
        for (const std::string& line : m_lines) {
            text += line;
            // The file gets a carriage return before the newline, so "a\n" is stored as "a\r\n";
            // the lines handed back keep the bare "\n".
            if (!text.empty() && text.back() == '\n')
                text.insert(text.size() - 1, "\r");
        }
        WriteFileAtomic(m_path, text, m_writeError, Leftovers::kKeep);
    }
    return std::move(m_lines);
}
