#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Which standard streams of a started program are joined to this process; the others are
// inherited.
struct ProgramStreams {
    bool input = false;           // a pipe to its standard input (WriteLine, CloseInput)
    bool output = false;          // its standard output, read into lines (NextLine, Lines)
    bool discardErrors = false;   // its standard error to /dev/null
    bool errorsToOutput = false;  // its standard error read as output (with output)
    // In a process group of its own: when this process's group is left orphaned while one of
    // its members is stopped, the kernel ends every member with SIGHUP; a program that is
    // stopped on purpose must not take the others with it, nor be ended so itself.
    bool ownGroup = false;
};

// A program started with arguments and this process's environment, where environment's
// "NAME=value" entries add or replace variables. A reader thread collects
// the lines of its standard output, so it never blocks on a full pipe. Killed and reaped with
// the object.
class ProgramProcess {
public:
    // program: an absolute path, or a name in the program folder. Throws std::runtime_error
    // when it cannot be started.
    ProgramProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                   ProgramStreams streams = {}, const std::vector<std::string>& environment = {});
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    pid_t Pid() const { return m_pid; }

    // Writes the line and a line end; after a failed write the input is closed.
    void WriteLine(const std::string& line);
    // The program sees the end of its input.
    void CloseInput();

    // The next line not yet taken, without its line end; empty when none came within timeout
    // or the output has ended.
    std::string NextLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Every line printed so far.
    std::vector<std::string> Lines();

    // Sends the signal while the program has not been reaped.
    void Signal(int number);
    // False once the program has ended (it is reaped then, and the lines it printed are
    // read); does not block while it runs.
    bool Running();
    // Waits for the end; the exit status, or -1 when it did not exit normally. Later calls
    // return the same.
    int Wait();
    // The signal that ended the program once it was reaped; 0 when it exited.
    int EndSignal() const { return m_endSignal; }
    // SIGKILL, then waits for the end.
    void Kill();

private:
    void Read(int fd);
    void Reaped(int status);

    pid_t m_pid = -1;
    bool m_reaped = false;
    int m_exitStatus = -1;
    int m_endSignal = 0;
    int m_in = -1;
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_lines;
    std::size_t m_taken = 0;
    bool m_outputEnded = false;
    // Set once the program was reaped: a program it started that keeps the output open
    // (orphaned, or stopped) does not keep the reader, and so the destructor, waiting.
    std::atomic<bool> m_ended {false};
};
