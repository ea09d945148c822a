#pragma once

#include "mail/model/MailMessageStorage.h"
#include "platform/base/Date.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace qb {

class MailMessage;

// A sent message's lower-cased To, Cc and Bcc addresses, sorted and without
// repeats. Kept for every sent message, so the texts are shared with the
// other messages' rather than held in a set of their own.
class Recipients {
public:
    Recipients() = default;
    // Sorts and drops repeats.
    explicit Recipients(QList<QString> addresses);

    bool contains(const QString &address) const;
    qsizetype size() const { return m_sorted.size(); }
    bool isEmpty() const { return m_sorted.isEmpty(); }
    QList<QString>::const_iterator begin() const { return m_sorted.cbegin(); }
    QList<QString>::const_iterator end() const { return m_sorted.cend(); }
    friend bool operator==(const Recipients &, const Recipients &) = default;
    friend size_t qHash(const Recipients &r, size_t seed = 0) { return qHashRange(r.begin(), r.end(), seed); }

private:
    QList<QString> m_sorted;
};

// What the user's own sent mail says: whom the user has written to, which
// messages the user has answered, and when the user last wrote on which
// topic to whom.
struct Correspondence {
    struct Sent {
        Date date;
        Recipients to;
        CompactText messageID;  // the sent message's local id, shared with it
        friend bool operator==(const Sent &, const Sent &) = default;
    };

    // Lower-cased addresses written to, or among the recent recipients;
    // never one of the user's own.
    QSet<QString> written;
    // In-Reply-To values of sent messages, as stored (sharing the messages' texts).
    QSet<CompactText> answered;
    // Sent messages by normalized subject (compact: most subjects are
    // Latin-1, a byte a character).
    QHash<CompactText, QList<Sent>> sentByTopic;

    // Sums up the sent messages among `messages` (those whose lower-cased
    // sender is one of `own`) and the recent recipients.
    static Correspondence build(const QList<MailMessage> &messages, const QSet<QString> &own,
                                const QStringList &recentRecipients);

    // Whether the user has already answered a received message: its
    // Message-ID was replied to, or a later sent message on the same topic
    // went to its sender.
    bool wasAnswered(const MailMessage &message) const;
};

// Whether a received message is the kind that needs a personal answer: not
// from the user, not list or bulk mail, not from a no-reply sender, sent to
// the user directly among at most six people, younger than 14 days, and
// `asks` says its subject and preview ask something.
bool mayNeedReply(const MailMessage &message, const QSet<QString> &own, Date now,
                  const std::function<bool(const QString &)> &asks);

// The correspondence kept up to date message by message, so that a change
// of the stored messages costs only the changed messages.
class CorrespondenceIndex {
public:
    CorrespondenceIndex() = default;

    // Builds from every stored message.
    void reset(const QList<MailMessage> &messages, const QSet<QString> &own, const QStringList &recentRecipients);
    // The same from a walk over the messages where they lie, without a list
    // of them: `each(visit)` calls visit(const MailMessage &) for every one.
    template<typename Each>
    void resetFrom(Each &&each, const QSet<QString> &own, const QStringList &recentRecipients)
    {
        beginReset(own, recentRecipients);
        each([this](const MailMessage &message) { add(message); });
        endReset();
    }
    // The same from the user's own sent messages alone (isSent holds for
    // each, under `own`), in their order: each part of the correspondence is
    // made on a thread of its own, the recipients and topics on all of them
    // first (a million restored messages have tens of thousands of sent).
    void resetFromSent(const std::vector<const MailMessage *> &sent, const QSet<QString> &own,
                       const QStringList &recentRecipients);
    // Whether the message counts as sent by the user, as every build and
    // change asks: its sender is one of `own` (lower-cased addresses).
    static bool isSent(const MailMessage &message, const QSet<QString> &own);
    // Takes in added or changed messages and removed message ids.
    void apply(const QList<MailMessage> &upserted, const QStringList &removedIDs);
    void setRecentRecipients(const QStringList &recentRecipients);
    // New own addresses change which messages count as sent: every stored
    // message is looked at again.
    void setOwnAddresses(const QSet<QString> &own, const QList<MailMessage> &messages);

    const Correspondence &correspondence() const { return m_value; }
    const QSet<QString> &ownAddresses() const { return m_own; }
    // Grows whenever the correspondence changes.
    quint64 revision() const { return m_revision; }

    // What the changes since the last take can have changed for received
    // mail: the messages from these addresses (written to, or answered on a
    // topic) and those with these Message-IDs (answered); or everything.
    struct Touched {
        bool whole = false;
        QSet<QString> addresses;
        QSet<QString> messageIDs;
        bool isEmpty() const { return !whole && addresses.isEmpty() && messageIDs.isEmpty(); }
    };
    Touched takeTouched() { return std::exchange(m_touched, Touched{}); }

private:
    // The recipients are read from the message's `Sent`; the topic is the
    // text `sentByTopic` holds it under.
    struct Contribution {
        CompactText topic;
        OptionalCompactText inReplyTo;
    };
    const Correspondence::Sent *sentOf(const QString &id, const Contribution &c) const;
    void beginReset(const QSet<QString> &own, const QStringList &recentRecipients);
    void endReset();
    void add(const MailMessage &message);
    void remove(const QString &id);
    QString addWritten(const QString &address);
    void removeWritten(const QString &address);

    QSet<QString> m_own;
    QSet<QString> m_recent;
    QHash<QString, int> m_writtenCounts;
    QHash<CompactText, int> m_answeredCounts;
    QHash<CompactText, Contribution> m_sent; // by local message id
    // While a reset runs: equal recipient lists share one list.
    QSet<Recipients> m_pooled;
    bool m_pooling = false;
    Correspondence m_value;
    quint64 m_revision = 0;
    Touched m_touched;
};

// What differs for received mail between two correspondences: the addresses
// written to in one only, the Message-IDs answered in one only, and the
// recipients of every sent message kept on a topic in one but not the
// other. Never `whole`.
CorrespondenceIndex::Touched correspondenceChanges(const Correspondence &before, const Correspondence &after);

} // namespace qb
