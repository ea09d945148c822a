#pragma once

// What the store keeps for the short reply written under a message: who it
// goes to, the reply held until it is sent or emptied, and the text put
// back into the field when a sent reply is undone.

#include "mail/model/Draft.h"
#include "mail/model/OutgoingAttachment.h"
#include "mail/compose/ComposeBuilders.h"
#include "mail/text/FormattedParagraph.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace qb::store {

struct QuickReplyAddressing {
    // None when no identity of the user matches the reply's sender.
    std::optional<Compose::Sender> sender;
    QStringList to;
    QStringList cc;
    QStringList bcc;
    friend bool operator==(const QuickReplyAddressing &, const QuickReplyAddressing &) = default;
};

struct QuickReplyText {
    QString messageID;   // the store id of the message replied to
    QString text;
    std::optional<QList<FormattedParagraph>> formatted;
    QList<OutgoingAttachment> attachments;
    friend bool operator==(const QuickReplyText &, const QuickReplyText &) = default;
};

struct HeldQuickReply {
    QString text;   // as typed, untrimmed
    std::optional<QList<FormattedParagraph>> formatted;
    QList<OutgoingAttachment> attachments;
    // The draft of the last save that completed for this content; its
    // `savedAs` names the copy in Drafts. None while a save runs or before the first.
    std::optional<Draft> saved;
    friend bool operator==(const HeldQuickReply &, const HeldQuickReply &) = default;
};

} // namespace qb::store
