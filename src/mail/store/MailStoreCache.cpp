// Restore from the local mail database at start, and the debounced saving
// of changed listings.

#include "mail/store/MailStore.h"

#include "mail/store/ListingSignature.h"
#include "platform/base/Logging.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace qb {

QCoro::Task<void> MailStore::restore()
{
    QPointer<MailStore> self(this);
    co_await restoreFromCache();
    if (!self)
        co_return;
    if (m_preferences) {
        if (const auto start = m_preferences->startMailbox())
            if (const auto inbox = roleFolder(MailFolder::Role::inbox, *start))
                setSelectedMailbox(Mailbox::folder(inbox->id()));
    }
    restoreLater();
    restoreKeptWrites();
    m_restored = true;
}

QCoro::Task<void> MailStore::restoreFromCache()
{
    if (!m_cache)
        co_return;
    QList<MailFolder> restoredFolders;
    QList<QPair<QString, QString>> pairs;
    for (const MailAccount &a : m_accounts) {
        for (const MailFolder &f : m_cache->folders(a.id)) {
            restoredFolders.append(f);
            pairs.append({f.id(), a.id});
        }
    }
    // One snapshot, read and decoded off the GUI thread; the messages'
    // indexes are built there too, so the GUI thread only takes them over.
    QPointer<MailStore> self(this);
    MailCache *cache = m_cache;
    std::vector<std::optional<MailCache::Folder>> listings = co_await cache->restoreListings(pairs);
    if (!self)
        co_return;

    QHash<QString, qint64> signatures;
    std::vector<MailMessage> messages;
    for (qsizetype i = 0; i < pairs.size(); ++i) {
        auto &listing = listings[std::size_t(i)];
        if (!listing)
            continue;
        const QString &folderID = pairs[i].first;
        setTotal(folderID, listing->total);
        setUIDValidity(folderID, listing->uidValidity);
        setModSeq(folderID, listing->highestModSeq);
        ListingSignature signature(listing->uidValidity, listing->total, listing->messages.size());
        for (MailMessage &m : listing->messages) {
            signature.addID(m.id());
            messages.push_back(std::move(m));
        }
        signatures.insert(folderID, signature.finish(listing->highestModSeq));
    }
    listings.clear();
    auto build = [messages = std::move(messages)]() mutable {
        return std::make_shared<StoredMessages>(StoredMessages::loaded(std::move(messages)));
    };
    QFuture<std::shared_ptr<StoredMessages>> future = QtConcurrent::run(&m_cacheWork, std::move(build));
    std::shared_ptr<StoredMessages> restored = co_await future;
    if (!self)
        co_return;

    m_isRestoring = true;
    QList<MailFolder> folders = m_folders.folders();
    folders.append(restoredFolders);
    setFolders(std::move(folders));
    changeMessages({}, [&](StoredMessages &table) {
        if (table.isEmpty()) {
            table = std::move(*restored);
            return;
        }
        restored->forEach([&](Slot, const MailMessage &m) { table.append(m); });
    });
    m_isRestoring = false;
    // What was just read is not written back.
    m_cacheSave.cancel();
    m_cacheSave = TaskHandle();
    for (auto it = signatures.cbegin(); it != signatures.cend(); ++it) {
        m_savedListings.insert(it.key(), it.value());
        m_savedRevisions.insert(it.key(), m_messages.folderRevision(it.key()));
        m_listingsTouched.remove(it.key());
    }
}

void MailStore::restoreLater()
{
    if (!m_cache)
        return;
    setScheduledSends(m_cache->loadScheduledSends());
    setKeptDrafts(m_cache->loadKeptDrafts());
    setSnoozes(m_cache->loadSnoozes());
    setFollowUps(m_cache->loadLater<FollowUp>(MailCache::LaterKind::followUp));
    const QList<SnoozeReturn> woke = m_cache->loadLater<SnoozeReturn>(MailCache::LaterKind::woke);
    const Date now = Date::now();
    QList<SnoozeReturn> kept;
    for (const SnoozeReturn &r : woke)
        if (now.secondsSince(r.at) < 259200)
            kept.append(r);
    setSnoozeReturns(kept);
    for (const SnoozeReturn &r : woke)
        if (!kept.contains(r))
            m_cache->deleteLaterBlocking(MailCache::LaterKind::woke, r.messageID);
}

void MailStore::saveToCache()
{
    if (!m_cache)
        return;
    m_cacheSave.cancel();
    m_cacheSave = TaskHandle();
    for (const MailFolder &folder : m_folders.folders()) {
        const QString &id = folder.id();
        // A listing's signature covers its members, total, UID validity and
        // modification sequence: a folder where none of these moved since the
        // last save is passed over without a look at its messages.
        const quint64 revision = m_messages.folderRevision(id);
        const auto saved = m_savedRevisions.constFind(id);
        if (saved != m_savedRevisions.constEnd() && *saved == revision && !m_listingsTouched.contains(id))
            continue;
        m_savedRevisions.insert(id, revision);

        const auto &members = m_messages.inFolder(id);
        qsizetype withUID = 0;
        for (Slot s : members)
            withUID += m_messages.at(s)->uid ? 1 : 0;
        MailCache::Folder listing;
        if (auto v = m_uidValidities.constFind(id); v != m_uidValidities.constEnd())
            listing.uidValidity = *v;
        listing.total = m_totals.value(id, withUID);
        if (auto v = m_modSeqs.constFind(id); v != m_modSeqs.constEnd())
            listing.highestModSeq = *v;
        ListingSignature signature(listing.uidValidity, listing.total, withUID);
        for (Slot s : members)
            if (const MailMessage &m = m_messages.at(s); m->uid)
                signature.addID(m.id());
        const qint64 sig = signature.finish(listing.highestModSeq);
        if (auto old = m_savedListings.constFind(id); old != m_savedListings.constEnd() && *old == sig)
            continue;
        m_savedListings.insert(id, sig);
        listing.messages.reserve(withUID);
        for (Slot s : members) {
            MailMessage m = m_messages.at(s);
            if (!m->uid)
                continue;
            // Bodies have their own table and never travel with a listing.
            if (!m->body.isEmpty() || m->html || !m->attachments.isEmpty() || m->isBodyLoaded) {
                m.update([](MailMessageFields &f) {
                    f.body.clear();
                    f.html.reset();
                    f.attachments.clear();
                    f.isBodyLoaded = false;
                });
            }
            listing.messages.append(std::move(m));
        }
        m_cache->saveListing(listing, id, folder.accountID());
    }
    m_listingsTouched.clear();
}

} // namespace qb
