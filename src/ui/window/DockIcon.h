#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace qb {

class PreferencesStore;

// The taskbar entry of the mail windows, as the setting "hidesDockIcon"
// asks: while it is on, every mail window (the main window and the message
// windows) is left out of the taskbar and the pager, and the tray icon
// stands for the application. X11 only, where the window manager is asked
// through EWMH's _NET_WM_STATE_SKIP_TASKBAR; on Wayland no program can leave
// its windows out of the taskbar, and nothing is changed. The application
// makes one at start; it follows the setting for the life of the process
// and gives each mail window its state before the window first maps.
class DockIcon : public QObject {
    Q_OBJECT
public:
    explicit DockIcon(QObject *parent = nullptr);
    ~DockIcon() override;

    // Follows `preferences` from now on and applies the setting.
    void start(PreferencesStore *preferences);
    // Applies the setting again (after a window came forward).
    void refresh();
    // Whether the mail windows are left out of the taskbar now.
    bool hides() const { return m_hides; }

    // Whether this desktop lets a window leave the taskbar (the X11 platform).
    static bool desktopCanHide();
    // What desktopCanHide asks (tests replace it).
    static std::function<bool()> &canHideHere();
    // Asks for `window` to be left out of the taskbar and the pager, or not:
    // through the window manager once it manages the window, else on the
    // window itself, which Qt and the manager read when it maps.
    static void setSkipsTaskbar(QWidget *window, bool skips);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void apply(bool hides);
    QPointer<PreferencesStore> m_preferences;
    bool m_hides = false;
    bool m_started = false;
};

} // namespace qb
