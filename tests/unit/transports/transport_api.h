/*
 * Loads a transport library, binds its functions and handles the packets that tests exchange with
 * it. A test wraps command data with Framed, sends it through a bound function and hands the bound
 * receive function to ReadAnswer. The bound pointers hold only while their TransportLibrary lives.
 */
#pragma once

#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "support/sim/sim_fixture.h"
#include "transports/bus.h"

// The three stand-ins, loaded as quordll loads them: by path from the program's folder, each
// function bound by name.
class TransportLibrary {
public:
    explicit TransportLibrary(const std::string& file) {
        m_handle = dlopen((ProgramFolder() / file).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m_handle) throw std::runtime_error(dlerror());
    }
    ~TransportLibrary() { dlclose(m_handle); }
    template <typename F>
    F* Bind(const char* name) const {
        void* f = dlsym(m_handle, name);
        if (!f) throw std::runtime_error(std::string("missing ") + name);
        // F is a function type such as int(int); nothing checks it against the function that was
        // found.
        return reinterpret_cast<F*>(f);
    }

private:
    void* m_handle;
};

inline std::vector<std::uint8_t> Framed(std::uint8_t instance, std::uint16_t kind,
                                        std::uint16_t quorId,
                                        const std::vector<std::uint8_t>& data) {
    return FramedCommand(instance, kind, quorId, data);
}

inline std::vector<std::uint8_t> Word(std::uint16_t code) {
    // Low byte first: 0x8A becomes 8A 00.
    return {static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(code >> 8)};
}

// Reads until a packet arrives or a second passes; empty on time-out or failure.
template <typename Read>
std::vector<std::uint8_t> ReadAnswer(Read read) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    std::vector<std::uint8_t> buf(4352);
    while (std::chrono::steady_clock::now() < deadline) {
        // The read takes the room in len and overwrites it with the packet's size, so it is set
        // anew for each try.
        std::uint16_t len = static_cast<std::uint16_t>(buf.size());
        if (!read(&len, buf.data())) return {};
        if (len > 0) {
            buf.resize(len);
            return buf;
        }
    }
    return {};
}
