#pragma once

#include "platform/base/Clocks.h"
#include "ui/reading/DetailToolbar.h"
#include "ui/reading/ReadingSlide.h"
#include "ui/window/ViewMakers.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>

class QMenu;
class QStackedLayout;
class QTimer;

namespace qb {

class MailMessage;
class MailStore;
struct Conversation;

// What the detail pane shows, named: "scheduled <uuid>", "read <id>" (a
// conversation's or a message's), "none" or "several". The key is the
// identity of the shown page: a new key makes a new page.
struct DetailShown {
    QString key;
    std::optional<QString> readingID;

    static DetailShown of(MailStore &store);
    bool operator==(const DetailShown &) const = default;
};

// The reading pane beside the message list: the selected message as a
// card, a conversation, the card of a scheduled message, a summary of
// several selected messages, or an empty pane. It loads the body of the
// message it opens.
class MessageDetail : public QWidget {
    Q_OBJECT
public:
    // The makers give the conversation view, the assistant's panel and what
    // the message cards hold; the pane passes them on to the views it makes.
    explicit MessageDetail(MailStore *store, DetailHooks hooks = {}, SharedViewMakers makers = {},
                           QWidget *parent = nullptr);
    ~MessageDetail() override;

    const DetailShown &shown() const { return m_shown; }
    QWidget *page() const { return m_page; }
    MessageToolbar *toolbar() const { return m_toolbar; }
    // How long the selection must rest before the message below it is
    // prepared, so that rows passed through with the keyboard cost nothing.
    static constexpr int kReadAheadDelay = 350;
    // The message the last read-ahead prepared (tests).
    const QString &readAheadID() const { return m_readAheadID; }
    const ReadingMotion &motion() const { return m_motion; }
    // What the pane's message views share, from its makers.
    const ReadingServices &reading() const { return m_reading; }
    // The picture of the page leaving, while it leaves (tests).
    QWidget *leavingPage() const { return m_leaving; }
    // The arrival of the new page, while it arrives: its offset runs from
    // the start value to 0 (tests).
    QVariantAnimation *arrival() const { return m_arrival; }

private:
    void scheduleRefresh();
    void refresh();
    void selectionChanged();
    QWidget *makePage(const DetailShown &shown);
    void placeToolbar();
    QCoro::Task<void> readAhead(quint64 run);
    std::optional<int> rowOf(const QString &id);
    void keepKeys(QWidget *old, QWidget *next);
    void animateLeaving(QWidget *old);
    void animateArrival(QWidget *page);

    QPointer<MailStore> m_store;
    DetailHooks m_hooks;
    SharedViewMakers m_makers;
    const ReadingServices m_reading;
    QPointer<MessageToolbar> m_toolbar;
    QPointer<QWidget> m_closeBar;
    DetailShown m_shown;
    QPointer<QWidget> m_page;
    // What the conversation page was made from: a change makes it anew.
    QList<MailMessage> m_conversation;
    std::optional<QString> m_loadingFor;
    bool m_pending = false;
    // After a move took the shown item away, the next one is made from a
    // timer, so the list the move changed is drawn and input is read first.
    bool m_yields = false;
    QTimer *m_refreshTimer;
    std::optional<ContinuousClock::time_point> m_seenRelocation;
    QTimer *m_readAheadTimer;
    quint64 m_readAheadRun = 0;
    QString m_readAheadID;
    ReadingMotion m_motion;
    // The message list's rows in the same window, asked where a message stands.
    QPointer<QWidget> m_leaving;
    QPointer<QVariantAnimation> m_arrival;
};

} // namespace qb
