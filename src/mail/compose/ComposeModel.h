#pragma once

// One open composer: the draft and the draft as last saved, saving through
// the store, the send queued behind the store's undo delay with its
// countdown and sent stages, attaching files and pictures. GUI thread only.

#include "mail/compose/ComposeMail.h"
#include "mail/compose/SignatureChoice.h"
#include "mail/model/Draft.h"
#include "mail/model/MailAccount.h"
#include "platform/base/Date.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUuid>
#include <QElapsedTimer>
#include <chrono>
#include <functional>
#include <optional>

#include <qcorotask.h>

namespace qb {


class ComposeModel : public QObject {
    Q_OBJECT
public:
    struct Sending {
        enum class Stage { counting, going, gone };
        QUuid ticket;
        int seconds = 1;
        double wait = 0;
        Date began = Date::now();
        int left = 0;
        Stage stage = Stage::counting;
        friend bool operator==(const Sending &, const Sending &) = default;
    };

    // What a template gives a draft: a subject, recipients and its body as HTML.
    struct TemplateContent {
        QString subject;
        std::optional<QStringList> recipients;
        std::optional<QString> bodyHTML;
    };

    // Writing the message with the language model, which the application
    // provides (the mail library knows no language model). `start` writes
    // the email for the instruction into the model: subject and To where they
    // are empty, the body through `replaceWritten`; it calls `done` once
    // when it ends, written or failed (failures go to the model's error), and
    // answers false when nothing started. `stop` cancels a running draft.
    struct AIDrafting {
        std::function<bool(ComposeModel *model, const QString &instruction,
                           std::function<void(const QString &body)> replaceWritten, std::function<void()> done)>
            start;
        std::function<void(ComposeModel *model)> stop;
        // Records a usage event by its word ("template_used", "ai_draft").
        std::function<void(const QString &event)> track;
    };
    // Without `drafting` the composer offers no AI writing.
    // `app` names the application in the "Sent with" signature.
    ComposeModel(Draft draft, bool includesSignature, bool startsUnsaved, AIDrafting drafting = {},
                 Compose::AppIdentity app = {}, QObject *parent = nullptr);
    ~ComposeModel() override;

    const Draft &draft() const { return m_draft; }
    void setDraft(Draft draft);
    const Draft &lastSaved() const { return m_lastSaved; }
    bool startsUnsaved() const { return m_startsUnsaved; }
    bool hasUnsavedChanges() const { return m_startsUnsaved || !(m_draft == m_lastSaved); }
    const std::optional<Sending> &sending() const { return m_sending; }
    bool isSending() const { return m_sending.has_value(); }
    bool isSent() const { return m_sent; }
    bool isSaving() const { return m_isSaving; }
    bool isAttaching() const { return m_attaching > 0; }
    const std::optional<QString> &error() const { return m_error; }
    void setError(std::optional<QString> error);
    // Says why Send can't take the draft as it is; it goes once the
    // recipients or the text are edited.
    void refuse(const QString &problem);
    bool showsBcc() const { return m_showsBcc; }
    void setShowsBcc(bool shows);
    bool includesSignature() const { return m_includesSignature; }
    const SignatureChoice &signatureChoice() const { return m_signatureChoice; }
    // The chosen signature's HTML for the account.
    QString signatureHTML(const MailAccount &account) const { return m_signatureChoice.html(account, m_app); }
    QString title() const;
    const QString &initialHTML() const { return m_initialHTML; }
    bool startsInRecipients() const { return m_startsInRecipients; }

    std::chrono::milliseconds planeFlight{650};
    std::chrono::milliseconds sentMoment{1000};

    // The editor's HTML and text after every change.
    void editorChanged(const QString &html, const QString &text);

    // Keeps the draft on this device as it is typed, a second after the
    // last change and at most two after the first one not yet kept, so a
    // crash costs at most that; the copy goes when the composer closes.
    void keepWhileTyping(const ComposeMail &mail);
    // Closed on purpose without keeping (Don't Save, Discard, handed to the
    // send queue): the typed copy goes too.
    void letGoOfTyped();
    std::chrono::milliseconds typedQuiet{1000};
    std::chrono::milliseconds typedMost{2000};

