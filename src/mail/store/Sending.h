#pragma once

#include "mail/model/Draft.h"
#include "mail/model/MailAccount.h"
#include "mail/model/MailAddress.h"
#include "mail/model/MailFolder.h"
#include "mail/model/OutgoingMessage.h"
#include "mail/store/ChangeHints.h"
#include "mail/store/DirectoryLinks.h"
#include "mail/store/StoreGround.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/StoreTuning.h"
#include "platform/base/Date.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class MailMessage;
class BackgroundTasks;
class DraftCopies;
class FolderReloads;
class FollowUps;
class HeldReplies;
class MessageCommits;
class MessageMoves;
class Notices;
class SentCopies;
class StoreDirectory;
class StorePreferences;
class StoredMessages;

// What a send the server took settles beside the owner: the copy owed to
// Sent is kept by `sentCopies` until it lands, and the reminder of a sent
// message by `followUps`; the inbox mail a sent reply answers is filed in
// Archive through `moves`; a sent draft ends the held `replies` it answers
// and its saved copy in `drafts`.
struct SendingPeers {
    SentCopies &sentCopies;
    FollowUps &followUps;
    MessageMoves &moves;
    HeldReplies &replies;
    DraftCopies &drafts;
};

// Sent is listed again through `reloads`, and a local Sent copy shows until
// the time kept in `sendingCopies` (the listing's) or until the server's
// copy is listed.
struct SendingListing {
    FolderReloads &reloads;
    QHash<QString, Date> &sendingCopies;
};

// Sending one message: the draft becomes a message with its Message-ID (a
// new one unless the caller kept one) and goes to the mail service; what
// follows a send the server took is the caller's word that it went, the
// local Sent copy, recent recipients, a follow-up reminder, the saved
// draft's removal, the copy appended to Sent (owed in the database until it
// landed, so that a crash in between loses no copy) and a reload of Sent. A send
// the server refused leaves none of that. Every send goes through `send`;
// it only throws, and each caller (the undo-send queue, scheduled sends,
// held replies) decides what a failure becomes.
class Sending {
public:
    using Change = std::function<void(StoredMessages &table)>;
    using Transmit = SendTransmit;

    // A send goes through the service `transmitters` has when it begins; the
    // local Sent copy and the sent drafts' removal are changes of `changes`.
    // What `ground` holds and `hooks` outlive the owner. The copy owed to
    // Sent is written down before the caller forgets its send, and settled
    // once its append landed (or never can); one left unsettled is filed at
    // the next start or check.
    // The secrets are the directory's; failures are shown on the ground's notices.
    Sending(SendTransmitters &transmitters, MessageCommits &changes, const StoreGround &ground,
            const store::StoreHooks &hooks, SendingPeers peers, SendingListing listing);
    ~Sending();
    Sending(const Sending &) = delete;
    Sending &operator=(const Sending &) = delete;

    // `whenSent` runs the moment the server took the message, before any
    // bookkeeping; `messageID` is the one the message goes out under (a new
    // one when absent).
    QCoro::Task<void> send(Draft draft, bool tracks, std::function<void()> whenSent = {},
                           std::optional<QString> messageID = std::nullopt);
    void addSendingCopy(const OutgoingMessage &message, const MailFolder &sent);
    void putRecentRecipients(const QList<MailAddress> &recipients);
    // The inbox copies, in the draft's account, of the messages it answers.
    QStringList repliedMessageIDs(const Draft &draft) const;
    // The same among `messages`.
    QStringList repliedInboxMessages(const Draft &draft, const QList<MailMessage> &messages) const;
    std::chrono::milliseconds currentUndoSendDelay() const;
    bool archivesRepliedOnSend() const { return m_hooks.archivesRepliedOnSend && m_hooks.archivesRepliedOnSend(); }

    // While a send waits out its undo delay its saved draft is hidden from
    // Drafts; the hidden copies come back when it is undone or fails.
    QList<MailMessage> hideSavedCopies(const Draft &draft);
    void restoreHidden(const QList<MailMessage> &messages);
    // Archives the inbox mail a sent reply answered.
    QCoro::Task<void> fileRepliedMessages(Draft draft);

private:
    SendTransmitters &m_transmitters;
    MessageCommits &m_changes;
    StoreGround m_ground;
    SentCopies &m_sentCopies;
    FollowUps &m_followUps;
    const store::StoreHooks &m_hooks;
    MessageMoves &m_moves;
    HeldReplies &m_replies;
    DraftCopies &m_drafts;
    FolderReloads &m_reloads;
    QHash<QString, Date> &m_sendingCopies;
    // Gone with the owner: a send that resumes after an await checks this first.
    std::shared_ptr<Sending *> m_alive;
};

} // namespace qb
