#include "ui/window/WindowWatchers.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>
#include <QWindow>

namespace qb {

namespace {

// A menu, tool tip or other popup: taking the focus for a moment does not
// make it the key window.
bool isTransient(const QWindow *window)
{
    const Qt::WindowType type = window->type();
    return type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen;
}

QWidget *widgetOf(QWindow *window)
{
    if (!window)
        return nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->windowHandle() == window)
            return w;
    return nullptr;
}

} // namespace

bool isMainWindow(const QObject *window)
{
    return window && window->objectName() == QLatin1String(mainWindowName);
}

KeyWindowWatcher::KeyWindowWatcher(QObject *parent) : QObject(parent)
{
    QWidget *active = QApplication::activeWindow();
    m_isKey = isMainWindow(active);
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &KeyWindowWatcher::focusWindowChanged);
}

bool KeyWindowWatcher::mainWindowIsKey() const
{
    // A web page's view that held the focus and is made anew can leave the
    // application with no focus window while the main window stays the
    // active one: keys typed there still belong to it.
    return m_isKey || (!QGuiApplication::focusWindow() && isMainWindow(QApplication::activeWindow()));
}

void KeyWindowWatcher::focusWindowChanged(QWindow *window)
{
    if (window && isTransient(window))
        return;
    QWidget *widget = widgetOf(window);
    const bool isKey = window && (isMainWindow(widget) || isMainWindow(window));
    if (isKey == m_isKey)
        return;
    m_isKey = isKey;
    emit mainWindowIsKeyChanged(isKey);
}

FullScreenWatcher::FullScreenWatcher(QObject *parent) : QObject(parent)
{
    qApp->installEventFilter(this);
    for (QWidget *w : QApplication::topLevelWidgets())
        if (isMainWindow(w) && (w->windowState() & Qt::WindowFullScreen))
            m_active = true;
}

FullScreenWatcher::~FullScreenWatcher()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool FullScreenWatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        if (w->isWindow() && isMainWindow(w))
            set(w->windowState() & Qt::WindowFullScreen);
    }
    return QObject::eventFilter(watched, event);
}

void FullScreenWatcher::set(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    emit isActiveChanged(active);
}

void SettingsStaysInFront::install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, qGuiApp, [](QWindow *window) {
        if (QWidget *w = widgetOf(window))
            raiseSettings(w);
    });
}

void SettingsStaysInFront::raiseSettings(QWidget *activated)
{
    if (!activated || activated->objectName().contains(QLatin1String(settingsWindowName)))
        return;
    // Panels, sheets and floating windows leave the Settings window where it is.
    const Qt::WindowType type = activated->windowType();
    if (type != Qt::Window || activated->parentWidget() || activated->isModal()
        || (activated->windowFlags() & Qt::WindowStaysOnTopHint))
        return;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!w->objectName().contains(QLatin1String(settingsWindowName)))
            continue;
        if (w->isVisible() && !w->isMinimized())
            w->raise();
        return;
    }
}

bool isTyping(const QWidget *window)
{
    QWidget *field = focusedTextField();
    return field && (!window || field->window() == window);
}

QWidget *focusedTextField()
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return nullptr;
    if (auto *line = qobject_cast<QLineEdit *>(focus))
        return line->isReadOnly() ? nullptr : focus;
    if (auto *text = qobject_cast<QTextEdit *>(focus))
        return text->isReadOnly() ? nullptr : focus;
    if (auto *plain = qobject_cast<QPlainTextEdit *>(focus))
        return plain->isReadOnly() ? nullptr : focus;
    if (qobject_cast<QAbstractSpinBox *>(focus))
        return focus;
    // The rich-text editor is a web view; its focus sits in a child of it.
    for (QWidget *w = focus; w; w = w->parentWidget())
        if (w->inherits("QWebEngineView") || w->property("qbTypesText").toBool())
            return focus;
    return nullptr;
}

} // namespace qb
