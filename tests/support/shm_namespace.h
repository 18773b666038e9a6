#pragma once

#include <sys/types.h>
#include <filesystem>
#include <string>
#include <vector>

// The namespace of the probe family's named objects (quordll's shared areas, the cancel
// watch's semaphore and mutex) for one test program (the variable KELMORA_QUORDLL_NAMESPACE,
// which the programs a test starts inherit): "test<pid>", so runs never share objects, and
// every object a run made in it is removed when the run ends (also in the namespace the
// variable names by then, when a test chose one of its own).
class TestShmNamespace {
public:
    TestShmNamespace();
    ~TestShmNamespace();
    TestShmNamespace(const TestShmNamespace&) = delete;
    TestShmNamespace& operator=(const TestShmNamespace&) = delete;

    // The namespace of the test program with that process id.
    static std::string NameOf(pid_t pid);
    // The names of the objects that belong to the namespace (shared memory and semaphores
    // alike), in the user's own folder of named objects and in /dev/shm.
    static std::vector<std::string> ObjectsOf(const std::string& ns);
    static void RemoveObjectsOf(const std::string& ns);

private:
    // The files of the objects whose names begin with prefix.
    static std::vector<std::filesystem::path> PathsOf(const std::string& prefix);

    std::string m_name;
};
