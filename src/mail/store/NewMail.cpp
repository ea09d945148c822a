// What follows new mail and sent mail: the announcement, login codes, the
// addresses found in Sent, the Sent history fill and the reloads of Sent and
// Archive for replies whose first message is missing.

#include "mail/store/NewMail.h"
#include "mail/store/MessageCommits.h"
#include "mail/store/StoreSignals.h"
#include "mail/store/BodyLoader.h"

#include "mail/store/BackgroundTasks.h"
#include "mail/store/FollowUps.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/LiveOwner.h"
#include "mail/store/ListingAsks.h"
#include "mail/store/MailNotifier.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreGround.h"

#include "mail/settings/StorePreferences.h"
#include "mail/service/MailTimeout.h"
#include "mail/store/FolderIndex.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/StoredMessages.h"
#include "mail/text/ContactNames.h"
#include "platform/base/Logging.h"
#include "mail/codes/LoginCodeScanner.h"

#include <algorithm>

namespace qb {

namespace {

using Slot = StoredMessages::Slot;
using store::LoginCodeArrival;

constexpr int sentTarget = 500;
constexpr int sentPage = 50;

} // namespace

// Gives nothing for a ring 120 seconds old or older, or for NaN, which also fails the comparison.
// For 3.24 and 1.1 the result is ", 3.2 s after the ring (listed at 1.1 s)"; without a listing
// delay the bracket is left out.
std::optional<QString> ringTimingSuffix(double sinceRing, std::optional<double> listingDelay)
{
    if (!(sinceRing < 120))
        return std::nullopt;
    QString suffix = QStringLiteral(", %1 s after the ring").arg(sinceRing, 0, 'f', 1);
    if (listingDelay)
        suffix += QStringLiteral(" (listed at %1 s)").arg(*listingDelay, 0, 'f', 1);
    return suffix;
}

NewMail::NewMail(MessageCommits &changes, StoreSignals &storeSignals, const ListState &list, const StoreGround &ground,
                 NewMailListing listing, NewMailAnnouncing announcing, const store::StoreHooks &hooks,
                 FollowUps &followUps)
    : m_changes(changes), m_storeSignals(storeSignals), m_list(list), m_reloads(listing.reloads),
      m_drafts(announcing.drafts), m_sorting(announcing.sorting), m_announced(announcing.announced),
      m_followUps(followUps), m_after(listing.after), m_ground(ground), m_watches(listing.watches),
      m_bodies(listing.bodies), m_snoozeReturns(announcing.snoozeReturns), m_notifier(announcing.notifier),
      m_hooks(hooks), m_scanner(std::make_unique<LoginCodeScanner>()),
      m_alive(std::make_shared<NewMail *>(this))
{
    // `this` is handed out twice, as a listener and as the one that fills Sent, so it happens
    // here, after the members are set. The destructor takes both back.
    m_after.listen(this);
    m_followUps.fillSentThrough(this);
}

NewMail::~NewMail()
{
    m_after.stopListening(this);
    if (m_followUps.sentFills() == this)
        m_followUps.fillSentThrough(nullptr);
}

void NewMail::announceNewMail(const QStringList &ids, const MailFolder &folder, std::optional<double> sinceRing)
{
    announce(ids, folder, sinceRing);
}

// Starts the search in the background and returns at once. The task captures the weak pointer and
// not `this`, so if it starts after this object is gone it does nothing.
void NewMail::lookForLoginCodes(const QStringList &ids)
{
    const std::weak_ptr<NewMail *> alive = m_alive;
    m_ground.background.keep(TaskHandle::spawn([alive, ids](CancellationToken) -> QCoro::Task<void> {
        if (NewMail *const self = liveOwner(alive))
            co_await self->findLoginCodes(ids);
    }));
}

// Passes the messages through the filters one after another; what is left is logged, announced if
// the account allows it, and handed to the receipts hook. Ids no longer in the store are skipped,
// and if nothing is left it ends without a notice.
void NewMail::announce(const QStringList &ids, const MailFolder &folder, std::optional<double> listingDelay)
{
    const auto acc = m_ground.directory.account(folder.accountID());
    if (!acc)
        return;
    QList<MailMessage> kept;
    for (const QString &id : ids)
        if (const MailMessage *m = m_ground.messages.find(id))
            kept.append(*m);
    // Replies the AI drafts look at every new message, before the filters below.
    m_drafts.draftFor(kept);
    // A message back from snooze was told by its wake-up; its new copy in
    // the inbox is not new mail.
    const Date now = m_ground.tuning.clock.now();
    // Message-IDs of the snoozes that returned within `wokeSnoozeNotNewFor`. The match is by
    // Message-ID because the copy back in the inbox can have another id in the store; a message
    // without one isn't held back here.
    QSet<QString> woken;
    for (const SnoozeReturn &r : m_snoozeReturns)
        if (now.secondsSince(r.at) < double(m_ground.tuning.wokeSnoozeNotNewFor.count()))
            woken.insert(r.messageID);
    if (!woken.isEmpty())
        kept.removeIf([&](const MailMessage &m) { return m->messageID && m->messageID->isIn(woken); });
    if (StorePreferences *preferences = m_ground.directory.preferences()) {
        const qsizetype before = kept.size();
        // The two preferences don't add up: with VIP-only on, the Smart Inbox test isn't made. The
        // lower-cased sender is compared with the list, and a message with no sender address stays
        // quiet.
        if (preferences->notifiesVIPOnly()) {
            const QStringList vips = preferences->vipSenders();
            kept.removeIf([&](const MailMessage &m) {
                const QString sender = m->from->email.toLower();
                return sender.isEmpty() || !vips.contains(sender);
            });
            if (kept.size() != before)
                qCInfo(lcMail).noquote()
                    << QStringLiteral("new mail: %1 kept quiet (not from a VIP)").arg(before - kept.size());
        } else if (preferences->smartInbox() && preferences->notifiesPrimaryOnly()) {
            kept.removeIf([&](const MailMessage &m) {
                return m_sorting.category(m) != MailCategory::primary && !m_sorting.needsReply(m);
            });
            if (kept.size() != before)
                qCInfo(lcMail).noquote()
                    << QStringLiteral("new mail: %1 kept quiet (Smart Inbox: not Primary)").arg(before - kept.size());
        }
    }
    if (kept.isEmpty())
        return;
    if (m_announced.announcesAccount(acc->id)) {
        Date newest = kept.first()->date;
        for (const MailMessage &m : std::as_const(kept))
            newest = std::max(newest, m->date);
        const qint64 age = qint64(now.secondsSince1970() - newest.secondsSince1970());
        QString suffix = QStringLiteral(", not after a ring");
        // The timing is for the log alone. This folder's last ring counts if it is under 120
        // seconds old; otherwise the text says the mail didn't come after a ring.
        if (const auto rang = m_watches.rangAt().constFind(folder.id()); rang != m_watches.rangAt().constEnd())
            if (const auto timing = ringTimingSuffix(now.secondsSince1970() - rang->secondsSince1970(), listingDelay))
                suffix = *timing;
        qCInfo(lcMail).noquote() << QStringLiteral("new mail: %1 announced in %2 (%3), %4 s after its date%5")
                                        .arg(kept.size())
                                        .arg(folder.title(), acc->server.host)
                                        .arg(age)
                                        .arg(suffix);
        if (m_notifier)
            m_notifier->notifyNewMail(kept, *acc);
    } else {
        qCInfo(lcMail).noquote()
            << QStringLiteral(
                   "new mail: %1 kept quiet (the account's notifications are off, or it is out of the workspace)")
                   .arg(kept.size());
    }
    // Runs even when the account's notifications are off, but with just the messages the filters
    // left.
    if (m_hooks.noticeReceipts)
        m_hooks.noticeReceipts(kept);
}

// Ranks the `from` addresses of the messages in the account's Sent folders by how often they
// occur. Spellings that differ only in case count as one address, and the account's own addresses
// are left out.
QList<MailAddress> NewMail::sentFromAddresses(const QString &accountID, int limit) const
{
    const auto acc = m_ground.directory.account(accountID);
    if (!acc)
        return {};
    struct Entry {
        MailAddress address;
        int count = 0;
    };
    QHash<QString, Entry> entries;
    for (const MailFolder &f : m_ground.directory.folderIndex().ofAccount(accountID)) {
        if (f.role != MailFolder::Role::sent)
            continue;
        for (const Slot s : m_ground.messages.inFolder(f.id())) {
            const MailMessage &m = m_ground.messages.at(s);
            const QString key = m->from->email.toLower();
            if (!key.contains(QLatin1Char('@')) || acc->isOwnAddress(key))
                continue;
            Entry &e = entries[key];
            if (e.count == 0 || e.address.name.isEmpty())
                e.address = MailAddress(m->from->name, m->from->email);
            ++e.count;
        }
    }
    QList<std::pair<QString, Entry>> sorted;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        sorted.append({it.key(), it.value()});
    // Equal counts fall back to the lower-cased address, because the hash gives no fixed order and
    // the list could otherwise change between calls.
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
        return a.second.count != b.second.count ? a.second.count > b.second.count : a.first < b.first;
    });
    QList<MailAddress> out;
    for (qsizetype i = 0; i < sorted.size() && i < limit; ++i)
        out.append(sorted[i].second.address);
    return out;
}

