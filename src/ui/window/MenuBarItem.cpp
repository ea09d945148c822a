/*
 * Keeps a tray icon in step with the unread count and the settings. Signals from the preferences,
 * the counts and the store all meet in scheduleInstall(), which folds a burst of them into one
 * later install(); that creates, repaints or removes the icon. The menu is not kept current in
 * between: buildMenu() fills it from the store, the lock and the shell each time it is about to
 * show. An item may be chosen after the shell or the store has gone, so handlers that use them
 * hold guarded pointers.
 */
#include "ui/window/MenuBarItem.h"

#include "platform/base/StartTask.h"
#include "core/AppLock.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/Notices.h"
#include "settings/PreferencesStore.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitDrawing.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainText.h"
#include "ui/window/FrameCounts.h"
#include "ui/window/FrameShell.h"
#include "ui/window/FrameTasks.h"
#include "ui/window/StandardMenu.h"
#include "ui/window/WebLinks.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTimer>

namespace qb {

// Returned by reference so that a caller can swap the function for the whole process. An empty
// function counts as no tray in trayOffered().
std::function<bool()> &MenuBarItem::trayAvailable()
{
    static std::function<bool()> available = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    return available;
}

MenuBarItem::MenuBarItem(FrameContext &context, QObject *parent) : QObject(parent), m_context(context)
{
    connect(m_context.preferences, &PreferencesStore::settingChanged, this, [this](const QString &name) {
        if (name == QLatin1String("showsMenuBarItem") || name == QLatin1String("menuBarCountAccountID"))
            scheduleInstall(true);
    });
    // A count changes with every read or move: the tray's answer is kept.
    if (m_context.counts)
        connect(m_context.counts, &FrameCounts::changed, this, [this] { scheduleInstall(false); });
    // The tray is the desktop's, not the mail's: an account or folder
    // changing (the restore, every sync) keeps its answer too.
    followStore(*m_context.storeSignals, this, {MailStore::Property::accounts, MailStore::Property::folders},
                [this] { scheduleInstall(false); });
}

// The menu has no parent, so without this nothing would delete it.
MenuBarItem::~MenuBarItem()
{
    remove();
}

void MenuBarItem::scheduleInstall(bool askTray, int afterMs)
{
    // Dropped before the early return below, so that a run already waiting asks the desktop afresh
    // too.
    if (askTray)
        m_trayOffered.reset();
    // One waiting run serves every call made before it, and its delay stands: a call with 0 ms
    // made during installSoon()'s 1 ms adds no second timer.
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(afterMs, this, [this] {
        // Cleared first, so that a change signalled while install() runs schedules another run
        // instead of being lost.
        m_scheduled = false;
        install();
    });
}

void MenuBarItem::installSoon()
{
    // A timer, not a posted call: the launch's posted calls all run in its
    // own run of events, before the loop turns.
    scheduleInstall(false, 1);
}

// Falls back to all inboxes when no account is chosen and also when the directory has no inbox for
// the chosen one.
Mailbox MenuBarItem::countedMailbox() const
{
    if (const auto id = m_context.preferences->menuBarCountAccountID())
        if (const auto inbox = m_context.store->directory().roleFolder(MailFolder::Role::inbox, *id))
            return Mailbox::folder(inbox->id());
    return Mailbox::allInboxes();
}

std::optional<MailAccount> MenuBarItem::countedAccount() const
{
    // Only a chosen account's inbox gives the folder kind, so past this test the id read below is
    // set.
    if (countedMailbox().kind() != Mailbox::Kind::folder)
        return std::nullopt;
    return m_context.store->directory().account(*m_context.preferences->menuBarCountAccountID());
}

qint64 MenuBarItem::count() const
{
    return m_context.counts ? m_context.counts->unreadCount(countedMailbox()) : 0;
}

QString MenuBarItem::toolTip(qint64 count)
{
    return count < 1 ? tr("No unread mail") : tr("%1 unread").arg(QLocale().toString(count));
}

QImage MenuBarItem::iconImage(qint64 count, int side, qreal dpr)
{
    // Sized in device pixels but painted in logical units: side 16 at a ratio of 2 makes 32 by 32
    // pixels, while the drawing below still works in 16.
    QImage image(QSize(side, side) * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A mid grey reads on light and dark panels alike.
    IconSet::paint(p, QRectF(0, 0, side, side), rawValue(HugeIcon::mail), QColor(0x9A, 0x9A, 0x9F));
    if (count >= 1) {
        // 99 is written out, 100 becomes 99+.
        const QString text = count > 99 ? QStringLiteral("99+") : QString::number(count);
        QFont font = p.font();
        font.setBold(true);
        // Integer arithmetic: side 16 gives 7, 22 gives 9 and 48 gives 21; smaller sides stay at
        // 7.
        font.setPixelSize(std::max(7, side * 9 / 20));
        const QFontMetricsF fm(font);
        const qreal h = std::max<qreal>(fm.height(), side * 0.55);
        // Never narrower than high, so short text sits in a circle; longer text gets half the
        // height as padding. The badge hangs in the bottom right corner.
        const qreal w = std::max(h, fm.horizontalAdvance(text) + h * 0.5);
        const QRectF badge(side - w, side - h, w, h);
        p.fillPath(capsulePath(badge), ChoiceColors::accentColor());
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(badge, Qt::AlignCenter, text);
    }
    return image;
}

// A yes stands until scheduleInstall(true) drops it; a no is asked again once it is 60 seconds
// old, but only when something calls install(). The clock starts with each answer, so it is
// running whenever a no is stored.
bool MenuBarItem::trayOffered()
{
    // Asking is a round trip to the display server, which the turn of the
    // command that changed a count waits for. No tray yet: asked again after
    // a while, so a panel started later still gets the item.
    if (!m_trayOffered || (!*m_trayOffered && m_trayAsked.hasExpired(60000))) {
        m_trayOffered = trayAvailable() && trayAvailable()();
        m_trayAsked.start();
    }
    return *m_trayOffered;
}

void MenuBarItem::install()
{
    // The setting comes first, so the display server is not asked about an item the user has
    // turned off.
    if (!m_context.preferences->showsMenuBarItem() || !trayOffered()) {
        remove();
        return;
    }
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(this);
        m_menu = new QMenu;
        connect(m_menu, &QMenu::aboutToShow, this, [this] { buildMenu(m_menu); });
        m_tray->setContextMenu(m_menu);
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger && m_context.shell)
                m_context.shell->presentMainWindow();
        });
        // A new tray has no icon yet. Without the reset, a count equal to the last one shown would
        // skip the painting below.
        m_shownCount = -1;
    }
    const qint64 n = count();
    if (n != m_shownCount) {
        m_shownCount = n;
        QIcon icon;
        for (int side : {16, 22, 24, 32, 48})
            icon.addPixmap(QPixmap::fromImage(iconImage(n, side, 1.0)));
        m_tray->setIcon(icon);
    }
    m_tray->setToolTip(plainToolTip(toolTip(n)));
    m_tray->show();
}

