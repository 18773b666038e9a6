#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/probe/probe_list.h"

// One FPGA configuration file of a product.
class CFPGATypeItem {
public:
    virtual ~CFPGATypeItem() = default;
    std::string path;        // SPD file path
    std::uint16_t code = 0;  // FPGA code
};

// The open parameters: the connection record of the chosen probe and the paths of its
// program, SPD, library and help files (filled by ResolveProbeFiles).
class CQUOR2Open {
public:
    CQUOR2Open() = default;
    explicit CQUOR2Open(const KVDL2FORMAT& r) : record(r) {}
    virtual ~CQUOR2Open() = default;
    CQUOR2Open(const CQUOR2Open&) = default;
    CQUOR2Open& operator=(const CQUOR2Open&) = default;

    void CopyRecord(const KVDL2FORMAT& r) { record = r; }

    KVDL2FORMAT record;
    std::string kindName;
    std::string productName;
    std::string mainProgramPath;
    std::string secondProgramPath;
    std::string commonProgramPath;
    std::string spdPath;
    std::string libraryPath;
    std::string helpPath;
    std::string libraryName;
    std::vector<CFPGATypeItem> fpgaList;
    // Set by Connect when the probe already ran its program and the version check passed.
    bool programRunning = false;
};
