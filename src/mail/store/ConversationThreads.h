#pragma once

#include "mail/model/MailMessage.h"

#include <QList>
#include <optional>
#include <QSet>
#include <QString>
#include <QStringList>

namespace qb {

// A conversation: its messages oldest first, named by the first.
struct Conversation {
    CompactText id;              // shares the first member's id
    QList<MailMessage> messages;
    // Which members the list shows, by index, when its grouping told
    // (`knowsShown`); empty then means every member is shown.
    QList<bool> shown;
    bool knowsShown = false;
    // Which making of a kept grouping this value is (0 when none made it):
    // the grouping makes a conversation anew whenever its members, their
    // copies or what the list shows of them change, and never hands out the
    // same number twice, so an equal non-zero number is the very same value.
    // Not part of what the conversation is.
    quint64 made = 0;
    // Told by a kept grouping for a list that reads them row by row without
    // visiting each member's storage: the last shown member (the last when
    // none is), its date and account, and the last member's date. Not part
    // of what the conversation is.
    struct Told {
        qsizetype lastShownAt = 0;
        const MailMessageFields *lastShown = nullptr;
        Date lastShownDate;
        Date lastDate;
        QString accountID;
    };
    std::optional<Told> told;

    bool showsMember(qsizetype i) const { return shown.isEmpty() || shown[i]; }

    bool operator==(const Conversation &o) const
    {
        return id == o.id && messages == o.messages && shown == o.shown && knowsShown == o.knowsShown;
    }
};

// Threads a set of messages (at most one per Message-ID) into
// conversations. Two messages join when one replies (In-Reply-To) to the
// other's Message-ID and their subjects agree (equal after normalising, one
// empty, or one containing the other); and within one account, messages of
// the same non-empty subject join when they share a participant (From, To
// and Cc, lower-cased, the user's own addresses left out): the groups of a
// subject are taken by their earliest date (equal dates by the least id),
// and each joins the first earlier group it shares someone with. There is no
// time window. The rule is the list's own (ConversationGroups).
//
// Returns the member ids of each conversation, oldest first (equal dates by
// id). The order of the conversations is not defined.
QList<QStringList> conversationThreads(const QList<MailMessage> &messages, const QSet<QString> &ownAddresses);

} // namespace qb

// Its members move by their pointers: a long list opens a gap by moving memory.
Q_DECLARE_TYPEINFO(qb::Conversation, Q_RELOCATABLE_TYPE);
