#pragma once

#include "core/KeyShortcut.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QPushButton;
class QToolButton;

namespace qb {

class KeyCaps;

// The control at the end of a custom shortcut's row: it shows the shortcut,
// listens for a new one after a click (every key press of the application
// goes to it then, and nowhere else), and clears it with its ✕. It stops
// listening when its window loses the keyboard, so that keys typed in
// another window (a message being written) are never swallowed.
class ShortcutRecorder : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutRecorder(QWidget *parent = nullptr);
    ~ShortcutRecorder() override;

    std::function<void()> start;
    std::function<void()> stop;
    std::function<void(std::optional<KeyShortcut>)> record;

    void setShortcut(std::optional<KeyShortcut> shortcut);
    void setRecording(bool recording);
    bool isRecording() const { return m_recording; }
    bool isListening() const { return m_listening; }
    QPushButton *mainButton() const { return m_main; }
    QToolButton *clearButton() const { return m_clear; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void listen(bool on);
    void focusMoved(QWidget *now);

    std::optional<KeyShortcut> m_shortcut;
    bool m_recording = false;
    bool m_listening = false;
    QPushButton *m_main = nullptr;
    KeyCaps *m_caps = nullptr;
    QToolButton *m_clear = nullptr;
    QMetaObject::Connection m_focus;
};

} // namespace qb
