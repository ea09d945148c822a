// Server writes of message actions: what their pacing and undo need, folder batches,
// the store's side of the kept writes (KeptWrites) and of the flag writes
// (FlagWrites), and the report of undone writes.

#include "mail/model/MailMessage.h"
#include "mail/store/MessageMoves.h"
#include "mail/store/MailStore.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/FlagWrites.h"
#include "mail/store/KeptWrites.h"
#include "mail/store/MoveWrites.h"
#include "mail/store/ActionGrouping.h"
#include "mail/store/Notices.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreFailures.h"
#include "mail/store/StoreHooks.h"

#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "platform/base/Logging.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>
#include <algorithm>

namespace qb {

// Thrown by checkFolderValidity: under a new UIDVALIDITY the stored UIDs may name other messages,
// so a write by UID must not go ahead.
store::FolderValidityChanged::FolderValidityChanged()
    : Error(localized("The folder changed on the server."), QStringLiteral("folder UIDVALIDITY changed"))
{
}

// Thrown by withAccountSession before its body starts, so nothing has been sent by then. It
// carries the account's id for whoever catches it.
store::AccountNotSignedIn::AccountNotSignedIn(const QString &accountID)
    : Error(localized("The account isn't signed in."), QStringLiteral("account not signed in")), m_accountID(accountID)
{
}

// ---- kept writes ----

void MailStore::restoreKeptWrites()
{
    // The kinds of write are added before the restore, so that they are known when the kept writes
    // come back.
    m_moves->addKeptKinds();
    m_flags->addKeptKind();
    m_kept->restore();
}

QCoro::Task<void> checkFolderValidity(std::shared_ptr<MailSession> session, QString path,
                                      std::optional<quint32> expected)
{
    // Only IMAP folders change their UIDVALIDITY; asking costs one listing
    // of the newest message.
    if (!expected || !session->isIMAP())
        co_return;
    const FolderPage page = co_await session->recentMessages(path, 1);
    // A page that gives 0 names no validity and passes. With 7 expected, 7 and 0 go on, and 9
    // throws.
    if (page.uidValidity != 0 && page.uidValidity != *expected)
        throw store::FolderValidityChanged();
}

// body is taken by value and so lives in this coroutine's frame until the awaited task ends; a
// lambda coroutine's captures would otherwise be gone while it still runs.
QCoro::Task<void> MailStore::withAccountSession(QString accountID,
                                                std::function<QCoro::Task<void>(std::shared_ptr<MailSession>)> body)
{
    auto session = m_sessions->session(accountID);
    if (!session)
        throw AccountNotSignedIn(accountID);
    co_await body(std::move(session));
}

// Sorts a failed write three ways: a cancelled one is passed over in silence, a permanent failure
// is shown to the user with a sound, and another failure is only reported to the notices and
// logged. It undoes nothing itself; that is the caller's part.
void store::reportUndoneWrite(Notices &notices, const StoreDirectory &directory, const StoreHooks &hooks,
                              const QString &what, const std::exception &error,
                              const std::optional<QString> &accountID, const QString &function)
{
    if (isCancellation(error))
        return;
    // The account's suffix tells the user which account failed; without an account id the text is
    // just what was given.
    const QString text = what + (accountID ? directory.accountNameSuffix(*accountID) : QString());
    const auto acc = accountID ? directory.account(*accountID) : std::nullopt;
    if (isPermanentFailure(error)) {
        notices.reportError(error, function, acc, true, false);
        notices.setError(text + QStringLiteral(": ") + describeMailError(error), ErrorKind::problem);
        if (hooks.onSound)
            hooks.onSound(SoundEvent::error);
    } else {
        notices.reportError(error, function, acc, false, true);
        qCInfo(lcMail).noquote()
            << QStringLiteral("%1: %2 (undone; not the user's, not shown)").arg(text, describeMailError(error));
    }
}

void MailStore::reportUndoneWrite(const QString &what, const std::exception &error,
                                  const std::optional<QString> &accountID, const QString &function)
{
    store::reportUndoneWrite(*m_notices, m_directory, m_hooks, what, error, accountID, function);
}

} // namespace qb
