#pragma once

// The state and rules of the reply field under an open message: held and
// restored replies, addressing and the reply-all choice, focus, attaching,
// the AI draft, Fix Grammar, suggested replies and sending through the
// store's undo-send queue after the draft's own send check. No widgets;
// GUI thread only.

#include "ai/AIStream.h"
#include "mail/model/Draft.h"
#include "mail/model/MailMessage.h"
#include "mail/model/OutgoingAttachment.h"
#include "mail/store/QuickReplies.h"
#include "ui/quickreply/QuickReplyMail.h"
#include "mail/text/FormattedParagraph.h"
#include "ui/kit/PauseTimer.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include <qcorotask.h>

namespace qb {

class MailMessage;
class GrowingTextFormatting;
class PreferencesStore;
class ReplySuggestions;

// What the quick reply asks of the rest of the application; an absent hook
// makes its feature say it isn't available.
struct QuickReplyHooks {
    // The language model's answer to a request; unset when no AI is set up.
    std::function<AIStream(const AIRequest &)> stream;
    // The user's standing instructions to the AI.
    std::function<QString()> instructions;
    // The suggested replies of the application, which reports each load;
    // a quick reply that suggests replies is made with them.
    std::shared_ptr<ReplySuggestions> replySuggestions;
    // The standing instructions with the note on the language a dictated
    // request was spoken in; unset, they go as they are.
    std::function<QString(const QString &instructions, const QString &request)> withSpokenLanguage;
    // Opens a composer with a new reply draft for the message.
    std::function<void(Draft::Kind kind, const QString &messageID)> compose;
    // Opens a saved draft (a stored message in Drafts) in a composer.
    std::function<void(const MailMessage &draft)> openDraft;
    // Completions for the recipient rows.
    std::function<QStringList(const QString &typed)> suggestions;
    // Usage events.
    std::function<void(const QString &event, const QVariantMap &properties)> track;
    // The user's mail templates for the Templates button: a title, the body
    // as HTML already made inert, and the files that go with it.
    struct Template {
        QString title;
        QString html;
        QStringList files;
    };
    std::function<QList<Template>()> templates;
    // The message's own buttons beside the collapsed box (the reading
    // pane's, over the store); none: none.
    std::function<QWidget *(const MailMessage &message, QWidget *parent)> messageButtons;
};

class QuickReplyModel : public QObject {
    Q_OBJECT
public:
    using Addressing = store::QuickReplyAddressing;

    // Files or a PNG picture from a paste, a drop or the file panel.
    struct Pasted {
        QList<QUrl> files;
        QByteArray png;
        bool isImage() const { return files.isEmpty() && !png.isEmpty(); }
    };
    // The reply as it is kept and sent.
    struct Content {
        QString text;
        std::optional<QList<FormattedParagraph>> paragraphs;
    };

    // `thread` empty: the message alone stands for the conversation.
    QuickReplyModel(QuickReplyMail mail, MailMessage message, bool suggests, QList<MailMessage> thread,
                    QuickReplyHooks hooks, QObject *parent = nullptr);
    ~QuickReplyModel() override;


    const QuickReplyMail &mail() const { return m_mail; }
    // The store's settings; none without the store or once they are gone.
    PreferencesStore *preferences() const;
    const MailMessage &message() const { return m_message; }
    const QList<MailMessage> &thread() const { return m_thread; }
    bool suggests() const { return m_suggests; }
    const QuickReplyHooks &hooks() const { return m_hooks; }
    ReplySuggestions &replySuggestions() const;
    GrowingTextFormatting *formatting() const { return m_formatting; }

    // ---- state ----
    const QString &text() const { return m_text; }
    // The field's text as the user edits it.
    void setText(const QString &text);
    bool isSending() const { return m_isSending; }
    bool asksAI() const { return m_asksAI; }
    bool isDrafting() const { return bool(m_drafting); }
    const std::optional<QString> &failure() const { return m_failure; }
    void setFailure(std::optional<QString> failure);
    int focusRequest() const { return m_focusRequest; }
    bool isFocused() const { return m_isFocused; }
    bool picksEmoji() const { return m_picksEmoji; }
    void setPicksEmoji(bool picks);
    bool opensCharacters() const { return m_opensCharacters; }
    void setOpensCharacters(bool opens);
    const QList<OutgoingAttachment> &attachments() const { return m_attachments; }
    bool dragsFiles() const { return m_dragsFiles || m_dragsFilesOverText; }
    void setDragsFiles(bool drags);
    void setDragsFilesOverText(bool drags);
    bool toAll() const { return m_toAll; }
    const std::optional<Addressing> &addressing() const { return m_addressing; }
    bool showsCopies() const { return m_showsCopies || (m_addressing && !m_addressing->cc.isEmpty()); }
    void showCopies();
    bool inAddresses() const { return m_inAddresses; }
    bool fixesGrammar() const { return m_fixesGrammar; }
    bool showsFixed() const { return m_showsFixed; }