// Makes sure Sent is listed, then starts one history fill for it in the background. The fill needs
// a listed message to count back from, hence the reload first.
QCoro::Task<void> NewMail::fillSent(QString accountID)
{
    const auto sent = m_ground.directory.roleFolder(MailFolder::Role::sent, accountID);
    if (!sent)
        co_return;
    const QString folderID = sent->id();
    const std::weak_ptr<NewMail *> alive = m_alive;
    if (!m_ground.state.loadedFolders().contains(folderID)) {
        co_await m_reloads.reload(folderID, false, true);
        if (alive.expired())
            co_return;
    }
    // Tested after the await, so of two calls that both waited for the reload, the second finds
    // the first one's fill running and leaves.
    if (const auto running = m_sentFills.constFind(folderID);
        running != m_sentFills.constEnd() && !running->isFinished())
        co_return;
    m_sentFills.insert(folderID, TaskHandle::spawn([this, alive, folderID](CancellationToken) -> QCoro::Task<void> {
        if (alive.expired())
            co_return;
        co_await fillSentHistory(folderID);
        if (!alive.expired())
            m_sentFills.remove(folderID);
    }));
}

// Asks for older messages page by page, going back from the lowest UID held. It ends at the
// target, at the folder's known total, on a failed or empty answer, when a page brings nothing new
// or when it is shorter than asked. Folder and session are looked up again each round, as either
// can go while the server is awaited.
QCoro::Task<void> NewMail::fillSentHistory(QString folderID)
{
    const std::weak_ptr<NewMail *> alive = m_alive;
    while (!alive.expired()) {
        const auto found = m_ground.directory.folder(folderID);
        if (!found)
            co_return;
        const std::shared_ptr<MailSession> session = m_ground.directory.session(found->accountID());
        if (!session || m_ground.state.loadingOlder().contains(folderID))
            co_return;
        const std::vector<Slot> &members = m_ground.messages.inFolder(folderID);
        const qsizetype count = qsizetype(members.size());
        if (count >= sentTarget)
            co_return;
        // The last page is cut to what the target still lacks: with 430 held it is 50, with 480 it
        // is 20.
        const int page = count <= sentTarget - sentPage ? sentPage : int(sentTarget - count);
        std::optional<quint32> lowest;
        for (const Slot s : members)
            if (const auto uid = m_ground.messages.at(s)->uid)
                lowest = lowest ? std::min(*lowest, *uid) : *uid;
        if (!lowest)
            co_return;
        if (const auto total = m_ground.state.totals().constFind(folderID);
            total != m_ground.state.totals().constEnd() && count >= *total)
            co_return;
        // Marks the folder while the request runs; a second fill that meets the mark leaves at the
        // test above.
        QSet<QString> loading = m_ground.state.loadingOlder();
        loading.insert(folderID);
        m_ground.state.setLoadingOlder(std::move(loading));
        QList<RemoteMessage> listed;
        bool asked = true;
        try {
            auto ask = [session, path = found->path, before = *lowest, page]() {
                return session->olderMessages(path, before, page);
            };
            listed = co_await withMailTimeout(m_ground.tuning.loadTimeout, std::move(ask));
        } catch (...) {
            asked = false;
        }
        if (alive.expired())
            co_return;
        QSet<QString> done = m_ground.state.loadingOlder();
        done.remove(folderID);
        m_ground.state.setLoadingOlder(std::move(done));
        if (!asked || listed.isEmpty())
            co_return;
        const MailFolder theFolder = *m_ground.directory.folder(folderID);
        QList<MailMessage> fresh;
        HeldUIDs held(m_ground.messages, folderID);
        for (const RemoteMessage &r : std::as_const(listed)) {
            MailMessage m = listedMessage(r, theFolder);
            if (!m_ground.messages.contains(m.id()) && !held.holds(m->uid))
                fresh.append(std::move(m));
        }
        // Without this an answer of known messages would leave the lowest UID as it was, and the
        // loop would ask for the same page again and again.
        if (fresh.isEmpty())
            co_return;
        commitArrived(m_changes, m_list, fresh);
        if (listed.size() < page)
            co_return;
    }
}