    // The draft was kept elsewhere (on the device) as `saved`.
    void markSaved(const Draft &saved);
    // Takes `draft` (another version of this one, as saved) in place of
    // what was written here: its words go into the editor.
    void takeVersion(const Draft &draft);
    // Saves a copy of the draft; true when the store took it.
    QCoro::Task<bool> save(ComposeMail mail);
    // Checks the draft, then queues it in the store's undo-send queue.
    void send(const ComposeMail &mail, std::optional<bool> archives = std::nullopt);
    void undoSend(const ComposeMail &mail);
    // The store's callbacks for this composer's send.
    void sendUndone();
    bool sendWent();
    // A send the store can't make: the composer keeps its draft and shows
    // why; false when it has closed (the store then reopens the draft).
    bool sendFailed(const QString &reason);

    // Files are checked (regular, at most 25,000,000 bytes) and read off the
    // GUI thread; a file that can't be attached names itself in `error`.
    QCoro::Task<void> attach(QStringList paths);
    // A pasted or dropped picture goes into the body (at most 2000 px);
    // when it can't be read as a picture it is attached instead.
    QCoro::Task<void> insertPicture(QByteArray data, QString mimeType = QStringLiteral("image/png"));
    // Dropped files: pictures into the body, everything else attached.
    QCoro::Task<void> insertDropped(QStringList paths);
    // Takes the attachment out; the others keep their order.
    void removeAttachment(const QUuid &id);

    // Swaps the signature in the body for the chosen one (none keeps the
    // last real choice, so adding the signature back restores it).
    void chooseSignature(const SignatureChoice &choice, const std::optional<MailAccount> &account);
    // The sender changed: the body's signature follows the new account.
    void accountChanged(const std::optional<MailAccount> &previous, const MailAccount &next);
    // Puts `text` in place of what the user wrote above the signature.
    void replaceWritten(const QString &text, const std::optional<MailAccount> &account);

    // Fills an empty subject and an empty To from the template, attaches its
    // files and puts its text before the body.
    QCoro::Task<void> applyTemplate(TemplateContent content, QStringList files);

    // The AI write box: what the email should say, and the draft written
    // from it (nothing for a blank instruction or while one runs).
    const QString &aiInstruction() const { return m_aiInstruction; }
    void setAIInstruction(const QString &instruction);
    bool isDrafting() const { return m_isDrafting; }
    bool offersAIDrafting() const { return bool(m_drafting.start); }
    void draftWithAI(const std::optional<MailAccount> &account);
    // Stops a running draft; body, subject and instruction stay as they are.
    void stopDrafting();

signals:
    void draftChanged();
    void sendingChanged();
    void sentChanged();
    void savingChanged();
    void errorChanged();
    void showsBccChanged();
    void attachingChanged();
    // The editor page puts this picture (a data: address) at the caret.
    void pictureForEditor(const QString &dataURL);
    // A call of the editor page's window.editorAPI with text arguments.
    void editorCall(const QString &function, const QStringList &arguments);
    void signatureChanged();
    void draftingChanged();

private:
    void setSending(std::optional<Sending> sending);
    void startCountdown(std::chrono::milliseconds delay, int seconds);
    void tick();
    void stopCountdown();
    void startSentAnimation();
    void watchStore(const ComposeMail &mail);
    void storeSendsChanged();
    void checkSizes();

    Draft m_draft;
    Draft m_lastSaved;
    bool m_startsUnsaved = false;
    std::optional<Sending> m_sending;
    bool m_sent = false;
    bool m_isSaving = false;
    std::optional<QString> m_error;
    bool m_refused = false;   // m_error is Send's refusal of the draft as it is
    bool m_showsBcc = false;
    bool m_includesSignature = false;
    SignatureChoice m_signatureChoice;
    Compose::AppIdentity m_app;
    QString m_initialHTML;
    bool m_startsInRecipients = false;
    int m_attaching = 0;

    // The countdown ticks at fixed offsets from its start.
    QTimer m_countdown;
    QElapsedTimer m_countdownClock;
    std::chrono::milliseconds m_step{0};
    int m_tick = 0;
    // The sent stages.
    QTimer m_closing;
    bool m_flown = false;

    QString m_aiInstruction;
    AIDrafting m_drafting;
    bool m_isDrafting = false;
    // Tells a finished draft from one stopped before it ended.
    int m_draftingRun = 0;

    void typed();
    void keepTyped();
    void forgetTyped();

    // The copy kept while typing, under this composer's own id.
    ComposeMail m_typingMail;
    QUuid m_typingID = QUuid::createUuid();
    QTimer m_typedQuiet;
    QTimer m_typedMost;
    bool m_hasTypedCopy = false;
    bool m_letGo = false;

    ComposeMail m_mail;
    QMetaObject::Connection m_storeWatch;
    bool m_went = false;
};

} // namespace qb
