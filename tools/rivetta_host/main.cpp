// rivetta-host: a host program of the firmware update library. It loads libquordll.so,
// opens the probe, then loads librivetta.so and looks its exports up through Rivetta's own
// handle (libquordll.so exports a Command of its own), runs the steps given on the command
// line and prints each result, the progress and the error texts (with why, on a further line).
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "firmware_update/rivetta.h"

namespace {

constexpr const char* kUsage =
    "usage: rivetta-host [--quordll PATH] [--rivetta PATH] [--connect N] [--no-session] STEP...\n"
    "  run:TEXT          Command(TEXT)\n"
    "  get:TEXT          CommandWithGetDWORD(TEXT)\n"
    "  check:TYPE,FOLDER RIVETTA_CheckUpdateAndGetInfo\n"
    "  update:TYPE,START,END,FOLDER  RIVETTA_UpdateEx with progress\n"
    "Exit status: 0 when every step returned 1, 1 otherwise, 2 when loading failed.\n";

// The exports of librivetta.so, filled by Find before the first step runs. dlsym knows no types,
// so each signature here has to match the library's by hand.
struct Rivetta {
    int (*command)(const char*) = nullptr;
    int (*commandWithDword)(const char*, uint32_t*) = nullptr;
    int (*commandWithString)(const char*, char*, int) = nullptr;
    int (*checkAndGetInfo)(uint32_t*, uint32_t*, int, const char*) = nullptr;
    int (*updateEx)(RivettaProgressEx, void*, int, int, int, const char*, uint32_t*) = nullptr;
};

// F is deduced from the pointer passed in, which makes that pointer's declared type the signature
// used for the call. A missing export is named on standard error and leaves f null.
template <typename F>
bool Find(void* library, const char* name, F& f) {
    f = reinterpret_cast<F>(dlsym(library, name));
    if (!f)
        std::fprintf(stderr, "rivetta-host: %s is missing\n", name);
    return f != nullptr;
}

// When the link does not read, the path is empty and the default names stay bare, so dlopen looks
// for them in its usual search path.
std::filesystem::path OwnFolder() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
}

void PrintProgress(int percentage, void*) {
    std::printf("progress %d\n", percentage);
    // Flushed each time so that progress shows at once even when the output is a pipe or a file,
    // where stdout is fully buffered.
    std::fflush(stdout);
}

void PrintError(const Rivetta& r) {
    char text[1100] = {};
    if (r.commandWithString("GetErrorInformation", text, sizeof text) == 1) {
        std::printf("error: %s\n", text);
    }
    char reason[1100] = {};
    // A reason is optional: an empty text prints no line.
    if (r.commandWithString("GetErrorReason", reason, sizeof reason) == 1 && reason[0])
        std::printf("why: %s\n", reason);
}

// TYPE,REST: the leading number and what follows its comma.
bool SplitNumber(const std::string& text, int& number, std::string& rest) {
    // Only the first comma splits, so a folder may contain commas. "2,0,100,fw" gives 2 and leaves
    // "0,100,fw" for the next call.
    const auto comma = text.find(',');
    if (comma == std::string::npos)
        return false;
    char* end = nullptr;
    // Base 0 also takes 0x10 as 16 and 010 as 8.
    number = static_cast<int>(std::strtol(text.c_str(), &end, 0));
    rest = text.substr(comma + 1);
    // The number has to reach right up to the comma: for "3x,fw" strtol stops at the x and the
    // result is false, though number and rest are already written.
    return end == text.c_str() + comma;
}

// One probe session as a host program holds it: open, select, QuorId.
struct Session {
    // Null until Open finds them, so a session that was never opened, as with --no-session, calls
    // nothing at its end.
    int (*close)() = nullptr;
    int (*delQuorId)() = nullptr;

