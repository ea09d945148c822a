#pragma once

#include "ui/window/MailWindow.h"
#include "ui/window/ViewMakers.h"

#include <QCoro/QCoroTask>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

namespace qb {

class MailMessage;
class MailStore;


// The window of one message or a set of messages: the single-message view
// for one, the conversation for several, a notice once they are gone. Its
// content follows the store; its title is the newest message's subject.
class MessageWindowController : public QObject {
    Q_OBJECT
public:
    MessageWindowController(QStringList ids, MailStore &store, SharedViewMakers makers,
                            std::function<void(MessageWindowController *)> onClose);
    ~MessageWindowController() override;

    MailWindow *window() const { return m_window; }
    const QStringList &ids() const { return m_ids; }
    // The shown messages, oldest first (equal dates by id).
    QList<MailMessage> shownMessages() const;

private:
    void rebuild();
    QCoro::Task<void> openingWork();
    bool eventFilter(QObject *watched, QEvent *event) override;

    QStringList m_ids;
    MailStore &m_store;
    SharedViewMakers m_makers;
    QPointer<MailWindow> m_window;
    std::function<void(MessageWindowController *)> m_onClose;
    qint64 m_shownTick = -1;
    QStringList m_shownIDs;
};

// The open message windows, one per set of ids (in any order). GUI thread.
class MessageWindows : public QObject {
    Q_OBJECT
public:
    // The makers give what a window shows: the detail pane's single-message
    // view or the conversation view. Without one, each body shows in a
    // measured page under its header lines. Edit > Undo takes back the
    // store's mail actions.
    explicit MessageWindows(MailStore &store, SharedViewMakers makers = {}, QObject *parent = nullptr);
    ~MessageWindows() override;

    // Opens the window for the ids, or brings the open one forward.
    void open(const QStringList &ids);

    // Sorted ids joined by line feeds.
    static QString windowKey(QStringList ids);
    int count() const { return int(m_controllers.size()); }
    MessageWindowController *controller(const QStringList &ids) const;

    // What a window shows of the messages.
    static QWidget *makeContent(const ViewMakers *makers, const QList<MailMessage> &messages);

private:
    MailStore &m_store;
    SharedViewMakers m_makers;
    QHash<QString, MessageWindowController *> m_controllers;
};

} // namespace qb
