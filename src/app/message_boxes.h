#pragma once

#include "base/messages.h"

// The messages of the engine, the readers and the program as QMessageBox dialogs. The
// "do not show again" form carries a check box; the choice is stored under the value name in
// the settings store (see AppSettings).
class CMessageBoxService : public MessageService {
public:
    MessageAnswer Show(std::string_view text, MessageKind kind, MessageButtons buttons,
                       MessageAnswer defaultAnswer) override;
    MessageAnswer ShowSuppressible(std::string_view valueName, std::string_view text,
                                   MessageKind kind, MessageButtons buttons,
                                   MessageAnswer defaultAnswer) override;
};
