#pragma once

#include "mail/model/MailAccount.h"
#include "mail/model/Mailbox.h"
#include "ui/window/FrameViews.h"
#include "ui/window/WebLinks.h"

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

class QMenu;
#include <QSystemTrayIcon>

namespace qb {

// The status item: a tray icon with the unread count of one account's inbox
// (or of all inboxes) drawn into it, and a menu of recent sign-in codes,
// the unread summary and quick commands, built afresh each time it opens.
// Where the desktop has no tray it is quietly absent.
class MenuBarItem : public QObject {
    Q_OBJECT
public:
    explicit MenuBarItem(FrameContext &context, QObject *parent = nullptr);
    ~MenuBarItem() override;

    // Shows, updates or removes the item; runs again by itself whenever
    // something it reads changes.
    void install();
    // The same a moment later, on a timer of its own: the first ask for a
    // tray is a round trip to the display server and the session bus, which
    // the launch that shows the window need not hold.
    void installSoon();
    // At quit.
    void remove();
    QSystemTrayIcon *trayIcon() const { return m_tray; }

    // What the item shows.
    Mailbox countedMailbox() const;
    std::optional<MailAccount> countedAccount() const;
    qint64 count() const;
    static QString toolTip(qint64 count);
    // The mail icon with the count on a badge (none below 1).
    static QImage iconImage(qint64 count, int side, qreal devicePixelRatio);

    // The menu, as it is built when it opens.
    void buildMenu(QMenu *menu);
    QMenu *menu() const { return m_menu; }

    // Opens a sign-in link chosen in the menu; none: the desktop's browser.
    LinkOpener openLink;

    // Whether the desktop offers a tray (tests replace it).
    static std::function<bool()> &trayAvailable();

private:
    // With askTray, whether the desktop offers a tray is asked again.
    void scheduleInstall(bool askTray, int afterMs = 0);
    bool trayOffered();
    FrameContext &m_context;
    QPointer<QSystemTrayIcon> m_tray;
    QMenu *m_menu = nullptr;
    qint64 m_shownCount = -1;
    bool m_scheduled = false;
    std::optional<bool> m_trayOffered;
    QElapsedTimer m_trayAsked;
};

} // namespace qb
