#pragma once

#include "ui/kit/SmallIndicators.h"
#include "ui/quickreply/QuickReplyMail.h"

#include <QPointer>
#include <QSet>
#include <optional>
#include <QWidget>

class QAbstractButton;
class QBoxLayout;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace qb {

class MailMessage;
class AIGlow;
class GhostButton;
class GrowingTextView;
class OutsideClickWatcher;
class QuickReplyModel;
class RecipientField;
class RoundSendButton;
class Spinner;
struct QuickReplyHooks;

// The reply field under an open message: one rounded line that grows into
// a small composer (address header, formatting bar, attachment chips,
// bottom bar) once the user works in it, with the AI draft, Fix Grammar
// and suggested replies. Keeps its reply when it goes, takes it back when
// it comes again for the same message.
class QuickReply : public QWidget {
    Q_OBJECT
public:
    // Takes the model.
    explicit QuickReply(QuickReplyModel *model, QWidget *parent = nullptr);
    ~QuickReply() override;

    // With the application's hooks; `thread` empty for a single message.
    static QuickReply *make(QuickReplyMail mail, const MailMessage &message, bool suggests,
                            const QList<MailMessage> &thread, QuickReplyHooks hooks, QWidget *parent = nullptr);
    // The message a conversation's quick reply answers: the newest one not
    // sent from the user's own addresses (the newest when all were), and
    // whether suggestions may be offered. None for no messages.
    static std::optional<std::pair<MailMessage, bool>> answered(const QList<MailMessage> &thread, const QSet<QString> &ownAddresses);

    QuickReplyModel *model() const { return m_model; }
    GrowingTextView *field() const { return m_field; }
    QWidget *box() const { return m_box; }
    QWidget *header() const { return m_header; }
    QWidget *formattingBar() const { return m_formatBar; }
    QLabel *failureLine() const { return m_failure; }
    RecipientField *toField() const { return m_to; }
    QWidget *suggestionRow() const { return m_suggestions; }
    QList<QAbstractButton *> emojiButtons() const;
    // The emoji grid as it opens from its button (tests pick from it).
    QWidget *emojiPopup() const { return m_emojiPopup; }
    QPushButton *sendButton() const;
    QWidget *chips() const { return m_chips; }
    // Over the field while Fix Grammar runs and while its fix shows.
    GrammarShimmer *shimmer() const { return m_shimmer; }

    // Inserts at the field's caret, replacing the selection; closes the grid.
    void pickEmoji(const QString &emoji);
    // The whole set, from the small grid's "All Emoji & Symbols…".
    void openAllEmoji();
    QWidget *allEmojiPopup() const { return m_allEmojiPopup; }
    // Puts a template's body at the start of the reply and attaches its files.
    void insertTemplate(const QString &html, const QStringList &files);

    static const QStringList &emoji();
    // Every emoji and symbol the whole set offers, in block order.
    static const QStringList &allEmoji();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Scrolls the pane that holds the reply so its field and send button are in sight.
    void keepFieldInSight();
    void build();
    void makeField();
    void refresh();
    void refreshHeader();
    void refreshChips();
    void refreshSuggestions();
    void refreshFormatting();
    void refreshDraftRow();
    void refreshShimmer();
    void refreshPlaceholder();
    void placeShimmer();
    void openEmoji();
    void chooseFiles();
    QWidget *makeHeader();
    QWidget *makeFormattingBar();
    QWidget *makeTrailing(bool expanded);

    QuickReplyModel *m_model;
    bool m_building = false;
    QVBoxLayout *m_outer = nullptr;
    QWidget *m_draftRow = nullptr;
    QWidget *m_inline = nullptr;
    QWidget *m_buttonRow = nullptr;
    QWidget *m_box = nullptr;
    QVBoxLayout *m_boxStack = nullptr;
    QWidget *m_header = nullptr;
    QComboBox *m_from = nullptr;
    QLabel *m_fromText = nullptr;
    QWidget *m_answer = nullptr;
    QPushButton *m_answerReply = nullptr;
    QPushButton *m_answerAll = nullptr;
    RecipientField *m_to = nullptr;
    RecipientField *m_cc = nullptr;
    RecipientField *m_bcc = nullptr;
    QWidget *m_ccRow = nullptr;
    QWidget *m_bccRow = nullptr;
    QPushButton *m_copiesButton = nullptr;
    QWidget *m_formatBar = nullptr;
    QList<QPair<GhostButton *, int>> m_formatButtons;
    QScrollArea *m_chipsArea = nullptr;
    QWidget *m_chips = nullptr;
    QHBoxLayout *m_inputRow = nullptr;
    GhostButton *m_aiCollapsed = nullptr;
    QToolButton *m_replyMenu = nullptr;
    GrowingTextView *m_field = nullptr;
    QPointer<GrammarShimmer> m_shimmer;
    QString m_shimmerText;
    bool m_fieldAsksAI = false;
    QWidget *m_trailingCollapsed = nullptr;
    QWidget *m_bottomBar = nullptr;
    GhostButton *m_fixGrammar = nullptr;
    GhostButton *m_aiExpanded = nullptr;
    GhostButton *m_emojiButton = nullptr;
    GhostButton *m_attachButton = nullptr;
    QWidget *m_trailingExpanded = nullptr;
    QWidget *m_actions = nullptr;
    QWidget *m_suggestions = nullptr;
    QLabel *m_failure = nullptr;
    QPointer<QWidget> m_emojiPopup;
    QPointer<QWidget> m_allEmojiPopup;
    AIGlow *m_glow = nullptr;
    OutsideClickWatcher *m_outside = nullptr;
    QString m_chipsFor;
    QString m_suggestionsFor;
    bool m_appeared = false;
};

} // namespace qb