// One reply whose parent isn't held in its own account is enough to ask for the reloads. A folder
// that hasn't been loaded yet is left alone.
void NewMail::reloadConversationFolders(const QStringList &ids, const QString &accountID)
{
    bool missing = false;
    for (const QString &id : ids) {
        const MailMessage *m = m_ground.messages.find(id);
        if (!m || !(*m)->inReplyTo)
            continue;
        // The Message-ID index answers for every account: look for one of this account.
        bool held = false;
        for (const Slot s : m_ground.messages.withMessageID(*(*m)->inReplyTo))
            if (m_ground.messages.at(s).accountID() == accountID) {
                held = true;
                break;
            }
        if (!held) {
            missing = true;
            break;
        }
    }
    if (!missing)
        return;
    const std::weak_ptr<NewMail *> alive = m_alive;
    const auto now = ContinuousClock::now();
    for (const MailFolder::Role role : {MailFolder::Role::sent, MailFolder::Role::archive}) {
        const MailFolder *f = m_ground.directory.folderIndex().byRole(role, accountID);
        if (!f || !m_ground.state.loadedFolders().contains(f->id()))
            continue;
        const auto last = m_conversationReloads.constFind(f->id());
        // At most one reload a minute for each folder: after one at 0 s, a call at 45 s is skipped
        // and one at 60 s goes through. The time is noted before the reload starts, so calls made
        // while it runs are held back too.
        if (last != m_conversationReloads.constEnd() && now - *last < std::chrono::seconds(60))
            continue;
        m_conversationReloads.insert(f->id(), now);
        m_ground.background.keep(TaskHandle::spawn([this, alive, folderID = f->id()](CancellationToken) -> QCoro::Task<void> {
            if (!alive.expired())
                co_await m_reloads.reload(folderID, true, true);
        }));
    }
}


