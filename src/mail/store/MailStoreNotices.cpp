// The toast and the error line as the store's operations feed them: failures
// shown or only logged by their kind, toasts that dismiss only themselves,
// the saved-attachments toast and the sentence about missing role folders.

#include "mail/store/MailStore.h"

#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "platform/base/Logging.h"

#include <QFileInfo>

namespace qb {

void MailStore::showError(const QString &opening, const std::exception &error, const std::optional<QString> &accountID,
                          const QString &operation)
{
    if (isCancellation(error))
        return;
    const std::optional<MailAccount> acc = accountID ? account(*accountID) : std::nullopt;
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

void MailStore::dismissNotice(const QUuid &id)
{
    if (m_notice && m_notice->id == id)
        setNotice(std::nullopt);
}

void MailStore::savedAttachmentsNotice(const QUrl &url, int count)
{
    const QString path = url.toLocalFile().isEmpty() ? url.path() : url.toLocalFile();
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    Notice notice;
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

QString MailStore::missingRoleFolderText(MailFolder::Role role, const QStringList &accountIDs) const
{
    QStringList names;
    if (m_accounts.size() >= 2) {
        for (const QString &id : accountIDs)
            if (const auto a = account(id))
                names.append(a->displayName());
        // By their characters, not by locale.
        std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
            return QString::compare(a, b, Qt::CaseSensitive) < 0;
        });
    }
    if (names.isEmpty()) {
        switch (role) {
        case MailFolder::Role::spam: return localized("This account has no Spam folder.");
        case MailFolder::Role::trash: return localized("This account has no Trash folder.");
        default: return localized("This account has no Archive folder.");
        }
    }
    if (names.size() == 1) {
        const char *comment = "The placeholder is an account's name.";
        switch (role) {
        case MailFolder::Role::spam: return localized("%@ has no Spam folder.", "%@ has no Spam folder.", comment, names);
        case MailFolder::Role::trash: return localized("%@ has no Trash folder.", "%@ has no Trash folder.", comment, names);
        default: return localized("%@ has no Archive folder.", "%@ has no Archive folder.", comment, names);
        }
    }
    const QString last = names.takeLast();
    const QString list = localized("%@ and %@", "%@ and %@",
                                   "A list of names: the first placeholder is one name, or several separated by "
                                   "commas; the second is the last.",
                                   {names.join(QStringLiteral(", ")), last});
    const char *comment = "The placeholder is two or more accounts' names.";
    switch (role) {
    case MailFolder::Role::spam: return localized("%@ have no Spam folder.", "%@ have no Spam folder.", comment, {list});
    case MailFolder::Role::trash: return localized("%@ have no Trash folder.", "%@ have no Trash folder.", comment, {list});
    default: return localized("%@ have no Archive folder.", "%@ have no Archive folder.", comment, {list});
    }
}

} // namespace qb
