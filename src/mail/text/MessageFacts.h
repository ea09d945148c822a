#pragma once

#include "mail/text/TrackerShield.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QUrl>
#include <optional>

namespace qb {

// What the views need to know about a message's HTML before drawing it.
struct MessageFacts {
    QList<TrackerShield::Blocked> trackers;
    std::optional<QUrl> unsubscribe;
    bool loadsRemoteContent = false;

    // Pure; any thread.
    static MessageFacts compute(const QString &html);
    // The address of the last link whose text (or address) speaks of unsubscribing.
    static std::optional<QUrl> unsubscribeLink(const QString &html);

    friend bool operator==(const MessageFacts &, const MessageFacts &) = default;
};

// Works out the facts of each message body once and keeps them. Bodies over
// 64,000 UTF-8 bytes are scanned on a worker thread; the store says so with
// arrived() when their facts come in. GUI thread only.
class MessageFactsStore : public QObject {
    Q_OBJECT
public:
    struct Key {
        QString message;
        qsizetype length = 0; // UTF-8 bytes of the HTML
        friend bool operator==(const Key &, const Key &) = default;
    };

    static constexpr qsizetype kOnTheSpotBytes = 64000;
    static constexpr qsizetype kMaxEntries = 300;

    explicit MessageFactsStore(QObject *parent = nullptr);

    // Nothing while the body is not loaded, has no HTML, or its facts are
    // still being worked out (arrived() follows).
    std::optional<MessageFacts> facts(const QString &messageID, bool isBodyLoaded, const std::optional<QString> &html);

    qsizetype atHandCount() const { return m_atHand.size(); }
    qsizetype arrivedCount() const { return m_arrived.size(); }
    bool isWorking(const Key &key) const { return m_working.contains(key); }

signals:
    // Background facts came in (or the arrived table was emptied): views
    // that got nothing look again.
    void arrived();

private:
    QHash<Key, MessageFacts> m_arrived;
    QHash<Key, MessageFacts> m_atHand;
    QSet<Key> m_working;
};

size_t qHash(const MessageFactsStore::Key &key, size_t seed = 0);

} // namespace qb
