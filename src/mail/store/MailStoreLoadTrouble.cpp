// A failed folder listing: whether it is reported, shown, logged and counted
// towards a lasting run of trouble, and the sentences the user then reads.

#include "mail/store/MailStore.h"

#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "mail/model/MailProvider.h"
#include "mail/model/SignInHelp.h"
#include "platform/base/Logging.h"
#include "platform/network/NetworkWatcher.h"

namespace qb {

namespace {

// Gives null when the error is of another type, so callers test the pointer before reading its
// case.
const MailServiceError *serviceError(const std::exception &error)
{
    return dynamic_cast<const MailServiceError *>(&error);
}

// A limit can arrive as the service's own throttled case or as another error that isRateLimited
// recognises; both are treated alike.
bool isThrottling(const std::exception &error)
{
    const auto *e = serviceError(error);
    return (e && e->errorCase() == MailServiceError::Case::throttled) || isRateLimited(error);
}

// The second sentence of an unreachable message. It is empty for a refused connection, and the
// caller then adds nothing, not even the space.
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
    case U::refused: return {};
    case U::noAnswer:
    case U::slowGreeting:
    case U::noSignInAnswer:
        return localized("A VPN, a firewall or this network may be blocking it. The app keeps trying.");
    }
    return {};
}

} // namespace

// Names the account only when there are two or more to tell apart: with two accounts, "Inbox"
// becomes "Inbox (Work)". An unknown account gives no suffix.
QString MailStore::accountNameSuffix(const QString &accountID) const
{
    if (m_accounts.size() < 2)
        return {};
    const auto acc = account(accountID);
    return acc ? QStringLiteral(" (") + acc->displayName() + QLatin1Char(')') : QString();
}

namespace {

// The parameters come in the opposite order to the placeholders: reason "No answer." and title
// "Inbox" give "Couldn't load Inbox: No answer."
QString loadFailureText(const QString &reason, const QString &title)
{
    return localized("Couldn't load %@: %@", "Couldn't load %@: %@",
                     "The first placeholder is a folder, the second why, in a sentence or two.", {title, reason});
}

} // namespace

// The mild wording for trouble without a more exact cause. It is shown as a notice, and names the
// host only while the account is still known.
void MailStore::noticeStaleFolder(const MailFolder &folder)
{
    const QString title = folder.title() + accountNameSuffix(folder.accountID());
    const auto acc = account(folder.accountID());
    const QString text =
        acc ? localized("%@ hasn't loaded for a while: %@ isn't answering. What is here stays, and the app keeps trying.",
                        {title, acc->server.host})
            : localized("%@ hasn't loaded for a while: the server isn't answering. What is here stays, and the app keeps "
                        "trying.",
                        {title});
    setLastError(text);
    if (m_lastErrorKind != ErrorKind::notice)
        setLastErrorKind(ErrorKind::notice);
}

// Picks the sentence by going from particular causes to general ones; the first match returns, so
// the order of the tests decides the wording. The kind passed in isn't binding: a refused sign-in
// is shown as a problem and throttling as a notice, whatever the caller asked for.
void MailStore::showLoadFailure(const MailFolder &folder, const std::exception &error, ErrorKind kind)
{
    const QString name = folder.title() + accountNameSuffix(folder.accountID());
    const auto setKind = [this](ErrorKind k) {
        if (m_lastErrorKind != k)
            setLastErrorKind(k);
    };
    if (isAuthenticatedButNotConnected(error)) {
        setLastError(loadFailureText(localized("Microsoft wouldn't open the mailbox over IMAP. This usually passes; the "
                                               "app keeps trying. If it stays, turn on IMAP in Outlook.com (or ask your "
                                               "admin, for a work account)."),
                                     name));
        setKind(kind);
        setLastErrorHelp(SignInFailure::Help{localized("Outlook.com settings"), QUrl(m_tuning.outlookAccountsURL)});
        return;
    }
    const auto acc = account(folder.accountID());
    const auto *service = serviceError(error);
    if (service && service->errorCase() == MailServiceError::Case::signInRefused) {
        setLastError(loadFailureText(describeMailError(error), name));
        setKind(ErrorKind::problem);
        // A link to the app password page makes sense only for an account that signs in with a
        // password, or has no method recorded. It also needs a provider detected from the address
        // that has such a page; otherwise the error stands without help.
        if (acc && (!acc->signIn || *acc->signIn == MailAccount::SignIn::password))
            if (const auto provider = MailProvider::detect(acc->address))
                if (const auto page = provider->appPasswordPage())
                    setLastErrorHelp(SignInFailure::Help::appPasswords(*page, *provider));
        return;
    }
    if (service && service->errorCase() == MailServiceError::Case::throttled) {
        setLastError(loadFailureText(describeMailError(error), name));
        setKind(ErrorKind::notice);
        return;
    }
    // The text needs the account's host and port. Without an account this falls through to the
    // general wording below.
    if (const auto why = unreachableReason(error); why && acc) {
        QString text = loadFailureText(
            unreachableText(*why, acc->server.host, acc->server.port, MailProvider::of(*acc)).message, name);
        if (const QString advice = unreachableAdvice(*why); !advice.isEmpty())
            text += QLatin1Char(' ') + advice;
        setLastError(text);
        setKind(kind);
        return;
    }
    // With no exact cause found, a notice speaks of a stale folder and leaves the raw error out.
    if (kind == ErrorKind::notice) {
        noticeStaleFolder(folder);
        return;
    }
    setLastError(loadFailureText(describeMailError(error), name));
    setKind(ErrorKind::problem);
}

