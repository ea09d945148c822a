// Older mail, a page at a time below a folder's window, and the list's
// questions about what a mailbox has loaded. Also the raw source of a
// message and the preview lines of messages that came without them.

#include "mail/store/MailStore.h"

#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "platform/base/Logging.h"

#include <QStringDecoder>
#include <algorithm>

namespace qb {

namespace {

// The most messages one preview question names.
constexpr int previewBatch = 25;

} // namespace

std::optional<quint32> MailStore::olderPageStart(const QString &folderID) const
{
    // The window's oldest message is the lowest UID of the messages that
    // are read, not starred, not pinned and not selected; failing those,
    // the lowest UID of all.
    std::optional<quint32> window;
    std::optional<quint32> any;
    const QSet<QString> pinned(m_listState.pins().cbegin(), m_listState.pins().cend());
    for (const Slot s : m_messages.inFolder(folderID)) {
        const MailMessage &m = m_messages.at(s);
        if (!m->uid)
            continue;
        any = any ? std::min(*any, *m->uid) : *m->uid;
        if (!m->isUnread && !m->isFlagged && !pinned.contains(m.id()) && !m_listState.selection().contains(m.id()))
            window = window ? std::min(*window, *m->uid) : *m->uid;
    }
    std::optional<quint32> start = window ? window : any;
    // A page whose messages were all stored already moves the start down
    // too, or the same page would be asked for ever.
    if (const auto reached = m_listingState.olderReached().constFind(folderID);
        reached != m_listingState.olderReached().constEnd()) {
        const auto validity = m_listingState.uidValidity(folderID);
        if (validity && *validity == reached->first && start)
            start = std::min(*start, reached->second);
    }
    return start;
}

QCoro::Task<bool> MailStore::loadOlder(QString folderID, int limit, bool backfilling)
{
    const auto found = folder(folderID);
    if (!found)
        co_return false;
    const MailFolder theFolder = *found;
    const std::shared_ptr<MailSession> session = m_sessions.session(theFolder.accountID());
    if (!session || m_listingState.loadingOlder().contains(folderID))
        co_return false;
    const auto before = olderPageStart(folderID);
    if (!before)
        co_return false;
    const auto validity = m_listingState.uidValidity(folderID);
    QSet<QString> loading = m_listingState.loadingOlder();
    loading.insert(folderID);
    m_listingState.setLoadingOlder(std::move(loading));

    QPointer<MailStore> self(this);
    std::optional<QList<RemoteMessage>> answer;
    try {
        answer = co_await session->olderMessages(theFolder.path, *before, limit);
    } catch (const std::exception &e) {
        if (!self)
            co_return false;
        if (backfilling)
            qCInfo(lcMail).noquote() << "history:" << priv(theFolder.title()) << ":" << describeMailError(e);
        else
            m_notices.showError(localized("Couldn't load older messages") + accountNameSuffix(theFolder.accountID()), e,
                      theFolder.accountID(), QStringLiteral("loadOlder(_:limit:backfilling:)"));
    }
    if (!self)
        co_return false;

    QList<MailMessage> added;
    std::map<quint32, KeywordChanges> keywordChanges;
    bool reachedLower = false;
    if (answer) {
        QSet<QString> newIDs;
        std::optional<quint32> lowest;
        for (const RemoteMessage &r : std::as_const(*answer)) {
            lowest = lowest ? std::min(*lowest, r.uid) : r.uid;
            MailMessage m = listedMessage(r, theFolder);
            if (!m_messages.contains(m.id()) && !newIDs.contains(m.id())) {
                newIDs.insert(m.id());
                added.append(std::move(m));
            }
        }
        // Where the next page starts when this one brought nothing new.
        reachedLower = lowest && *lowest < *before;
        if (reachedLower && validity && m_listingState.uidValidity(folderID) == validity)
            m_listingState.noteOlderReached(folderID, *validity, *lowest);

        if (!backfilling && !added.isEmpty()) {
            // A quick look at the first previews, so the page shows with them.
            MailSession::UIDs uids;
            for (qsizetype i = 0; i < added.size() && i < previewBatch; ++i)
                if (added.at(i)->snippet.isEmpty() && added.at(i)->uid)
                    uids.append(*added.at(i)->uid);
            if (!uids.isEmpty()) {
                try {
                    auto ask = [session, uids, path = theFolder.path]() { return session->previews(uids, path); };
                    const auto previews = co_await withTimeout(QString::fromLatin1(MailOperation::previews),
                                                               std::chrono::seconds(1), std::move(ask));
                    for (MailMessage &m : added)
                        if (const auto p = previews.find(m->uid.value_or(0)); m->uid && p != previews.end())
                            m.update([&](MailMessageFields &f) {
                                f.snippet = p->second.text;
                                f.hasAttachments = p->second.hasAttachments;
                            });
                } catch (...) {
                    // The untimed pass below fills them.
                }
                if (!self)
                    co_return false;
                added.removeIf([&](const MailMessage &m) { return m_messages.contains(m.id()); });
            }
        }
        if (!added.isEmpty()) {
            changeMessages({}, [&](StoredMessages &table) {
                for (const MailMessage &m : std::as_const(added))
                    table.append(m);
            });
        }
        if (m_keywords.folders().contains(folderID))
            keywordChanges = m_keywords.takeListing(*answer, added, theFolder, true);
        // Only an answer with nothing below the start says the folder has
        // nothing older: the stored count becomes its total and the end of
        // the list stops asking.
        if (!reachedLower)
            m_listingState.setTotal(folderID, m_messages.tally(folderID).total);
    }
    QSet<QString> stillLoading = m_listingState.loadingOlder();
    stillLoading.remove(folderID);
    m_listingState.setLoadingOlder(std::move(stillLoading));

    if (!keywordChanges.empty()) {
        co_await m_keywords.write(std::move(keywordChanges), theFolder);
        if (!self)
            co_return reachedLower;
    }
    if (theFolder.role == MailFolder::Role::inbox && m_preferences && m_preferences->smartInbox())
        keepBackground(TaskHandle::spawn([self, theFolder](CancellationToken) -> QCoro::Task<void> {
            if (self)
                co_await self->m_counts.askTraits(theFolder);
        }));
    co_await m_folderListing.loadPreviews(added, theFolder, std::chrono::milliseconds(0), true);
    if (!self)
        co_return reachedLower;
    if (const auto gmailLabels = m_folderListing.followUps().loadGmailLabels; gmailLabels && !added.isEmpty()) {
        QStringList ids;
        for (const MailMessage &m : std::as_const(added))
            ids.append(m.id());
        co_await gmailLabels(ids, false);
        if (!self)
            co_return reachedLower;
    }
    if (!added.isEmpty() && !backfilling && m_folderListing.followUps().readAhead)
        m_folderListing.followUps().readAhead(theFolder);
    co_return reachedLower;
}

QCoro::Task<void> MailStore::extendList(Mailbox mailbox, bool onRequest)
{
    // Messages that just left the list by a move do not make it ask.
    if (!onRequest && m_listState.lastRelocated() && ContinuousClock::now() - *m_listState.lastRelocated() < std::chrono::seconds(3))
        co_return;
    QPointer<MailStore> self(this);
    for (const QString &id : sourceFolders(mailbox)) {
        if (!self)
            co_return;
        const qint64 total = m_listingState.totals().value(id, 0);
        if (m_messages.tally(id).total < total)
            co_await loadOlder(id, 50, false);
    }
}

bool MailStore::hasListing(const Mailbox &mailbox) const
{
    const QStringList sources = sourceFolders(mailbox);
    return std::any_of(sources.begin(), sources.end(), [&](const QString &id) {
        return m_listingState.loadedFolders().contains(id) || m_listingState.saved().listings.contains(id);
    });
}

bool MailStore::awaitsMessages(const Mailbox &mailbox) const
{
    const QStringList sources = sourceFolders(mailbox);
    return std::any_of(sources.begin(), sources.end(), [&](const QString &id) {
        if (m_messages.tally(id).total > 0)
            return false;
        if (const auto counted = m_listingState.folderCounts().constFind(id);
            counted != m_listingState.folderCounts().constEnd())
            return counted->server.unread > 0;
        return m_listingState.totals().value(id, 0) > 0;
    });
}

QCoro::Task<std::optional<QString>> MailStore::rawMessage(QString id)
{
    const MailMessage *found = m_messages.find(id);
    if (!found || !(*found)->uid)
        co_return std::nullopt;
    const MailMessage message = *found;
    const auto where = folder(message->folderID);
    const auto session = m_sessions.session(message.accountID());
    if (!where || !session)
        co_return std::nullopt;
    QByteArray bytes;
    try {
        bytes = co_await session->rawMessage(*message->uid, where->path);
    } catch (...) {
        co_return std::nullopt;
    }
    if (bytes.isEmpty())
        co_return std::nullopt;
    // Invalid UTF-8 becomes replacement characters rather than no source.
    QStringDecoder decode(QStringDecoder::Utf8);
    co_return QString(decode(bytes));
}

} // namespace qb
