#pragma once

#include <string_view>

#include "base/messages.h"

// Shows nothing and gives every message its default answer: a reader's messages are not
// findings.
class SilentMessages final : public MessageService {
public:
    MessageAnswer Show(std::string_view, MessageKind, MessageButtons,
                       MessageAnswer answer) override {
        return answer;
    }
    MessageAnswer ShowSuppressible(std::string_view, std::string_view, MessageKind,
                                   MessageButtons, MessageAnswer answer) override {
        return answer;
    }
};
