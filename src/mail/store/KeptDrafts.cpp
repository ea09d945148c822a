// Drafts kept on this device until their account's Drafts folder takes them.

#include "mail/store/KeptDrafts.h"
#include "platform/base/Wakeup.h"
#include "mail/store/StoreSignals.h"
#include "mail/store/DraftCopies.h"
#include "mail/store/FolderRelists.h"
#include "mail/store/Notices.h"
#include "mail/store/SentCopies.h"
#include "mail/store/StoreDirectory.h"

#include "platform/base/StartTask.h"
#include "mail/compose/OutgoingDrafts.h"
#include "mail/database/MailCache.h"
#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "mail/store/StoreFailures.h"
#include "mail/store/StoreHelpers.h"
#include "platform/base/Logging.h"

#include <algorithm>

namespace qb {

namespace {

// Holds drafts on the device while their account can't take them, and moves them to its Drafts
// folder when it can. keep puts a draft in the list and its cache row, and hands back a draft
// whose saved copy is named by the prefix below plus the entry's id. keptReference reads that id
// back, which is how later saves and sends find the same entry. upload works through a copy of the
// list, one run at a time, and checks that the owner still lives before it touches members again
// after an await. Typed drafts and copies left to delete have rows of their own.
const QString keptPrefix = QStringLiteral("kept:");

} // namespace

KeptDrafts::KeptDrafts(StoreSignals &storeSignals, const StoreDirectory &directory, Notices &notices, MailCache *cache,
                       FolderRelists &relists, const SentCopies *sent)
    : m_signals(storeSignals), m_directory(directory), m_notices(notices), m_cache(cache), m_relists(relists), m_sent(sent),
      m_alive(std::make_shared<KeptDrafts *>(this))
{
}

KeptDrafts::~KeptDrafts()
{
    // Those waiting find it gone.
    endUpload();
}

void KeptDrafts::endUpload()
{
    // Cleared before the wake, so that a waiter in upload finds no run under way. The exchange
    // empties the list first: a waiter that has to wait again adds itself to a fresh list, not to
    // the one being walked.
    m_isUploading = false;
    for (const std::shared_ptr<Wakeup> &w : std::exchange(m_uploadEnded, {}))
        w->wake();
}

// Changes the list in memory only and signals just when it differs; writing or deleting the rows
// is left to the callers.
void KeptDrafts::setDrafts(QList<KeptDraft> drafts)
{
    if (drafts == m_drafts)
        return;
    m_drafts = std::move(drafts);
    emit m_signals.changed(StoreProperties::Property::keptDrafts);
}

// The id after the prefix: a folderID of "kept:" and a UUID gives that UUID. A draft never saved,
// one saved in a real folder, or a rest that doesn't parse as a UUID gives none.
std::optional<QUuid> keptReference(const std::optional<SavedDraft> &saved)
{
    if (!saved || !saved->folderID.startsWith(keptPrefix))
        return std::nullopt;
    const QUuid id(QStringView(saved->folderID).mid(keptPrefix.size()));
    if (id.isNull())
        return std::nullopt;
    return id;
}

QString KeptDrafts::messageIDOf(const Draft &draft, const MailAccount &account)
{
    // Must derive the ID just as upload does from the entry's id, or wasSent would look in Sent
    // for another one and the sent draft would go up to Drafts.
    if (const auto kept = keptReference(draft.savedAs))
        return outgoing::messageIDFor(account, *kept);
    return outgoing::newMessageID(account);
}

Draft KeptDrafts::keep(const Draft &draft)
{
    forgetRows();
    QList<KeptDraft> list = m_drafts;
    const auto kept = keptReference(draft.savedAs);
    auto entry = kept ? std::find_if(list.begin(), list.end(), [&](const KeptDraft &k) { return k.id == *kept; })
                      : list.end();
    KeptDraft stored(draft);
    if (entry != list.end()) {
        Draft copy = draft;
        // The incoming draft names only the kept entry. The entry's own savedAs may name a copy in
        // the account's folder, which upload still has to discard, so it is carried over.
        copy.savedAs = entry->draft.savedAs;
        entry->draft = copy;
        stored = *entry;
    } else {
        Draft copy = draft;
        // The entry it names is no longer in the list, so the name leads nowhere; the draft is
        // kept as a new entry.
        if (kept)
            copy.savedAs.reset();
        stored = KeptDraft(copy);
        list.append(stored);
    }
    setDrafts(list);
    if (m_cache)
        m_cache->saveLaterBlocking(stored, MailCache::LaterKind::draft, stored.rowID());
    m_notices.noticeDone(localized("Kept on this device. It is saved to Drafts when the account is back.",
                                   "Kept on this device. It is saved to Drafts when the account is back.",
                                   "Said when a draft could not be saved to the account's Drafts folder because the server "
                                   "can't be reached."));
    Draft result = draft;
    // Only the returned draft names the kept entry, without a UID; the stored one keeps its own
    // savedAs. The next keep finds the entry through this name and updates it instead of adding a
    // second.
    result.savedAs = SavedDraft{keptPrefix + stored.id.toString(QUuid::WithoutBraces), std::nullopt};
    return result;
}

std::optional<Draft> KeptDrafts::composerDraft(const QUuid &id) const
{
    for (const KeptDraft &k : m_drafts) {
        if (k.id != id)
            continue;
        Draft draft = k.draft;
        draft.savedAs = SavedDraft{keptPrefix + id.toString(QUuid::WithoutBraces), std::nullopt};
        return draft;
    }
    return std::nullopt;
}

void KeptDrafts::forget(QUuid id)
{
    QList<KeptDraft> list = m_drafts;
    list.removeIf([&](const KeptDraft &k) { return k.id == id; });
    setDrafts(list);
    // Noted before the deletion is tried, so that an id whose row can't be deleted stays in the
    // set for a later try.
    m_rowsToForget.insert(id);
    forgetRows();
}

// Deletes the rows of forgotten drafts and keeps the ids that failed. The empty KeptDraft serves
// only to work out the row's id from the draft's id. Without a cache there are no rows, so the set
// is just emptied.
void KeptDrafts::forgetRows()
{
    if (!m_cache) {
        m_rowsToForget.clear();
        return;
    }
    for (auto it = m_rowsToForget.begin(); it != m_rowsToForget.end();) {
        // A row left behind would come back at the next start and go up again.
        if (m_cache->deleteLaterBlocking(MailCache::LaterKind::draft, KeptDraft(*it, Draft(), Date()).rowID()))
            it = m_rowsToForget.erase(it);
        else
            ++it;
    }
}

// Asks the local record of owed copies first, which needs no server, then searches the Sent
// folder. Without a known Sent folder the answer is no, and the draft goes up. A failed search
// throws into upload's catch, so nothing is appended while the answer is unknown. No member is
// used after the await, as the owner may be gone by then.
QCoro::Task<bool> KeptDrafts::wasSent(MailAccount account, std::shared_ptr<MailSession> session, QString messageID)
{
    if (m_sent && m_sent->owes(messageID))
        co_return true;
    const auto sent = m_directory.roleFolder(MailFolder::Role::sent, account.id);
    if (!sent)
        co_return false;
    const QList<RemoteMessage> found = co_await session->foundByMessageID(messageID, sent->path);
    co_return !found.isEmpty();
}

void KeptDrafts::keepTyped(const QUuid &composer, const Draft &draft)
{
    if (!m_cache)
        return;
    // The composer's id serves as the draft's id, so each save of one composer goes to the same
    // row and forgetTyped can find it with the id alone.
    const KeptDraft row(composer, draft, Date::now());
    // The row is made on the database's thread: a long draft with its
    // pictures is no work for this one.
    startTask(m_cache->saveLaterMade([row] { return row.toJson(); }, MailCache::LaterKind::typed, row.rowID()), &m_signals,
              [](bool stored) {
                  if (!stored)
                      qCWarning(lcMail) << "drafts: the draft being typed could not be kept on this device";
              });
}

void KeptDrafts::forgetTyped(const QUuid &composer)
{
    if (!m_cache)
        return;
    startTask(m_cache->deleteLater(MailCache::LaterKind::typed, KeptDraft(composer, Draft(), Date()).rowID()));
}

// Each typed draft updates the kept entry it names, is dropped if that entry was sent or let go,
// or joins the list as an entry of its own. It reads m_drafts and m_left, so both must be restored
// before it runs.
void KeptDrafts::takeTyped(const QList<KeptDraft> &typed)
{
    if (typed.isEmpty())
        return;
    QList<KeptDraft> list = m_drafts;
    for (const KeptDraft &t : typed) {
        // Typed on from a kept draft: that one is brought up to date.
        const auto kept = keptReference(t.draft.savedAs);
        auto entry = kept ? std::find_if(list.begin(), list.end(), [&](const KeptDraft &k) { return k.id == *kept; })
                          : list.end();
        KeptDraft stored = t;
        if (entry != list.end()) {
            Draft copy = t.draft;
            copy.savedAs = entry->draft.savedAs;
            entry->draft = copy;
            entry->since = t.since;
            stored = *entry;
        } else if (kept && std::any_of(m_left.cbegin(), m_left.cend(), [&](const LeftDraft &l) { return l.kept == *kept; })) {
            // Its composer sent or let go of it: it is not brought back.
            if (m_cache)
                m_cache->deleteLaterBlocking(MailCache::LaterKind::typed, t.rowID());
            continue;
        } else {
            if (kept) {
                // It went up while its composer was open: kept again under
                // its own id, so that its upload replaces that copy.
                stored = KeptDraft(*kept, t.draft, t.since);
                stored.draft.savedAs.reset();
            }
            list.append(stored);
        }
        // Kept first, then the typed row goes: a crash in between keeps both.
        if (m_cache && !m_cache->saveLaterBlocking(stored, MailCache::LaterKind::draft, stored.rowID()))
            continue;
        // Reached only once the kept row is stored or when there is no cache. If storing failed,
        // the typed row stays for the next start to take.
        if (m_cache)
            m_cache->deleteLaterBlocking(MailCache::LaterKind::typed, t.rowID());
        // Two typed rows may lead to the same kept draft; it is opened again only once.
        if (!m_interrupted.contains(stored.id))
            m_interrupted.append(stored.id);
    }
    setDrafts(list);
}

void KeptDrafts::leave(const LeftDraft &left)
{
    auto at = std::find_if(m_left.begin(), m_left.end(), [&](const LeftDraft &l) { return l.rowID() == left.rowID(); });
    LeftDraft stored = left;
    if (at != m_left.end()) {
        // A later note for the same row may lack the kept id. The known one is carried over,
        // because takeTyped needs it to tell that a typed draft was let go.
        if (!stored.kept)
            stored.kept = at->kept;
        if (*at == stored)
            return;
        *at = stored;
    } else {
        m_left.append(stored);
    }
    if (m_cache)
        m_cache->saveLaterBlocking(stored, leftRowKind, stored.rowID());
}

void KeptDrafts::settleLeft(const LeftDraft &left)
{
    // The size tells whether an entry was removed; without one the cache isn't asked to delete
    // anything.
    const qsizetype before = m_left.size();
    m_left.removeIf([&](const LeftDraft &l) { return l.rowID() == left.rowID(); });
    if (m_cache && m_left.size() != before)
        m_cache->deleteLaterBlocking(leftRowKind, left.rowID());
}

bool KeptDrafts::owesSentCopy(const QString &messageID) const { return m_sent && m_sent->owes(messageID); }

QCoro::Task<void> KeptDrafts::upload(bool afterRunning)
{
    forgetRows();
    const std::weak_ptr<KeptDrafts *> alive = m_alive;
    // A loop, since several callers may wait for the same run: the first one woken can start a new
    // run, and the others then have to wait for that one too.
    while (afterRunning && m_isUploading) {
        const std::shared_ptr<Wakeup> ended = Wakeup::create();
        m_uploadEnded.push_back(ended);
        co_await ended->wait();
        if (alive.expired())
            co_return;
    }
    if (m_isUploading || !m_copies)
        co_return;
    if (m_drafts.isEmpty()) {
        co_await m_copies->deleteLeftCopies();
        co_return;
    }
    m_isUploading = true;
    // A copy, because keep, forget and setDrafts can change the list while this run is suspended.
    const QList<KeptDraft> copy = m_drafts;
    for (const KeptDraft &kept : copy) {
        const auto acc = m_directory.account(kept.draft.accountID);
        const std::shared_ptr<MailSession> session = acc ? m_directory.session(acc->id) : nullptr;
        if (!acc || !session || !m_copies)
            continue;
        std::optional<SavedDraft> location;
        std::exception_ptr failure;
        bool went = false;
        const QString messageID = outgoing::messageIDFor(*acc, kept.id);
        try {
            // Asked before the append: a draft already sent must not turn up in Drafts.
            went = co_await wasSent(*acc, session, messageID);
            if (!went && !alive.expired() && m_copies) {
                const MailFolder drafts = co_await m_copies->draftsFolder(*acc, session);
                const OutgoingMessage message = outgoing::messageOf(kept.draft, *acc, messageID, false);
                const std::optional<quint32> uid = co_await session->append(message, drafts.path, true);
                location = SavedDraft{drafts.id(), uid, message.messageID};
                // Without a UID the new copy can't be told from earlier ones under the same
                // Message-ID, so none is deleted.
                if (uid && !alive.expired())
                    co_await replaceEarlierCopies(session, drafts.path, messageID, *uid);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (alive.expired())
            co_return;
        if (went) {
            qCInfo(lcMail) << "drafts: a draft kept on this device was sent; it is not saved to Drafts";
            forget(kept.id);
            // A copy an earlier upload left there goes too.
            leave(LeftDraft{acc->id, messageID, kept.id});
            continue;
        }
        // The Drafts copies were unset during the wait, so nothing went up; the draft stays kept.
        if (!failure && !location)
            continue;
        if (failure) {
            store::withFailure(failure, [](const std::exception &e) {
                qCInfo(lcMail).noquote() << "drafts: a draft kept on this device did not go to Drafts yet:"
                                         << describeMailError(e);
            });
            continue;
        }
        if (const auto earlier = keptReference(kept.draft.savedAs))
            m_uploaded.insert(*earlier, *location);
        // The copy the draft was saved as before goes only after the new one is up, so a failed
        // append leaves the old copy in place.
        if (m_copies)
            co_await m_copies->discardSavedDraft(kept.draft);
        if (alive.expired())
            co_return;
        m_relists.relist(location->folderID);
        QList<KeptDraft> now = m_drafts;
        const auto current = std::find_if(now.begin(), now.end(), [&](const KeptDraft &k) { return k.id == kept.id; });
        // Compared with what was sent, not with the list at the start. If the text was edited
        // during the append, the entry now names the uploaded copy, and the next run appends the
        // new text and then discards that copy.
        if (current != now.end() && !(current->draft == kept.draft)) {
            // Changed while it went up: it stays kept and replaces this copy next time.
            current->draft.savedAs = *location;
            const KeptDraft changed = *current;
            setDrafts(now);
            if (m_cache)
                m_cache->saveLaterBlocking(changed, MailCache::LaterKind::draft, changed.rowID());
        } else {
            m_uploaded.insert(kept.id, *location);
            forget(kept.id);
        }
    }
    // Ended before the left copies are deleted, so those waiting for the upload don't wait for the
    // deletions as well.
    endUpload();
    if (m_copies)
        co_await m_copies->deleteLeftCopies();
}

// Failures are logged and go no further: the new copy is already up, and an exception reaching
// upload would make it treat the draft as not uploaded.
QCoro::Task<void> KeptDrafts::replaceEarlierCopies(std::shared_ptr<MailSession> session, QString path, QString messageID,
                                                   quint32 uid)
{
    // Found and deleted in Drafts only, by the kept draft's own Message-ID.
    try {
        MailSession::UIDs earlier;
        for (const RemoteMessage &m : co_await session->foundByMessageID(messageID, path))
            if (m.uid != uid && !earlier.contains(m.uid))
                earlier.append(m.uid);
        if (!earlier.isEmpty())
            co_await session->deletePermanently(earlier, path);
    } catch (const std::exception &e) {
        qCInfo(lcMail).noquote() << "drafts: an earlier copy of a kept draft was not deleted:" << describeMailError(e);
    }
}

} // namespace qb