    bool Open(void* quordll, int connect) {
        int (*open)(int) = nullptr;
        int (*sel)(int) = nullptr;
        uint8_t (*selConnectNo)(int) = nullptr;
        int (*acquire)(int*) = nullptr;
        if (!Find(quordll, "QUOR_Open", open) || !Find(quordll, "QUOR_Sel", sel) ||
            !Find(quordll, "QUORUSB_SelConnectNo", selConnectNo) ||
            !Find(quordll, "QUOR_AcreQuorId", acquire) || !Find(quordll, "QUOR_Close", close) ||
            !Find(quordll, "QUOR_DelQuorId", delQuorId)) {
            return false;
        }
        int id = 0;
        // The calls run in this order and stop at the first that fails. selConnectNo reports
        // success with 1, the others with 0.
        if (open(-1) != 0 || sel(12) != 0 || selConnectNo(connect) != 1 || acquire(&id) != 0) {
            std::fprintf(stderr, "rivetta-host: no probe on connection %d\n", connect);
            return false;
        }
        std::printf("session: probe %d, QuorId %d\n", connect, id);
        return true;
    }
    // Undoes Open in reverse: the QuorId is given back before the probe is closed.
    ~Session() {
        if (delQuorId)
            delQuorId();
        if (close)
            close();
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path quordllPath = OwnFolder() / "libquordll.so";
    std::filesystem::path rivettaPath = OwnFolder() / "librivetta.so";
    int connect = 0;
    bool session = true;
    std::vector<std::string> steps;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option without its value fails this test and ends in the "--" branch below, which
        // prints the usage and returns 2.
        if (arg == "--quordll" && i + 1 < argc) {
            quordllPath = argv[++i];
        } else if (arg == "--rivetta" && i + 1 < argc) {
            rivettaPath = argv[++i];
        } else if (arg == "--connect" && i + 1 < argc) {
            connect = std::atoi(argv[++i]);
        } else if (arg == "--no-session") {
            session = false;
        } else if (arg == "--help" || arg.rfind("--", 0) == 0) {
            std::fputs(kUsage, arg == "--help" ? stdout : stderr);
            return arg == "--help" ? 0 : 2;
        } else {
            steps.push_back(arg);
        }
    }
    // Bound through the global scope, as a host that linked it would have it.
    void* quordll = dlopen(quordllPath.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!quordll) {
        std::fprintf(stderr, "rivetta-host: %s\n", dlerror());
        return 2;
    }
    // Lives until main returns, so the steps run within the session and every later return ends
    // it. The library is not unloaded, which keeps the two function pointers valid until then.
    Session probe;
    if (session && !probe.Open(quordll, connect))
        return 2;
    // RTLD_LOCAL keeps this library's Command out of the global scope, where libquordll.so already
    // has one. RTLD_NOW makes an unresolved function fail here rather than in the middle of an
    // update.
    void* library = dlopen(rivettaPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "rivetta-host: %s\n", dlerror());
        return 2;
    }
    Rivetta r;
    if (!Find(library, "Command", r.command) ||
        !Find(library, "CommandWithGetDWORD", r.commandWithDword) ||
        !Find(library, "CommandWithGetString", r.commandWithString) ||
        !Find(library, "RIVETTA_CheckUpdateAndGetInfo", r.checkAndGetInfo) ||
        !Find(library, "RIVETTA_UpdateEx", r.updateEx)) {
        return 2;
    }
    bool allOk = true;
    for (const std::string& step : steps) {
        // Only the first colon splits: "run:A:B" is the verb run with the text "A:B". Without a
        // colon the whole step is the verb and the text is empty.
        const auto colon = step.find(':');
        const std::string verb = step.substr(0, colon);
        const std::string text = colon == std::string::npos ? "" : step.substr(colon + 1);
        int result = 0;
        int type = 0;
        std::string rest;
        if (verb == "run") {
            result = r.command(text.c_str());
            std::printf("Command(\"%s\") = %d\n", text.c_str(), result);
        } else if (verb == "get") {
            uint32_t value = 0;
            result = r.commandWithDword(text.c_str(), &value);
            std::printf("CommandWithGetDWORD(\"%s\") = %d, value 0x%x\n", text.c_str(), result,
                        value);
        } else if (verb == "check" && SplitNumber(text, type, rest)) {
            uint32_t need = 0, info = 0;
            result = r.checkAndGetInfo(&need, &info, type, rest.c_str());
            std::printf("RIVETTA_CheckUpdateAndGetInfo(%d, \"%s\") = %d, need %u, info 0x%x\n",
                        type, rest.c_str(), result, need, info);
        } else if (verb == "update" && SplitNumber(text, type, rest)) {
            int start = 0, end = 0;
            std::string folder, tail;
            // "update:2,0,100,fw" arrives here with type 2 and rest "0,100,fw"; the two calls take
            // start 0, end 100 and folder "fw".
            if (!SplitNumber(rest, start, tail) || !SplitNumber(tail, end, folder)) {
                std::fputs(kUsage, stderr);
                return 2;
            }
            uint32_t detail = 0;
            // The export wants start and end before the type, unlike the order on the command
            // line.
            result = r.updateEx(&PrintProgress, nullptr, start, end, type, folder.c_str(), &detail);
            std::printf("RIVETTA_UpdateEx(%d, %d, %d, \"%s\") = %d, detail %u\n", type, start, end,
                        folder.c_str(), result, detail);
        } else {
            std::fprintf(stderr, "rivetta-host: unknown step %s\n%s", step.c_str(), kUsage);
            // Steps are checked only when their turn comes, so those before an unknown one have
            // already run.
            return 2;
        }
        // A failed step does not stop the following ones; its error texts are fetched at once,
        // before another command runs.
        if (result != 1) {
            PrintError(r);
            allOk = false;
        }
        std::fflush(stdout);
    }
    // Without any step the result is 0, so a bare call just tests loading and the session.
    return allOk ? 0 : 1;
}
