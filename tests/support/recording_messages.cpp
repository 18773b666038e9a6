/*
 * Puts itself in place as the message service and hands back the one SetMessageService returned
 * when it is destroyed, so nested instances must end in reverse order of their creation. Both
 * forms of message go through Show, which stores the record before it picks an answer.
 */
#include "support/recording_messages.h"

RecordingMessageService::RecordingMessageService() : m_previous(SetMessageService(this)) {}

RecordingMessageService::~RecordingMessageService() { SetMessageService(m_previous); }

MessageAnswer RecordingMessageService::Show(std::string_view text, MessageKind kind,
                                            MessageButtons buttons, MessageAnswer defaultAnswer) {
    m_records.push_back({std::string(text), kind, buttons, {}});
    if (m_answers.empty()) return defaultAnswer;
    const MessageAnswer a = m_answers.front();
    m_answers.pop_front();
    return a;
}

MessageAnswer RecordingMessageService::ShowSuppressible(std::string_view valueName,
                                                        std::string_view text, MessageKind kind,
                                                        MessageButtons buttons,
                                                        MessageAnswer defaultAnswer) {
    const MessageAnswer a = Show(text, kind, buttons, defaultAnswer);
    // Show has just appended this message's record, so back() is the right one; Show itself leaves
    // valueName empty.
    m_records.back().valueName = std::string(valueName);
    return a;
}

std::vector<std::string> RecordingMessageService::Texts() const {
    std::vector<std::string> out;
    for (const auto& r : m_records) out.push_back(r.text);
    return out;
}
