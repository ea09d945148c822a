#pragma once

#include "mail/model/MailMessage.h"
#include "mail/model/Mailbox.h"
#include "mail/store/ConversationThreads.h"
#include "mail/store/StoreTypes.h"
#include "mail/store/StoredMessages.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

namespace qb {

// Everything an ordered mailbox list depends on besides the messages'
// revision; an entry is reused while its key is equal.
struct OrderKey {
    quint64 revision = 0;
    QStringList pins;
    std::optional<QSet<QString>> scope;
    std::optional<quint64> labels;   // label assignments' revision, for label and smart-folder lists
    bool searching = false;
    QStringList leftOut;
    bool snoozedShown = false;
    std::optional<quint64> reads;
    bool operator==(const OrderKey &) const = default;
};

struct SmartCountsKey {
    quint64 revision = 0;
    quint64 reads = 0;
    qint64 signature = 0;
    std::optional<QSet<QString>> scope;
    bool marks = false;
    bool operator==(const SmartCountsKey &) const = default;
};

// The memoised lists of the mail store. Visible lists and conversation
// lists are dropped whole by `forget` whenever anything they read changes;
// ordered lists and the smart counts carry the key they were made under and
// are reused while it holds. The thread grouping is kept by ConversationGroups.
struct ListMemos {
    struct OrderEntry {
        OrderKey key;
        QStringList ids;
        std::vector<StoredMessages::Slot> members;   // a fast path, checked against the ids
        // Carried across changes message by message where the members are
        // exactly what isInMailbox takes: each position's sort key, each
        // member's key by id (to find it again once it changed), and, once
        // asked for, each position's smart category.
        bool carried = false;
        bool pending = false;   // carried along a change; its key follows the new revision
        std::vector<char> pinned;
        std::vector<Date> dates;
        QHash<QString, std::pair<bool, Date>> keys;
        std::vector<MailCategory::Value> categories;
        qint64 categorySignature = 0;
    };
    // What the kept conversation grouping was last brought up to date with.
    struct GroupingStamp {
        quint64 revision = 0;
        Mailbox mailbox = Mailbox::allInboxes();
        store::ListFilters filters;
    };
    struct SmartCounts {
        SmartCountsKey key;
        std::map<MailCategory::Value, qint64> unread;
        qint64 needsReply = 0;
        // What each member adds, where the counts are carried across changes
        // message by message instead of counted again.
        struct Part {
            MailCategory::Value category = MailCategory::Value{};
            bool unread = false;
            bool needsReply = false;
        };
        bool carried = false;
        bool pending = false;   // brought along a change; its key follows the new revisions
        QHash<QString, Part> members;
        void add(const Part &p, int sign)
        {
            if (p.unread && (unread[p.category] += sign) == 0)
                unread.erase(p.category);
            needsReply += p.needsReply ? sign : 0;
        }
    };

    QHash<Mailbox, QList<MailMessage>> visible;
    QHash<Mailbox, QList<Conversation>> conversations;
    QHash<Mailbox, OrderEntry> order;
    std::optional<GroupingStamp> grouping;
    QHash<Mailbox, SmartCounts> smartCounts;
    qint64 timesForgotten = 0;

    void forget()
    {
        ++timesForgotten;
        visible.clear();
        conversations.clear();
    }
};

} // namespace qb
