#pragma once

#include <cstdint>
#include <optional>

#include "engine/bsdl/bsdl_file_info.h"

// The engine's two questions to the user, asked inside its calls: the retry dialog when the
// chain cannot be measured, and the package choice when several library entries share an
// IDCODE. The program installs dialogs; without them the headless answers are those of a user
// who cancels.
class IJTAGPrompts {
public:
    virtual ~IJTAGPrompts() = default;
    // "Device is undetectable." Retry (true) or Cancel (false); forcedOutput holds the check
    // box "Forced Output of JTAG Signal": its preset on entry, the user's choice after Retry.
    virtual bool AskRetry(bool& forcedOutput) = 0;
    // The entry the user picked among candidates for the IDCODE read, or none for Cancel.
    virtual std::optional<CBSDLFileInfo> ChoosePackage(std::uint32_t idcode,
                                                       const CBSDLFileInfoTable& candidates) = 0;
};

class HeadlessJTAGPrompts final : public IJTAGPrompts {
public:
    bool AskRetry(bool&) override { return false; }
    std::optional<CBSDLFileInfo> ChoosePackage(std::uint32_t, const CBSDLFileInfoTable&) override {
        return std::nullopt;
    }
};
