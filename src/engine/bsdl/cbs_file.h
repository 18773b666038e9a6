#pragma once

#include <filesystem>
#include <string>

#include "engine/bsdl/bsdl.h"

// Reader and writer of compiled BSDL files (.cbs): exactly one CBSDL record, no header.
class CCBSDLFile {
public:
    virtual ~CCBSDLFile() = default;

    // Loads the file into target. On failure (2008 cannot open, 2024 malformed or cut off)
    // target is left unchanged.
    bool Read(CBSDL& target, const std::filesystem::path& path);
    // Creates or replaces the file; the old file stays intact when the write fails (2008
    // cannot create, 2025 write failed).
    bool Write(const CBSDL& source, const std::filesystem::path& path);

    // 0 or the string-table id of the last failure.
    int GetErrorId() const { return m_errorId; }
    // The id's text formatted with the path (a failed write with its reason); empty when
    // there was no failure.
    std::string GetErrorMessage() const;
    const std::filesystem::path& GetPath() const { return m_path; }

private:
    int m_errorId = 0;
    std::error_code m_writeError;  // why the last Write failed
    std::filesystem::path m_path;
};
