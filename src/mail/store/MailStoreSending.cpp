// Sending one message: the draft becomes a message with its Message-ID (a
// new one unless the caller kept one), goes to the mail service, and what
// follows a send that the server took: the caller's word that it went, the
// local Sent copy, recent recipients, a follow-up reminder, the saved
// draft's removal, the copy appended to Sent and a reload of Sent.

#include "mail/store/MailStore.h"

#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "mail/service/ImapMailService.h"
#include "mail/compose/OutgoingDrafts.h"
#include "mail/store/StoreFailures.h"
#include "mail/text/MailHTML.h"
#include "platform/base/Logging.h"

namespace qb {

namespace {

QString sendingSnippet(const QString &body)
{
    static const QRegularExpression lineBreaks(QStringLiteral("[\\n\\x0B\\f\\r\\x{85}\\x{2028}\\x{2029}]"));
    QStringList lines;
    for (const QString &line : body.split(lineBreaks))
        if (!line.isEmpty())
            lines.append(line);
    return lines.join(QLatin1Char(' ')).left(200);
}

// "Name <address>", the name quoted when it holds characters a header
// would read otherwise.
QString headerForm(const MailAddress &a)
{
    if (a.name.trimmed().isEmpty())
        return a.email;
    static const QRegularExpression specials(QStringLiteral("[()<>\\[\\]:;@\\\\,.\"]"));
    QString name = a.name;
    if (name.contains(specials))
        name = QLatin1Char('"') + name.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\"")) + QLatin1Char('"');
    return name + QStringLiteral(" <") + a.email + QLatin1Char('>');
}

} // namespace

QCoro::Task<void> MailStore::send(Draft draft, bool tracks, std::function<void()> whenSent,
                                  std::optional<QString> messageID)
{
    QPointer<MailStore> self(this);
    const std::optional<MailAccount> found = account(draft.accountID);
    if (!service() || !found)
        co_return;
    const MailAccount acc = *found;
    const std::shared_ptr<ImapMailService> service = this->service();
    const QString outgoingID = messageID && !messageID->isEmpty() ? *messageID : outgoing::newMessageID(acc);
    OutgoingMessage local = outgoing::messageOf(draft, acc, outgoingID);
    if (local.html)
        local.html = MailHTML::removingOwnTracking(*local.html);
    OutgoingMessage message = local;
    if (tracks && m_hooks.prepareTracking) {
        auto prepare = m_hooks.prepareTracking;
        message = co_await prepare(local, acc);
        if (!self)
            co_return;
    }
    const std::shared_ptr<SecretStore> secrets = m_secrets;
    std::optional<QString> password;
    if (secrets)
        password = co_await secrets->read(QStringLiteral("imap-password.") + acc.id);
    if (!self)
        co_return;
    MailAccount sendingAccount = acc;
    QString sendingSecret = password.value_or(QString());
    bool viaAlias = false;
    if (const auto alias = acc.withAliasServer(message.from.email)) {
        std::optional<QString> aliasSecret;
        if (secrets)
            aliasSecret = co_await secrets->read(QStringLiteral("alias-smtp-password.") + acc.id + QLatin1Char('.')
                                                 + message.from.email.toLower());
        if (!self)
            co_return;
        if (aliasSecret && !aliasSecret->isEmpty()) {
            sendingAccount = *alias;
            sendingSecret = *aliasSecret;
            viaAlias = true;
        }
    }
    co_await service->send(message, sendingAccount, sendingSecret);
    qCInfo(lcMail).noquote() << QStringLiteral("send: %1 recipient(s) took it").arg(outgoing::recipientAddresses(message).size());
    if (!self)
        co_return;
    // First of all: the caller forgets its stored send, so that nothing
    // below, nor a crash meanwhile, can make it go a second time.
    if (whenSent)
        whenSent();
    const bool filesItself = !viaAlias && acc.serverFilesSentMail();
    m_replies.dropAnswered(draft);
    if (const auto sent = roleFolder(MailFolder::Role::sent, acc.id))
        addSendingCopy(local, *sent);
    putRecentRecipients(message.to + message.cc + message.bcc);
    if (draft.remindIfNoReply) {
        FollowUp f;
        f.accountID = draft.accountID;
        f.messageID = message.messageID;
        f.subject = message.subject;
        f.to = message.to + message.cc;
        f.sentAt = Date::now();
        f.remindAt = *draft.remindIfNoReply > Date::now() ? *draft.remindIfNoReply : Date::now().addingSeconds(3600);
        m_followUps.keep(f);
    }
    co_await discardSavedDraft(draft);
    if (!self)
        co_return;
    const auto sent = roleFolder(MailFolder::Role::sent, acc.id);
    if (!sent)
        co_return;
    if (!filesItself) {
        if (auto session = m_sessions.session(acc.id)) {
            std::exception_ptr failure;
            try {
                co_await session->append(message, sent->path, false);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!self)
                co_return;
            if (failure)
                store::withFailure(failure, [&](const std::exception &e) {
                    m_notices.showError(localized("Sent, but couldn't keep a copy in %@", "Sent, but couldn't keep a copy in %@",
                                        "The placeholder is the Sent folder's name.")
                                      .replace(QLatin1String("%@"), sent->title() + accountNameSuffix(acc.id)),
                              e, acc.id, QStringLiteral("send(_:tracks:whenSent:)"));
                });
        }
    }
    const QString sentID = sent->id();
    keepBackground(TaskHandle::spawn([self, sentID, filesItself](CancellationToken token) -> QCoro::Task<void> {
        // A provider that files its own copy needs a moment before it lists it.
        if (filesItself) {
            try {
                co_await sleepOn(ClockKind::Continuous, std::chrono::seconds(2), token);
            } catch (const CancelledError &) {
                co_return;
            }
        }
        if (self)
            co_await self->m_folderListing.reload(sentID);
    }));
}

