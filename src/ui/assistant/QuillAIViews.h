#pragma once

// The assistant's views: the answer text, the copy button and file chip,
// the activity row, the drafted-email card, the input with its scope menu
// and AI name button, the panel, and the summary button.

#include "ai/assistant/QuillAISession.h"
#include "ai/assistant/AssistantMail.h"
#include "ui/compose/recipients/RecipientField.h"
#include "ui/kit/Appearance.h"

#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

class QBoxLayout;
class QLineEdit;
class QHBoxLayout;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace qb {

class AISummaries;
class FlowLayout;

// What the panel asks of the application.
struct QuillAIViewHooks {
    std::function<void(const QString &messageID)> openMessage;
    // Opens the draft in the composer, starting unsaved.
    std::function<void(const Draft &draft, const QUuid &card)> compose;
    std::function<void()> openAISettings;
    // The AI that answers: its name, icon and hover tip.
    std::function<std::tuple<QString, QString, QString>()> provider;
    // Completions for the typed part of an address (the contact book).
    std::function<QStringList(const QString &typed)> suggestions;
};

// An answer's text: lines with list markers, headings as plain lines, and
// inline emphasis, code and links.
class QuillAIText : public QLabel {
    Q_OBJECT
public:
    explicit QuillAIText(qreal size = 14, QWidget *parent = nullptr);
    void setAnswer(const QString &text);
    const QString &answer() const { return m_text; }
    static QString html(const QString &text, ColorScheme scheme);
    // The marker and text of a list item, or none.
    static std::optional<std::pair<QString, QString>> listItem(const QString &trimmedLine);

protected:
    void changeEvent(QEvent *event) override;

private:
    QString m_text;
};

class QuillAICopyButton : public QToolButton {
    Q_OBJECT
public:
    explicit QuillAICopyButton(QWidget *parent = nullptr);
    void setCopyText(const QString &text) { m_text = text; }
    bool isCopied() const { return m_copied; }
    void copy();

private:
    void refresh();
    QString m_text;
    bool m_copied = false;
    int m_presses = 0;
};

class QuillAIFileChip : public QWidget {
    Q_OBJECT
public:
    QuillAIFileChip(const QString &name, std::function<void()> remove, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QString shownName() const;
    QToolButton *removeButton() const { return m_remove; }
    // A file's name with the folder it is in ("plan.pdf · ~/Documents"), home written as ~; the name alone without one.
    static QString placed(const QString &name, const QString &folder);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString m_name;
    QToolButton *m_remove = nullptr;
};

class QuillAIActivityRow : public QWidget {
    Q_OBJECT
public:
    QuillAIActivityRow(AssistantMail mail, QuillAIViewHooks hooks, QWidget *parent = nullptr);
    void setActivity(const QuillAISession::Activity &activity, bool isLatestChange);
    bool offersUndo() const;
    void undoChange();
    QString titleText() const;

private:
    void rebuild();
    AssistantMail m_mail;
    QuillAIViewHooks m_hooks;
    QuillAISession::Activity m_activity;
    bool m_latest = false;
    bool m_undone = false;
    QLabel *m_icon;
    QLabel *m_title;
    QLabel *m_note;
    QPushButton *m_undo;
    QVBoxLayout *m_found;
};

class QuillAIEmailCard : public QFrame {
    Q_OBJECT
public:
    QuillAIEmailCard(QuillAISession *session, AssistantMail mail, QUuid item, QuillAIViewHooks hooks, QWidget *parent = nullptr);
    void refresh(bool isLast);
    // The body in the parts the card shows apart: the words written for the
    // mail (every one of them the card's to show), then what the app put
    // below them: the signature, and the quote of the message it answers.
    struct BodyParts {
        QString words;
        QString signature;
        QString quoted;
        bool operator==(const BodyParts &) const = default;
    };
    static BodyParts bodyParts(const QString &body, const QString &ownText, const std::optional<DraftQuote> &quote);
    // The first lines of the words as the card shows them folded, and how many more lines there are.
    struct Preview {
        QString text;
        qsizetype moreLines = 0;
        qsizetype moreCharacters = 0;
    };
    static Preview preview(const QString &words);
    static constexpr qsizetype previewLines = 8;
    static constexpr qsizetype previewCharacters = 1200;
    // The whole body on the card is cut past this many characters.
    static constexpr qsizetype shownBodyLimit = 20000;
    // "With your signature (2 lines)."; empty without one.
    static QString signatureLine(const QString &signature);
    // The card's Send after the user's yes: through the store's undo-send queue.
    void sendConfirmed();
    // Asks before the card's mail goes, in a box that says to whom, from
    // where and what (the subject and the files); sends on a yes.
    void startSend();
    // The text of that box, plain: every recipient whole, the account, the
    // subject, the files, what it quotes and whom it reaches who wasn't on
    // the message it answers.
    static QString sendQuestion(const Draft &draft, const QString &fromAddress, const std::optional<DraftQuote> &quote = {},
                                const QStringList &outsiders = {}, const QString &ownText = {});
    // The recipients of a reply who weren't on the message it answers.
    QStringList outsiders() const;
    std::optional<QString> sendProblem() const;
    const std::optional<QString> &problem() const { return m_problem; }
    // The To and Cc fields while the mail can still be changed.
    RecipientField *toField() const { return m_toField; }
    RecipientField *ccField() const { return m_ccField; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const QuillAISession::Email *email() const;
    // What a redraw shows besides the recipients: when only those changed
    // (as the fields themselves wrote them), the fields stay as they are.
    struct Drawn {
        QuillAISession::Email::Stage stage;
        Draft draft;
        bool isLast, showsMore, showsWhole, saving;
        std::optional<QString> problem;
        qsizetype accounts;
        std::optional<DraftQuote> quote;
        bool operator==(const Drawn &) const = default;
    };
    Drawn drawn(const QuillAISession::Email &e) const;
    std::optional<Drawn> m_drawn;
    QPointer<RecipientField> m_toField;
    QPointer<RecipientField> m_ccField;
    QPointer<QLabel> m_outsiders;
    void save();
    void edit();
    void watchSend(QUuid ticket, std::shared_ptr<bool> refused);
    QPointer<QuillAISession> m_session;
    AssistantMail m_mail;
    QUuid m_item;
    QuillAIViewHooks m_hooks;
    bool m_isLast = false;
    bool m_showsMore = false;
    bool m_showsWhole = false;
    bool m_saving = false;
    std::optional<QString> m_problem;
    QVBoxLayout *m_layout;
};

// An event the assistant proposed after reading mail or files: it waits
// here, and only the card's button puts it in the calendar's editor.
class QuillAIEventCard : public QFrame {
    Q_OBJECT
public:
    QuillAIEventCard(QuillAISession *session, QUuid item, QWidget *parent = nullptr);
    void refresh();
    QPushButton *openButton() const { return m_open; }
    // Why the card is here: "QuillAI proposed this event while reading your calendar. …"
    static QString whyText(const QStringList &readFrom);
    // The title is cut past this many characters.
    static constexpr qsizetype titleLimit = 300;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<QuillAISession> m_session;
    QUuid m_item;
    QLabel *m_title;
    QLabel *m_when;
    QLabel *m_why;
    QLabel *m_problem;
    QPushButton *m_open;
};

// Messages the assistant wants to move to the Trash, listed for the user,
// who moves them or keeps them: nothing moves before the yes.
class QuillAIDeletionCard : public QFrame {
    Q_OBJECT
public:
    QuillAIDeletionCard(QuillAISession *session, AssistantMail mail, QUuid item, QWidget *parent = nullptr);
    void refresh();
    // At most this many messages are listed; the rest are counted.
    static constexpr int listed = 6;
    QPushButton *moveButton() const { return m_move; }
    QPushButton *keepButton() const { return m_keep; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<QuillAISession> m_session;
    AssistantMail m_mail;
    QUuid m_item;
    std::optional<QuillAISession::Deletion::Stage> m_drawn;
    // The buttons while the card asks; none after the answer.
    QPushButton *m_move = nullptr;
    QPushButton *m_keep = nullptr;
    QVBoxLayout *m_layout;
};

// Where QuillAI looks and works: all mail or one account.
class QuillAIScopeMenu : public QToolButton {
    Q_OBJECT
public:
    QuillAIScopeMenu(QuillAISession *session, AssistantMail mail, QWidget *parent = nullptr);
    void refresh();

protected:
    // A switch between light and dark redraws the chip in the new colours.
    void changeEvent(QEvent *event) override;

private:
    QPointer<QuillAISession> m_session;
    AssistantMail m_mail;
};

class QuillAIInput : public QWidget {
    Q_OBJECT
public:
    struct Starter {
        QString title;
        bool asks = false;
    };
    QuillAIInput(QuillAISession *session, AssistantMail mail, QuillAIViewHooks hooks, QStringList placeholders,
                 QList<Starter> starters, QWidget *parent = nullptr);
    void useStarter(const Starter &starter);
    void sendOrStop();
    // Reads each file off the GUI thread, its size first, and hands it to the session.
    void attachFiles(const QStringList &paths);
    QPlainTextEdit *field() const { return m_field; }
    QWidget *starterGrid() const { return m_starters; }
    // The field takes the keyboard when the panel first shows: for a panel
    // the person asked for. Off for one that shows by itself (the reading
    // pane with nothing selected), which leaves the keys to the window.
    void setTakesFocusWhenShown(bool takes) { m_takesFocus = takes; }
    bool takesFocusWhenShown() const { return m_takesFocus; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    // The bar under the field on one row, or on two in a narrow pane.
    void fitBar();
    // The icons and hint colour of the appearance now: made in light, they
    // would stay dark on the dark field.
    void recolour();
    QPointer<QuillAISession> m_session;
    QuillAIViewHooks m_hooks;
    QStringList m_placeholders;
    QWidget *m_chips;
    FlowLayout *m_chipLayout;
    QPlainTextEdit *m_field;
    QToolButton *m_send;
    QuillAIScopeMenu *m_scope;
    QPushButton *m_provider;
    QToolButton *m_attach;
    QString m_providerIcon;
    QWidget *m_starters;
    QWidget *m_box;
    QHBoxLayout *m_bar = nullptr;
    QHBoxLayout *m_barEnd = nullptr;
    bool m_barSplit = false;
    int m_starterCount = 0;
    // The field takes the keyboard once, when the panel first shows; later
    // shows leave focus where the person put it.
    bool m_takesFocus = false;
    bool m_tookFocus = false;
};

class QuillAIView : public QWidget {
    Q_OBJECT
public:
    QuillAIView(QuillAISession *session, AssistantMail mail, QuillAIViewHooks hooks = {}, QWidget *parent = nullptr);
    static const QStringList &placeholders();
    static const QList<QuillAIInput::Starter> &starters();
    bool showsWelcome() const;
    bool showsThinking() const;
    QuillAIInput *input() const { return m_input; }
    QWidget *rowWidget(const QUuid &item) const { return m_rows.value(item); }
    // How many row widgets were made since the view was: a streamed answer
    // updates its own row and makes none.
    int rowsMade() const { return m_rowsMade; }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    void insertRow(qsizetype index);
    void updateRow(qsizetype index);
    void removeRow(qsizetype index);
    void refreshFlags();
    QWidget *makeRow(const QuillAISession::Item &item);
    void fillRow(QWidget *row, const QuillAISession::Item &item);
    void scrollToBottom();
    QPointer<QuillAISession> m_session;
    AssistantMail m_mail;
    QuillAIViewHooks m_hooks;
    QWidget *m_welcome;
    QWidget *m_conversation;
    QScrollArea *m_scroll;
    QVBoxLayout *m_column;
    QWidget *m_thinking;
    QuillAIInput *m_input;
    QBoxLayout *m_inputHome;
    QBoxLayout *m_welcomeInputHome;
    QHash<QUuid, QWidget *> m_rows;
    QList<QUuid> m_order;
    int m_rowsMade = 0;
    bool m_dropping = false;
};

// The toolbar button that sums up the shown messages with the model.
class SummaryButton : public QToolButton {
    Q_OBJECT
public:
    SummaryButton(AssistantMail mail, AISummaries *summaries, QWidget *parent = nullptr);
    void setIDs(QStringList ids) { m_ids = std::move(ids); }
    QFrame *popover() const { return m_popover; }
    void showPopover();

private:
    void refreshPopover();
    QList<MailMessage> messages() const;
    AssistantMail m_mail;
    QPointer<AISummaries> m_summaries;
    QStringList m_ids;
    QFrame *m_popover = nullptr;
    QLabel *m_body = nullptr;
    QWidget *m_dots = nullptr;
    QPushButton *m_retry = nullptr;
};

} // namespace qb
