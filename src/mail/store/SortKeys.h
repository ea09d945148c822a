#pragma once

#include "mail/model/MailAddress.h"
#include "mail/model/RemoteMessage.h"
#include "mail/model/ScheduledSend.h"
#include "platform/base/Date.h"

#include <QList>
#include <QPair>
#include <QString>

namespace qb {

struct Conversation;

// Ordinary string order: Unicode scalar values of the NFC forms, case-sensitive.
int compareScalars(const QString &a, const QString &b);

// An address as a header writes it: "Name <address>", the name quoted when it
// holds one of , ; < > " @ : ( ) [ ] \ ; the bare address without a name.
QString headerAddress(const MailAddress &address);

struct AddressTally {
    MailAddress address;
    qint64 count = 0;
    bool operator==(const AddressTally &) const = default;
};

struct UIDGroup {
    QString keyword;
    QList<quint32> uids;
    bool operator==(const UIDGroup &) const = default;
};

// The fixed orders of the store's working lists; every sort is stable.
// Recent recipients: most used first, then by header form.
void sortRecentRecipients(QList<AddressTally> &tallies);
// Send-as suggestions: most used first, then by address.
void sortSendAsSuggestions(QList<AddressTally> &tallies);
// Keyword writes: by keyword.
void sortUIDGroups(QList<UIDGroup> &groups);
// Conversations: newest first, then the greater id first.
void sortDatedConversations(QList<QPair<Conversation, Date>> &conversations);
// Scheduled sends: earliest first.
void sortScheduledSends(QList<ScheduledSend> &sends);
// Listed messages above a watermark: oldest first.
void sortByDateOldestFirst(QList<RemoteMessage> &messages);

} // namespace qb
