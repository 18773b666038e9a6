#pragma once

#include <deque>
#include <string>
#include <vector>

#include "base/messages.h"

// Records every message and answers from a script (then with the default answer).
// Installed for the lifetime of the object.
class RecordingMessageService : public MessageService {
public:
    struct Record {
        std::string text;
        MessageKind kind;
        MessageButtons buttons;
        std::string valueName;  // set for the "do not show again" form
    };

    RecordingMessageService();
    ~RecordingMessageService() override;

    MessageAnswer Show(std::string_view text, MessageKind kind, MessageButtons buttons,
                       MessageAnswer defaultAnswer) override;
    MessageAnswer ShowSuppressible(std::string_view valueName, std::string_view text,
                                   MessageKind kind, MessageButtons buttons,
                                   MessageAnswer defaultAnswer) override;

    void QueueAnswer(MessageAnswer answer) { m_answers.push_back(answer); }
    const std::vector<Record>& Records() const { return m_records; }
    std::vector<std::string> Texts() const;
    void Clear() { m_records.clear(); }

private:
    MessageService* m_previous;
    std::vector<Record> m_records;
    std::deque<MessageAnswer> m_answers;
};
