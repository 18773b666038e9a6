/*
 * Splits a path at its last separator and joins it again unchanged: "a/b\c.py" gives folder "a/b",
 * separator '\' and file name "c.py".
 */
#include "project/script.h"

CScript::CScript(const std::string& fullPath) {
    const std::size_t last = fullPath.find_last_of("/\\");
    if (last == std::string::npos) {
        m_fileName = fullPath;
        return;
    }
    m_hasSeparator = true;
    m_separator = fullPath[last];
    m_folder = fullPath.substr(0, last);
    m_fileName = fullPath.substr(last + 1);
}

std::string CScript::GetFullPath() const {
    if (!m_hasSeparator)
        return m_fileName;
    return m_folder + m_separator + m_fileName;
}
