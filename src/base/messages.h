#pragma once

#include <string>
#include <string_view>

// Plain: a message without an icon.
enum class MessageKind { Information, Warning, Error, Question, Plain };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
enum class MessageAnswer { Ok, Cancel, Yes, No, Retry, Abort, Ignore };

// How the engine, the BSDL library and the readers show their messages. The program installs
// a message-box implementation; tests install a recording one; the default prints to
// standard error and answers with the default answer.
class MessageService {
public:
    virtual ~MessageService() = default;
    virtual MessageAnswer Show(std::string_view text, MessageKind kind, MessageButtons buttons,
                               MessageAnswer defaultAnswer) = 0;
    // The "do not show again" form: valueName keys the user's choice in the settings store.
    // When the user switched the message off, the implementation answers defaultAnswer
    // without showing it.
    virtual MessageAnswer ShowSuppressible(std::string_view valueName, std::string_view text,
                                           MessageKind kind, MessageButtons buttons,
                                           MessageAnswer defaultAnswer) = 0;
};

class HeadlessMessageService : public MessageService {
public:
    MessageAnswer Show(std::string_view text, MessageKind kind, MessageButtons buttons,
                       MessageAnswer defaultAnswer) override;
    MessageAnswer ShowSuppressible(std::string_view valueName, std::string_view text,
                                   MessageKind kind, MessageButtons buttons,
                                   MessageAnswer defaultAnswer) override;
};

// The installed service; never null (the headless one until another is installed).
MessageService& Messages();
// Installs a service (not owned) and returns the previous one; nullptr restores the default.
MessageService* SetMessageService(MessageService* service);

// Shortcuts for the common forms.
void ShowError(std::string_view text);
void ShowInformation(std::string_view text);
void ShowWarning(std::string_view text);
bool AskYesNo(std::string_view text, bool defaultYes);
