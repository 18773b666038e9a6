#pragma once

#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

// Reboots of served probes, each on a thread of its own: after the answer to the reboot
// request has had time to leave, the probe leaves its bus, stays away for a while and comes
// back powered up. Stopping ends the waits at once and joins the threads.
class ProbeReboots {
public:
    ~ProbeReboots() { Stop(); }

    // leave runs first; back runs downMs later unless the reboots were stopped meanwhile
    // (back may be empty: the probe stays away).
    void Schedule(std::function<void()> leave, std::function<void()> back, int downMs);
    void Stop();

private:
    bool Wait(int ms);

    std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stopping = false;
    std::list<std::thread> m_threads;
};
