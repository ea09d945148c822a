#pragma once

#include "mail/model/MailLabel.h"
#include "mail/model/Mailbox.h"

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace qb {

class MailMessage;
class MailLabels;
class MailStore;

// What a conversation's single list row shows.
namespace ConversationRowSummary {

// The message that stands for a conversation (its messages oldest first,
// never empty) in a list that shows the messages of `shownIDs`: the newest
// shown one, unread when any shown one is, flagged and with attachments when
// any of the conversation is; and when a newer message of the conversation
// lies outside the list (the user's own reply in Sent), that one's preview,
// "You: " first when the user wrote it.
MailMessage latestOwnReplyPreview(const QSet<QString> &shownIDs, const QSet<QString> &ownAddresses,
                                  const QList<MailMessage> &messages);

// The user's labels carried by any of the messages, each once, in the
// order of the store's label list. Main thread.
QList<MailLabel> conversationLabels(const MailLabels &labels, const QList<MailMessage> &messages);

// The small account line of a row: none in a single folder; the account's
// name, and while searching All Inboxes the custom folder's path after " · ".
// Main thread.
std::optional<QString> rowAccountLine(const MailStore &store, const MailMessage &message, const Mailbox &mailbox);

} // namespace ConversationRowSummary

} // namespace qb
