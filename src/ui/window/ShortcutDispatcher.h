#pragma once

#include "core/KeyShortcut.h"
#include "ui/window/FrameViews.h"

#include <QKeyCombination>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

class QKeyEvent;
class QWidget;

namespace qb {

class MessageCommands;

// The application's key monitor: the shortcuts without Ctrl (the Gmail-like
// single keys, the arrows) run here in the main window while no text is
// being edited; shortcuts with Ctrl are left to the menus. It takes Ctrl+Z
// first so that Undo takes back a send still waiting out its delay, after a
// text field being typed in has had its own undo. Keys typed while a palette
// is open, in another window, under a sheet or behind the lock pass on.
class ShortcutDispatcher : public QObject {
    Q_OBJECT
public:
    ShortcutDispatcher(FrameContext &context, std::function<MessageCommands *()> commands, QObject *parent = nullptr);
    ~ShortcutDispatcher() override;

    // Sees every key press of the application from now on (idempotent).
    void install();
    void uninstall();
    bool isInstalled() const { return m_installed; }

    // Whether the key press was taken: an action ran, or an undo was done.
    bool handle(QKeyEvent *event, QWidget *target);
    void perform(ShortcutAction action);

    // The keyboard is in a text field or the rich-text editor.
    static bool isTyping(QWidget *window);
    static bool isMainWindowEvent(QWidget *window);

    // A compose window's Ctrl+Z during its send countdown; true when it undid
    // the send. The composers plug in here.
    std::function<bool(QWidget *window)> undoSendInComposer;
    // Opens the assistant; the application plugs in here.
    std::function<void()> openQuillAI;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool undoInMainWindow(QKeyEvent *event, QWidget *window);

    FrameContext &m_context;
    std::function<MessageCommands *()> m_commands;
    bool m_installed = false;
    // A press taken at its shortcut check, whose key press is swallowed.
    std::optional<QKeyCombination> m_taken;
};

} // namespace qb