    // The box is open while any of these hold.
    bool isActive() const;
    bool canSubmit() const;
    bool canFixGrammar() const;
    bool canReplyAll() const;
    bool usesAI() const;
    // The AI works only when the application gave it a way to ask.
    bool hasAI() const { return bool(m_hooks.stream); }
    // The hooks' model, or one that fails as not set up.
    AIStreamer streamer() const;
    bool showsSuggestions() const;
    bool quickReplyUnderMessages() const;
    bool returnSends() const;
    bool actionsAtBottom() const;
    QString placeholder() const;
    // The contact's name for the sender, else the sender's name, else the address.
    QString senderName() const;
    // Seen from the store, the newest saved reply to the conversation.
    std::optional<MailMessage> savedReplyDraft() const;

    // ---- flow ----
    void appear();
    // Keeps the reply (unless a send or an AI draft runs); cancels a draft.
    void disappear();
    // The view now answers another message (a conversation's newest).
    void setMessage(const MailMessage &message, QList<MailMessage> thread = {});
    void setToAll(bool all);
    // Sender by key ("account|address"); the recipient rows.
    void chooseSender(const QString &key);
    void setRecipients(const QStringList &to, const QStringList &cc, const QStringList &bcc);
    // Choices for the From row: every sender, and the addressing's own.
    QList<QPair<QString, QString>> senderChoices() const; // key, header text
    QString senderKey() const;

    // Focus reports of the field; the header's pointer and clicks.
    void focusChanged(bool gained);
    void setHoveringAddresses(bool hovering);
    void clickAddresses();
    void outsideClick();
    std::chrono::milliseconds blurCheck{200};
    // The blur check and the pause after a fix run on this clock (tests);
    // none: real time.
    void setPauseClock(PauseClock *clock);

    // Return in the field, the send or draft button.
    void submit();
    void send();
    void draft();
    void toggleAI();
    void fixGrammar();
    std::chrono::milliseconds fixedPause{900};

    QCoro::Task<void> attach(Pasted pasted);
    void removeAttachment(const QUuid &id);
    void pickSuggestion(const QString &suggestion);
    // Hands the keyboard back to the field.
    void requestFocus() { raiseFocus(); }
    void requestSuggestions();

    Content content() const;
    // Puts a formatted or plain reply into the field.
    void restore(const QString &text, const std::optional<QList<FormattedParagraph>> &paragraphs,
                 QList<OutgoingAttachment> attachments);

    // The typed reply above the quote of a reply draft, with the files.
    static Draft composed(Draft reply, const Content &content, const QList<OutgoingAttachment> &attachments);

signals:
    void changed();
    // The field takes the text the model set (AI, suggestion, restore).
    void textReplaced();
    void focusRequested();

private:
    void messageChanged();
    void restoredChanged();
    void answeredChanged();
    // The saved reply draft came or went (a Drafts folder listed, a draft
    // discarded elsewhere): the draft row follows.
    void followSavedDraft();
    QString savedDraftKey() const;
    void raiseFocus();
    void blurred();
    void set(bool &field, bool value);
    QCoro::Task<void> sendTask(Content content, QList<OutgoingAttachment> attachments);
    QCoro::Task<void> draftTask(std::shared_ptr<struct DraftRun> run, QString request);
    QCoro::Task<void> grammarTask(QString starting);
    QCoro::Task<void> suggestTask();
    void track(const QString &event, const QVariantMap &properties = {});

    QuickReplyMail m_mail;
    MailMessage m_message;
    bool m_suggests;
    QList<MailMessage> m_thread;
    QuickReplyHooks m_hooks;
    GrowingTextFormatting *m_formatting;

    QString m_text;
    bool m_isSending = false;
    bool m_asksAI = false;
    std::shared_ptr<struct DraftRun> m_drafting;
    std::optional<QString> m_failure;
    int m_focusRequest = 0;
    bool m_isFocused = false;
    PauseTimer m_blurTimer;
    QPointer<PauseClock> m_pauseClock;
    bool m_picksEmoji = false;
    bool m_opensCharacters = false;
    QList<OutgoingAttachment> m_attachments;
    bool m_dragsFiles = false;
    bool m_dragsFilesOverText = false;
    bool m_toAll = false;
    std::optional<Addressing> m_addressing;
    bool m_showsCopies = false;
    bool m_inAddresses = false;
    bool m_hoveringAddresses = false;
    bool m_fixesGrammar = false;
    bool m_showsFixed = false;
    bool m_appeared = false;
    bool m_kept = false;
    // Paragraphs handed to the field that it has not shown yet.
    std::optional<QList<FormattedParagraph>> m_restoring;
    QMetaObject::Connection m_storeWatch;
    QString m_savedDraft;
    bool m_followQueued = false;
};

} // namespace qb
