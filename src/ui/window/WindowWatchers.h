#pragma once

#include <QObject>
#include <QPointer>

class QWidget;
class QWindow;

namespace qb {

// The main window is known everywhere by this object name (its frame
// autosave name).
inline constexpr const char *mainWindowName = "MainWindow";
bool isMainWindow(const QObject *window);

// Whether the main window is the key (active) window. Menus and other
// popups taking the focus leave the answer as it was.
class KeyWindowWatcher : public QObject {
    Q_OBJECT
public:
    explicit KeyWindowWatcher(QObject *parent = nullptr);
    bool mainWindowIsKey() const;

signals:
    void mainWindowIsKeyChanged(bool isKey);

private:
    void focusWindowChanged(QWindow *window);
    bool m_isKey = false;
};

// Whether the main window is in full screen, from its window-state changes.
// Other windows do not count.
class FullScreenWatcher : public QObject {
    Q_OBJECT
public:
    explicit FullScreenWatcher(QObject *parent = nullptr);
    ~FullScreenWatcher() override;
    bool isActive() const { return m_active; }

signals:
    void isActiveChanged(bool active);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void set(bool active);
    bool m_active = false;
};

// Keeps the Settings window (object name containing "Settings_window")
// above the application's other normal windows as they become active.
class SettingsStaysInFront {
public:
    static constexpr const char *settingsWindowName = "Settings_window";
    // Once per process; later calls do nothing.
    static void install();
    // The rule for one window that became active.
    static void raiseSettings(QWidget *activated);
};

// Whether text is being typed in `window`: its focus is in an editable text
// field, or inside a web view (the rich-text editor).
bool isTyping(const QWidget *window);
// The editable text widget that has the focus in the application, if any.
QWidget *focusedTextField();

} // namespace qb
