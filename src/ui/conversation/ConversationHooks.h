#pragma once

#include "mail/model/Draft.h"

#include <QString>
#include <functional>

namespace qb {

enum class Keepsake;

// What a conversation asks of the rest of the application; an absent hook
// says the action isn't available yet.
struct ConversationHooks {
    std::function<void(Draft::Kind kind, const QString &messageID)> compose;
    std::function<void(const QString &messageID)> sendAgain;
    std::function<void(const QString &messageID)> forwardAsOriginal;
    // Opens a saved draft in the composer again.
    std::function<void(const QString &messageID)> continueEditing;
    std::function<void(const QString &messageID)> addReminder;
    std::function<void(const QString &messageID)> addToCalendar;
    // Puts the message's link on the clipboard (the application says so).
    std::function<void(const QString &messageID)> copyLink;
    // Prints the one message without its quoted text.
    std::function<void(const QString &messageID)> print;
    // Shown in the window's notice for an action whose part isn't there.
    std::function<void(const QString &what)> notAvailable;
    // Where a card's selected text goes when it is kept; none: not offered.
    std::function<void(const QString &text, Keepsake what, const QString &messageID)> keep;
};

} // namespace qb
