#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointF>
#include <memory>

class QSocketNotifier;

namespace qb {

class X11Display;

// The pointer moving anywhere on the screen, over other programs too:
// XInput 2's raw motion events on the root window, so nothing runs while the
// pointer rests. The motions of one frame (1/60 s) are told as one.
class X11PointerMonitor : public QObject {
    Q_OBJECT
public:
    explicit X11PointerMonitor(const QByteArray &display = {}, QObject *parent = nullptr);
    ~X11PointerMonitor() override;
    // False without an X server or XInput 2.
    bool start();

signals:
    // In root-window coordinates.
    void moved(QPointF at);

private:
    void readEvents();
    void report();

    std::unique_ptr<X11Display> m_display;
    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_opcode = -1;
    bool m_reportPending = false;
};

// The window the window manager calls active (EWMH _NET_ACTIVE_WINDOW), and
// handing activation to another program's window.
class X11ActiveWindow : public QObject {
    Q_OBJECT
public:
    struct Window {
        unsigned long id = 0;
        // The program's process, 0 when its window doesn't say.
        qint64 pid = 0;
        bool operator==(const Window &) const = default;
    };

    explicit X11ActiveWindow(const QByteArray &display = {}, QObject *parent = nullptr);
    ~X11ActiveWindow() override;
    // Listens for changes of the active window; false without an X server.
    bool start();

    // None when no window is active.
    std::optional<Window> active() const;
    // Whether the window still exists.
    bool exists(unsigned long window) const;
    // Asks the window manager to activate `window`, as a program handing
    // the focus on (source indication 1), naming `from` as ours.
    void activate(unsigned long window, unsigned long from) const;

signals:
    void activated(qb::X11ActiveWindow::Window window);

private:
    void readEvents();

    std::unique_ptr<X11Display> m_display;
    std::unique_ptr<QSocketNotifier> m_notifier;
    unsigned long m_activeAtom = 0, m_pidAtom = 0;
};

} // namespace qb
