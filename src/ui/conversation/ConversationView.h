#pragma once

#include "core/SettingOptions.h"
#include "mail/model/MailMessage.h"
#include "mail/store/ConversationThreads.h"
#include "mail/text/ThreadLayout.h"
#include "ui/conversation/LazyColumn.h"
#include "ui/conversation/ConversationHooks.h"
#include "ui/conversation/ConversationMail.h"
#include "ui/window/ViewMakers.h"
#include "ui/conversation/MessageCard.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <optional>

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace qb {

class ConversationChat;
class LabelChips;
class LazyColumn;

// A conversation in the reading pane: a heading (subject, labels, count,
// the switch between the forms) over its messages as cards grouped by day,
// or as a chat, and the quick reply pinned under them. It stays quick for long threads: rows are made as they scroll into
// view, bodies load in batches (the newest first), and a body's web view is
// held only while its card is near the visible part. It follows the store.
class ConversationView : public QWidget {
    Q_OBJECT
public:
    // The hooks are what the view asks of the application; the makers give
    // what it places under the conversation (the quick reply).
    // The conversation the store knows by that id.
    ConversationView(const ConversationMail &mail, QString conversationID, ConversationHooks hooks = {},
                     SharedViewMakers makers = {}, QWidget *parent = nullptr);
    // A conversation of the store, following its changes by its id.
    ConversationView(const ConversationMail &mail, const Conversation &conversation, ConversationHooks hooks = {},
                     SharedViewMakers makers = {}, QWidget *parent = nullptr);
    // These messages as one conversation (a message window's).
    ConversationView(const ConversationMail &mail, QList<MailMessage> messages, ConversationHooks hooks = {},
                     SharedViewMakers makers = {}, QWidget *parent = nullptr);
    ~ConversationView() override;

    // Bodies are asked of the store this many at a time.
    static constexpr int kBodyBatch = 20;
    // The column's widest, its side insets included (unless the user wants
    // threads the pane's full width).
    static constexpr int kColumnWidth = 820;
    // Room under the messages for reply suggestions, when they are offered.
    static constexpr int kSuggestionsRoom = 34;

    const QList<MailMessage> &messages() const { return m_messages; }
    // The form shown: a single message always shows as a card.
    ThreadStyle form() const;
    bool isOpen(const QString &id) const;
    void toggle(const QString &id);
    // Opens the message's card in the thread form and brings it into view.
    void showInThread(const QString &id);

    MessageCard *card(const QString &id) const;
    ConversationChat *chat() const { return m_chat; }
    LazyColumn *column() const { return m_column; }
    QScrollArea *area() const { return m_area; }
    QString titleText() const;
    // The labels under the title; none when no message carries one.
    LabelChips *labelChips() const { return m_labels; }
    QToolButton *backToTop() const { return m_backToTop; }
    // Where the quick reply stands, under the scroll area.
    QWidget *pinned() const { return m_pinned; }
    // How many cards hold a web page now.
    int heldPages() const;
    // Messages whose bodies were asked for, in the order asked (tests).
    const QList<QStringList> &askedBatches() const { return m_askedBatches; }

signals:
    // The rows near the visible part are made.
    void rowsMade();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setUp();
    void scheduleRefresh();
    void refresh();
    void rebuild();
    QWidget *makeHeading();
    void fillThread();
    LazyColumn::Item cardItem(const MailMessage &message, const ThreadLayout::Entry &entry);
    void holdNearPages();
    void scheduleHoldNearPages();
    void startNewestPage();
    void placeBackToTop();
    void placeUnder();
    void replaceHeading();
    QCoro::Task<void> loadBodies(QStringList ids);
    QList<MailMessage> currentMessages() const;

    ConversationMail m_mail;
    std::optional<QString> m_conversationID;
    QStringList m_ids;
    QList<MailMessage> m_messages;
    ConversationHooks m_hooks;
    SharedViewMakers m_makers;
    ReadingServices m_reading;
    QSet<QString> m_expanded;
    QSet<QString> m_folded;
    std::optional<QString> m_shownInThread;
    std::optional<ThreadStyle> m_shownForm;
    QScrollArea *m_area = nullptr;
    QWidget *m_frame = nullptr;
    QWidget *m_heading = nullptr;
    QLabel *m_title = nullptr;
    LabelChips *m_labels = nullptr;
    LazyColumn *m_column = nullptr;
    ConversationChat *m_chat = nullptr;
    QToolButton *m_backToTop = nullptr;
    QWidget *m_pinned = nullptr;
    QWidget *m_pinnedFrame = nullptr;
    QVBoxLayout *m_pinnedColumn = nullptr;
    bool m_pending = false;
    QTimer m_holdTurn;
    // Each message's place in the thread as last laid out.
    QHash<QString, ThreadLayout::Entry> m_entries;
    bool m_sticksToBottom = false;
    QStringList m_loadedFor;
    QList<QStringList> m_askedBatches;
};

} // namespace qb
