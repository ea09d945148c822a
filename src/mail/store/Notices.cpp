/*
 * Keeps the error line and the toast as state and announces a change to them only when the value
 * differs from the one held. Failures come in through `showError` or `logQuietFailure`, which drop
 * cancellations and then split on whether the failure is permanent: a permanent one reaches the
 * error line, another only the log. Both hand reports to `reportError`, which adds account details
 * and passes the result to the application's hook. Two further states live here: which uses find
 * the disk full, and until when each account's server counts as crowded.
 */
#include "mail/store/Notices.h"
#include "mail/store/StoreSignals.h"
#include "mail/store/WatchLinks.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/StoredMessages.h"

#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "mail/model/MailSession.h"
#include "mail/model/MailUsage.h"
#include "platform/base/Logging.h"

#include <QFileInfo>

namespace qb {

// `m_alive` is the only lasting strong pointer to this object's address. Closures that may run
// later take a weak copy, which expires when the notices are destroyed.
Notices::Notices(StoreSignals &storeSignals, const StoreDirectory &directory, const StoredMessages &messages,
                 const store::StoreHooks &hooks)
    : m_signals(storeSignals), m_directory(directory), m_messages(messages), m_hooks(hooks),
      m_alive(std::make_shared<Notices *>(this))
{
}

QVariantMap Notices::holdings(const QString &accountID) const
{
    QVariantMap holdings;
    holdings.insert(QStringLiteral("folders"), m_directory.folderIndex().ofAccount(accountID).size());
    qint64 messages = 0;
    // Sums the stored totals folder by folder, so an account with no folders reports 0 messages.
    for (const MailFolder &f : m_directory.folderIndex().ofAccount(accountID))
        messages += m_messages.tally(f.id()).total;
    holdings.insert(QStringLiteral("messages"), messages);
    holdings.insert(QStringLiteral("accounts"), m_directory.accounts().size());
    return holdings;
}

void Notices::setLastError(std::optional<QString> text)
{
    if (text != m_lastError) {
        m_lastError = std::move(text);
        emit m_signals.changed(Part::lastError);
    }
    // Runs even when the text was already none, so help or a kind set without a text is cleared
    // too. The text is announced first, then the help, then the kind.
    if (!m_lastError) {
        setLastErrorHelp(std::nullopt);
        setLastErrorKind(ErrorKind::problem);
    }
}

void Notices::setLastErrorKind(ErrorKind kind)
{
    if (kind == m_lastErrorKind)
        return;
    m_lastErrorKind = kind;
    emit m_signals.changed(Part::lastErrorKind);
}

void Notices::setLastErrorHelp(std::optional<SignInFailure::Help> help)
{
    if (help == m_lastErrorHelp)
        return;
    m_lastErrorHelp = std::move(help);
    emit m_signals.changed(Part::lastErrorHelp);
}

void Notices::setNotice(std::optional<Notice> notice)
{
    if (notice == m_notice)
        return;
    m_notice = std::move(notice);
    emit m_signals.changed(Part::notice);
}

void Notices::setError(std::optional<QString> text, ErrorKind kind)
{
    // The text goes first: clearing it puts the kind back to a problem, which would overwrite a
    // kind set before it.
    setLastError(std::move(text));
    setLastErrorKind(kind);
}

void Notices::noticeCopied(const QString &what)
{
    if (m_hooks.onAnalytics)
        m_hooks.onAnalytics(QStringLiteral("sign_in_code_copied"), {});
    Notice notice;
    notice.text = localized("Copied %@", "Copied %@", "The placeholder is what was copied: an address or a code.")
                      .replace(QLatin1String("%@"), what);
    notice.kind = Notice::Kind::done;
    setNotice(notice);
}

void Notices::noticeDone(const QString &text)
{
    Notice notice;
    notice.text = text;
    notice.kind = Notice::Kind::done;
    setNotice(notice);
}

QString Notices::diskFullText()
{
    return localized("This computer's disk is full. New mail, changes to messages, drafts and settings are not being "
                     "saved on it until there is room.",
                     "This computer's disk is full. New mail, changes to messages, drafts and settings are not being "
                     "saved on it until there is room.",
                     "The error line while the disk has no room for the mail cache.");
}

QString Notices::diskRoomAgainText()
{
    return localized("There is room on the disk again. Mail, drafts and settings are being saved.",
                     "There is room on the disk again. Mail, drafts and settings are being saved.",
                     "A toast: the disk that was full has room again.");
}

void Notices::noteDiskFull(DiskUse use, bool full)
{
    // Only a change between "no use is full" and "some use is full" is told. With mail full the
    // bits are 1 and the error shows; settings filling makes 3, and mail finding room makes 2,
    // both silent; settings finding room makes 0, and the toast appears.
    const bool wasFull = diskIsFull();
    m_fullUses = full ? m_fullUses | int(use) : m_fullUses & ~int(use);
    if (wasFull == diskIsFull())
        return;
    if (full) {
        setError(diskFullText(), ErrorKind::problem);
        return;
    }
    // Another error may have replaced the disk's text meanwhile; that one stays on the line.
    if (m_lastError == diskFullText())
        setError(std::nullopt, ErrorKind::problem);
    noticeDone(diskRoomAgainText());
}

void Notices::showError(const QString &opening, const std::exception &error, const std::optional<QString> &accountID,
                        const QString &operation)
{
    if (isCancellation(error))
        return;
    const std::optional<MailAccount> acc = accountID ? m_directory.account(*accountID) : std::nullopt;
    if (isPermanentFailure(error)) {
        reportError(error, operation, acc, true, false);
        setLastError(opening + QStringLiteral(": ") + describeMailError(error));
        setLastErrorKind(ErrorKind::problem);
        return;
    }
    // A failure that may pass is reported, unless it is passing trouble, and
    // only logged.
    if (!isNetworkError(error))
        reportError(error, operation, acc, false, true);
    qCInfo(lcMail).noquote() << QStringLiteral("%1: %2 (not the user's; not shown)").arg(opening, describeMailError(error));
}

void Notices::dismissNotice(const QUuid &id)
{
    if (m_notice && m_notice->id == id)
        setNotice(std::nullopt);
}

void Notices::savedAttachmentsNotice(const QUrl &url, int count)
{
    // `toLocalFile` is empty for a URL that is not a local file, so the plain path stands in.
    const QString path = url.toLocalFile().isEmpty() ? url.path() : url.toLocalFile();
    QString trimmed = path;
    // With a trailing slash `fileName` would be empty: "/home/a/Docs/" must become "/home/a/Docs"
    // to give "Docs". A lone "/" is kept.
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    Notice notice;
    // For one attachment the URL names the saved file, so the folder is its parent:
    // "/home/a/Docs/x.pdf" gives "Docs". For other counts the URL is the folder itself.
    if (count == 1) {
        const QString folder = QFileInfo(QFileInfo(trimmed).path()).fileName();
        notice.text = localized("Saved to %@", "Saved to %@", "A toast: the attachment was saved to that folder.", {folder});
    } else {
        notice.text = localized("%lld attachments saved to %@", "%lld attachments saved to %@",
                                "A toast: the attachments were saved to that folder.",
                                {QString::number(count), QFileInfo(trimmed).fileName()});
    }
    notice.kind = Notice::Kind::done;
    notice.actionTitle = localized("Show in Finder", "Show in Folder");
    notice.duration = 6;
    notice.undoes = false;
    notice.reveals = url;
    setNotice(notice);
}

// Differs from `showError` in two ways: the analytics hook hears of each failure that is not a
// cancellation, and a passing network failure is reported too, because `force` is set.
void Notices::logQuietFailure(const QString &text, const std::exception &error, const std::optional<QString> &accountID,
                              const QString &operation)
{
    if (isCancellation(error))
        return;
    if (m_hooks.onAnalyticsError)
        m_hooks.onAnalyticsError(error);
    const std::optional<MailAccount> acc = accountID ? m_directory.account(*accountID) : std::nullopt;
    if (isPermanentFailure(error)) {
        reportError(error, operation, acc, true, false);
        setLastError(text + QStringLiteral(": ") + describeMailError(error));
        setLastErrorKind(ErrorKind::problem);
    } else {
        reportError(error, operation, acc, false, true);
        qCInfo(lcMail).noquote() << QStringLiteral("%1: %2 (not the user's; not shown)").arg(text, describeMailError(error));
    }
}

void Notices::reportError(const std::exception &error, const QString &operation, const std::optional<MailAccount> &acc,
                          bool shown, bool force, QVariantMap extras)
{
    // Network trouble is dropped here unless it was shown to the user or the caller forces the
    // report.
    if (isNetworkError(error) && !shown && !force)
        return;
    if (acc) {
        const std::shared_ptr<MailSession> session = m_directory.session(acc->id);
        const std::shared_ptr<MailUsage> usage = session ? session->usage() : nullptr;
        const auto throttled = [&] {
            const auto *e = dynamic_cast<const MailServiceError *>(&error);
            return e && e->errorCase() == MailServiceError::Case::throttled;
        };
        // Only a limiting server brings in the account's holdings and request counts. Inserting
        // replaces a caller's extra of the same name.
        if ((throttled() || isRateLimited(error)) && !isNetworkError(error)) {
            const QVariantMap holdings = this->holdings(acc->id);
            for (auto it = holdings.begin(); it != holdings.end(); ++it)
                extras.insert(it.key(), it.value());
            if (usage)
                for (const auto &[name, value] : usage->snapshot())
                    extras.insert(name, value);
        }
        if (usage)
            if (const auto last = usage->lastAsked())
                extras.insert(QStringLiteral("last_ask"), *last);
    }
    const store::StoreHooks &hooks = m_hooks;
    if (!hooks.onErrorReport)
        return;
    store::ErrorReport report;
    report.errorText = errorText(error);
    report.description = describeMailError(error);
    report.operation = operation;
    report.account = acc;
    report.shown = shown;
    report.force = force;
    report.extras = extras;
    // The words are looked up when the hook's receiver asks, not now. The account is captured by
    // value, and once the notices are gone the answer is an empty list.
    report.privateWords = [alive = std::weak_ptr<Notices *>(m_alive), acc] {
        const auto self = alive.lock();
        return self ? (*self)->m_directory.privateWords(acc) : QStringList();
    };
    report.date = Date::now();
    // Points at the caller's exception, so it is valid only while that exception lives; a hook
    // that keeps the report must not follow it later.
    report.error = &error;
    hooks.onErrorReport(report);
}

void Notices::noteCrowded(const QString &accountID, const std::exception &error)
{
    const auto *serviceError = dynamic_cast<const MailServiceError *>(&error);
    const bool throttled = serviceError && serviceError->errorCase() == MailServiceError::Case::throttled;
    const bool crowded = isTooManyConnections(error) || ((throttled || isRateLimited(error)) && !isNetworkError(error));
    if (!crowded)
        return;
    const auto now = ContinuousClock::now();
    const auto until = m_crowdedUntil.constFind(accountID);
    // Worked out before the insert below, which overwrites the entry and may invalidate the
    // iterator.
    const bool wasFree = until == m_crowdedUntil.constEnd() || *until <= now;
    // Each crowded failure restarts the ten minutes. One at 0 s pauses until 600 s; another at 500
    // s moves the end to 1100 s without stopping the watch or logging again.
    m_crowdedUntil.insert(accountID, now + std::chrono::seconds(600));
    if (!wasFree)
        return;
    qCInfo(lcMail).noquote() << "crowded:" << priv(accountID)
                             << ": the server has too many of its connections, or is limiting it; the watch closes for 10 min";
    if (m_crowdedWatches)
        m_crowdedWatches->stopWatching(accountID);
}

bool Notices::isCrowded(const QString &accountID) const
{
    const auto until = m_crowdedUntil.constFind(accountID);
    // An entry whose time has passed stays in the hash but no longer counts, matching the `<= now`
    // test in `noteCrowded`.
    return until != m_crowdedUntil.constEnd() && *until > ContinuousClock::now();
}

} // namespace qb
