/*
 * Brings a folder up to date by asking the server what changed since the highest stored UID, and
 * builds a page shaped like a full listing. applyChanges gathers the stored messages, lets
 * changesModSeq decide how much flag data to ask for, then merges vanished UIDs, flags and new
 * messages. Without a usable answer it returns nothing, and changesOrNewest fetches the newest
 * messages instead. Store members are touched after a co_await only once a QPointer has shown that
 * the store still lives.
 */
#include "mail/store/MailStore.h"

#include "platform/base/Logging.h"

#include <algorithm>
#include <chrono>

namespace qb {

namespace {

// An entry that holds a UID and nothing else: the server gave no header for it.
bool isBare(const MailMessage &m)
{
    // A date before 1970 counts as missing. Flags are not looked at, since they can be known
    // without a header.
    return m->uid && m->subject.isEmpty() && m->from.email.isEmpty() && m->from.name.isEmpty() && !m->messageID
           && m->date.secondsSince1970() < 0;
}

// Most UIDs asked for in one request for bare entries.
constexpr int relistCap = 200;
// Only worded into the log line below; the limit that decides is changesLimit, so the two have to
// change together.
constexpr int afreshPages = 10;

} // namespace

// Keywords are not carried over, which is why applyChanges tracks in keywordsKnown the UIDs whose
// keywords came from the server.
RemoteMessage MailStore::remoteFromStored(const MailMessageFields &fields, quint32 uid)
{
    RemoteMessage r;
    r.uid = uid;
    r.from = fields.from;
    r.to = fields.to;
    r.subject = fields.subject;
    r.date = fields.date;
    r.isUnread = fields.isUnread;
    r.isFlagged = fields.isFlagged;
    r.cc = fields.cc;
    r.bcc = fields.bcc;
    r.replyTo = fields.replyTo;
    r.messageID = fields.messageID;
    r.inReplyTo = fields.inReplyTo;
    r.traits = fields.traits;
    r.unsubscribe = fields.unsubscribe;
    return r;
}

// Returns the mod-sequence to ask from, or nothing when every flag is wanted. A large unlisted
// folder first asked at 10:00 gets the stored value and a deadline of 10:00 plus everyFlagAfter;
// the first call at or past that deadline gets nothing.
std::optional<quint64> MailStore::changesModSeq(const MailFolder &folder, qsizetype knownCount,
                                                ContinuousClock::time_point now)
{
    const QString &id = folder.id();
    const auto stored = m_modSeqs.constFind(id);
    if (stored == m_modSeqs.constEnd())
        return std::nullopt;
    // Tested before m_listedThisLaunch, so a listing does not cancel a postponed full ask. Moving
    // the deadline on by an hour keeps a failing ask from being repeated in full each time;
    // applyChanges removes it once an answer arrives.
    if (const auto due = m_everyFlagDue.find(id); due != m_everyFlagDue.end()) {
        if (*due <= now) {
            *due = now + std::chrono::hours(1);
            return std::nullopt;
        }
        return *stored;
    }
    if (m_listedThisLaunch.contains(id))
        return *stored;
    // A small folder not listed since the start gets every flag; a large one
    // is spared that until a while after its first ask.
    if (knownCount <= bigFolder)
        return std::nullopt;
    m_everyFlagDue.insert(id, now + everyFlagAfter);
    return *stored;
}

// Gives no page when the folder has no UID validity or known messages, the session has no answer,
// too much is new, or the store is gone. The parameters are taken by value so that they last
// across the awaits.
QCoro::Task<std::optional<FolderPage>> MailStore::applyChanges(MailFolder folder, std::shared_ptr<MailSession> session)
{
    const QString folderID = folder.id();
    const auto validity = uidValidity(folderID);
    if (!validity)
        co_return std::nullopt;

    // Known: the folder's stored messages with a UID, less those fetched ahead of a listing.
    QList<MailMessage> known;
    MailSession::UIDs knownUIDs;
    for (const Slot s : m_messages.inFolder(folderID)) {
        const MailMessage &m = m_messages.at(s);
        // A message fetched ahead would raise the highest UID and hide the gap below it. With 10
        // and 11 listed and 15 fetched ahead, since stays 11, so 12 to 14 still count as new.
        if (!m->uid || fetchedAhead.contains(m.id()))
            continue;
        known.append(m);
        knownUIDs.append(*m->uid);
    }
    if (known.isEmpty())
        co_return std::nullopt;
    const quint32 since = *std::max_element(knownUIDs.cbegin(), knownUIDs.cend());
    const auto modSeq = changesModSeq(folder, known.size(), ContinuousClock::now());

    QPointer<MailStore> self(this);
    const std::optional<FolderChanges> answer =
        co_await session->changes(folder.path, since, knownUIDs, *validity, modSeq, changesLimit);
    if (!self || !answer)
        co_return std::nullopt;
    const FolderChanges &changes = *answer;
    if (!modSeq)
        m_everyFlagDue.remove(folderID);
    // Leaves before any message is removed, so the listing that follows finds the stored messages
    // as they were.
    if (changes.newMessages.size() >= changesLimit) {
        qCInfo(lcMail).noquote() << QStringLiteral("changes: %1: %2 new above %3 known, %4 pages or more: listed afresh")
                                        .arg(folder.title())
                                        .arg(changes.newMessages.size())
                                        .arg(known.size())
                                        .arg(afreshPages);
        co_return std::nullopt;
    }
    const QSet<quint32> vanished(changes.vanished.cbegin(), changes.vanished.cend());

    // Bare entries are asked for again, each at most once while the store lives.
    QHash<quint32, RemoteMessage> relisted;
    QList<quint32> bareUIDs;
    int bareCount = 0;
    for (const MailMessage &m : std::as_const(known)) {
        if (!isBare(m) || m_relistAsked.contains(m.id()))
            continue;
        ++bareCount;
        // Marked before the request, so a failed one is not repeated. Vanished entries are marked
        // and counted too, but not requested.
        m_relistAsked.insert(m.id());
        if (!vanished.contains(*m->uid))
            bareUIDs.append(*m->uid);
    }
    if (bareCount > 0) {
        // Keeps the tail of the list: with 250 bare UIDs, mid(50) leaves the last 200.
        if (bareUIDs.size() > relistCap)
            bareUIDs = bareUIDs.mid(bareUIDs.size() - relistCap);
        try {
            const QList<RemoteMessage> fetched = co_await session->messages(bareUIDs, folder.path);
            for (const RemoteMessage &r : fetched)
                if (!relisted.contains(r.uid))
                    relisted.insert(r.uid, r);
        } catch (...) {
            // They stay bare in this page and are not asked for again.
        }
        if (!self)
            co_return std::nullopt;
        qCInfo(lcMail).noquote() << QStringLiteral("changes: %1: %2 kept bare, %3 listed again")
                                        .arg(folder.title())
                                        .arg(bareCount)
                                        .arg(relisted.size());
    }

    if (!vanished.isEmpty()) {
        // The store as it is now, after the awaits.
        QSet<QString> gone;
        // Unlike known, this pass includes messages fetched ahead, so those go as well if the
        // server reports them vanished.
        for (const Slot s : m_messages.inFolder(folderID)) {
            const MailMessage &m = m_messages.at(s);
            if (m->uid && vanished.contains(*m->uid))
                gone.insert(m.id());
        }
        ChangeHints hints;
        hints.quietly = !changeTouchesSelection(gone);
        changeMessages(hints, [&](StoredMessages &messages) { messages.removeIDs(gone); });
    }

    FolderPage page;
    page.messages.reserve(known.size() + changes.newMessages.size());
    std::set<quint32> keywordsKnown;
    // Built from the copies taken before the awaits, which still hold the vanished messages; hence
    // the second check against vanished.
    for (const MailMessage &m : std::as_const(known)) {
        const quint32 uid = *m->uid;
        if (vanished.contains(uid))
            continue;
        RemoteMessage entry;
        if (const auto again = relisted.constFind(uid); again != relisted.constEnd())
            entry = *again;
        else
            entry = remoteFromStored(m.fields(), uid);
        // Applied last, so the reported flags win over both the stored and the relisted ones. A
        // UID without an entry here keeps the flags it had.
        if (const auto flags = changes.flags.find(uid); flags != changes.flags.end()) {
            entry.isUnread = flags->second.isUnread;
            entry.isFlagged = flags->second.isFlagged;
            entry.keywords = flags->second.keywords;
        }
        page.messages.append(std::move(entry));
    }
    for (const RemoteMessage &r : changes.newMessages) {
        page.messages.append(r);
        keywordsKnown.insert(r.uid);
    }
    // May add UIDs that have no message in this page, as the flags are not matched against known.
    for (const auto &entry : changes.flags)
        keywordsKnown.insert(entry.first);
    for (auto it = relisted.cbegin(); it != relisted.cend(); ++it)
        keywordsKnown.insert(it.key());
    page.total = changes.total;
    page.uidValidity = *validity;
    page.takesKeywords = changes.takesKeywords;
    page.highestModSeq = changes.highestModSeq;
    page.keywordsKnown = std::move(keywordsKnown);
    co_return page;
}

QCoro::Task<FolderPage> MailStore::changesOrNewest(MailFolder folder, std::shared_ptr<MailSession> session)
{
    QPointer<MailStore> self(this);
    std::optional<FolderPage> page = co_await applyChanges(folder, session);
    if (page)
        co_return std::move(*page);
    // An empty result can also mean that the store went away during the await; that ends as a
    // cancellation, not as another request.
    if (!self)
        throw CancelledError();
    co_return co_await session->recentMessages(folder.path, recentPageSize);
}

} // namespace qb