void MailStore::addSendingCopy(const OutgoingMessage &message, const MailFolder &sent)
{
    const QString id = sent.id() + QStringLiteral("|sending-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    MailMessageFields f(id, sent.accountID());
    f.folderID = sent.id();
    f.from = message.from;
    f.to = message.to;
    f.cc = message.cc;
    f.bcc = message.bcc;
    f.subject = message.subject;
    f.body = message.body;
    f.html = message.html;
    f.snippet = sendingSnippet(message.body);
    f.date = Date::now();
    f.isBodyLoaded = true;
    f.messageID = message.messageID;
    f.inReplyTo = message.inReplyTo;
    f.hasAttachments = !message.attachments.isEmpty();
    m_folderListing.sendingCopies().insert(id, Date::now().addingSeconds(120));
    changeMessages({}, [&](StoredMessages &table) { table.append(MailMessage(std::move(f))); });
}

void MailStore::putRecentRecipients(const QList<MailAddress> &recipients)
{
    if (!m_preferences)
        return;
    QStringList list;
    QSet<QString> given;
    for (const MailAddress &a : recipients) {
        if (given.contains(a.email.toLower()))
            continue;
        given.insert(a.email.toLower());
        list.append(headerForm(a));
    }
    for (const QString &entry : m_preferences->recentRecipients()) {
        const auto parsed = MailAddress::parse(entry);
        if (parsed && given.contains(parsed->email.toLower()))
            continue;
        list.append(entry);
    }
    list = list.mid(0, 200);
    if (list != m_preferences->recentRecipients())
        m_preferences->setRecentRecipients(list);
}

QStringList MailStore::repliedMessageIDs(const Draft &draft) const
{
    QSet<QString> wanted;
    if (draft.inReplyTo && !draft.inReplyTo->isEmpty())
        wanted.insert(*draft.inReplyTo);
    for (const QString &r : draft.references)
        if (!r.isEmpty())
            wanted.insert(r);
    QStringList ids;
    for (const QString &mid : std::as_const(wanted)) {
        for (Slot slot : m_messages.withMessageID(mid)) {
            const MailMessage &m = m_messages.at(slot);
            if (m.accountID() != draft.accountID)
                continue;
            const auto f = folder(m->folderID);
            if (f && f->role == MailFolder::Role::inbox && !ids.contains(m.id()))
                ids.append(m.id());
        }
    }
    return ids;
}

void MailStore::playSound(SoundEvent event)
{
    if (m_hooks.onSound)
        m_hooks.onSound(event);
}

} // namespace qb
