/*
 * Shows library messages on standard output for as long as one object lives: the constructor makes
 * it the current message service and the destructor clears that. Both kinds of message end in
 * Show, which returns the caller's default answer whether or not it prints.
 */
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "base/messages.h"

// Prints what the libraries show, indented, and gives their default answers; quiet drops
// them. Installed while it lives.
class DemoMessages final : public MessageService {
public:
    DemoMessages() { SetMessageService(this); }
    ~DemoMessages() override { SetMessageService(nullptr); }
    DemoMessages(const DemoMessages&) = delete;
    DemoMessages& operator=(const DemoMessages&) = delete;

    MessageAnswer Show(std::string_view text, MessageKind, MessageButtons,
                       MessageAnswer answer) override {
        if (quiet)
            return answer;
        // A text of only spaces and newlines gives npos, and npos + 1 is 0, so the result is
        // empty.
        std::string lines(text.substr(0, text.find_last_not_of(" \n") + 1));
        // at++ steps past the newline just inserted; otherwise the search would find it again
        // forever.
        for (std::size_t at = lines.find('\n'); at != std::string::npos; at = lines.find('\n', at))
            lines.replace(at++, 1, "\n           ");
        std::printf("  message: %s\n", lines.c_str());
        return answer;
    }
    MessageAnswer ShowSuppressible(std::string_view, std::string_view text, MessageKind kind,
                                   MessageButtons buttons, MessageAnswer answer) override {
        return Show(text, kind, buttons, answer);
    }

    bool quiet = false;
};
