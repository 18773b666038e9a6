/*
 * Routes messages and questions to one process-wide service, held in an atomic pointer that starts
 * at the headless one. The shortcuts fetch the service anew at each call, so a newly installed one
 * takes effect with the next message.
 */
#include "base/messages.h"

#include <atomic>
#include <cstdio>

namespace {

HeadlessMessageService g_headless;
std::atomic<MessageService*> g_service{&g_headless};

const char* KindText(MessageKind kind) {
    switch (kind) {
        case MessageKind::Information: return "info";
        case MessageKind::Warning: return "warning";
        case MessageKind::Error: return "error";
        case MessageKind::Question: return "question";
        case MessageKind::Plain: return "message";
    }
    // Reached only by a value outside the enumerators.
    return "message";
}

}  // namespace

MessageAnswer HeadlessMessageService::Show(std::string_view text, MessageKind kind,
                                           MessageButtons, MessageAnswer defaultAnswer) {
    // The length is passed along because a string_view need not end in a zero byte.
    std::fprintf(stderr, "kelmora %s: %.*s\n", KindText(kind), static_cast<int>(text.size()),
                 text.data());
    return defaultAnswer;
}

MessageAnswer HeadlessMessageService::ShowSuppressible(std::string_view, std::string_view text,
                                                       MessageKind kind, MessageButtons buttons,
                                                       MessageAnswer defaultAnswer) {
    // No choice is stored here, so the message is printed every time.
    return Show(text, kind, buttons, defaultAnswer);
}

// The atomic guards the pointer alone: a replaced service must outlive calls still using this
// reference.
MessageService& Messages() { return *g_service.load(); }

MessageService* SetMessageService(MessageService* service) {
    MessageService* previous = g_service.exchange(service ? service : &g_headless);
    // The default is reported as nullptr, so the result can be passed back in to restore what was
    // there.
    return previous == &g_headless ? nullptr : previous;
}

void ShowError(std::string_view text) {
    Messages().Show(text, MessageKind::Error, MessageButtons::Ok, MessageAnswer::Ok);
}

void ShowInformation(std::string_view text) {
    Messages().Show(text, MessageKind::Information, MessageButtons::Ok, MessageAnswer::Ok);
}

void ShowWarning(std::string_view text) {
    Messages().Show(text, MessageKind::Warning, MessageButtons::Ok, MessageAnswer::Ok);
}

bool AskYesNo(std::string_view text, bool defaultYes) {
    // Any answer other than Yes counts as no.
    return Messages().Show(text, MessageKind::Question, MessageButtons::YesNo,
                           defaultYes ? MessageAnswer::Yes : MessageAnswer::No) ==
           MessageAnswer::Yes;
}
