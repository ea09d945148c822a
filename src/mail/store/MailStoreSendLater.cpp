// Handing scheduled sends to the send-later service, following them there
// and taking them back. Only with the user's consent (the setting is off
// until turned on): the upload carries the account's password.

#include "mail/store/MailStore.h"

#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "mail/service/ImapMailService.h"
#include "mail/store/LaterServer.h"
#include "mail/store/OutgoingDrafts.h"
#include "mail/text/MailHTML.h"
#include "platform/base/Logging.h"

namespace qb {

namespace {

// Returns a copy, so the result stays valid when the list changes during an await but can go
// stale. That is why callers search again by ID after waiting.
std::optional<ScheduledSend> findSend(const QList<ScheduledSend> &sends, const QUuid &id)
{
    for (const ScheduledSend &s : sends)
        if (s.id == id)
            return s;
    return std::nullopt;
}

} // namespace

// Edits a copy of the list and sets it back whole. With an unknown ID the edit never runs, though
// the list is still set and the write still asked for.
void MailStore::editScheduledSend(const QUuid &id, const std::function<void(ScheduledSend &)> &edit)
{
    QList<ScheduledSend> list = m_scheduledSends;
    for (ScheduledSend &s : list)
        if (s.id == id)
            edit(s);
    // The write gets only the ID, so the edited list has to be in place before it.
    setScheduledSends(list);
    writeScheduledSend(id);
}

// Uploads one send and records the service's ID for it. On each early return the send simply stays
// in the local list without a serverID.
QCoro::Task<void> MailStore::handOver(ScheduledSend send)
{
    QPointer<MailStore> self(this);
    if (!m_preferences || !m_preferences->sendsLaterFromServer() || !laterServer)
        co_return;
    const auto current = findSend(m_scheduledSends, send.id);
    if (!current || current->serverID || current->waitingSince || current->failedForGood.value_or(false))
        co_return;
    // Too close to its time to hand over: with a lead of 120 seconds, a send due in 90 stays here.
    if (current->sendAt.secondsSince(Date::now()) <= m_tuning.serverLead)
        co_return;
    const auto acc = account(current->draft.accountID);
    // A missing sign-in kind counts as password; other kinds are kept here, because the upload
    // carries a password.
    if (!acc || (acc->signIn && *acc->signIn != MailAccount::SignIn::password) || !acc->outgoing
        || acc->outgoing->host.isEmpty())
        co_return;
    OutgoingMessage message;
    try {
        // A send tried here before keeps its Message-ID on the service too.
        const QString messageID = current->serverMessageID.value_or(outgoing::newMessageID(*acc));
        message = outgoing::messageOf(current->draft, *acc, messageID);
    } catch (const std::exception &) {
        co_return;
    }
    if (acc->withAliasServer(message.from.email))
        co_return;
    const std::shared_ptr<SecretStore> secrets = m_secrets;
    if (!secrets)
        co_return;
    // The first suspension. What is needed later is held in local copies, and self is checked
    // before members are used again. A missing password and an empty one are treated alike.
    const std::optional<QString> stored = co_await secrets->read(QStringLiteral("imap-password.") + acc->id);
    const QString password = stored.value_or(QString());
    if (!self || password.isEmpty())
        co_return;
    // Done before the hook below runs, so that whatever the hook adds is not stripped again.
    if (message.html)
        message.html = MailHTML::removingOwnTracking(*message.html);
    if (prepareTracking) {
        // The local copy keeps the callable alive while its task is awaited, even if the member is
        // replaced meanwhile.
        auto prepare = prepareTracking;
        message = co_await prepare(message, *acc);
        if (!self)
            co_return;
    }
    LaterServer::Upload upload;
    // Rounded down to whole seconds, so 1000.9 becomes 1000 and rounding never delays the send.
    upload.sendAt = qint64(std::floor(current->sendAt.secondsSince1970()));
    upload.account = *acc;
    upload.secret = password;
    upload.from = message.from.email;
    upload.rcpts = outgoing::recipientAddresses(message);
    upload.mime = ImapMailService::rawMessage(message);
    // A path is given only where the mail server doesn't file sent mail itself; otherwise the
    // message could end up in Sent twice.
    if (!acc->serverFilesSentMail())
        if (const auto sent = roleFolder(MailFolder::Role::sent, acc->id))
            upload.sentPath = sent->path;
    const auto server = laterServer;
    std::optional<QString> serverID;
    try {
        serverID = co_await server->upload(upload);
    } catch (const std::exception &e) {
        qCInfo(lcMail).noquote() << QStringLiteral("later: kept here, the server did not take it: %1").arg(errorText(e));
    }
    if (!self || !serverID)
        co_return;
    // Looked up afresh, since the list may have changed during the awaits above.
    const auto now = findSend(m_scheduledSends, send.id);
    if (now && !now->serverID) {
        const QString messageID = message.messageID;
        editScheduledSend(send.id, [&](ScheduledSend &s) {
            s.serverID = *serverID;
            // Kept so that sentByServer can tie a reminder to this message, and a later handover
            // reuses the same ID.
            s.serverMessageID = messageID;
        });
        qCInfo(lcMail).noquote() << "later: on the server";
    } else {
        // Sent, edited or deleted meanwhile, or handed over twice: nobody
        // follows this copy, so it must not go.
        co_await server->remove(*serverID);
    }
}

// Asks the service about one send: "sent" finishes it here, "failed" or an unknown ID has it sent
// from here, and any other status is asked again in 60 seconds.
QCoro::Task<void> MailStore::checkOnServer(ScheduledSend send)
{
    QPointer<MailStore> self(this);
    if (!send.serverID)
        co_return;
    if (!laterServer) {
        // The service holds it but can't be asked now: look again later.
        m_later.retryAt(send.rowID(), Date::now().addingSeconds(60));
        co_return;
    }
    const auto server = laterServer;
    // Stays empty when the call throws, which differs from an empty list: no answer means ask
    // again, while an empty list means the service doesn't know the send. Mixing them up could
    // send from here what the service still holds.
    std::optional<QList<LaterServer::State>> states;
    try {
        const QStringList ids{*send.serverID};
        states = co_await server->states(ids);
    } catch (const std::exception &) {
    }
    if (!self)
        co_return;
    if (!states) {
        m_later.retryAt(send.rowID(), Date::now().addingSeconds(60));
        co_return;
    }
    if (states->isEmpty()) {
        co_await sendFromHere(send);
        co_return;
    }
    const LaterServer::State state = states->first();
    if (state.status == QLatin1String("sent")) {
        sentByServer(send);
    } else if (state.status == QLatin1String("failed")) {
        qCInfo(lcMail).noquote()
            << QStringLiteral("later: the server could not send it (%1); sent from here").arg(state.failure.value_or(QString()));
        co_await sendFromHere(send);
    } else {
        m_later.retryAt(send.rowID(), Date::now().addingSeconds(60));
    }
}

// True means no copy is left on the service as far as is known, so the caller may go on from here;
// false means one may still go out. A send that has left the list or has no serverID gives true
// without asking.
QCoro::Task<bool> MailStore::takeBackFromServer(ScheduledSend send)
{
    QPointer<MailStore> self(this);
    const auto current = findSend(m_scheduledSends, send.id);
    if (!current || !current->serverID)
        co_return true;
    if (!laterServer)
        co_return false;
    const auto server = laterServer;
    const LaterServer::Removal outcome = co_await server->remove(*current->serverID);
    if (!self)
        co_return false;
    switch (outcome) {
    case LaterServer::Removal::removed:
    case LaterServer::Removal::notFound:
        // Not found counts like removed. Clearing the ID lets the send be delivered here or handed
        // over again.
        if (findSend(m_scheduledSends, send.id))
            editScheduledSend(send.id, [](ScheduledSend &s) { s.serverID.reset(); });
        co_return true;
    case LaterServer::Removal::tooLate:
        // It may have gone already; the next retry moment asks again, so a
        // service that answers "too late" and "failed" in turn can't spin.
        if (const auto again = findSend(m_scheduledSends, send.id); again && !m_checkingTooLate.contains(send.id)) {
            // checkOnServer can come back here through sendFromHere. The mark makes that inner
            // call return false instead of checking once more.
            m_checkingTooLate.insert(send.id);
            co_await checkOnServer(*again);
            if (self)
                m_checkingTooLate.remove(send.id);
        }
        co_return false;
    case LaterServer::Removal::failed:
        co_return false;
    }
    co_return false;
}

// Takes the service's copy back before delivering, so the message doesn't go out twice. The send
// is then looked up again, and nothing is delivered if it was deleted meanwhile.
QCoro::Task<void> MailStore::sendFromHere(ScheduledSend send)
{
    QPointer<MailStore> self(this);
    const bool back = co_await takeBackFromServer(send);
    if (!self || !back)
        co_return;
    if (const auto current = findSend(m_scheduledSends, send.id))
        co_await deliver(*current);
}

// Does the local follow-up for a message the service sent. The send is forgotten first, so a
// missing account or a message that can't be built ends the rest without leaving it in the list.
void MailStore::sentByServer(const ScheduledSend &send)
{
    forgetScheduledSend(send);
    Notice notice;
    notice.text = localized("Sent", "Sent", "A toast: the message has gone.");
    notice.kind = Notice::Kind::done;
    setNotice(notice);
    const auto acc = account(send.draft.accountID);
    if (!acc)
        return;
    OutgoingMessage message;
    try {
        // Rebuilt only for its recipients and subject; nothing is sent from here.
        message = outgoing::messageOf(send.draft, *acc, send.serverMessageID.value_or(QString()));
    } catch (const std::exception &) {
        return;
    }
    putRecentRecipients(message.to + message.cc + message.bcc);
    if (send.draft.remindIfNoReply && send.serverMessageID) {
        FollowUp f;
        f.accountID = acc->id;
        f.messageID = *send.serverMessageID;
        f.subject = message.subject;
        f.to = message.to + message.cc;
        f.sentAt = send.sendAt;
        // The news can arrive after the chosen reminder time. A 9:00 reminder learned of at 10:00
        // moves to 11:00, while one for 12:00 stays.
        f.remindAt = *send.draft.remindIfNoReply > Date::now() ? *send.draft.remindIfNoReply
                                                                : Date::now().addingSeconds(3600);
        keepFollowUp(f);
    }
    std::optional<QString> sentID;
    if (const auto sent = roleFolder(MailFolder::Role::sent, acc->id))
        sentID = sent->id();
    QPointer<MailStore> self(this);
    const Draft draft = send.draft;
    // This method can't wait, so the draft's removal and the reload run as a kept task. It
    // captures copies, because the send passed in may be gone by then.
    keepBackground(TaskHandle::spawn([self, draft, sentID](CancellationToken) -> QCoro::Task<void> {
        if (!self)
            co_return;
        co_await self->discardSavedDraft(draft);
        if (self && sentID)
            co_await self->reload(*sentID);
    }));
}

} // namespace qb