// Figures sent along with an error report. "load_known" counts only stored messages that have a
// UID, and "load_total" is -1 when no total is held. A folder with 40 stored messages, 38 of them
// with UIDs, reports 38. The kind is "changes" when a UID validity is held for the folder, else
// "afresh".
QVariantMap MailStore::loadTroubleContext(const MailFolder &folder, ContinuousClock::time_point start, int inARow) const
{
    qint64 known = 0;
    for (const Slot s : m_messages.inFolder(folder.id()))
        if (m_messages.at(s)->uid)
            ++known;
    QVariantMap context;
    context.insert(QStringLiteral("load_seconds"),
                   qint64(std::chrono::duration_cast<std::chrono::seconds>(ContinuousClock::now() - start).count()));
    context.insert(QStringLiteral("load_kind"),
                   m_uidValidities.contains(folder.id()) ? QStringLiteral("changes") : QStringLiteral("afresh"));
    context.insert(QStringLiteral("load_known"), known);
    context.insert(QStringLiteral("load_total"), m_totals.value(folder.id(), -1));
    context.insert(QStringLiteral("load_in_a_row"), inARow);
    return context;
}

// Sorts one failed listing by throwing it again and testing its type. The tests depend on their
// order: cancellation, trouble around time away, network errors, a missing mailbox, throttling,
// quiet loads, then the rest. The first four are settled before the quiet flag can silence
// everything else, and each uses the flag in its own way or not at all. Folder and exception are
// taken by value because the missing mailbox case goes on to wait.
QCoro::Task<void> MailStore::takeLoadFailure(std::exception_ptr failure, MailFolder folder, bool quietly,
                                             ContinuousClock::time_point listingStart)
{
    static const QString operation = QStringLiteral("reload(_:quietly:retries:listed:)");
    const QString accountID = folder.accountID();
    const auto acc = account(accountID);
    const auto line = [&](const std::exception &error, const QString &why) {
        qCInfo(lcMail).noquote() << QStringLiteral("load: %1: %2 %3").arg(folder.title(), describeMailError(error), why);
    };
    // Ties the folder to the text now on the error line, so it must be called after that text has
    // been set. With no error showing, the record is cleared.
    const auto recordShown = [&] {
        if (m_lastError)
            m_failedLoad = FailedLoad{folder.id(), *m_lastError};
        else
            m_failedLoad.reset();
    };
    // Lengthens the folder's run of trouble by one. The start time is set only by the first
    // failure and then kept: after a third failure the count is 3 and the time is still that of
    // the first.
    const auto count = [&] {
        PassingTrouble trouble = m_passingLoadTrouble.value(folder.id(), PassingTrouble{0, ContinuousClock::now()});
        ++trouble.count;
        m_passingLoadTrouble.insert(folder.id(), trouble);
        return trouble;
    };

    // C++ doesn't allow co_await inside a catch handler, so this flag carries the missing mailbox
    // case out to the code below the try.
    bool missing = false;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        // A cancelled listing says nothing about the server, so it is neither reported, logged nor
        // counted.
        if (isCancellation(error))
            co_return;
        // A listing begun before the return from time away may have failed only because of that
        // gap. With a return at 10:00:05, one started at 10:00:00 isn't counted, while one started
        // at 10:00:06 is.
        if (isNetworkError(error) && (m_inboxWatches.isAway() || (m_inboxWatches.cameBack() && listingStart < *m_inboxWatches.cameBack()))) {
            reportError(error, operation, acc, false, false, loadTroubleContext(folder, listingStart, 0));
            line(error, QStringLiteral("(through the time away; not counted)"));
            co_return;
        }
        if (isNetworkError(error)) {
            noteCrowded(accountID, error);
            const PassingTrouble trouble = count();
            // Told quietly, apart from the error line, until the account lists again.
            if (acc) {
                // Only the machine's own network state says "offline": a lost
                // connection reads like one but says nothing of the network.
                const bool offline = !NetworkWatcher::isOnline();
                const QString host = acc->server.host.isEmpty() ? MailProvider::of(*acc).title() : acc->server.host;
                m_connectionTrouble.failed(accountID, host, offline);
            }
            // Both limits must be reached. Were they three failures and ten minutes, three
            // failures within one minute would still be passing, and so would two spread over an
            // hour.
            const bool lasting = trouble.count >= m_tuning.lastingTrouble.count &&
                                 ContinuousClock::now() - trouble.since >= m_tuning.lastingTrouble.time;
            // Of the network errors, only a lasting one where sign-in worked but the mailbox
            // didn't open reaches the error line, and never on a quiet load. The others are told
            // through the connection trouble alone.
            const bool shown = lasting && !quietly && isAuthenticatedButNotConnected(error);
            // A lasting run is reported as such only when the machine itself is online, so that
            // the user's own lost network isn't counted as a fault.
            const bool reportsLasting = lasting && !m_inboxWatches.isAway() && NetworkWatcher::isOnline() && !isOfflineError(error);
            reportError(error, operation, acc, shown, reportsLasting,
                        loadTroubleContext(folder, listingStart, trouble.count));
            if (shown) {
                showLoadFailure(folder, error, ErrorKind::notice);
                recordShown();
            } else {
                line(error, QStringLiteral("(passing, %1 in a row; not shown)").arg(trouble.count));
                // An empty text marks a load that failed without being shown. A record already
                // there is kept, since it may hold the text the user is reading.
                if (!m_failedLoad)
                    m_failedLoad = FailedLoad{folder.id(), QString()};
            }
            co_return;
        }
        // Not counted towards the run of trouble: the answer came from a working server, and the
        // folder list settles the matter below.
        if (isMissingMailbox(error)) {
            reportError(error, operation, acc, !quietly, false);
            missing = true;
        } else if (isThrottling(error)) {
            // Throttling adds to the same run as network errors, so two throttled listings and
            // then a lost connection make three in a row.
            noteCrowded(accountID, error);
            const PassingTrouble trouble = count();
            reportError(error, operation, acc, false, false, loadTroubleContext(folder, listingStart, trouble.count));
            line(error, QStringLiteral("(the server's limit; not shown)"));
        } else if (quietly) {
            reportError(error, operation, acc, false, true);
            line(error, QStringLiteral("(not the user's; not shown)"));
        } else {
            // Only a failure that won't pass by itself is put before the user, as a problem. The
            // rest are reported and logged.
            const bool permanent = isPermanentFailure(error);
            reportError(error, operation, acc, permanent, true);
            if (permanent) {
                showLoadFailure(folder, error, ErrorKind::problem);
                recordShown();
            } else {
                line(error, QStringLiteral("(not the user's; not shown)"));
            }
        }
    } catch (...) {
        // Something not derived from std::exception can't be described, so it is only logged. The
        // missing flag stays false and the method ends just below.
        qCWarning(lcMail) << "load: listing failed with an unknown error";
    }
    if (!missing)
        co_return;

    // The folder may have been renamed or deleted elsewhere: the account's
    // folder list tells, and only a folder still listed is worth a word.
    QPointer<MailStore> self(this);
    // If the refresh fails, the old list still holds the folder, and the user is told below as if
    // the server had confirmed it.
    try {
        co_await reloadFolders(accountID);
    } catch (...) {
        // The folder list stays as it was.
    }
    // A folder gone from the refreshed list needs no message, as it has left the sidebar's source
    // too.
    if (!self || quietly || !this->folder(folder.id()))
        co_return;
    setError(localized("Couldn't open %@: the server says it doesn't exist. It may have been renamed or deleted in "
                       "another app.",
                       {folder.title()}),
             ErrorKind::problem);
    // Called after setError, so that the record carries the sentence just set.
    recordShown();
}

} // namespace qb