// A repeated call does nothing: the guarded tray pointer clears itself on deletion, while the
// plain menu pointer has to be cleared by hand. The tray goes first, as it still refers to the
// menu.
void MenuBarItem::remove()
{
    if (m_tray) {
        m_tray->hide();
        delete m_tray.data();
    }
    delete m_menu;
    m_menu = nullptr;
}

void MenuBarItem::buildMenu(QMenu *menu)
{
    menu->clear();
    FrameShell &shell = *m_context.shell;
    QPointer<FrameShell> weakShell(&shell);
    QPointer<MailStore> weakStore(m_context.store);
    const bool locked = m_context.lock && m_context.lock->isLocked();
    const auto codes = locked ? QList<store::LoginCodeArrival>()
                              : store::LoginCodeArrival::recent(m_context.store->folderSyncState().loginCodeArrivals(), Date::now());
    if (locked) {
        QPointer<AppLock> lock(m_context.lock);
        StandardMenu::item(menu, AppLock::unlockTitle(), [weakShell, lock] {
            if (weakShell)
                weakShell->presentMainWindow();
            if (lock)
                startTask(lock->unlock());
        });
    } else if (codes.isEmpty()) {
        menu->addAction(tr("No login codes"))->setEnabled(false);
    }
    // At most three arrivals, each giving up to two items: one for its code and one for its link.
    for (const auto &arrival : codes.mid(0, 3)) {
        const QString sender = arrival.senderLine();
        if (const auto code = arrival.code.code) {
            const QString text = *code;
            StandardMenu::item(menu, tr("Copy %1  ·  %2").arg(text, sender), [weakStore, text] {
                QGuiApplication::clipboard()->setText(text);
                if (weakStore)
                    weakStore->notices().noticeCopied(text);
            });
        }
        // A link from arriving mail opens only as a web page, and names its
        // host before it is chosen.
        if (arrival.code.link) {
            if (const auto link = webLink(*arrival.code.link)) {
                const QUrl url = *link;
                // openLink is copied here, so a replacement takes effect the next time the menu is
                // built.
                StandardMenu::item(menu, tr("Open sign-in link on %1  ·  %2").arg(linkHost(url), sender),
                                   [url, open = openLink] { openWebLink(url, open); });
            }
        }
    }
    menu->addSeparator();

    const qint64 n = count();
    QString unread;
    if (countedMailbox().kind() == Mailbox::Kind::folder) {
        const auto account = countedAccount();
        const QString name = account ? account->displayName() : QString();
        unread = n >= 1 ? tr("%1 unread in %2").arg(QLocale().toString(n), name) : tr("No unread mail in %1").arg(name);
    } else {
        unread = n >= 1 ? tr("%1 unread").arg(QLocale().toString(n)) : tr("No unread mail");
    }
    auto present = [weakShell] {
        if (weakShell)
            weakShell->presentMainWindow();
    };
    StandardMenu::item(menu, unread, present);
    menu->addSeparator();
    StandardMenu::item(menu, tr("Open %1").arg(shell.appName()), present);
    // Behind the lock nothing reads or writes mail.
    const bool reachesMail = !m_context.store->directory().accounts().isEmpty() && !locked;
    StandardMenu::item(menu, tr("New Message"), [weakShell] {
        if (weakShell)
            startTask(weakShell->composeFor(FrameShell::ComposeKind::newMessage, std::nullopt));
    })->setEnabled(reachesMail);
    StandardMenu::item(menu, tr("Check for New Mail"), [weakStore] {
        if (weakStore)
            startTask(weakStore->inboxWatches().checkEveryInbox());
    })->setEnabled(reachesMail);
    menu->addSeparator();
    StandardMenu::item(menu, tr("Settings…"), [weakShell] {
        if (weakShell)
            weakShell->openSettings(QStringLiteral("general"));
    });
    menu->addSeparator();
    StandardMenu::item(menu, tr("Quit %1").arg(shell.appName()), [weakShell] {
        if (weakShell)
            weakShell->quit();
    });
}

} // namespace qb
