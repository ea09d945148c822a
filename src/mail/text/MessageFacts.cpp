/*
 * Gathers what a message's HTML reveals about trackers, unsubscribing and remote loads, and caches
 * it for each message. facts() looks in both tables first, then computes a short body at once or
 * hands a long one to a worker. The worker's result enters the table in the finished handler, and
 * arrived() tells the views to ask again.
 */
#include "mail/text/MessageFacts.h"

#include "mail/text/MailHTML.h"
#include "platform/base/TextPattern.h"
#include "platform/base/WorkPools.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace qb {

size_t qHash(const MessageFactsStore::Key &key, size_t seed)
{
    return qHashMulti(seed, key.message, key.length);
}

std::optional<QUrl> MessageFacts::unsubscribeLink(const QString &html)
{
    // Walks all links without stopping, so the last valid match wins; an invalid address leaves
    // the earlier answer in place.
    std::optional<QUrl> answer;
    TrackerShield::linkPattern().forEachMatch(html, 0, [&](const TextPattern::Match &m) {
        const QStringView address = m.captured(html, 2);
        if (!TrackerShield::unsubscribeWords().search(m.captured(html, 3))
            && !TrackerShield::unsubscribeWords().search(address))
            return true;
        QString text = address.toString();
        // Attribute text writes "&" as "&amp;", so "a=1&amp;b=2" has to become "a=1&b=2" before it
        // is read as a URL.
        text.replace(QLatin1String("&amp;"), QLatin1String("&"));
        const QUrl url(text, QUrl::StrictMode);
        if (url.isValid())
            answer = url;
        return true;
    });
    return answer;
}

MessageFacts MessageFacts::compute(const QString &html)
{
    MessageFacts facts;
    // Our own tracking pictures are taken out first so that they are not reported as trackers. The
    // other two facts come from the untouched text.
    facts.trackers = TrackerShield::shield(MailHTML::removingOwnTracking(html)).trackers;
    facts.unsubscribe = unsubscribeLink(html);
    facts.loadsRemoteContent = MailHTML::loadsRemoteContent(html);
    return facts;
}

MessageFactsStore::MessageFactsStore(QObject *parent) : QObject(parent) {}

std::optional<MessageFacts> MessageFactsStore::facts(const QString &messageID, bool isBodyLoaded,
                                                     const std::optional<QString> &html)
{
    if (!isBodyLoaded || !html)
        return std::nullopt;
    const QByteArray bytes = html->toUtf8();
    // The length is part of the key, so a body that changes size under the same ID is worked out
    // anew.
    const Key key{messageID, bytes.size()};
    if (const auto it = m_atHand.constFind(key); it != m_atHand.constEnd())
        return *it;
    if (const auto it = m_arrived.constFind(key); it != m_arrived.constEnd())
        return *it;

    if (bytes.size() > kOnTheSpotBytes) {
        // Views may ask again while the job runs; the key in this set keeps them from starting a
        // second one.
        if (m_working.contains(key))
            return std::nullopt;
        m_working.insert(key);
        auto *watcher = new QFutureWatcher<MessageFacts>(this);
        QPointer<MessageFactsStore> self(this);
        // Connected before setFuture(), so that a job that ends quickly is not missed.
        connect(watcher, &QFutureWatcher<MessageFacts>::finished, this, [self, watcher, key] {
            watcher->deleteLater();
            if (!self)
                return;
            self->m_working.remove(key);
            // A full table is emptied as a whole rather than entry by entry; messages dropped this
            // way are worked out again when next asked for.
            if (self->m_arrived.size() >= kMaxEntries)
                self->m_arrived.clear();
            self->m_arrived.insert(key, watcher->result());
            emit self->arrived();
        });
        watcher->setFuture(QtConcurrent::run(&longJobs(), [text = *html] { return MessageFacts::compute(text); }));
        return std::nullopt;
    }

    MessageFacts computed = MessageFacts::compute(*html);
    if (m_atHand.size() >= kMaxEntries)
        m_atHand.clear();
    m_atHand.insert(key, computed);
    return computed;
}

} // namespace qb
