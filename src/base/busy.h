#pragma once

#include <chrono>
#include <functional>

// A long step on the user-interface thread says now and then that it is still at work
// (ReportBusy); the listener of the innermost CBusyScope of the thread hears it. Without a
// scope a report costs a test.
class IBusyListener {
public:
    virtual ~IBusyListener() = default;
    virtual void StillBusy() = 0;
};

class CBusyScope {
public:
    explicit CBusyScope(IBusyListener& listener);
    ~CBusyScope();
    CBusyScope(const CBusyScope&) = delete;
    CBusyScope& operator=(const CBusyScope&) = delete;

private:
    IBusyListener* m_outer;
};

void ReportBusy();
// ReportBusy at every 1024th item of a long loop, from the first.
inline void ReportBusyAt(long long item) {
    if (item % 1024 == 0)
        ReportBusy();
}

// A sign that a step is at work, shown from the first report that comes once the step has
// run for the delay, then at every report: a step shorter than the delay shows nothing.
class CDelayedBusySign : public IBusyListener {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit CDelayedBusySign(Clock clock = nullptr,
                              std::chrono::milliseconds delay = std::chrono::seconds(1));

    void StillBusy() final;
    bool WasShown() const { return m_shown; }

protected:
    // Shows the sign (the first time) or keeps it going.
    virtual void ShowBusy() = 0;

private:
    Clock m_clock;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::milliseconds m_delay;
    bool m_shown = false;
};
