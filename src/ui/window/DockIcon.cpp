/*
 * Keeps the taskbar and pager states of the mail windows in step with one setting. A settings
 * change runs refresh(), which combines the setting with what the platform allows, and apply()
 * carries a changed result to the mail windows that already have a native window. The
 * application-wide event filter covers the others as they are shown. start() comes first, since
 * refresh() does nothing without preferences.
 */
#include "ui/window/DockIcon.h"

#include "platform/x11/WindowStates.h"
#include "settings/PreferencesStore.h"
#include "ui/window/MailWindow.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace qb {

namespace {

bool isMailWindow(QObject *object)
{
    auto *w = qobject_cast<MailWindow *>(object);
    return w && w->isWindow();
}

} // namespace

DockIcon::DockIcon(QObject *parent) : QObject(parent) {}

DockIcon::~DockIcon()
{
    // qApp is null once the application object is gone, and then there is no filter left to
    // remove.
    if (m_started && qApp)
        qApp->removeEventFilter(this);
}

std::function<bool()> &DockIcon::canHideHere()
{
    static std::function<bool()> check = [] { return QGuiApplication::platformName() == QLatin1String("xcb"); };
    return check;
}

bool DockIcon::desktopCanHide()
{
    // An empty function counts as no; calling it would throw.
    return canHideHere() && canHideHere()();
}

void DockIcon::start(PreferencesStore *preferences)
{
    if (!m_started && qApp) {
        // A mail window shown later gets the state before it maps.
        qApp->installEventFilter(this);
        m_started = true;
    }
    if (preferences && preferences != m_preferences)
        connect(preferences, &PreferencesStore::settingChanged, this, [this](const QString &name) {
            if (name == QLatin1String("hidesDockIcon"))
                refresh();
        });
    m_preferences = preferences;
    refresh();
}

void DockIcon::refresh()
{
    if (m_preferences)
        apply(m_preferences->hidesDockIcon() && desktopCanHide());
}

void DockIcon::apply(bool hides)
{
    if (hides == m_hides)
        return;
    m_hides = hides;
    // A window not yet created is left to eventFilter(): winId() in setSkipsTaskbar() would force
    // its native window into being early.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (isMailWindow(w) && w->testAttribute(Qt::WA_WState_Created))
            setSkipsTaskbar(w, hides);
}

bool DockIcon::eventFilter(QObject *watched, QEvent *event)
{
    // Sent before the window maps: the state goes on the window itself.
    if (event->type() == QEvent::Show && !event->spontaneous() && m_hides && isMailWindow(watched))
        setSkipsTaskbar(static_cast<QWidget *>(watched), true);
    // The base returns false, so the window still receives its Show event.
    return QObject::eventFilter(watched, event);
}

void DockIcon::setSkipsTaskbar(QWidget *window, bool skips)
{
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    setWindowStates(window->winId(), {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}, skips);
}

} // namespace qb
