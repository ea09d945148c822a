/*
 * Supplies the store tests with a scripted mail session, builders for accounts, folders, drafts
 * and messages, and a store over temporary settings. A test fills the session's per-folder tables
 * first; a listing or search then records the request, waits if told to, and ends in the scripted
 * failure or answer. The builders derive ids from folder and uid and use fixed dates, so
 * expectations can be written as literals. The fixture owns the settings, cache and lock that the
 * store gets as raw pointers, so they have to exist before the store and go after it.
 */
#include "StoreFixture.h"
#include "platform/applock/OwnerAuthenticator.h"
#include "mail/model/MailServiceError.h"
#include "mail/store/ConversationThreads.h"
#include "mail/store/StoredMessages.h"
#include "mail/store/TellPacer.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/DirectoryChanges.h"

#include "platform/base/Async.h"

namespace qb::test {

QCoro::Task<FolderPage> FakeSession::recentMessages(QString path, int)
{
    // Recorded before any wait or failure, so a test can see that a listing was asked for while it
    // is still held up.
    listingsAsked.append(path);
    if (listingDelay.count() > 0)
        co_await sleepFor(listingDelay);
    // The local copy of the shared pointer keeps the gate alive during the wait, even if the test
    // drops it from the table meanwhile.
    if (const auto gate = listingGates.value(path))
        co_await gate->wait();
    // Looked up after the waits, so a failure scripted while the listing is held still takes
    // effect.
    if (listingFailures.contains(path))
        throw MailServiceError::sendFailed(listingFailures.value(path));
    // No suspension lies between this lookup and the take, so the iterator can't be invalidated by
    // a test changing the table. Each call uses up one page: with two scripted, the third call
    // gets an empty FolderPage.
    auto it = pages.find(path);
    co_return it == pages.end() || it->isEmpty() ? FolderPage() : it->takeFirst();
}

QCoro::Task<void> FakeSession::search(QString query, QString folder, int limit, MonotonicClock::time_point,
                                      Found found)
{
    searchesAsked.append(query + QStringLiteral(" @ ") + folder);
    if (searchDelay.count() > 0)
        co_await sleepFor(searchDelay);
    if (searchFailures.contains(folder))
        throw MailServiceError::sendFailed(searchFailures.value(folder));
    // The time limit is ignored; only the count is applied, so five scripted hits with a limit of
    // 2 deliver the first two.
    QList<RemoteMessage> hits = searchHits.value(folder).mid(0, limit);
    // Without hits the callback is not called at all, rather than called with an empty list.
    if (!hits.isEmpty())
        co_await found(hits);
}

// The body has no co_await or co_return, so this is a plain function: the exception leaves at the
// call itself, before there is a task to await.
QCoro::Task<FolderWatch> FakeSession::watch(QString) { throw MailServiceError::timedOut(); }

QCoro::Task<void> FakeSession::createFolder(QString path)
{
    // Thrown before the path is recorded, so createdFolders lists only successes. The failure
    // stays set and hits later calls too until the test clears it.
    if (createFailure)
        throw MailServiceError::sendFailed(*createFailure);
    createdFolders.append(path);
    co_return;
}

MailAccount makeAccount(const QString &id, const QString &address, MailAccount::Kind kind)
{
    MailAccount a;
    a.id = id;
    a.name = QStringLiteral("User ") + id;
    a.address = address;
    a.kind = kind;
    return a;
}

Draft plainDraft(const QString &accountID, const QString &subject, const QString &body)
{
    Draft d;
    d.accountID = accountID;
    d.subject = subject;
    d.body = body;
    return d;
}

MailFolder makeFolder(const QString &id, const QString &accountID, MailFolder::Role role, std::optional<QString> path,
                      std::optional<QString> delimiter)
{
    // Without a given path, everything after the first slash of the id is used: "a/Work/2024"
    // gives "Work/2024".
    const QString p = path.value_or(id.section(QLatin1Char('/'), 1));
    // The name is the last part of the path, so "INBOX.Projects" with the delimiter "." is named
    // "Projects". Without a delimiter the name is still split at "/", but the folder itself keeps
    // none.
    return MailFolder(id, accountID, p.section(delimiter.value_or(QStringLiteral("/")), -1), role, p, delimiter);
}

std::optional<MailFolder> folderIn(const QList<MailFolder> &folders, const QString &id)
{
    for (const MailFolder &f : folders)
        if (f.id() == id)
            return f;
    return std::nullopt;
}

std::optional<MailFolder> roleFolderIn(const QList<MailFolder> &folders, MailFolder::Role role, const QString &accountID)
{
    for (const MailFolder &f : folders)
        if (f.role == role && f.accountID() == accountID)
            return f;
    return std::nullopt;
}

MailMessage makeMessage(const QString &folderID, quint32 uid, const QString &accountID, double daysAgo,
                        const std::function<void(MailMessageFields &)> &edit)
{
    // The id joins folder and uid, as in "a/INBOX|1", the form the tests compare against.
    MailMessageFields f(folderID + QLatin1Char('|') + QString::number(uid), accountID);
    f.folderID = folderID;
    f.uid = uid;
    f.subject = QStringLiteral("Subject %1").arg(uid);
    f.from = MailAddress(QStringLiteral("Ann Example"), QStringLiteral("ann@example.com"));
    f.to = {MailAddress(QString(), accountID + QStringLiteral("@example.com"))};
    // Counted back from a fixed moment, not from now; a fraction works too, 0.5 being 43200
    // seconds earlier.
    f.date = Date::fromSecondsSince1970(1700000000 - daysAgo * 86400);
    f.messageID = QStringLiteral("<%1.%2@example.com>").arg(folderID).arg(uid);
    f.isUnread = true;
    // Runs last, so it can override or clear any of the defaults above.
    if (edit)
        edit(f);
    return MailMessage(std::move(f));
}

RemoteMessage makeRemote(quint32 uid, const QString &subject, const QString &from)
{
    RemoteMessage r;
    r.uid = uid;
    r.subject = subject;
    r.from = MailAddress(QString(), from);
    // One second later per uid, so a higher uid is also the newer message.
    r.date = Date::fromSecondsSince1970(1600000000 + uid);
    r.messageID = QStringLiteral("<remote.%1@example.com>").arg(uid);
    r.isUnread = true;
    return r;
}

void StoreTest::SetUp()
{
    TempPathsTest::SetUp();
    defaults = std::make_unique<UserDefaults>(root() + QStringLiteral("/defaults.json"));
    prefs = std::make_unique<MailPreferences>(*defaults);
}

void StoreTest::TearDown()
{
    // The store goes first because it holds plain pointers to the lock, the cache and the
    // preferences; the preferences go before the defaults they were built on.
    store.reset();
    lock.reset();
    cache.reset();
    prefs.reset();
    defaults.reset();
    TempPathsTest::TearDown();
}

MailCache *StoreTest::openCache()
{
    // Made once per test, so a second store made with a cache gets the same one and can be checked
    // against what the first left there.
    if (!cache)
        cache = std::make_unique<MailCache>(root() + QStringLiteral("/Mail"), false);
    return cache.get();
}

MailStore &StoreTest::makeStore(bool withCache)
{
    // The lock is null unless lockApp() ran earlier. The new store is built before the assignment
    // destroys the old one, so for a moment both exist.
    store = std::make_unique<MailStore>(secrets, prefs.get(), &notifier, withCache ? openCache() : nullptr, lock.get());
    store->tells().setQuietWindow(0);
    return *store;
}

Date StoreTest::holdClock()
{
    heldAt = Date::now();
    StoreTuning tuning = store->tuning();
    // Reads the member at each call instead of a copied value, so assigning heldAt later moves the
    // store's clock.
    tuning.clock.wall = [this] { return heldAt; };
    store->setTuning(tuning);
    return heldAt;
}

void StoreTest::put(const QList<MailMessage> &messages)
{
    store->changeMessages({}, [&](StoredMessages &table) {
        for (const MailMessage &m : messages)
            table.append(m);
    });
}

QStringList StoreTest::ids(const QList<MailMessage> &messages) const
{
    QStringList out;
    for (const MailMessage &m : messages)
        out.append(m.id());
    return out;
}

QStringList StoreTest::ids(const QList<Conversation> &conversations) const
{
    QStringList out;
    for (const Conversation &c : conversations)
        out.append(c.id);
    return out;
}

namespace {

class YesOwner : public OwnerAuthenticator {
public:
    bool canCheck() const override { return true; }
    QCoro::Task<bool> check(QString) override { co_return true; }
};

} // namespace

void StoreTest::lockApp()
{
    prefs->setLocksApp(true);
    lock = std::make_unique<AppLock>(*prefs, std::make_shared<YesOwner>());
}

void StoreTest::standardAccounts()
{
    // Set before a store is made below, since a store reads its settings when it is made.
    prefs->setMailAccounts({makeAccount(QStringLiteral("a"), QStringLiteral("a@example.com")),
                            makeAccount(QStringLiteral("b"), QStringLiteral("b@example.com"))});
    if (!store)
        makeStore();
    // Also needed for a store the test made itself beforehand, which is kept and hasn't seen these
    // accounts.
    store->directoryChanges().setAccounts(prefs->mailAccounts());
    QList<MailFolder> folders;
    for (const QString &account : {QStringLiteral("a"), QStringLiteral("b")}) {
        folders << makeFolder(account + QStringLiteral("/INBOX"), account, MailFolder::Role::inbox)
                << makeFolder(account + QStringLiteral("/Sent"), account, MailFolder::Role::sent)
                << makeFolder(account + QStringLiteral("/Archive"), account, MailFolder::Role::archive)
                << makeFolder(account + QStringLiteral("/Drafts"), account, MailFolder::Role::drafts)
                << makeFolder(account + QStringLiteral("/Spam"), account, MailFolder::Role::spam)
                << makeFolder(account + QStringLiteral("/Trash"), account, MailFolder::Role::trash);
    }
    // Handed over as one list of twelve, six folders for each account, with ids such as "b/Sent"
    // that makeMessage() can take as its folder.
    store->directoryChanges().setFolders(folders);
}

} // namespace qb::test
