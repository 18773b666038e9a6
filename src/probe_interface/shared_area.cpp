/*
 * Maps a named shared memory area for this process and turns each refusal it can explain into a
 * warning for the user. Map opens the area, then looks whether programs of the same user keep it
 * elsewhere, and only then leaves it mapped; a refusal on either step ends in Report with a text.
 * The name and the "without it" text that Map notes are used again later, when IsWhole finds the
 * mapped file cut. The set of areas already reported is shared by the whole process and has its
 * own mutex.
 */
#include "probe_interface/shared_area.h"

#include <sys/stat.h>

#include <mutex>
#include <set>

#include "base/ipc/ipc_folder.h"
#include "base/ipc/ipc_name.h"
#include "probe_interface/program_warnings.h"

namespace quordll {

namespace {

// Why an area was refused, for the user; empty for what the user cannot see to.
std::string RefusalText(const std::string& systemName, const std::error_code& error,
                        const char* withoutIt) {
    const std::string area = "quordll: the shared memory " + DescribeIpcObject(IpcName(systemName));
    if (error == std::errc::permission_denied) {
        std::string text = area + " is not this user's own: " + withoutIt;
        if (IpcFolder().empty()) {
            text += "; no folder of this user's own could be had for it: " + IpcFolderProblem();
        }
        return text;
    }
    if (error == std::errc::cross_device_link) {
        return area + " is in use by programs of another pid namespace (a container or "
                      "sandbox), which this one cannot tell alive or dead: " +
               withoutIt + "; give each namespace a home folder of its own";
    }
    if (error == std::errc::invalid_argument) {
        struct stat st = {};
        // The size is looked up afresh for the message, after the open has failed, so the file may
        // have vanished meanwhile.
        const std::string bytes = stat(IpcObjectPath(IpcName(systemName)).c_str(), &st) == 0
                                      ? std::to_string(st.st_size) + " bytes long"
                                      : "gone";
        return area + " is in use, but is " + bytes + " and not of the size this build of the "
                      "library maps (it was cut, or a program of another build uses it): " +
               withoutIt;
    }
    if (error == std::errc::timed_out) {
        return area + " is in use, but was not made whole within 5 s (its maker is stopped, or "
                      "it is damaged): " +
               withoutIt;
    }
    if (error == std::errc::no_such_process) {
        return "quordll: /proc does not show this process's pid namespace, so the users of the "
               "probe cannot be told alive or dead: " +
               std::string(withoutIt) + "; mount a /proc of the namespace's own";
    }
    // Other errors give an empty text, which Report passes over: Map still fails, and Error()
    // holds the reason.
    return {};
}

// Once a process for each area: every handle maps the areas again.
void Report(const std::string& systemName, const std::string& text) {
    if (text.empty()) {
        return;
    }
    static std::mutex mutex;
    static std::set<std::string> reported;
    {
        // The lock covers only the set, so a slow warning does not hold up other threads that
        // report.
        std::lock_guard<std::mutex> lock(mutex);
        if (!reported.insert(systemName).second) {
            return;
        }
    }
    ShowProgramWarning(text);
}

// Programs of this user that keep the area elsewhere (in another environment, or a build that
// kept it in the runtime folder) hold state of their own for the probes this one reaches: one
// of them is refused rather than served with the other's answers. Looked at once the area is
// mapped, so that of two starting at once at least one sees the other.
std::string KeptElsewhere(const std::string& systemName) {
    const std::string name = IpcName(systemName);
    const std::string other = IpcObjectInUseElsewhere(name);
    if (other.empty()) {
        return {};
    }
    return "quordll: the shared memory " + other + " is in use by programs of this user that "
           "keep the probes' shared state apart from this program's (" + IpcObjectPath(name) +
           "): no probe can be used from here while they run, or their answers and this "
           "program's would cross";
}

}  // namespace

// An area that is not mapped gives false silently; only one still mapped but cut is reported. The
// ".cut" suffix makes this a key of its own, so an earlier warning under the plain name does not
// suppress it.
bool SharedArea::IsWhole() const
{
    if (m_memory.IsWhole()) {
        return true;
    }
    if (m_memory.IsOpen()) {
        Report(m_system + ".cut",
               "quordll: the shared memory " + Path() +
                   " was cut to " + std::to_string(m_memory.FileBytes()) + " bytes while in use (" +
                   std::to_string(m_memory.MappedBytes()) + " are mapped): " + m_withoutIt);
    }
    return false;
}

// The order is check, touch, check: the first keeps an area known to be cut from being touched,
// the second finds a cut that came before or during the touch. The read is volatile so that the
// compiler cannot drop it.
bool SharedArea::IsWholeAt(const void* at) const
{
    if (!IsWhole()) {
        return false;
    }
    (void)*static_cast<const volatile std::uint8_t*>(at);
    return IsWhole();
}

// Built from the name the last Map noted, not from the mapping, so it still answers after Unmap or
// a failed Map.
std::string SharedArea::Path() const
{
    return IpcObjectPath(IpcName(m_system));
}

bool SharedArea::Map(const std::string& name, std::size_t layoutSize, std::size_t trailerSize,
                     const Initialiser& init, Lifetime lifetime, const char* withoutIt,
                     const Keeper& keep) {
    // An earlier mapping goes first, even if the new one then fails: pointers from Base() or
    // Trailer() do not outlive a call of Map.
    m_memory.Close();
    // A layout of 100 bytes puts the trailer at 128; with a trailer of 40 bytes, 168 are mapped.
    m_trailer = TrailerOffset(layoutSize);
    auto initializer = [&init](void* data, std::size_t) {
        if (init) {
            init(static_cast<std::uint8_t*>(data));
        }
        return true;
    };
    const std::string system = SharedObjectName(name);
    m_system = system;
    m_withoutIt = withoutIt;
    const std::size_t size = m_trailer + trailerSize;
    // Without a keep function the contents stay as they are. Only the kKept branch passes this on.
    auto keeper = [&keep](void* data, std::size_t) {
        return !keep || keep(static_cast<std::uint8_t*>(data));
    };
    const bool mapped =
        lifetime == Lifetime::kKept
            ? m_memory.OpenKept(system, size, initializer, m_error,
                                std::chrono::milliseconds(5000), keeper)
            : m_memory.Open(system, size, initializer, m_error);
    if (!mapped) {
        Report(system, RefusalText(system, m_error, withoutIt));
        return false;
    }
    if (std::string elsewhere = KeptElsewhere(system); !elsewhere.empty()) {
        m_memory.Close();
        // The open itself succeeded, so the error is set here for callers that ask Error() why Map
        // failed.
        m_error = std::make_error_code(std::errc::device_or_resource_busy);
        Report(system, elsewhere);
        return false;
    }
    m_memory.GuardCuts();
    return true;
}

}  // namespace quordll
