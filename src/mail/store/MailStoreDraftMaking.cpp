// Drafts made from stored mail: new drafts, replies, replies to all and
// forwards with the forwarded message's attachments.

#include "mail/store/MailStore.h"
#include "mail/store/ActionGrouping.h"

#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "mail/compose/ComposeBuilders.h"
#include "mail/store/StoreFailures.h"
#include "platform/base/Logging.h"

namespace qb {

bool MailStore::addsSignature() const { return !m_preferences || m_preferences->addsSignature(); }

QCoro::Task<std::optional<Draft>> MailStore::makeDraft(Draft::Kind kind, std::optional<QString> messageID,
                                                       std::optional<MailAccount> given)
{
    QPointer<MailStore> self(this);
    if (!messageID) {
        if (m_accounts.isEmpty())
            co_return std::nullopt;
        std::optional<MailAccount> chosen = given;
        if (!chosen)
            chosen = composeAccount();
        if (!chosen)
            chosen = defaultSendingAccount();
        co_return Compose::newMessage(chosen, addsSignature());
    }
    const QString id = *messageID;
    // Quoting and forwarding need the body.
    co_await m_bodies.loadBody(id, false);
    if (!self)
        co_return std::nullopt;
    const std::optional<MailMessage> message = this->message(id);
    if (!message)
        co_return std::nullopt;
    const std::optional<MailAccount> acc = account(message->accountID());
    if (!acc)
        co_return std::nullopt;
    const bool signs = addsSignature();
    switch (kind) {
    case Draft::Kind::reply: co_return Compose::reply(*message, false, *acc, signs);
    case Draft::Kind::replyAll: co_return Compose::reply(*message, true, *acc, signs);
    case Draft::Kind::newMessage: co_return Compose::newMessage(acc, signs);
    case Draft::Kind::forward: break;
    }
    Draft draft = Compose::forward(*message, *acc, signs);
    const QList<OutgoingAttachment> attachments = co_await outgoingAttachments(id);
    draft.attachments = attachments;
    co_return draft;
}

QCoro::Task<QList<OutgoingAttachment>> MailStore::outgoingAttachments(QString id)
{
    QPointer<MailStore> self(this);
    const std::optional<MailMessage> message = this->message(id);
    if (!message)
        co_return {};
    const QList<MailAttachment> attachments = (*message)->attachments;
    const std::optional<MailAccount> acc = account(message->accountID());
    QList<OutgoingAttachment> result;
    QStringList leftOut;
    std::optional<BodyTarget> moved;
    bool lookedAgain = false;

    for (const MailAttachment &attachment : attachments) {
        QByteArray data;
        std::exception_ptr failure;
        // The shared download while the message sits where the store thinks;
        // straight from its new place once it was found elsewhere. Leaves
        // the failure, if any, in `failure`.
        auto fetch = [&]() -> QCoro::Task<void> {
            failure = nullptr;
            try {
                if (moved) {
                    auto download = std::make_shared<AttachmentDownload>(attachment.size);
                    data = co_await m_attachments.fetchFrom(attachment, *moved, download);
                } else {
                    auto body = [&]() -> QCoro::Task<void> { data = co_await m_attachments.download(attachment, id); };
                    co_await m_writes.persisting(false, std::nullopt, std::move(body));
                }
            } catch (...) {
                failure = std::current_exception();
            }
        };
        co_await fetch();
        if (!self)
            co_return result;
        const auto notFound = [](const std::exception &e) { return isMessageNotFound(e); };
        if (failure && !moved && !lookedAgain && store::withFailure(failure, notFound)) {
            // One look on the server per call: the message may carry a new UID.
            lookedAgain = true;
            std::optional<BodyTarget> found;
            try {
                found = co_await relocateByMessageID(id);
            } catch (const std::exception &e) {
                qCInfo(lcMail).noquote() << QStringLiteral("attachment: the message was not found again: %1")
                                                .arg(describeMailError(e));
            }
            if (!self)
                co_return result;
            if (found) {
                moved = found;
                co_await fetch();
                if (!self)
                    co_return result;
            }
        }
        if (!failure) {
            OutgoingAttachment out;
            out.filename = attachment.filename;
            out.mimeType = attachment.mimeType;
            out.data = data;
            result.append(out);
            continue;
        }
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &e) {
            if (isCancellation(e))
                continue;
            m_notices.reportError(e, QStringLiteral("outgoingAttachments(of:)"), acc, true, true);
            qCInfo(lcMail).noquote() << QStringLiteral("attachment: %1 left out of the message: %2")
                                            .arg(attachment.filename, describeMailError(e));
            leftOut.append(attachment.filename);
        } catch (...) {
            leftOut.append(attachment.filename);
        }
    }
    if (!leftOut.isEmpty()) {
        m_notices.setLastError(localized("Couldn't include ") + leftOut.join(QStringLiteral(", ")));
        m_notices.setLastErrorKind(ErrorKind::problem);
    }
    co_return result;
}

} // namespace qb
