#include "mail/smart/Correspondence.h"

#include "mail/model/MailCategory.h"
#include "mail/model/MailMessage.h"
#include "mail/text/ConversationSubject.h"
#include "platform/base/WorkPools.h"

#include <algorithm>
#include <bit>
#include <functional>

namespace qb {

namespace {

// `keep` gives the copy of an address to hold, so that equal addresses share
// one text.
template<typename Keep>
Recipients recipientsOf(const MailMessageFields &m, Keep &&keep)
{
    QList<QString> out;
    out.reserve(m.to.size() + m.cc.size() + m.bcc.list().size());
    for (const auto *list : {&m.to.list(), &m.cc.list(), &m.bcc.list()})
        for (const MailAddress &a : *list)
            out.append(keep(a.email.toLower()));
    return Recipients(std::move(out));
}

Recipients recipientsOf(const MailMessageFields &m)
{
    return recipientsOf(m, [](QString a) { return a; });
}

void insertAll(QSet<QString> &into, const Recipients &addresses)
{
    for (const QString &a : addresses)
        into.insert(a);
}

QSet<QString> parsedRecipients(const QStringList &texts)
{
    QSet<QString> out;
    for (const QString &t : texts)
        if (const auto a = MailAddress::parse(t))
            out.insert(a->email.toLower());
    return out;
}

} // namespace

Recipients::Recipients(QList<QString> addresses)
    : m_sorted(std::move(addresses))
{
    std::sort(m_sorted.begin(), m_sorted.end());
    m_sorted.erase(std::unique(m_sorted.begin(), m_sorted.end()), m_sorted.end());
    m_sorted.squeeze();
}

bool Recipients::contains(const QString &address) const
{
    return std::binary_search(m_sorted.cbegin(), m_sorted.cend(), address);
}

Correspondence Correspondence::build(const QList<MailMessage> &messages, const QSet<QString> &own,
                                     const QStringList &recentRecipients)
{
    Correspondence c;
    for (const MailMessage &message : messages) {
        const MailMessageFields &m = message.fields();
        if (!own.contains(m.from->email.toLower()))
            continue;
        // `written` holds each address once: the recipient lists share its copy.
        const Recipients to = recipientsOf(m, [&](const QString &a) { return *c.written.insert(a); });
        if (m.inReplyTo)
            c.answered.insert(*m.inReplyTo);
        c.sentByTopic[CompactText(normalizedSubject(m.subject))].append(Sent{m.date, to, message.id()});
    }
    c.written.unite(parsedRecipients(recentRecipients));
    c.written.subtract(own);
    return c;
}

bool Correspondence::wasAnswered(const MailMessage &message) const
{
    const MailMessageFields &m = message.fields();
    if (m.messageID && answered.contains(*m.messageID))
        return true;
    const auto it = sentByTopic.constFind(CompactText(normalizedSubject(m.subject)));
    if (it == sentByTopic.constEnd())
        return false;
    const QString sender = m.from->email.toLower();
    return std::any_of(it->begin(), it->end(), [&](const Sent &s) { return s.date > m.date && s.to.contains(sender); });
}

bool mayNeedReply(const MailMessage &message, const QSet<QString> &own, Date now,
                  const std::function<bool(const QString &)> &asks)
{
    const MailMessageFields &m = message.fields();
    const QString sender = m.from->email.toLower();
    if (own.contains(sender))
        return false;
    if (m.traits && (m.traits->unsubscribes || m.traits->isList || m.traits->isDiscussion || m.traits->isBulk
                     || m.traits->isAutomated))
        return false;
    if (isNoReplyAddress(splitAddress(sender).first))
        return false;
    const bool toMe =
        std::any_of(m.to.begin(), m.to.end(), [&](const MailAddress &a) { return own.contains(a.email.toLower()); });
    if (!toMe)
        return false;
    if (m.to.size() + m.cc.size() > 6)
        return false;
    if (now.secondsSince(m.date) >= 1'209'600)
        return false;
    return asks(m.subject + QLatin1Char('\n') + m.displaySnippet());
}

// ---- the index ----

void CorrespondenceIndex::reset(const QList<MailMessage> &messages, const QSet<QString> &own,
                                const QStringList &recentRecipients)
{
    beginReset(own, recentRecipients);
    for (const MailMessage &message : messages)
        add(message);
    endReset();
}

void CorrespondenceIndex::beginReset(const QSet<QString> &own, const QStringList &recentRecipients)
{
    m_own = own;
    m_recent = parsedRecipients(recentRecipients);
    m_writtenCounts.clear();
    m_answeredCounts.clear();
    m_sent.clear();
    m_value = Correspondence{};
    m_pooling = true;
    for (const QString &a : std::as_const(m_recent))
        if (!m_own.contains(a))
            m_value.written.insert(a);
}

void CorrespondenceIndex::endReset()
{
    m_pooling = false;
    m_pooled = {};
    // Built by appends: each topic's list gives back what it grew beyond its messages.
    for (auto it = m_value.sentByTopic.begin(); it != m_value.sentByTopic.end(); ++it)
        it->squeeze();
    m_touched = Touched{true, {}, {}};
    ++m_revision;
}

// How far ahead of a walk over the sent messages their texts are asked for.
constexpr std::size_t prefetchDistance = 8;

void CorrespondenceIndex::resetFromSent(const std::vector<const MailMessage *> &sent, const QSet<QString> &own,
                                        const QStringList &recentRecipients)
{
    beginReset(own, recentRecipients);
    const std::size_t n = sent.size();
    std::vector<Recipients> to(n);
    std::vector<CompactText> topics(n);
    forSlices(qsizetype(n), 1024, [&](qsizetype begin, qsizetype end) {
        for (auto i = std::size_t(begin); i < std::size_t(end); ++i) {
            const MailMessageFields &m = sent[i]->fields();
            Q_ASSERT(isSent(*sent[i], m_own));
            to[i] = recipientsOf(m);
            topics[i] = CompactText(normalizedSubject(m.subject));
        }
    });
    // Each job keeps fields of its own, in the messages' order, as add does.
    std::vector<QList<Correspondence::Sent> *> lists(n);
    std::vector<std::function<void()>> jobs;
    // The longest first.
    jobs.push_back([&] {
        // Equal lists share one. Their addresses are the written counts' own
        // texts by then, one storage an address, so a list is known by where
        // its texts lie: neither hashed nor compared code unit by code unit.
        struct Place {
            std::size_t hash = 0;
            const Recipients *list = nullptr;
        };
        std::vector<Place> places(std::bit_ceil(std::max<std::size_t>(16, 2 * n)));
        const std::size_t mask = places.size() - 1;
        const int shift = 64 - std::countr_zero(places.size());
        const auto sameTexts = [](const Recipients &list, const QList<QString> &kept) {
            return list.size() == kept.size()
                   && std::equal(list.begin(), list.end(), kept.cbegin(),
                                 [](const QString &a, const QString &b) { return a.constData() == b.constData(); });
        };
        for (Recipients &r : to) {
            QList<QString> kept;
            kept.reserve(r.size());
            std::size_t hash = 0;
            for (const QString &a : r) {
                kept.append(addWritten(a));
                hash = (hash ^ std::size_t(quintptr(kept.last().constData()))) * 0x9E3779B97F4A7C15ull;
            }
            for (std::size_t i = hash >> shift;; i = (i + 1) & mask) {
                Place &place = places[i];
                if (!place.list) {
                    r = Recipients(std::move(kept));
                    place = Place{hash, &r};
                    break;
                }
                if (place.hash == hash && sameTexts(*place.list, kept)) {
                    r = *place.list;
                    break;
                }
            }
        }
    });
    // The topics apart from the contributions: a contribution holds its
    // topic's text as the topics do, set once both are in for the messages
    // whose topic an earlier one brought.
    std::vector<char> metBefore(n, 0);
    jobs.push_back([&] {
        m_value.sentByTopic.reserve(qsizetype(n));
        for (std::size_t i = 0; i < n; ++i) {
            if (m_value.sentByTopic.contains(topics[i]))
                metBefore[i] = 1;
            else
                m_value.sentByTopic.insert(topics[i], {});
        }
        // Every topic is in: where each list lies holds from here on.
        for (std::size_t i = 0; i < n; ++i)
            lists[i] = &*m_value.sentByTopic.find(topics[i]);
        // Each topic's list sized first: grown as it fills, a list doubles
        // its block (at a million messages megabytes never used).
        std::vector<QList<Correspondence::Sent> *> byList(lists);
        std::sort(byList.begin(), byList.end());
        for (std::size_t i = 0; i < byList.size();) {
            std::size_t j = i + 1;
            while (j < byList.size() && byList[j] == byList[i])
                ++j;
            byList[i]->reserve(byList[i]->size() + qsizetype(j - i));
            i = j;
        }
    });
    jobs.push_back([&] {
        m_sent.reserve(qsizetype(n));
        for (std::size_t i = 0; i < n; ++i) {
            // The ids and In-Reply-Tos lie all over the heap: asked for ahead.
            if (i + prefetchDistance < n) {
                __builtin_prefetch(sent[i + prefetchDistance]->id().storage());
                if (const OptionalCompactText &ahead = sent[i + prefetchDistance]->fields().inReplyTo)
                    __builtin_prefetch(ahead->storage(), 1);
            }
            m_sent.insert(sent[i]->id(), Contribution{topics[i], sent[i]->fields().inReplyTo});
        }
    });
    jobs.push_back([&] {
        m_answeredCounts.reserve(qsizetype(n));
        m_value.answered.reserve(qsizetype(n));
        for (std::size_t i = 0; i < n; ++i) {
            if (i + prefetchDistance < n)
                if (const OptionalCompactText &ahead = sent[i + prefetchDistance]->fields().inReplyTo)
                    __builtin_prefetch(ahead->storage());
            if (const OptionalCompactText &irt = sent[i]->fields().inReplyTo; irt && m_answeredCounts[*irt]++ == 0)
                m_value.answered.insert(*irt);
        }
    });
    runTogether(jobs);
    // Where an earlier message brought the topic, the contribution shares the
    // topics' text (unless a later message of the same id put its own there).
    for (std::size_t i = 0; i < n; ++i)
        if (metBefore[i])
            if (const auto c = m_sent.find(sent[i]->id()); c != m_sent.end() && c->topic == topics[i])
                c->topic = m_value.sentByTopic.find(topics[i]).key();
    for (std::size_t i = 0; i < n; ++i)
        lists[i]->append(Correspondence::Sent{sent[i]->fields().date, std::move(to[i]), sent[i]->id()});
    endReset();
}

void CorrespondenceIndex::apply(const QList<MailMessage> &upserted, const QStringList &removedIDs)
{
    // A read or star change of a sent message says nothing new.
    const auto contributesAsBefore = [&](const MailMessage &message) {
        const auto it = m_sent.constFind(message.id());
        if (it == m_sent.constEnd())
            return false;
        const MailMessageFields &m = message.fields();
        if (it->inReplyTo != m.inReplyTo || it->topic != normalizedSubject(m.subject))
            return false;
        const Correspondence::Sent *s = sentOf(message.id(), *it);
        return s && s->date == m.date && s->to == recipientsOf(m);
    };
    bool changed = false;
    for (const QString &id : removedIDs)
        if (m_sent.contains(CompactText(id))) {
            remove(id);
            changed = true;
        }
    for (const MailMessage &message : upserted) {
        const bool wasSent = m_sent.contains(message.id());
        const bool sentNow = isSent(message, m_own);
        if (!wasSent && !sentNow)
            continue; // received mail: nothing of it is kept
        if (wasSent && sentNow && contributesAsBefore(message))
            continue;
        if (wasSent)
            remove(message.id());
        if (sentNow)
            add(message);
        changed = true;
    }
    if (changed)
        ++m_revision;
}

void CorrespondenceIndex::setRecentRecipients(const QStringList &recentRecipients)
{
    const QSet<QString> recent = parsedRecipients(recentRecipients);
    if (recent == m_recent)
        return;
    const QSet<QString> before = std::exchange(m_recent, recent);
    for (const QString &a : before)
        if (!m_recent.contains(a))
            m_touched.addresses.insert(a);
    for (const QString &a : m_recent)
        if (!before.contains(a))
            m_touched.addresses.insert(a);
    for (const QString &a : before)
        if (!m_recent.contains(a) && !m_writtenCounts.contains(a))
            m_value.written.remove(a);
    for (const QString &a : m_recent)
        if (!m_own.contains(a))
            m_value.written.insert(a);
    ++m_revision;
}

void CorrespondenceIndex::setOwnAddresses(const QSet<QString> &own, const QList<MailMessage> &messages)
{
    if (own == m_own)
        return;
    QStringList recent(m_recent.begin(), m_recent.end());
    reset(messages, own, recent);
}

bool CorrespondenceIndex::isSent(const MailMessage &message, const QSet<QString> &own)
{
    const QString &email = message->from->email;
    // Most addresses are lower-case ASCII already: looked up as they are,
    // without the case tables or a copy.
    const bool lower = std::none_of(email.cbegin(), email.cend(), [](QChar c) {
        return c.unicode() >= 0x80 || (c.unicode() >= 'A' && c.unicode() <= 'Z');
    });
    return own.contains(lower ? email : email.toLower());
}

void CorrespondenceIndex::add(const MailMessage &message)
{
    const MailMessageFields &m = message.fields();
    if (!isSent(message, m_own))
        return;
    // Counted once per address, however often the message names it.
    QList<QString> kept;
    for (const QString &a : recipientsOf(m))
        kept.append(addWritten(a));
    Recipients to(std::move(kept));
    if (m_pooling) {
        if (const auto pooled = m_pooled.constFind(to); pooled != m_pooled.constEnd())
            to = *pooled;
        else
            m_pooled.insert(to);
    }
    // A reset touches everything (endReset): what one message touches is not kept.
    if (!m_pooling) {
        insertAll(m_touched.addresses, to);
        if (m.inReplyTo)
            m_touched.messageIDs.insert(*m.inReplyTo);
    }
    if (m.inReplyTo && m_answeredCounts[*m.inReplyTo]++ == 0)
        m_value.answered.insert(*m.inReplyTo);
    // The contribution holds the topic's text as the topics do, not a copy of its own.
    const CompactText topic(normalizedSubject(m.subject));
    auto t = m_value.sentByTopic.find(topic);
    if (t == m_value.sentByTopic.end())
        t = m_value.sentByTopic.insert(topic, {});
    t->append(Correspondence::Sent{m.date, std::move(to), message.id()});
    m_sent.insert(message.id(), Contribution{t.key(), m.inReplyTo});
}

const Correspondence::Sent *CorrespondenceIndex::sentOf(const QString &id, const Contribution &c) const
{
    const auto topic = m_value.sentByTopic.constFind(c.topic);
    if (topic == m_value.sentByTopic.constEnd())
        return nullptr;
    const auto s = std::find_if(topic->cbegin(), topic->cend(), [&](const Correspondence::Sent &s) { return s.messageID == id; });
    return s == topic->cend() ? nullptr : &*s;
}

void CorrespondenceIndex::remove(const QString &id)
{
    const auto it = m_sent.find(CompactText(id));
    if (it == m_sent.end())
        return;
    const Contribution c = std::move(*it);
    m_sent.erase(it);
    const Correspondence::Sent *sent = sentOf(id, c);
    const Recipients to = sent ? sent->to : Recipients();
    insertAll(m_touched.addresses, to);
    if (c.inReplyTo)
        m_touched.messageIDs.insert(*c.inReplyTo);
    for (const QString &a : to)
        removeWritten(a);
    if (c.inReplyTo) {
        const auto a = m_answeredCounts.find(*c.inReplyTo);
        if (a != m_answeredCounts.end() && --*a == 0) {
            m_answeredCounts.erase(a);
            m_value.answered.remove(*c.inReplyTo);
        }
    }
    const auto topic = m_value.sentByTopic.find(c.topic);
    if (topic != m_value.sentByTopic.end()) {
        topic->removeIf([&](const Correspondence::Sent &s) { return s.messageID == id; });
        if (topic->isEmpty())
            m_value.sentByTopic.erase(topic);
    }
}

// Counts a recipient and gives the copy of its address that the counts hold.
QString CorrespondenceIndex::addWritten(const QString &address)
{
    auto it = m_writtenCounts.find(address);
    if (it == m_writtenCounts.end())
        it = m_writtenCounts.insert(address, 0);
    if ((*it)++ == 0 && !m_own.contains(address))
        m_value.written.insert(it.key());
    return it.key();
}

void CorrespondenceIndex::removeWritten(const QString &address)
{
    const auto it = m_writtenCounts.find(address);
    if (it == m_writtenCounts.end() || --*it > 0)
        return;
    m_writtenCounts.erase(it);
    if (!m_recent.contains(address))
        m_value.written.remove(address);
}

CorrespondenceIndex::Touched correspondenceChanges(const Correspondence &before, const Correspondence &after)
{
    CorrespondenceIndex::Touched touched;
    const auto oneSided = [](const auto &a, const auto &b, QSet<QString> &out) {
        for (const auto &x : a)
            if (!b.contains(x))
                out.insert(QString(x));
    };
    oneSided(before.written, after.written, touched.addresses);
    oneSided(after.written, before.written, touched.addresses);
    oneSided(before.answered, after.answered, touched.messageIDs);
    oneSided(after.answered, before.answered, touched.messageIDs);
    // A sent message kept alike on both sides answers the same received
    // mail; any other touches its recipients. Compared by id, since a build
    // and the message-by-message upkeep keep a topic's messages in
    // different orders.
    using Topics = QHash<CompactText, QList<Correspondence::Sent>>;
    const auto sentChanges = [&](const Topics &a, const Topics &b) {
        for (auto it = a.constBegin(); it != a.constEnd(); ++it) {
            const auto other = b.constFind(it.key());
            if (other != b.constEnd() && *other == *it)
                continue;
            QHash<CompactText, const Correspondence::Sent *> byID;
            if (other != b.constEnd())
                for (const Correspondence::Sent &s : *other)
                    byID.insert(s.messageID, &s);
            for (const Correspondence::Sent &s : *it) {
                const Correspondence::Sent *o = byID.value(s.messageID);
                if (!o || !(*o == s))
                    insertAll(touched.addresses, s.to);
            }
        }
    };
    sentChanges(before.sentByTopic, after.sentByTopic);
    sentChanges(after.sentByTopic, before.sentByTopic);
    return touched;
}

} // namespace qb
