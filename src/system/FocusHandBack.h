#pragma once

#include <QList>
#include <QObject>
#include <functional>
#include <optional>

namespace qb {

// Remembers the last other program that became active and, when our last
// titled window closes while we are in front, hands the focus back to it.
// X11 tells the active window (EWMH); on Wayland no program learns which
// other one is active or may activate it, so nothing is handed back there
// and the compositor decides. GUI thread.
class FocusHandBack : public QObject {
    Q_OBJECT
public:
    struct Application {
        qint64 pid = 0;
        unsigned long window = 0;
        bool operator==(const Application &) const = default;
    };
    struct Window {
        const void *id = nullptr;
        bool visible = false;
        bool titled = false;
        bool panel = false;
    };

    // `isInFront`: whether the program is in front, when it hands anything back.
    explicit FocusHandBack(std::function<bool()> isInFront, QObject *parent = nullptr);

    std::function<qint64()> ownPid;
    // The program's windows as they are now.
    std::function<QList<Window>()> windows;
    std::function<bool(const Application &)> isTerminated = [](const Application &) { return false; };
    std::function<void(const Application &)> activate;
    // No one to hand back to: out of the way (minimised).
    std::function<void()> hide;

    // Another program became active (or none is known).
    void noteActivation(const std::optional<Application> &application);
    // A window is closing; the check runs once it has closed.
    void windowWillClose(const void *closing);
    const std::optional<Application> &previous() const { return m_previous; }

    static bool hasOtherWindow(const QList<Window> &windows, const void *closing);

signals:
    // A closing window was looked at (whatever came of it).
    void checked();

private:
    void handBack(const void *closing);

    std::function<bool()> m_isInFront;
    std::optional<Application> m_previous;
};

} // namespace qb
