/*
 * Feeds X11 window activations to a FocusHandBack and gives it callbacks that list our top-level
 * windows, tell whether a noted window is gone and activate one. An application-wide event filter
 * reports closing windows to it. The watcher, the hand-back and the filter hang off the owner,
 * directly or through one another, and end with it.
 */
#include "app/AppFocusHandBack.h"

#include "platform/x11/X11DesktopWatch.h"
#include "platform/x11/X11Display.h"
#include "system/FocusHandBack.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace qb {

namespace {

class CloseWatch : public QObject {
public:
    CloseWatch(FocusHandBack *back, QObject *parent) : QObject(parent), m_back(back) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter runs before the window is hidden, so a list taken from `windows` at this
        // point can still count it as visible.
        if (event->type() == QEvent::Close)
            if (auto *w = qobject_cast<QWidget *>(watched); w && w->isWindow() && event->isAccepted())
                m_back->windowWillClose(w);
        return false;
    }

private:
    FocusHandBack *m_back;
};

} // namespace

void installFocusHandBack(QObject *owner, std::function<bool()> isInFront)
{
    if (X11Display::sessionIsWayland())
        return;
    auto *active = new X11ActiveWindow({}, owner);
    if (!active->start()) {
        // A watcher that can't start is dropped here rather than left with the owner, and no
        // filter is installed.
        delete active;
        return;
    }
    auto *back = new FocusHandBack(std::move(isInFront), owner);
    QObject::connect(active, &X11ActiveWindow::activated, back, [back](const X11ActiveWindow::Window &w) {
        back->noteActivation(FocusHandBack::Application{w.pid, w.id});
    });
    back->windows = [] {
        QList<FocusHandBack::Window> out;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            const Qt::WindowType type = w->windowType();
            const bool titled = (type == Qt::Window || type == Qt::Dialog)
                                && !w->windowFlags().testFlag(Qt::FramelessWindowHint);
            // Judged apart from `titled`: a stay-on-top Qt::Dialog is both, a plain frameless
            // Qt::Window neither.
            const bool panel = type == Qt::Tool || type == Qt::Popup || type == Qt::ToolTip
                               || type == Qt::SplashScreen || w->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            out.append({w, w->isVisible() && !w->isMinimized(), titled, panel});
        }
        return out;
    };
    // A program that quit took its window along.
    back->isTerminated = [active](const FocusHandBack::Application &app) { return !active->exists(app.window); };
    back->activate = [active](const FocusHandBack::Application &app) { active->activate(app.window, 0); };
    qApp->installEventFilter(new CloseWatch(back, back));
}

} // namespace qb
