#pragma once

#include "mail/compose/AppIdentity.h"
#include "mail/model/Draft.h"
#include "mail/model/MailAccount.h"
#include "mail/model/MailFolder.h"
#include "mail/model/Mailbox.h"
#include "mail/model/AttachmentDownload.h"
#include "mail/store/BodyLoading.h"
#include "mail/store/QuickReplies.h"
#include "mail/store/StoreGround.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <exception>
#include <memory>
#include <optional>

namespace qb {

class MailMessage;
class ActionWrites;
class AttachmentLoads;
class BodyLoader;
class Notices;
class ListState;
class StoreDirectory;
class StoredMessages;
class StorePreferences;
struct StoreTuning;

namespace store {
struct StoreHooks;
}

// Drafts made from stored mail and the accounts they are composed in: new
// drafts, replies, forwards with the forwarded message's attachments,
// drafts continued or sent again, and the quick reply's addressing.
class DraftMaking {
public:
    using QuickReplyAddressing = store::QuickReplyAddressing;

    // The accounts, workspaces and folders are the ground's directory's, the scope,
    // the mailbox in view and the drafts folders' lists the list's; `hooks` carry a continued draft's
    // attachments. Bodies come through `bodies`, a continued draft's
    // attachments through `attachments` (the shared download, paced by
    // `writes`); a continued draft whose message is gone from its UID is
    // looked for by its Message-ID within the tuning's lookup time. All,
    // and what `ground` holds, outlive the owner.
    DraftMaking(const StoreGround &ground, const ListState &list, const store::StoreHooks &hooks, BodyLoader &bodies,
                AttachmentLoads &attachments, ActionWrites &writes, Compose::AppIdentity app = {});
    ~DraftMaking();
    DraftMaking(const DraftMaking &) = delete;
    DraftMaking &operator=(const DraftMaking &) = delete;

    // Without a message: a new draft for the given account, else the current
    // view's, else the default sending one. With one: the reply, reply to
    // all, forward (with the message's attachments) or a new draft of its
    // account. None when the message or its account is gone, or there are
    // no accounts.
    QCoro::Task<std::optional<Draft>> makeDraft(Draft::Kind kind, std::optional<QString> messageID = std::nullopt,
                                                std::optional<MailAccount> account = std::nullopt);
    // The message's attachments that could be fetched, in order; the others
    // are named in the error line.
    QCoro::Task<QList<OutgoingAttachment>> outgoingAttachments(QString id);
    bool addsSignature() const;
    // What the "Sent with" signature names.
    const Compose::AppIdentity &appIdentity() const { return m_app; }

    std::optional<MailAccount> composeAccount() const;
    std::optional<MailAccount> defaultSendingAccount() const;
    bool isOwnMessage(const QString &id) const;
    bool isReceivedMessage(const QString &id) const;
    QCoro::Task<std::optional<Draft>> draftFromMessage(QString id);
    QCoro::Task<std::optional<Draft>> sendAgainDraft(QString id);
    QCoro::Task<std::optional<Draft>> forwardAsOriginalDraft(QString id);
    // The latest draft in the messages' accounts' Drafts that replies to one of them.
    std::optional<MailMessage> savedReplyDraft(const QList<MailMessage> &messages);

    // Quick replies, keyed by the store id of the message replied to.
    bool canReplyAll(const QString &id) const;
    std::optional<QuickReplyAddressing> replyAddressing(const QString &id, bool all) const;
    // The reply draft addressed as the field says; another sending identity
    // rebuilds it from that account (with the alias's signature).
    Draft applyReplyAddressing(Draft draft, const QuickReplyAddressing &addressing, bool all,
                               const QString &id) const;

    // Where a stored message sits on its server now, when it carries a
    // Message-ID and its folder answers it under another UID; none when it
    // is where it was or not found.
    QCoro::Task<std::optional<BodyTarget>> relocateByMessageID(QString id);

private:
    QCoro::Task<std::optional<Draft>> draftOf(QString id, bool keepsSavedAs, bool asOriginal);
    std::optional<MailMessage> message(const QString &id) const;

    StoreGround m_ground;
    const ListState &m_list;
    BodyLoader &m_bodies;
    AttachmentLoads &m_attachments;
    ActionWrites &m_writes;
    const store::StoreHooks &m_hooks;
    const Compose::AppIdentity m_app;
    // Gone with the owner: a draft that resumes after an await checks this first.
    std::shared_ptr<DraftMaking *> m_alive;
};

} // namespace qb
