#pragma once

#include "mail/model/Draft.h"
#include "mail/model/OutgoingAttachment.h"
#include "mail/model/SavedQuickReply.h"
#include "mail/store/QuickReplies.h"
#include "mail/text/FormattedParagraph.h"
#include "platform/base/Async.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class StoreSignals;

class DraftCopies;
class DraftMaking;
class MailCache;
class Notices;
class StoreDirectory;
class StoredMessages;

// The short replies written under messages, keyed by the store id of the
// message replied to: each is held until it is sent or emptied and saved to
// Drafts one save at a time per message (a save's outcome is taken only by
// the content it was for; an emptied reply lets go of its saved copy), and
// its text is put back into the field when a sent reply is undone. A reply
// sent to the message some other way ends its held reply and saved copy,
// also after a quit, and the same words kept again are not saved again.
class HeldReplies {
public:
    using Held = store::HeldQuickReply;
    using Text = store::QuickReplyText;

    // `messages`, `drafting` and `notices` outlive the replies. A reply is made
    // by `drafting` and saved to the Drafts copies set on the replies; a save
    // that failed puts up the error line in `notices`. Without a cache the
    // saved copies are known as the replies' for the run only.
    HeldReplies(StoreSignals &storeSignals, const StoredMessages &messages, const StoreDirectory &directory, DraftMaking &drafting,
                Notices &notices, MailCache *cache = nullptr);
    ~HeldReplies();
    HeldReplies(const HeldReplies &) = delete;
    HeldReplies &operator=(const HeldReplies &) = delete;

    std::optional<Held> held(const QString &id) const;
    const QHash<QString, Held> &all() const { return m_held; }
    // The view's send takes the held reply out (its saved copy goes with the send).
    std::optional<Held> take(const QString &id);
    // Holds the reply and saves it to Drafts, one save at a time per message;
    // empty text without attachments lets it go with its saved copy.
    QCoro::Task<void> keep(QString text, std::optional<QList<FormattedParagraph>> formatted,
                           QList<OutgoingAttachment> attachments, bool all, QString id);
    bool isKeeping(const QString &id) const { return m_keeping.contains(id); }
    // Ends when no keep of the message's reply is running.
    QCoro::Task<void> kept(QString id);
    // The undo action of a sent reply: puts its text back into the field and
    // its held reply back. Holds the replies weakly.
    std::function<void()> restorer(QString id, QString text, std::optional<QList<FormattedParagraph>> formatted,
                                   QList<OutgoingAttachment> attachments, std::optional<Held> held);
    const std::optional<Text> &restored() const { return m_restored; }
    void setRestored(std::optional<Text> reply);
    // The send that answers a message ends its held replies (in every copy
    // of the message) and the copies they saved, an earlier run's too: the
    // saved drafts to discard, none the sent draft's own copy. What they
    // held is remembered as answered.
    QList<Draft> takeAnswered(const Draft &sent);
    // The saved copies of replies to messages that a message in their
    // account's Sent answers since they were saved (sent elsewhere, or in a
    // run that ended before it discarded them), of the accounts `reachable` takes.
    QList<Draft> takeAnsweredSince(const std::function<bool(const QString &accountID)> &reachable);
    // What the message's held reply held when a send answered it; a keep of
    // the same content holds and saves nothing.
    std::optional<Held> answered(const QString &id) const;
    void dropSavedAs(const SavedDraft &saved);
    // The replies' copies the last run left, at the restore.
    static inline const QString rowKind = QStringLiteral("quickreply");
    void restoreSaved(const QList<SavedQuickReply> &saved);
    const QHash<QString, SavedQuickReply> &saved() const { return m_saved; }
    // The Drafts copies the replies are saved to; null: none, nothing is saved.
    void setCopies(DraftCopies *copies) { m_copies = copies; }

private:
    void keepSaved(const QString &id, const Draft &saved);
    void forgetSaved(const QString &id);
    QCoro::Task<void> save(QString trimmed, QString typed, std::optional<QList<FormattedParagraph>> formatted,
                           QList<OutgoingAttachment> attachments, bool all, QString id, std::optional<Held> old);

    struct Keeping {
        quint64 serial = 0;
        TaskHandle task;
    };
    StoreSignals &m_signals;
    const StoredMessages &m_messages;
    const StoreDirectory &m_directory;
    DraftMaking &m_drafting;
    Notices &m_notices;
    MailCache *m_cache = nullptr;
    DraftCopies *m_copies = nullptr;
    QHash<QString, Held> m_held;
    QHash<QString, Held> m_answered;
    QHash<QString, SavedQuickReply> m_saved;
    QHash<QString, Keeping> m_keeping;
    quint64 m_serial = 0;
    std::optional<Text> m_restored;
    // Gone with the replies: a save that resumes after an await checks this first.
    std::shared_ptr<HeldReplies *> m_alive;
};

} // namespace qb
