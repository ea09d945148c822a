// A failed folder listing: whether it is reported, shown, logged and counted
// towards a lasting run of trouble, and the sentences the user then reads.

#include "mail/store/LoadTrouble.h"
#include "mail/store/FolderManagement.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/LiveOwner.h"
#include "mail/store/Notices.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/NetworkState.h"
#include "mail/store/StoreDirectory.h"

#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "mail/model/MailProvider.h"
#include "mail/model/BackendError.h"
#include "mail/model/TurnGivenUp.h"
#include "platform/base/Error.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/StoredMessages.h"
#include "platform/base/Logging.h"

namespace qb {

using store::ErrorKind;

namespace {

const MailServiceError *serviceError(const std::exception &error)
{
    // Null for any other exception type, so callers test the pointer before they ask for the case.
    return dynamic_cast<const MailServiceError *>(&error);
}

bool isThrottling(const std::exception &error)
{
    const auto *e = serviceError(error);
    return (e && e->errorCase() == MailServiceError::Case::throttled) || isRateLimited(error);
}

// A command the server left unanswered once it had let us in, however the
// wait ended: our time limit, the library's, or the turn given up for a fresh
// connection. One way of failing, whichever of these a turn meets.
bool isSilentCommand(const std::exception &error)
{
    if (dynamic_cast<const TurnGivenUp *>(&error) || dynamic_cast<const TimeoutError *>(&error))
        return true;
    if (const auto *s = serviceError(error); s && s->errorCase() == MailServiceError::Case::timedOut)
        return true;
    const auto backend = backendFailureOf(error);
    return backend && backend->kind == BackendError::Kind::commandTimedOut;
}

// take() records this text through wayOf and leftSilent compares against it, so both have to use
// the same string.
const QString &silentWay()
{
    static const QString way = QStringLiteral("no answer to a command");
    return way;
}

// How a listing failed, for counting failures of the same way in a row.
QString wayOf(const std::exception &error)
{
    // Timeouts with different texts share one way and keep a run going. Other failures are told
    // apart by their text, so a changed wording starts a new run.
    return isSilentCommand(error) ? silentWay() : errorText(error);
}

QString unreachableAdvice(MailServiceError::Unreachable why)
{
    using U = MailServiceError::Unreachable;
    switch (why) {
    case U::unknownHost:
    case U::offline:
        return localized("A VPN or a firewall may be keeping the app from it. The app keeps trying.");
    case U::untrustedCertificate:
        return localized("Security software that scans email, or a company network, can cause this: turn off its "
                         "scanning of secure mail connections.");
    // A refused connection has no advice; show() then appends nothing, not even the space.
    case U::refused: return {};
    case U::closedConnection: return localized("The server may be busy or restarting. The app keeps trying.");
    case U::noAnswer:
    case U::slowGreeting:
    case U::noSignInAnswer:
        return localized("A VPN, a firewall or this network may be blocking it. The app keeps trying.");
    }
    return {};
}

// What a refused sign-in leaves for the listings that follow: connections it
// closed, lost or never signed in, unlike a server that doesn't answer.
bool comesOfClosedConnections(const std::exception &error)
{
    using U = MailServiceError::Unreachable;
    if (isAuthenticatedButNotConnected(error))
        return true;
    const auto *service = serviceError(error);
    // A service error that already names its reason is taken at its word; other errors go through
    // the general classifier.
    const auto why = service && service->errorCase() == MailServiceError::Case::unreachable
        ? std::optional<U>(service->unreachableReason())
        : unreachableReason(error);
    // No recognizable reason counts as a closed connection too. Only a definite other one, such as
    // an unknown host or no answer, lets take() report the server as unreachable after a refused
    // sign-in.
    return !why || *why == U::offline || *why == U::closedConnection;
}

QString loadFailureText(const QString &reason, const QString &title)
{
    return localized("Couldn't load %@: %@", "Couldn't load %@: %@",
                     "The first placeholder is a folder, the second why, in a sentence or two.", {title, reason});
}

} // namespace

// m_alive holds a pointer to this object, and coroutines keep only weak references to it, which
// expire when the object is destroyed. That is how they notice after a suspension that the members
// are gone.
LoadTrouble::LoadTrouble(const NetworkState &network, const StoreGround &ground, InboxWatches &watches,
                         FolderManagement &folders)
    : m_network(network), m_ground(ground), m_watches(watches), m_folders(folders),
      m_connection([this](const QString &id) { return m_ground.directory.account(id).has_value(); }),
      m_alive(std::make_shared<LoadTrouble *>(this))
{
    // The watches are handed a raw pointer here, so the destructor has to withdraw it before the
    // object goes.
    m_watches.tellAway(this);
}

LoadTrouble::~LoadTrouble()
{
    m_watches.stopTellingAway(this);
}

void LoadTrouble::recordShown(const QString &folderID)
{
    // Reads back the line the notices hold, so it has to run right after that line is set. Keeping
    // the exact text lets listed() remove this line later without wiping a different one that has
    // replaced it.
    if (const auto shown = m_ground.notices.lastError())
        m_failed = Failed{folderID, *shown};
    else
        m_failed.reset();
}

// Adds one failure to the folder's run and returns the updated entry. Failures of ways A, A, B
// leave a count of 3 but a sameWay of 1. The start time stays that of the first failure, while
// last moves along for pausedUntil.
LoadTrouble::Passing LoadTrouble::count(const QString &folderID, const QString &way)
{
    const auto now = ContinuousClock::now();
    Passing trouble = m_passing.value(folderID, Passing{0, now, QString(), 0, now});
    ++trouble.count;
    trouble.sameWay = trouble.way == way ? trouble.sameWay + 1 : 1;
    trouble.way = way;
    trouble.last = now;
    m_passing.insert(folderID, trouble);
    return trouble;
}

// Tells until when a folder that keeps failing the same way should be left alone, or nothing when
// it needn't wait. The run ends when listed() removes the entry or another way of failing restarts
// sameWay.
std::optional<ContinuousClock::time_point> LoadTrouble::pausedUntil(const QString &folderID) const
{
    const auto trouble = m_passing.constFind(folderID);
    const auto &same = m_ground.tuning.sameFailure;
    if (trouble == m_passing.constEnd() || trouble->sameWay < same.count)
        return std::nullopt;
    auto pause = std::chrono::duration_cast<ContinuousClock::duration>(same.firstPause);
    // The pause doubles for each failure beyond the threshold. With a threshold of 3 and a first
    // pause of one minute, the third failure gives one minute, the fourth two and the fifth four.
    // The loop stops once the longest pause is reached, so a long run can't overflow the duration;
    // the min below trims the last doubling.
    for (int i = same.count; i < trouble->sameWay && pause < same.longestPause; ++i)
        pause *= 2;
    pause = std::min(pause, std::chrono::duration_cast<ContinuousClock::duration>(same.longestPause));
    // Counted from the latest failure. A pause that has run out gives no time, but the run itself
    // stands, so the next failure of the same way pauses for longer.
    const auto until = trouble->last + pause;
    if (until <= ContinuousClock::now())
        return std::nullopt;
    return until;
}

bool LoadTrouble::leftSilent(const QString &folderID) const
{
    const auto trouble = m_passing.constFind(folderID);
    // Looks at the latest failure only; one of another kind since then makes this false.
    return trouble != m_passing.constEnd() && trouble->way == silentWay();
}

// Puts back the line this folder's trouble last showed if something else has taken its place. Does
// nothing when the trouble was never shown or its line still stands. Recording it in m_failed lets
// a later listing of the folder clear it again.
void LoadTrouble::remind(const QString &folderID)
{
    const auto trouble = m_passing.constFind(folderID);
    if (trouble == m_passing.constEnd() || trouble->shown.isEmpty() || m_ground.notices.lastError() == trouble->shown)
        return;
    m_ground.notices.setLastError(trouble->shown);
    m_ground.notices.setLastErrorKind(ErrorKind::notice);
    m_failed = Failed{folderID, trouble->shown};
}

// Ends the trouble of a folder that has just listed, and whatever its account's trouble had in
// common with it: the unreachable and refused marks, the line told for the account, and the error
// line if it is still the one recorded here.
void LoadTrouble::listed(const MailFolder &folder)
{
    m_passing.remove(folder.id());
    // Removing also tells whether the account was marked. The answer is kept because the error
    // line is dealt with at the end, after the mark is gone.
    const bool wasRefused = m_refused.remove(folder.accountID());
    const bool back = m_unreached.remove(folder.accountID());
    if (m_accounts)
        m_accounts->listedAgain(folder.accountID());
    if (m_accounts && back)
        m_accounts->reachedAgain(folder.accountID());
    if (back && reached)
        reached(folder.accountID());
    if (back) {
        // A folder renamed or made elsewhere meanwhile shows now, not at
        // the next turn of the counts.
        const std::weak_ptr<LoadTrouble *> alive = m_alive;
        // The task may run after this call has returned or this object is destroyed, so it holds a
        // weak token and its own copy of the account id, and looks up the owner before touching a
        // member. Nothing of the owner is used after the await.
        TaskHandle::spawn([alive, accountID = folder.accountID()](CancellationToken) -> QCoro::Task<void> {
            LoadTrouble *const self = liveOwner(alive);
            if (!self)
                co_return;
            try {
                co_await self->m_folders.reloadFolders(accountID);
            } catch (const std::exception &e) {
                qCInfo(lcMail).noquote() << QStringLiteral("folders: %1; the kept ones stand").arg(describeMailError(e));
            }
        });
    }
    // Only the folder whose line was told for the account takes it back; another folder of the
    // account listing well proves nothing about this one.
    if (const auto named = m_accountTrouble.constFind(folder.accountID());
        named != m_accountTrouble.constEnd() && named->folderID == folder.id()) {
        // Copied out first, because erasing the entry destroys the message it holds.
        const QString line = named->message;
        m_accountTrouble.erase(named);
        m_ground.state.takeFolderTrouble(folder.accountID(), line, std::nullopt);
    }
    m_connection.cleared(folder.accountID());
    // A refused sign-in was the account's, whichever folder said it: any
    // listing of the account ends it.
    const auto accountOf = [this](const QString &folderID) {
        const MailFolder *f = m_ground.directory.folderIndex().byID(folderID);
        return f ? f->accountID() : QString();
    };
    if (m_failed && (m_failed->folderID == folder.id()
                     || (wasRefused && accountOf(m_failed->folderID) == folder.accountID()))) {
        const QString message = m_failed->message;
        m_failed.reset();
        // The error line is cleared only while it still reads as recorded. A failure noted without
        // being shown has an empty message and so leaves a standing line alone.
        if (m_ground.notices.lastError() == message)
            m_ground.notices.setLastError(std::nullopt);
    }
}

// Forgets the bookkeeping of all folders and accounts. The error line in the notices isn't
// touched, and with m_failed gone a later listed() won't remove it either.
void LoadTrouble::clear()
{
    m_passing.clear();
    m_failed.reset();
    m_accountTrouble.clear();
    m_refused.clear();
    m_unreached.clear();
    m_connection.clear();
}

// Only sets the line and its kind; take() records it afterwards through recordShown. An account no
// longer in the directory gets the sentence without a host name.
void LoadTrouble::noticeStale(const MailFolder &folder)
{
    const QString title = folder.title() + m_ground.directory.accountNameSuffix(folder.accountID());
    const auto acc = m_ground.directory.account(folder.accountID());
    const QString text =
        acc ? localized("%@ hasn't loaded for a while: %@ isn't answering. What is here stays, and the app keeps trying.",
                        {title, acc->server.host})
            : localized("%@ hasn't loaded for a while: the server isn't answering. What is here stays, and the app keeps "
                        "trying.",
                        {title});
    m_ground.notices.setLastError(text);
    m_ground.notices.setLastErrorKind(ErrorKind::notice);
}

// Picks the sentence by the first case that fits, so the specific cases have to stay ahead of the
// general ones. The kind passed in isn't binding: a refused sign-in is shown as a problem and
// throttling as a notice, whatever the caller asked for.
void LoadTrouble::show(const MailFolder &folder, const std::exception &error, ErrorKind kind)
{
    const QString name = folder.title() + m_ground.directory.accountNameSuffix(folder.accountID());
    if (isAuthenticatedButNotConnected(error)) {
        m_ground.notices.setLastError(loadFailureText(localized("Microsoft wouldn't open the mailbox over IMAP. This usually "
                                                      "passes; the app keeps trying. If it stays, turn on IMAP in "
                                                      "Outlook.com (or ask your admin, for a work account)."),
                                            name));
        m_ground.notices.setLastErrorKind(kind);
        m_ground.notices.setLastErrorHelp(
            SignInFailure::Help{localized("Outlook.com settings"), QUrl(m_ground.tuning.outlookAccountsURL)});
        return;
    }
    const auto acc = m_ground.directory.account(folder.accountID());
    const auto *service = serviceError(error);
    // The server greeted, let us in and opened the folder: not a port nobody listens on.
    if (isSilentCommand(error)) {
        m_ground.notices.setLastError(loadFailureText(
            localized("the server stopped answering while it sent the folder's messages. The app keeps trying."), name));
        m_ground.notices.setLastErrorKind(kind);
        return;
    }
    if (service && service->errorCase() == MailServiceError::Case::signInRefused) {
        m_ground.notices.setLastError(loadFailureText(describeMailError(error), name));
        m_ground.notices.setLastErrorKind(ErrorKind::problem);
        // An account with no recorded way of signing in is treated as using a password. The help
        // is offered only if the address leads to a known provider that has a page for app
        // passwords.
        if (acc && (!acc->signIn || *acc->signIn == MailAccount::SignIn::password))
            if (const auto provider = MailProvider::detect(acc->address))
                if (const auto page = provider->appPasswordPage())
                    m_ground.notices.setLastErrorHelp(SignInFailure::Help::appPasswords(*page, *provider));
        return;
    }
    if ((service && service->errorCase() == MailServiceError::Case::throttled) || isTooManyConnections(error)) {
        m_ground.notices.setLastError(loadFailureText(describeMailError(error), name));
        m_ground.notices.setLastErrorKind(ErrorKind::notice);
        return;
    }
    // The sentence needs the account's host and port, so without an account the error falls
    // through to the general texts below.
    if (const auto why = unreachableReason(error, m_network.isOnline()); why && acc) {
        QString text = loadFailureText(
            unreachableText(*why, acc->server.host, acc->server.port, MailProvider::of(*acc)).message, name);
        if (const QString advice = unreachableAdvice(*why); !advice.isEmpty())
            text += QLatin1Char(' ') + advice;
        m_ground.notices.setLastError(text);
        m_ground.notices.setLastErrorKind(kind);
        return;
    }
    // A notice that fits no case above says only that the folder hasn't loaded for a while; the
    // error's own description is kept for problems.
    if (kind == ErrorKind::notice) {
        noticeStale(folder);
        return;
    }
    m_ground.notices.setLastError(loadFailureText(describeMailError(error), name));
    m_ground.notices.setLastErrorKind(ErrorKind::problem);
}

QVariantMap LoadTrouble::listingContext(const QString &folderID) const
{
    qint64 known = 0;
    // Messages without a UID, such as local copies not yet matched to the server, don't count as
    // known.
    for (const StoredMessages::Slot s : m_ground.messages.inFolder(folderID))
        if (m_ground.messages.at(s)->uid)
            ++known;
    QVariantMap context;
    context.insert(QStringLiteral("load_kind"),
                   m_ground.state.uidValidities().contains(folderID) ? QStringLiteral("changes") : QStringLiteral("afresh"));
    context.insert(QStringLiteral("load_known"), known);
    // An unknown total is given as -1, which keeps it apart from a folder known to hold 0
    // messages.
    context.insert(QStringLiteral("load_total"), m_ground.state.totals().value(folderID, -1));
    return context;
}

QVariantMap LoadTrouble::context(const MailFolder &folder, ContinuousClock::time_point start, int inARow) const
{
    QVariantMap context = listingContext(folder.id());
    // Whole seconds, rounded down: 1.9 seconds are given as 1.
    context.insert(QStringLiteral("load_seconds"),
                   qint64(std::chrono::duration_cast<std::chrono::seconds>(ContinuousClock::now() - start).count()));
    context.insert(QStringLiteral("load_in_a_row"), inARow);
    return context;
}

// Sorts a failed listing into one outcome: ignored, counted as passing, shown, or followed by a
// reload of the folder list. The order of the tests matters, since each later branch relies on the
// earlier kinds being gone. The folder and the exception are taken by value because the coroutine
// can outlive its caller's copies while it is suspended.
QCoro::Task<void> LoadTrouble::take(std::exception_ptr failure, MailFolder folder, bool quietly,
                                    ContinuousClock::time_point listingStart, int silentTries)
{
    static const QString operation = QStringLiteral("reload(_:quietly:retries:listed:)");
    const QString accountID = folder.accountID();
    const auto acc = m_ground.directory.account(accountID);
    const auto line = [&](const std::exception &error, const QString &why) {
        qCInfo(lcMail).noquote() << QStringLiteral("load: %1: %2 %3").arg(folder.title(), describeMailError(error), why);
    };

    // A co_await isn't allowed inside a catch handler, so the handler only notes a missing mailbox
    // here and the reload follows once the handler has ended.
    bool missing = false;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        // A cancelled listing says nothing about the server, so it is neither reported nor
        // counted.
        if (isCancellation(error))
            co_return;
        const auto cameBack = m_watches.cameBack();
        // What counts is when the listing began, not when it failed. One begun at 10:00, with the
        // return at 10:05 and the failure at 10:06, still belongs to the time away and adds
        // nothing to the folder's run.
        if (isNetworkError(error) && (m_watches.isAway() || (cameBack && listingStart < *cameBack))) {
            m_ground.notices.reportError(error, operation, acc, false, false, context(folder, listingStart, 0));
            line(error, QStringLiteral("(through the time away; not counted)"));
            co_return;
        }
        if (isNetworkError(error)) {
            m_ground.notices.noteCrowded(accountID, error);
            // Set for every counted network failure, silent commands included, so the next
            // successful listing of the account is treated as a return and reloads its folders.
            m_unreached.insert(accountID);
            // A retry the server left unanswered too failed the same way again.
            for (int i = 1; i < silentTries && isSilentCommand(error); ++i)
                count(folder.id(), wayOf(error));
            const Passing trouble = count(folder.id(), wayOf(error));
            // Told quietly, apart from the error line, until the account lists
            // again; not for a server that answered and then fell silent:
            // it can be reached, and its silence is told on the error line.
            if (acc && !isSilentCommand(error) && !(m_refused.contains(accountID) && comesOfClosedConnections(error))) {
                // Only the machine's own network state says "offline": a lost
                // connection reads like one but says nothing of the network.
                const bool offline = !m_network.isOnline();
                // An account without a host name is named by its provider's title instead.
                const QString host = acc->server.host.isEmpty() ? MailProvider::of(*acc).title() : acc->server.host;
                m_connection.failed(accountID, host, offline);
            }
            // Needs both enough failures and enough time since the first, so a burst of quick
            // retries doesn't make a lasting trouble.
            const bool lasting = trouble.count >= m_ground.tuning.lastingTrouble.count &&
                                 ContinuousClock::now() - trouble.since >= m_ground.tuning.lastingTrouble.time;
            // Failing the same way again and again is no passing trouble any
            // more: the folder would stay empty with nothing said.
            const bool same = trouble.sameWay >= m_ground.tuning.sameFailure.count;
            // A folder the server keeps silent on stays empty however it
            // was asked: said even for a quiet listing.
            const bool shown = (!quietly && ((lasting && isAuthenticatedButNotConnected(error)) || same)) ||
                               (same && isSilentCommand(error));
            // Decided apart from whether the user sees it: a lasting failure can be reported
            // without being shown, but not while the machine is away or offline, when the cause
            // lies on this side.
            const bool reportsLasting = lasting && !m_watches.isAway() && m_network.isOnline() && !isOfflineError(error);
            m_ground.notices.reportError(error, operation, acc, shown, reportsLasting,
                                  context(folder, listingStart, trouble.count));
            // With a threshold of 3, the third identical failure is shown if the listing wasn't
            // quiet; a quiet one is shown only if the server fell silent.
            if (shown) {
                if (same)
                    line(error, QStringLiteral("(the same way %1 times in a row; shown, and refreshes pause)")
                                    .arg(trouble.sameWay));
                // The order is fixed: show() sets the line, recordShown reads it back for
                // m_failed, and the folder's entry then keeps it for remind().
                show(folder, error, ErrorKind::notice);
                recordShown(folder.id());
                if (const auto shownLine = m_ground.notices.lastError()) {
                    m_passing[folder.id()].shown = *shownLine;
                    // Told at every turn: a fresh sign-in may have made the account ready meanwhile.
                    if (same) {
                        // One line is kept per account, so a second folder in trouble replaces the
                        // first. The previous line, empty if there was none, is passed along with
                        // the new one.
                        const Failed was = m_accountTrouble.value(accountID);
                        m_accountTrouble.insert(accountID, Failed{folder.id(), *shownLine});
                        m_ground.state.takeFolderTrouble(accountID, was.message, *shownLine);
                    }
                }
            } else {
                line(error, QStringLiteral("(passing, %1 in a row; not shown)").arg(trouble.count));
                // Remembers that something failed, with no text since nothing was shown. An
                // earlier record stays, or the line it names could no longer be cleared.
                if (!m_failed)
                    m_failed = Failed{folder.id(), QString()};
            }
            co_return;
        }
        // Doesn't return: the refusal still passes through the branches below, which decide on
        // reporting and showing it.
        if (isSignInRefusal(error)) {
            // The server answers: what failed before was no trouble reaching
            // it, and the refusal shows on the account, not as "Can't reach".
            m_connection.cleared(accountID);
            // While this mark stands, connections closed in the wake of the refusal aren't told as
            // an unreachable server. A successful listing of the account lifts it.
            m_refused.insert(accountID);
            if (m_accounts)
                m_accounts->signInRefused(accountID, failure);
        }
        if (isMissingMailbox(error)) {
            m_ground.notices.reportError(error, operation, acc, !quietly, false, {});
            missing = true;
        } else if (isThrottling(error)) {
            m_ground.notices.noteCrowded(accountID, error);
            // Throttling joins the folder's run as well, so repeated limits of the same text bring
            // on the growing pause of pausedUntil, though no line is shown.
            const Passing trouble = count(folder.id(), errorText(error));
            m_ground.notices.reportError(error, operation, acc, false, false, context(folder, listingStart, trouble.count));
            line(error, QStringLiteral("(the server's limit; not shown)"));
        } else if (quietly) {
            // Neither counted nor shown, but reported, since no user is waiting for this listing.
            m_ground.notices.reportError(error, operation, acc, false, true, {});
            line(error, QStringLiteral("(not the user's; not shown)"));
        } else {
            // Only a failure that trying again won't cure is put before the user; the rest are
            // reported and logged.
            const bool permanent = isPermanentFailure(error);
            m_ground.notices.reportError(error, operation, acc, permanent, true, {});
            if (permanent) {
                show(folder, error, ErrorKind::problem);
                recordShown(folder.id());
            } else {
                line(error, QStringLiteral("(not the user's; not shown)"));
            }
        }
    } catch (...) {
        // Reached by exceptions not derived from std::exception. With missing still false, the
        // coroutine ends just below.
        qCWarning(lcMail) << "load: listing failed with an unknown error";
    }
    if (!missing)
        co_return;

    // The folder may have been renamed or deleted elsewhere: the account's
    // folder list tells, and only a folder still listed is worth a word.
    const std::weak_ptr<LoadTrouble *> alive = m_alive;
    try {
        co_await m_folders.reloadFolders(accountID);
    } catch (...) {
        // The folder list stays as it was.
    }
    // The token has to be tested first: the folder lookup reads a member, and this object may have
    // been destroyed during the await. The folder and the quiet flag live in the coroutine's own
    // frame.
    if (alive.expired() || quietly || !m_ground.directory.folder(folder.id()))
        co_return;
    m_ground.notices.setLastError(localized("Couldn't open %@: the server says it doesn't exist. It may have been renamed or "
                                  "deleted in another app.",
                                  {folder.title()}));
    m_ground.notices.setLastErrorKind(ErrorKind::problem);
    // Recorded so that the sentence goes away if the folder lists after all.
    recordShown(folder.id());
}

} // namespace qb