// Answers from the cache, or starts a scan and returns nothing for now; the `loginCodes` change
// signal tells when to ask again. An empty answer can thus mean no code or not known yet, which
// `knownLoginCode` tells apart.
std::optional<store::LoginCode> NewMail::loginCode(const MailMessage &message)
{
    const bool loaded = message->isBodyLoaded;
    // A result holds for the body state it was made with: one found from the snippet isn't used
    // once the body is loaded, and the message is scanned again.
    if (const auto known = m_loginCodeCache.constFind(message.id());
        known != m_loginCodeCache.constEnd() && known->first == loaded)
        return known->second;
    if (const auto scanning = m_loginCodeScans.constFind(message.id());
        scanning != m_loginCodeScans.constEnd() && *scanning == loaded)
        return std::nullopt;
    m_loginCodeScans.insert(message.id(), loaded);
    const std::weak_ptr<NewMail *> alive = m_alive;
    TaskHandle scan = TaskHandle::spawn([this, alive, message](CancellationToken) -> QCoro::Task<void> {
        co_await findLoginCode(message);
        if (!alive.expired())
            emit m_storeSignals.changed(StoreSignals::Property::loginCodes);
    });
    m_ground.background.keep(std::move(scan));
    return std::nullopt;
}

// The outer optional is empty when no result is held for this body state; a full outer with an
// empty inner means the scan found no code. Starts nothing itself.
std::optional<std::optional<store::LoginCode>> NewMail::knownLoginCode(const MailMessage &message) const
{
    if (const auto known = m_loginCodeCache.constFind(message.id());
        known != m_loginCodeCache.constEnd() && known->first == message->isBodyLoaded)
        return known->second;
    return std::nullopt;
}

// One task works through the messages in turn, where `loginCode` starts one for each. All are
// marked as being scanned before the task begins, so a repeated ask adds no second scan, and the
// signal comes after each message, so results show up one by one.
void NewMail::lookForLoginCodesOf(const QList<MailMessage> &messages)
{
    QList<MailMessage> unasked;
    for (const MailMessage &message : messages) {
        const bool loaded = message->isBodyLoaded;
        if (const auto known = m_loginCodeCache.constFind(message.id());
            known != m_loginCodeCache.constEnd() && known->first == loaded)
            continue;
        if (const auto scanning = m_loginCodeScans.constFind(message.id());
            scanning != m_loginCodeScans.constEnd() && *scanning == loaded)
            continue;
        m_loginCodeScans.insert(message.id(), loaded);
        unasked.append(message);
    }
    if (unasked.isEmpty())
        return;
    const std::weak_ptr<NewMail *> alive = m_alive;
    m_ground.background.keep(TaskHandle::spawn([this, alive, unasked](CancellationToken) -> QCoro::Task<void> {
        for (const MailMessage &message : unasked) {
            co_await findLoginCode(message);
            if (alive.expired())
                co_return;
            emit m_storeSignals.changed(StoreSignals::Property::loginCodes);
        }
    }));
}

