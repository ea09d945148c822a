// The error line, toasts, reports of failures, the pause of an account
// whose server is crowded, and what failed listings need of the store.

#include "mail/store/MailStore.h"

#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "platform/base/Logging.h"
#include "platform/network/NetworkWatcher.h"

namespace qb {

void MailStore::setLastError(std::optional<QString> text)
{
    if (text != m_lastError) {
        m_lastError = std::move(text);
        tell(Property::lastError);
    }
    if (!m_lastError) {
        setLastErrorHelp(std::nullopt);
        setLastErrorKind(ErrorKind::problem);
    }
}

void MailStore::setLastErrorKind(ErrorKind kind)
{
    if (kind == m_lastErrorKind)
        return;
    m_lastErrorKind = kind;
    tell(Property::lastErrorKind);
}

void MailStore::setLastErrorHelp(std::optional<SignInFailure::Help> help)
{
    if (help == m_lastErrorHelp)
        return;
    m_lastErrorHelp = std::move(help);
    tell(Property::lastErrorHelp);
}

void MailStore::setNotice(std::optional<Notice> notice)
{
    if (notice == m_notice)
        return;
    m_notice = std::move(notice);
    tell(Property::notice);
}

void MailStore::setError(std::optional<QString> text, ErrorKind kind)
{
    setLastError(std::move(text));
    setLastErrorKind(kind);
}

void MailStore::noticeCopied(const QString &what)
{
    if (m_hooks.onAnalytics)
        m_hooks.onAnalytics(QStringLiteral("sign_in_code_copied"), {});
    Notice notice;
    notice.text = localized("Copied %@", "Copied %@", "The placeholder is what was copied: an address or a code.")
                      .replace(QLatin1String("%@"), what);
    notice.kind = Notice::Kind::done;
    setNotice(notice);
}

void MailStore::logQuietFailure(const QString &text, const std::exception &error, const std::optional<QString> &accountID,
                                const QString &operation)
{
    if (isCancellation(error))
        return;
    if (m_hooks.onAnalyticsError)
        m_hooks.onAnalyticsError(error);
    const std::optional<MailAccount> acc = accountID ? account(*accountID) : std::nullopt;
    if (isPermanentFailure(error)) {
        reportError(error, operation, acc, true, false);
        setLastError(text + QStringLiteral(": ") + describeMailError(error));
        setLastErrorKind(ErrorKind::problem);
    } else {
        reportError(error, operation, acc, false, true);
        qCInfo(lcMail).noquote() << QStringLiteral("%1: %2 (not the user's; not shown)").arg(text, describeMailError(error));
    }
}

void MailStore::reportError(const std::exception &error, const QString &operation,
                            const std::optional<MailAccount> &acc, bool shown, bool force, QVariantMap extras)
{
    if (isNetworkError(error) && !shown && !force)
        return;
    if (acc) {
        auto session = m_sessions.session(acc->id);
        const auto throttled = [&] {
            const auto *e = dynamic_cast<const MailServiceError *>(&error);
            return e && e->errorCase() == MailServiceError::Case::throttled;
        };
        if ((throttled() || isRateLimited(error)) && !isNetworkError(error)) {
            extras.insert(QStringLiteral("folders"), m_folders.ofAccount(acc->id).size());
            qint64 messages = 0;
            for (const MailFolder &f : m_folders.ofAccount(acc->id))
                messages += m_messages.tally(f.id()).total;
            extras.insert(QStringLiteral("messages"), messages);
            extras.insert(QStringLiteral("accounts"), m_accounts.size());
            if (session && session->usage())
                for (const auto &[name, value] : session->usage()->snapshot())
                    extras.insert(name, value);
        }
        if (session && session->usage())
            if (const auto last = session->usage()->lastAsked())
                extras.insert(QStringLiteral("last_ask"), *last);
    }
    if (!m_hooks.onErrorReport)
        return;
    ErrorReport report;
    report.errorText = errorText(error);
    report.description = describeMailError(error);
    report.operation = operation;
    report.account = acc;
    report.shown = shown;
    report.extras = extras;
    QPointer<MailStore> self(this);
    report.privateWords = [self, acc] { return self ? self->privateWords(acc) : QStringList(); };
    report.date = Date::now();
    m_hooks.onErrorReport(report);
}

void MailStore::noteCrowded(const QString &accountID, const std::exception &error)
{
    const auto *serviceError = dynamic_cast<const MailServiceError *>(&error);
    const bool throttled = serviceError && serviceError->errorCase() == MailServiceError::Case::throttled;
    const bool crowded = isTooManyConnections(error) || ((throttled || isRateLimited(error)) && !isNetworkError(error));
    if (!crowded)
        return;
    const auto now = ContinuousClock::now();
    const auto until = m_crowdedUntil.constFind(accountID);
    const bool wasFree = until == m_crowdedUntil.constEnd() || *until <= now;
    m_crowdedUntil.insert(accountID, now + std::chrono::seconds(600));
    if (!wasFree)
        return;
    qCInfo(lcMail).noquote() << "crowded:" << priv(accountID)
                             << ": the server has too many of its connections, or is limiting it; the watch closes for 10 min";
    m_inboxWatches.stopWatching(accountID);
}

bool MailStore::isCrowded(const QString &accountID) const
{
    const auto until = m_crowdedUntil.constFind(accountID);
    return until != m_crowdedUntil.constEnd() && *until > ContinuousClock::now();
}

LoadTrouble::Host MailStore::loadTroubleHost()
{
    LoadTrouble::Host host;
    host.account = [this](const QString &id) { return account(id); };
    host.hasFolder = [this](const QString &id) { return folder(id).has_value(); };
    host.accountSuffix = [this](const QString &accountID) { return accountNameSuffix(accountID); };
    host.lastError = [this] { return m_lastError; };
    host.setLastError = [this](std::optional<QString> text) { setLastError(std::move(text)); };
    host.setLastErrorKind = [this](ErrorKind kind) { setLastErrorKind(kind); };
    host.setLastErrorHelp = [this](std::optional<SignInFailure::Help> help) { setLastErrorHelp(std::move(help)); };
    host.reportError = [this](const std::exception &error, const QString &operation,
                              const std::optional<MailAccount> &acc, bool shown, bool force, QVariantMap extras) {
        reportError(error, operation, acc, shown, force, std::move(extras));
    };
    host.noteCrowded = [this](const QString &accountID, const std::exception &error) { noteCrowded(accountID, error); };
    host.isAway = [this] { return m_inboxWatches.isAway(); };
    host.cameBack = [this] { return m_inboxWatches.cameBack(); };
    host.isOnline = [] { return NetworkWatcher::isOnline(); };
    host.reloadFolders = [this](QString accountID) { return reloadFolders(std::move(accountID)); };
    host.listingContext = [this](const QString &folderID) {
        qint64 known = 0;
        for (const Slot s : m_messages.inFolder(folderID))
            if (m_messages.at(s)->uid)
                ++known;
        QVariantMap context;
        context.insert(QStringLiteral("load_kind"),
                       m_listingState.uidValidities().contains(folderID) ? QStringLiteral("changes")
                                                                         : QStringLiteral("afresh"));
        context.insert(QStringLiteral("load_known"), known);
        context.insert(QStringLiteral("load_total"), m_listingState.totals().value(folderID, -1));
        return context;
    };
    return host;
}

} // namespace qb
