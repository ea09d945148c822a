#pragma once

#include "ui/conversation/ConversationMail.h"

#include <QString>
#include <functional>

namespace qb {

class MailMessage;

// Star and Pin of one message of a conversation, as its card's menu and
// star button and its chat bubble's menu offer them: the title the
// message's state gives, and the toggle. The toggle goes through the
// store's actions, as every other place marks: with an undo, and nothing
// while the app lock is on.
struct MarkToggle {
    QString title;
    std::function<void()> toggle;
};

MarkToggle starToggle(const ConversationMail &mail, const MailMessage &message);
MarkToggle pinToggle(const ConversationMail &mail, const MailMessage &message);
// Whether the message is one of the list's pins; never without the store.
bool isPinned(const ConversationMail &mail, const MailMessage &message);

} // namespace qb
