/*
 * Translates probe and library results into codes, and codes into messages. A library result can
 * arrive raw or already passed through MapProbeStatus, so the predicates here accept both forms.
 * ProbeErrorText goes from the specific to the general: silent codes, codes with their own string,
 * library failures with a known cause, a held probe, other library results, and last the hex
 * value. The holder noted by NoteProbeHolder is shared by the whole process and guarded by a
 * mutex.
 */
#include "engine/probe/probe_codes.h"

#include "base/string_table.h"
#include "base/strings.h"
#include "engine/probe/library_objects.h"

#include <mutex>

namespace {

constexpr int kUnknownErrorText = 1003;
constexpr int kForeignObjectText = probe_code::kLibraryError;
constexpr int kForeignObjectNoFolderText = 20478;
constexpr int kNoOwnProcText = 20476;
constexpr int kOtherNamespaceText = 20477;
constexpr int kLibraryFailedText = 1004;
constexpr int kNoAnswerText = 1005;
constexpr int kNotSentText = 1006;
constexpr int kHeldByText = 1007;
constexpr int kHeldText = 1008;
constexpr std::uint32_t kSendFailed = 0x8C00, kReceiveFailed = 0x8C01;

// Guards the pid and the program name together, so that a message cannot pair one holder's pid
// with another's name.
std::mutex g_holderLock;
int g_holderPid = 0;
std::string g_holderProgram;

std::string HeldText() {
    std::lock_guard lock(g_holderLock);
    if (g_holderPid == 0) return LoadString(kHeldText);
    std::string holder = std::to_string(g_holderPid);
    if (!g_holderProgram.empty()) holder += " " + g_holderProgram;
    std::string text = LoadString(kHeldByText);
    // A string without the placeholder is shown unchanged, here and in the other replacements.
    if (const auto at = text.find("%1"); at != std::string::npos) text.replace(at, 2, holder);
    return text;
}

// The library's own results, as it returns them or as the status mapping gives them, in
// words: the string id, 0 for a code that is none of them.
int LibraryResultText(int code) {
    // Matches both forms: kQuorTimedOut is found as 0x8C04 and as 0x5C04.
    const auto is = [code](std::uint32_t result) { return IsLibraryResult(code, result); };
    if (is(kQuorCancelled))
        return probe_code::kCancelled;
    if (is(kQuorFailure))
        return kLibraryFailedText;
    if (is(kReceiveFailed) || is(kQuorTimedOut))
        return kNoAnswerText;
    if (is(kSendFailed))
        return kNotSentText;
    return 0;
}

bool IsSilent(int code) { return code == 32 || code == 68 || code == 83 || code == 85; }

bool HasOwnText(int code) {
    // A new code with its own string must be added here; otherwise it can end up as an unknown
    // error with its hex value.
    switch (code) {
        case 3: case 8: case 9: case 10: case 12: case 13: case 53: case 57:
        case 2035: case 2037: case 2038: case 20480:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool IsLibraryResult(int result, std::uint32_t code) {
    return result == static_cast<int>(code) || result == MapProbeStatus(code);
}

void NoteProbeHolder(int pid, const std::string& program) {
    std::lock_guard lock(g_holderLock);
    g_holderPid = pid;
    g_holderProgram = program;
}

int MapProbeStatus(std::uint32_t status) {
    // These two must be caught before the subtraction, which would turn 0xFFFF into 0xCFFF instead
    // of kLibraryError.
    if (status == kQuorFailure) return probe_code::kLibraryError;
    if (status == kQuorCancelled) return probe_code::kCommandCancelled;
    if (status <= 2) return static_cast<int>(status);
    if (status >= 0x3000 && status <= 0x3002) return static_cast<int>(status);
    // Status 0x3035 becomes 53 and 0x8000 becomes 20480, kNotSupportedByFirmware. Values from 3 to
    // 0x2FFF turn negative, so they still count as failures.
    return static_cast<int>(status) - 0x3000;
}

bool IsLinkLost(int code) {
    return code == static_cast<int>(kSendFailed) || code == static_cast<int>(kReceiveFailed) ||
           code == MapProbeStatus(kSendFailed) || code == MapProbeStatus(kReceiveFailed);
}

std::string ProbeErrorText(int code) {
    if (IsSilent(code)) return {};
    if (HasOwnText(code)) return LoadString(code);
    if (code == probe_code::kLibraryError || code == static_cast<int>(kQuorFailure)) {
        // The library's failure with a cause the user can see to.
        if (!CanJudgeProcesses()) return LoadString(kNoOwnProcText);
        if (const std::string object = LibraryObjectOfAnotherNamespace(); !object.empty()) {
            std::string text = LoadString(kOtherNamespaceText);
            if (const auto at = text.find("%1"); at != std::string::npos)
                text.replace(at, 2, object);
            return text;
        }
        if (const std::string object = ForeignLibraryObject(); !object.empty()) {
            const std::string noFolder = NoOwnObjectFolder();
            // The second string has room for why no own folder could be used, so it is chosen only
            // when there is such a reason.
            std::string text =
                LoadString(noFolder.empty() ? kForeignObjectText : kForeignObjectNoFolderText);
            if (const auto at = text.find("%1"); at != std::string::npos)
                text.replace(at, 2, object);
            if (const auto at = text.find("%2"); at != std::string::npos)
                text.replace(at, 2, noFolder);
            return text;
        }
    }
    if (IsLibraryResult(code, kQuorHeld))
        return HeldText();
    if (const int text = LibraryResultText(code); text != 0)
        return LoadString(text);
    std::string text = LoadString(kUnknownErrorText);
    // Going through 32 bits keeps a negative code at 8 hex digits where long has 64 bits;
    // kScanTooLarge shows as "QUOR ERROR 4ffdH".
    const std::string hex =
        Format("QUOR ERROR %lxH", static_cast<unsigned long>(static_cast<std::uint32_t>(code)));
    if (const auto at = text.find("%1"); at != std::string::npos) text.replace(at, 2, hex);
    return text;
}

MessageAnswer ShowProbeError(int code, MessageKind kind, MessageButtons buttons) {
    // This holds for question buttons too: a caller that asks yes or no gets Ok for a silent code
    // and must allow for it.
    if (IsSilent(code)) return MessageAnswer::Ok;
    const MessageAnswer defaultAnswer =
        buttons == MessageButtons::YesNo || buttons == MessageButtons::YesNoCancel
            ? MessageAnswer::Yes
            : MessageAnswer::Ok;
    return Messages().Show(ProbeErrorText(code), kind, buttons, defaultAnswer);
}
