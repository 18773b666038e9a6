#pragma once

#include <filesystem>
#include <string>

#include "engine/probe/communicator.h"

// The probe link's library open, and disconnected and closed at the end.
class ProbeSession {
public:
    explicit ProbeSession(CQUORCommunicator& link);
    ~ProbeSession();
    ProbeSession(const ProbeSession&) = delete;
    ProbeSession& operator=(const ProbeSession&) = delete;

private:
    CQUORCommunicator& m_link;
};

// Lists the probes and connects the one with the serial number as the connect flow does,
// its files (main and common program, SPD) taken from probeFiles.
void ConnectProbe(CQUORCommunicator& link, const std::string& serial,
                  const std::filesystem::path& probeFiles);