// Scans subject and body, or subject and snippet while the body isn't loaded, and caches the
// result even when no code was found. `loaded` is read from the copy passed in, so the cached
// state fits the text that was scanned.
QCoro::Task<std::optional<store::LoginCode>> NewMail::findLoginCode(MailMessage message)
{
    const bool loaded = message->isBodyLoaded;
    if (const auto known = m_loginCodeCache.constFind(message.id());
        known != m_loginCodeCache.constEnd() && known->first == loaded)
        co_return known->second;
    const std::weak_ptr<NewMail *> alive = m_alive;
    // The bodies of hostile mail are long: the detector reads them on its
    // own thread, never on the GUI thread.
    auto scan = loaded ? m_scanner->find(message->subject, message->body, message->html)
                       : m_scanner->find(message->subject, message->snippet, std::nullopt);
    const std::optional<store::LoginCode> code = co_await std::move(scan);
    if (alive.expired())
        co_return code;
    // The mark goes only if it is for the same body state; a scan of the loaded body may have been
    // started in the meantime, and its mark must stay.
    if (const auto scanning = m_loginCodeScans.constFind(message.id());
        scanning != m_loginCodeScans.constEnd() && *scanning == loaded)
        m_loginCodeScans.erase(scanning);
    m_loginCodeCache.insert(message.id(), {loaded, code});
    co_return code;
}

// Only the first five ids are looked at, which bounds the bodies loaded for one batch of mail.
QCoro::Task<void> NewMail::findLoginCodes(QStringList ids)
{
    const std::weak_ptr<NewMail *> alive = m_alive;
    for (const QString &id : ids.mid(0, 5)) {
        const MailMessage *m = m_ground.messages.find(id);
        if (!m)
            continue;
        // With neither snippet nor body there is nothing to judge by, so the body is loaded;
        // otherwise the test of subject and snippet decides whether to go on.
        bool mayCarry = (*m)->snippet.isEmpty() && !(*m)->isBodyLoaded;
        if (!mayCarry) {
            auto gate = m_scanner->looksLikeLoginMail((*m)->subject + u'\n' + (*m)->snippet);
            mayCarry = co_await std::move(gate);
            if (alive.expired())
                co_return;
        }
        if (!mayCarry)
            continue;
        co_await m_bodies.loadBody(id, false);
        if (alive.expired())
            co_return;
        // Found anew, because the pointer from before the awaits may be stale or the message
        // removed; the copy then carries the message across the next await.
        const MailMessage *now = m_ground.messages.find(id);
        if (!now)
            continue;
        const MailMessage message = *now;
        const auto code = co_await findLoginCode(message);
        if (alive.expired())
            co_return;
        if (!code)
            continue;
        LoginCodeArrival arrival;
        arrival.id = id;
        arrival.code = *code;
        const QString &address = message->from->email;
        arrival.sender = ContactNames::name(address).value_or(message->from->name.isEmpty() ? address : message->from->name);
        arrival.date = message->date;
        arrival.senderAddress = address;
        QList<LoginCodeArrival> arrivals = m_ground.state.loginCodeArrivals();
        // Latest find first: with 20 held, the new one makes 21 and the last is dropped.
        arrivals.prepend(arrival);
        if (arrivals.size() > 20)
            arrivals.resize(20);
        m_ground.state.setLoginCodeArrivals(arrivals);
        // Codes of paused accounts and of accounts outside the workspace are kept, not announced.
        if (StorePreferences *preferences = m_ground.directory.preferences();
            preferences && preferences->pausedAccounts().contains(message.accountID()))
            continue;
        if (const auto inWorkspace = m_ground.directory.workspaceAccountIDs(); inWorkspace && !inWorkspace->contains(message.accountID()))
            continue;
        if (m_hooks.onLoginCode)
            m_hooks.onLoginCode(arrival);
    }
}

} // namespace qb
