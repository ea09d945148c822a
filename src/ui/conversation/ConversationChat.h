#pragma once

#include "mail/model/MailMessage.h"
#include "ui/conversation/AttachmentStrip.h"
#include "ui/conversation/ConversationMail.h"
#include "ui/conversation/ConversationHooks.h"
#include "ui/reading/ChatLayout.h"
#include "ui/reading/WrappedLabel.h"
#include "ui/kit/SenderBadge.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;

namespace qb {

class LazyColumn;

// One message of the chat as a speech bubble of its own new text, a
// shimmering placeholder until that text is made; long texts are cut at 12
// lines with "Show more". Double click: show in the thread.
class ChatBubble : public QWidget {
    Q_OBJECT
public:
    ChatBubble(const ConversationMail &mail, MailMessage message, bool isMine, bool hasTail,
               std::function<void(const QString &)> showInThread, ConversationHooks hooks, QWidget *parent = nullptr);

    static constexpr int kLineLimit = 12;

    void setMessage(const MailMessage &message);
    const MailMessage &message() const { return m_message; }
    std::optional<QString> text() const { return m_text; }
    bool showsPlaceholder() const { return !m_text.has_value(); }
    bool isCut() const;
    bool showsAll() const { return m_showsAll; }
    void setShowsAll(bool on);
    QLabel *textLabel() const { return m_label; }
    QPushButton *moreButton() const { return m_more; }
    // The context menu's items as built now (tests).
    QStringList menuTitles();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void loadText();
    void showText();
    void fit();
    class QMenu *makeMenu();

    ConversationMail m_mail;
    MailMessage m_message;
    bool m_isMine, m_hasTail;
    std::function<void(const QString &)> m_showInThread;
    ConversationHooks m_hooks;
    std::optional<QString> m_text;
    std::optional<QString> m_loadingKey;
    bool m_showsAll = false;
    WrappedLabel *m_label = nullptr;
    QPushButton *m_more = nullptr;
    QTimer *m_shimmer = nullptr;
};

// A conversation as a chat: a heading per day, the user's own messages at
// the right in blue, everyone else's at the left in grey, a run of one
// sender's messages drawn with one tail, one badge and one name. Rows are
// made as they scroll into view.
class ConversationChat : public QWidget {
    Q_OBJECT
public:
    ConversationChat(const ConversationMail &mail, QList<MailMessage> messages,
                     std::function<void(const QString &)> showInThread, ConversationHooks hooks, SenderBadge::PictureSource pictures = {},
                     AttachmentOpening::Hooks opening = {}, QWidget *parent = nullptr);

    void setArea(QScrollArea *area);
    void setMessages(QList<MailMessage> messages);
    const QList<ChatLayout::Row> &rows() const { return m_rows; }
    LazyColumn *column() const { return m_column; }
    ChatBubble *bubble(const QString &messageID) const;

private:
    QWidget *makeRow(const ChatLayout::Row &row);

    ConversationMail m_mail;
    QList<MailMessage> m_messages;
    QHash<QString, MailMessage> m_byID;
    QList<ChatLayout::Row> m_rows;
    std::function<void(const QString &)> m_showInThread;
    ConversationHooks m_hooks;
    SenderBadge::PictureSource m_pictures;
    AttachmentOpening::Hooks m_opening;
    LazyColumn *m_column;
};

} // namespace qb
