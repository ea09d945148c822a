#pragma once

// The composer: one view of one compose model, top to bottom the address
// header, the formatting bar, the body editor page, the attachment chips,
// the error line and the send bar. The same view serves a compose window
// and the composer inside the main window; the host says which and how the
// composer closes.

#include "ui/compose/ComposerMail.h"
#include "ai/AIStream.h"
#include "mail/compose/ComposeModel.h"
#include "mail/model/Draft.h"
#include "platform/base/Date.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QDialog;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace qb {

class MailMessage;
class ComposeElsewhere;
class ComposeModel;
class ContactBook;
class ErrorBanner;
class FlyingPlane;
class GhostButton;
class GrowingTextView;
class PreferencesStore;
class ProminentKeyButton;
class ReplySuggestions;
class RecipientField;
class RichTextEditor;
class RichTextEditorController;
struct EditorPasted;
class SendCountdown;
class ToolButton;
class ToolMenu;

class ComposeView : public QWidget {
    Q_OBJECT
public:
    // The language model behind Fix Grammar and Suggest Replies (the
    // application's one AI service) and the user's standing instructions.
    // Without a stream the composer offers neither.
    struct AITools {
        std::function<AIStream(const AIRequest &)> stream;
        std::function<QString()> instructions;
        // The suggested replies of the application, which reports each
        // load; a composer with a stream is made with them.
        std::shared_ptr<ReplySuggestions> suggestions;
    };
    // A template as the Templates menu offers it.
    struct Template {
        QString title;
        ComposeModel::TemplateContent content;
        QStringList files;
    };
    // What the application lends every composer.
    struct Tools {
        AITools ai;
        // The user's templates in menu order; none: the menu says templates
        // aren't available yet.
        std::function<QList<Template>()> templates;
        // The AI write box's drafting, handed to each model made with these tools.
        ComposeModel::AIDrafting drafting;
        // Whether this build has the tracking service; off, the eye doesn't show.
        bool tracks = true;
        // The contact book the recipient fields complete from; none: they
        // offer nothing.
        QPointer<ContactBook> contacts;
    };
    struct Host {
        bool isInline = false;
        Tools tools;
        // Closes without asking.
        std::function<void()> close;
        // The window's own close flow (window composers only).
        std::function<void()> askToClose;
        std::function<void(const QString &title)> setTitle;
        // Moves an inline composer into a window of its own.
        std::function<void()> openInWindow;
        // The inline composer the assistant opened: whether it still is,
        // and handing its draft back to the assistant.
        std::function<bool()> fromAssistant;
        std::function<void()> backToAssistant;
    };
    // A question the composer puts to the user.
    enum class Question { none, save, discard };
    enum class Answer { save, dontSave, cancel, discard, keepWriting };

    ComposeView(ComposeModel *model, ComposerMail mail, PreferencesStore *preferences, Host host,
                QWidget *parent = nullptr);
    ~ComposeView() override;

    ComposeModel *model() const { return m_model; }
    RichTextEditor *editor() const { return m_editor; }
    RichTextEditorController *editorController() const { return m_controller; }
    RecipientField *toField() const { return m_to; }
    GrowingTextView *aiInstructionField() const { return m_aiInstruction; }
    QPushButton *aiDraftButton() const { return m_aiWrite; }
    bool isInline() const { return m_host.isInline; }

    // Escape and the window's close: nothing while sending or saving.
    void requestClose();
    // The send buttons: a window checks, queues and closes; the inline
    // composer leaves it to the model and shows the countdown.
    void send(std::optional<bool> archives = std::nullopt);
    void scheduleSend(Date at);
    void discardPressed();
    void answer(Answer answer);
    Question question() const { return m_question; }
    // Asked before a question is shown; tests answer in its place.
    std::function<void(Question)> onQuestion;

    // A reply's answered message, found by account and Message-ID.
    std::optional<MailMessage> repliedMessage() const;
    // Suggest Replies shows for a found reply whose sender isn't the user,
    // with AI and suggestions on.
    bool offersSuggestions() const;
    bool showsSuggestions() const { return m_showsSuggestions; }
    void setShowsSuggestions(bool shows);
    // A chosen suggestion replaces what the user wrote above the signature.
    void useSuggestion(const QString &text);
    // The corrected words for `text`; throws with the reason when the
    // model can't give them.
    QCoro::Task<QString> fixGrammar(QString text);

