#pragma once

#include "mail/model/Draft.h"

#include <QString>
#include <functional>

namespace qb {

// What a conversation asks of the rest of the application; an absent hook
// says the action isn't available yet.
struct ConversationHooks {
    std::function<void(Draft::Kind kind, const QString &messageID)> compose;
    std::function<void(const QString &messageID)> sendAgain;
    std::function<void(const QString &messageID)> forwardAsOriginal;
    // Opens a saved draft in the composer again.
    std::function<void(const QString &messageID)> continueEditing;
    // Shown in the window's notice for an action whose part isn't there.
    std::function<void(const QString &what)> notAvailable;
};

} // namespace qb
