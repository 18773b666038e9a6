// A file mapped shared and cut under its mapping: a touch of a page that went is survived in
// a guarded mapping, and still ends the process with SIGBUS everywhere else.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>

#include "base/ipc/cut_guard.h"

namespace {

constexpr std::size_t kBytes = 3 * 4096;
// The child's exit codes.
constexpr int kWentOn = 10;         // past the touch, as a guard has it
constexpr int kWentOnWrongly = 11;  // past the touch, but read or marked wrongly
constexpr int kNotSetUp = 12;

// In a child: maps a file of three pages, guards the mapping (or only the byte after it),
// cuts the file to 100 bytes and reads and writes the last page. The child's status.
int TouchAfterCut(bool guarded)
{
    const int fd = memfd_create("cut guard", MFD_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        if (ftruncate(fd, kBytes) != 0) {
            _exit(kNotSetUp);
        }
        void* map = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED) {
            _exit(kNotSetUp);
        }
        auto* bytes = static_cast<volatile std::uint8_t*>(map);
        bytes[kBytes - 1] = 7;
        const int guard = guarded ? GuardMapping(map, kBytes)
                                  : GuardMapping(static_cast<std::uint8_t*>(map) + kBytes, 1);
        if (guard < 0 || ftruncate(fd, 100) != 0) {
            _exit(kNotSetUp);
        }
        const bool zero = bytes[kBytes - 1] == 0;  // the touch
        bytes[kBytes - 1] = 9;
        _exit(zero && bytes[kBytes - 1] == 9 && IsMappingCut(guard) ? kWentOn : kWentOnWrongly);
    }
    close(fd);
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

}  // namespace

TEST(CutGuardTest, TouchOfAGuardedMappingGoesOnAndMarksItCut)
{
    const int status = TouchAfterCut(true);
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), kWentOn);
}

TEST(CutGuardTest, TouchOutsideEveryGuardStillEndsWithSigbus)
{
    const int status = TouchAfterCut(false);
    // By SIGBUS, or by the handler there was before (a sanitizer's ends with an error).
    if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), SIGBUS);
    } else {
        EXPECT_NE(WEXITSTATUS(status), 0);
        EXPECT_LT(WEXITSTATUS(status), kWentOn) << "it went on past the touch";
    }
}
