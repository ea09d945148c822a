// Previews of listed messages, recent flag writes over listed headers, and
// the small helpers the listing shares (new-mail marks, timing, grouping).

#include "mail/store/MailStore.h"

#include "platform/base/Logging.h"

namespace qb {

// Works group by group and stores one answer before asking for the next, so a failure part way
// keeps the previews already written. False means no session, a failed or timed-out request, or a
// store that went away; true also covers having nothing to ask. The timeout applies to a single
// group, not the whole call.
QCoro::Task<bool> MailStore::loadPreviews(QList<MailMessage> messages, MailFolder folder,
                                          std::chrono::milliseconds timeout, bool untimed)
{
    const std::shared_ptr<MailSession> session = m_sessions.session(folder.accountID());
    if (!session)
        co_return false;
    MailSession::UIDs uids;
    for (const MailMessage &m : std::as_const(messages))
        if (m->snippet.isEmpty() && !m->isBodyLoaded && m->uid)
            uids.append(*m->uid);
    if (uids.isEmpty())
        co_return true;

    QPointer<MailStore> self(this);
    // At least 1, as a step of 0 would never end the loop. With a size of 20, 45 UIDs are asked as
    // 20, 20 and 5.
    const qsizetype groupSize = std::max(1, m_tuning.previewGroupSize);
    for (qsizetype start = 0; start < uids.size(); start += groupSize) {
        const MailSession::UIDs group = uids.mid(start, groupSize);
        std::map<MailSession::UID, RemotePreview> answer;
        try {
            if (untimed) {
                answer = co_await session->previews(group, folder.path);
            } else {
                // Holds its own copies of the session, group and path, so it refers to nothing in
                // this coroutine's frame.
                auto ask = [session, group, path = folder.path]() { return session->previews(group, path); };
                answer = co_await withTimeout(QStringLiteral("previews"), timeout, std::move(ask));
            }
        } catch (...) {
            // Asked again by the next call that includes these messages.
            co_return false;
        }
        // The store may have been destroyed during the wait; no member may be touched before this
        // check.
        if (!self)
            co_return false;
        // Messages are found again by id: the store may have changed meanwhile.
        QList<QPair<Slot, RemotePreview>> found;
        QSet<QString> ids;
        for (const auto &[uid, preview] : answer) {
            const QString id = folder.id() + QLatin1Char('|') + QString::number(uid);
            if (const auto slot = m_messages.slotOf(id)) {
                found.append({*slot, preview});
                ids.insert(id);
            }
        }
        if (found.isEmpty())
            continue;
        // Only the snippet and the attachment flag are written below, so ids and folders stay as
        // they are and the index can be kept.
        ChangeHints hints;
        hints.keepsMessageIndex = true;
        hints.contentOnly = true;
        hints.quietly = !changeTouchesSelection(ids);
        changeMessages(hints, [&](StoredMessages &table) {
            for (const auto &[slot, preview] : std::as_const(found))
                table.update(slot, [&](MailMessageFields &f) {
                    f.snippet = preview.text;
                    f.hasAttachments = preview.hasAttachments;
                });
        });
    }
    co_return true;
}

// Reads the marks from the settings on first use and keeps them from then on. Without preferences
// they start empty.
const std::map<QString, NewMailMark> &MailStore::newMailMarks()
{
    if (!m_marks)
        m_marks = m_preferences ? m_preferences->newMailMarks() : std::map<QString, NewMailMark>();
    return *m_marks;
}

// Returns the ids of unread messages above the highest UID seen so far, and moves that mark up.
// With the mark at 100, a listing of 99, 101 unread and 102 read returns 101 and leaves the mark
// at 102.
QStringList MailStore::newMailSince(const QList<RemoteMessage> &listed, quint32 uidValidity, const MailFolder &folder)
{
    if (folder.role != MailFolder::Role::inbox)
        return {};
    // Called for its loading: m_marks is dereferenced below and must be filled first.
    newMailMarks();
    const auto mark = m_marks->find(folder.id());
    const bool known = mark != m_marks->end() && mark->second.uidValidity == uidValidity;
    // UIDs of different UIDVALIDITY values cannot be compared, so the old highest is dropped when
    // the value changed.
    const quint32 knownHighest = known ? mark->second.highestUID : 0;
    quint32 highest = knownHighest;
    for (const RemoteMessage &r : listed)
        highest = std::max(highest, r.uid);
    // Saved before the return for an unknown folder, so that a first listing sets the mark the
    // next one is measured against.
    if (mark == m_marks->end() || !known || mark->second.highestUID != highest) {
        (*m_marks)[folder.id()] = NewMailMark{uidValidity, highest};
        if (m_preferences)
            m_preferences->setNewMailMarks(*m_marks);
    }
    // A first listing, or one under a new UIDVALIDITY, announces nothing.
    if (!known)
        return {};
    QList<const RemoteMessage *> arrived;
    for (const RemoteMessage &r : listed)
        if (r.uid > knownHighest && r.isUnread)
            arrived.append(&r);
    // Oldest first; messages with equal dates keep the order of the listing.
    std::stable_sort(arrived.begin(), arrived.end(),
                     [](const RemoteMessage *a, const RemoteMessage *b) { return a->date < b->date; });
    QStringList ids;
    for (const RemoteMessage *r : std::as_const(arrived))
        ids.append(folder.id() + QLatin1Char('|') + QString::number(r->uid));
    return ids;
}

void MailStore::logListTime(const QString &step, ContinuousClock::time_point start, qint64 count) const
{
    // Steps of 8 ms or less are left out of the log.
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(ContinuousClock::now() - start);
    if (took.count() <= 8)
        return;
    qCInfo(lcMail).noquote()
        << QStringLiteral("list: %1 took %2 ms over %3 messages").arg(step).arg(took.count()).arg(count);
}

} // namespace qb
