// Refreshing the folders behind a mailbox, starred mail and a label's
// messages across accounts, and loading what a mailbox needs when it is
// opened. Every folder listing goes through the folder reload.

#include "mail/store/MailStore.h"

#include "mail/database/MailTracker.h"
#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "platform/base/Logging.h"

#include <limits>

namespace qb {

namespace {

QString durationText(ContinuousClock::duration d)
{
    return QString::number(std::chrono::duration<double>(d).count(), 'f', 2) + QStringLiteral(" s");
}

bool isSnoozedName(const QString &part)
{
    return part.compare(QLatin1String("Snoozed"), Qt::CaseInsensitive) == 0
        || part.compare(QLatin1String("Quillbox Snoozed"), Qt::CaseInsensitive) == 0;
}

// The folders of an account to look through for starred or labelled mail:
// Gmail keeps every message in All Mail, so one question there is enough;
// elsewhere every folder but those of the roles left out, `most` at most.
QList<MailFolder> foldersToLookThrough(const MailAccount &account, const QList<MailFolder> &folders,
                                       const QSet<MailFolder::Role> &leftOut, qsizetype most)
{
    if (account.kind == MailAccount::Kind::gmail)
        for (const MailFolder &f : folders)
            if (f.role == MailFolder::Role::archive)
                return {f};
    QList<MailFolder> out;
    for (const MailFolder &f : folders)
        if (!leftOut.contains(f.role) && out.size() < most)
            out.append(f);
    return out;
}

} // namespace

void MailStore::noteRefreshed(const QString &folderID, const RefreshProgress &run)
{
    if (!m_refreshProgress || m_refreshProgress->id != run.id)
        return;
    modifyRefreshProgress([&](std::optional<RefreshProgress> &progress) {
        progress->waiting.remove(folderID);
        if (progress->waiting.isEmpty())
            progress.reset();
    });
}

void MailStore::setTracker(MailTracker *tracker)
{
    m_tracker = tracker;
}

QCoro::Task<void> MailStore::refresh(Mailbox mailbox)
{
    if (m_refreshProgress) {
        const auto ran = ContinuousClock::now() - m_refreshProgress->started;
        if (ran <= m_tuning.refreshOverlap)
            co_return;
        // The earlier run goes on listing but no longer moves the progress.
        qCInfo(lcMail).noquote() << QStringLiteral("refresh: the one before has run %1; a fresh one").arg(durationText(ran));
        setRefreshProgress(std::nullopt);
    }
    QPointer<MailStore> self(this);

    // Listings that hang get their account a fresh connection first; asked
    // again below, they are listed once more after the running one ends.
    QStringList stuckAccounts;
    const auto now = ContinuousClock::now();
    for (const QString &id : sourceFolders(mailbox)) {
        const auto since = m_loadingSince.constFind(id);
        if (since == m_loadingSince.constEnd() || now - *since <= m_tuning.listingStuckAfter)
            continue;
        if (const MailFolder *f = m_folders.byID(id); f && !stuckAccounts.contains(f->accountID()))
            stuckAccounts.append(f->accountID());
    }
    for (const QString &accountID : std::as_const(stuckAccounts)) {
        qCInfo(lcMail).noquote() << "refresh: a listing stuck on" << priv(accountID) << "; over a fresh connection";
        const auto session = m_sessions.session(accountID);
        if (!session)
            continue;
        if (const auto usage = session->usage())
            usage->count(QStringLiteral("fresh_refresh"));
        co_await session->reset();
        if (!self)
            co_return;
    }

    if (mailbox.kind() == Mailbox::Kind::starred) {
        RefreshProgress run;
        run.started = ContinuousClock::now();
        run.waiting = {QStringLiteral("starred")};
        run.total = 1;
        setRefreshProgress(run);
        co_await loadStarred();
        if (self)
            self->setRefreshProgress(std::nullopt);
        co_return;
    }
    if (mailbox.kind() == Mailbox::Kind::smartFolder) {
        const QString id = mailbox.id();
        keepBackground(TaskHandle::spawn([self, id](CancellationToken) -> QCoro::Task<void> {
            if (self)
                co_await self->findSmartFolderOnServer(id);
        }));
        if (!self)
            co_return;
    }

    const QStringList folderIDs = sourceFolders(mailbox);
    RefreshProgress run;
    run.started = ContinuousClock::now();
    run.waiting = QSet<QString>(folderIDs.cbegin(), folderIDs.cend());
    run.total = int(folderIDs.size());
    setRefreshProgress(run);
    const auto start = ContinuousClock::now();
    struct Slowest {
        QString name;
        ContinuousClock::duration took{0};
    };
    auto slowest = std::make_shared<Slowest>();

    // Every folder at once; how many commands reach one server at a time is
    // its session's business.
    QList<TaskHandle> children;
    for (const QString &folderID : folderIDs) {
        auto child = [self, folderID, run, start, slowest](CancellationToken) -> QCoro::Task<void> {
            if (!self)
                co_return;
            auto listed = [self, folderID, run] {
                if (self)
                    self->noteRefreshed(folderID, run);
            };
            co_await self->reload(folderID, false, true, std::move(listed));
            if (!self)
                co_return;
            self->noteRefreshed(folderID, run);
            const auto took = ContinuousClock::now() - start;
            if (slowest->took < took) {
                const auto f = self->folder(folderID);
                slowest->name = f ? self->folderPath(*f) : QString();
                slowest->took = took;
            }
        };
        children.append(TaskHandle::spawn(std::move(child)));
    }
    for (const TaskHandle &c : std::as_const(children))
        co_await c.join();
    if (!self)
        co_return;
    qCInfo(lcMail).noquote() << QStringLiteral("refresh: %1 folders in %2; slowest").arg(folderIDs.size()).arg(
                                    durationText(ContinuousClock::now() - start))
                             << priv(slowest->name) << durationText(slowest->took);
    if (m_refreshProgress && m_refreshProgress->id == run.id)
        setRefreshProgress(std::nullopt);
    if (m_tracker)
        m_tracker->startPolling();
}

// ---- starred mail and labels across accounts ----

QCoro::Task<void> MailStore::loadStarred()
{
    if (m_isLoadingStarred)
        co_return;
    setIsLoadingStarred(true);
    QPointer<MailStore> self(this);
    const QList<MailAccount> accounts = m_accounts;
    for (const MailAccount &a : accounts) {
        const std::shared_ptr<MailSession> session = m_sessions.session(a.id);
        if (!session)
            continue;
        const QList<MailFolder> asked =
            foldersToLookThrough(a, accountFolders(a.id), {MailFolder::Role::spam, MailFolder::Role::trash},
                                 std::numeric_limits<qsizetype>::max());
        for (const MailFolder &f : std::as_const(asked)) {
            QList<RemoteMessage> flagged;
            bool failed = false;
            bool gone = false;
            try {
                flagged = co_await session->flaggedMessages(f.path, 100);
            } catch (const std::exception &e) {
                failed = true;
                gone = isMissingMailbox(e);
                if (self && gone)
                    qCInfo(lcMail).noquote() << QStringLiteral("starred: %1 is gone on the server; passed over").arg(f.title());
                else if (self)
                    self->showError(localized("Couldn't look for starred mail in %@", {f.title()})
                                        + self->accountNameSuffix(f.accountID()),
                                    e, f.accountID(), QStringLiteral("loadStarred()"));
            }
            if (!self)
                co_return;
            if (gone) {
                try {
                    co_await reloadFolders(f.accountID());
                } catch (...) {
                    // Passed over: the next look finds the folders as they are.
                }
                if (!self)
                    co_return;
            }
            if (failed)
                continue;
            QList<MailMessage> taken;
            QSet<QString> takenIDs;
            for (const RemoteMessage &r : std::as_const(flagged)) {
                MailMessage m = listedMessage(r, f);
                if (!m_messages.contains(m.id()) && !takenIDs.contains(m.id())) {
                    takenIDs.insert(m.id());
                    taken.append(std::move(m));
                }
            }
            if (!taken.isEmpty()) {
                changeMessages({}, [&](StoredMessages &table) {
                    for (const MailMessage &m : std::as_const(taken))
                        table.append(m);
                });
                co_await loadPreviews(taken, f, std::chrono::milliseconds(0), true);
                if (!self)
                    co_return;
            }
        }
    }
    m_starredLoaded = true;
    setIsLoadingStarred(false);
}

QCoro::Task<void> MailStore::loadLabel(QString labelID)
{
    if (m_labelsLoaded.contains(labelID))
        co_return;
    const auto keyword = m_labels->keyword(labelID);
    if (!m_labels->label(labelID) || !keyword)
        co_return;
    m_labelsLoaded.insert(labelID);
    QPointer<MailStore> self(this);
    const QList<MailAccount> accounts = m_accounts;
    for (const MailAccount &a : accounts) {
        const std::shared_ptr<MailSession> session = m_sessions.session(a.id);
        if (!session)
            continue;
        const QList<MailFolder> asked = foldersToLookThrough(
            a, accountFolders(a.id), {MailFolder::Role::drafts, MailFolder::Role::spam, MailFolder::Role::trash}, 20);
        for (const MailFolder &f : std::as_const(asked)) {
            QList<RemoteMessage> found;
            try {
                found = co_await session->foundByKeyword(*keyword, f.path, 100);
            } catch (...) {
                found.clear();
            }
            if (!self)
                co_return;
            if (found.isEmpty())
                continue;
            QList<MailMessage> made;
            QList<MailMessage> taken;
            QSet<QString> takenIDs;
            for (const RemoteMessage &r : std::as_const(found)) {
                MailMessage m = listedMessage(r, f);
                made.append(m);
                if (!m_messages.contains(m.id()) && !takenIDs.contains(m.id())) {
                    takenIDs.insert(m.id());
                    taken.append(m);
                }
            }
            if (!taken.isEmpty())
                changeMessages({}, [&](StoredMessages &table) {
                    for (const MailMessage &m : std::as_const(taken))
                        table.append(m);
                });
            // The messages' keywords become local label assignments.
            bool labelsChanged = false;
            for (qsizetype i = 0; i < found.size(); ++i)
                labelsChanged = m_labels->syncKeywords(found.at(i).keywords, made.at(i)).changed || labelsChanged;
            if (labelsChanged)
                m_labels->save();
            if (!taken.isEmpty()) {
                co_await loadPreviews(taken, f, std::chrono::milliseconds(0), true);
                if (!self)
                    co_return;
            }
        }
    }
}

QCoro::Task<void> MailStore::loadMailbox(Mailbox mailbox)
{
    if (mailbox.kind() == Mailbox::Kind::label) {
        co_await loadLabel(mailbox.id());
        co_return;
    }
    if (mailbox.kind() == Mailbox::Kind::starred) {
        if (!m_starredLoaded)
            co_await loadStarred();
        co_return;
    }
    QStringList ids = sourceFolders(mailbox);
    bool inboxMailbox = mailbox.kind() == Mailbox::Kind::allInboxes
        || (mailbox.kind() == Mailbox::Kind::all && mailbox.role() == MailFolder::Role::inbox);
    if (mailbox.kind() == Mailbox::Kind::folder)
        if (const MailFolder *f = m_folders.byID(mailbox.id()))
            inboxMailbox = f->role == MailFolder::Role::inbox;
    // Snoozed mail shows in the inbox when the user wants it there.
    if (inboxMailbox && m_preferences && m_preferences->showsSnoozedInInbox()) {
        QSet<QString> owners;
        for (const QString &id : std::as_const(ids))
            if (const MailFolder *f = m_folders.byID(id))
                owners.insert(f->accountID());
        for (const MailFolder &f : m_folders.folders()) {
            if (f.role != MailFolder::Role::custom || !owners.contains(f.accountID()))
                continue;
            const QStringList parts = f.pathComponents();
            if (parts.size() == 1 && isSnoozedName(parts.first()))
                ids.append(f.id());
        }
    }
    QPointer<MailStore> self(this);
    for (const QString &id : std::as_const(ids)) {
        if (!self)
            co_return;
        if (!m_loadedFolders.contains(id))
            co_await reload(id, false, true);
        else if (m_counts.countsDisagree(id))
            co_await reload(id, true, true);
    }
}

} // namespace qb