    // The send control's words as now shown.
    QString sendControlText() const;
    bool showsCcRows() const;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *makeBackRow();
    void refreshBackRow();
    QWidget *makeHeader();
    QWidget *makeFormattingBar();
    QWidget *makeSendBar();
    QWidget *makeAIBox();
    void refreshAIBox();
    void startAIDraft();
    void refreshHeader();
    void refreshFrom();
    void refreshAttachments();
    void refreshError();
    QWidget *makeElsewhereRow();
    void refreshElsewhere();
    void refreshSending();
    // Says, once a countdown, that the message waits to go and how to edit it.
    void tellWaiting();
    void refreshTracking();
    void fillSendLaterMenu();
    void fillReminderMenu();
    void refreshReminder();
    void chooseSender(const QString &senderID);
    void chooseFiles();
    void chooseSendTime();
    void previewAttachment(const QUuid &id);
    void refreshAITools();
    void refreshSuggestions();
    QCoro::Task<void> requestSuggestions(MailMessage message);
    ReplySuggestions &replySuggestions() const;
    void fillTemplatesMenu();
    void toggleSignature();
    void addLink();
    void ask(Question question);
    // Runs `act` once the model holds the body as the page shows it now.
    void afterReading(std::function<void()> act);
    void sendAsShown(std::optional<bool> archives);
    void scheduleAsShown(Date at);
    void showDropOverlay(bool shown);
    RecipientField *makeRecipientField(QStringList Draft::*field, bool takesFocus, QWidget *parent);
    void setEntries(QStringList Draft::*field, RecipientField *from);
    // The signing account: the draft's account as it signs for its sender.
    std::optional<MailAccount> signingAccount() const;
    void refreshSignature();
    void signaturePressed();
    // Calls into the body's page wait until it has loaded.
    void callEditor(const QString &function, const QStringList &arguments);
    void takeDroppedOnBody(const QList<QUrl> &urls);
    void takePasted(const EditorPasted &pasted);
    void refreshDropOverlay();

    QPointer<ComposeModel> m_model;
    ComposerMail m_mail;
    PreferencesStore *m_preferences;
    Host m_host;
    Question m_question = Question::none;
    bool m_refreshing = false;

    QWidget *m_backRow = nullptr;
    QWidget *m_header = nullptr;
    QWidget *m_formattingBar = nullptr;
    bool m_pressWaits = false;
    QComboBox *m_from = nullptr;
    QStringList m_fromShown;
    QLabel *m_fromText = nullptr;
    QPushButton *m_otherAddress = nullptr;
    RecipientField *m_to = nullptr;
    QPushButton *m_ccBcc = nullptr;
    QWidget *m_ccRow = nullptr;
    QWidget *m_bccRow = nullptr;
    RecipientField *m_cc = nullptr;
    RecipientField *m_bcc = nullptr;
    QLineEdit *m_subject = nullptr;
    QList<GhostButton *> m_formatButtons;
    GhostButton *m_signature = nullptr;
    ToolButton *m_attach = nullptr;
    ToolButton *m_suggest = nullptr;
    ToolButton *m_fixGrammar = nullptr;
    QWidget *m_suggestionRow = nullptr;
    QString m_suggestionsShown;
    QString m_suggestionsAskedFor;
    bool m_showsSuggestions = false;
    ToolMenu *m_templates = nullptr;
    RichTextEditorController *m_controller = nullptr;
    RichTextEditor *m_editor = nullptr;
    QList<std::pair<QString, QStringList>> m_waitingCalls;
    bool m_dragsOverBody = false;
    bool m_dragsOverWindow = false;
    QScrollArea *m_attachments = nullptr;
    QWidget *m_chips = nullptr;
    QList<QUuid> m_chipsShown;
    ErrorBanner *m_error = nullptr;
    QPointer<ComposeElsewhere> m_elsewhere;
    QWidget *m_elsewhereRow = nullptr;
    ErrorBanner *m_elsewhereLine = nullptr;
    QWidget *m_versionButtons = nullptr;
    QWidget *m_waitingRow = nullptr;
    ErrorBanner *m_waitingLine = nullptr;
    bool m_waitingTold = false;
    QWidget *m_tools = nullptr;
    ToolMenu *m_sendLater = nullptr;
    ToolMenu *m_reminder = nullptr;
    ToolButton *m_tracking = nullptr;
    ToolButton *m_notTracking = nullptr;
    ToolButton *m_save = nullptr;
    ProminentKeyButton *m_sendButton = nullptr;
    QPushButton *m_moreSend = nullptr;
    QString m_sendTitle;
    QStackedWidget *m_sendState = nullptr;
    SendCountdown *m_countdown = nullptr;
    FlyingPlane *m_plane = nullptr;
    QWidget *m_dropOverlay = nullptr;
    QWidget *m_aiBox = nullptr;
    GrowingTextView *m_aiInstruction = nullptr;
    QPushButton *m_aiWrite = nullptr;
    QWidget *m_aiWorking = nullptr;
    QPointer<QDialog> m_sendTimeSheet;
};

} // namespace qb
