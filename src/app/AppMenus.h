#pragma once

#include "core/KeyShortcut.h"
#include "core/SettingOptions.h"
#include "ui/workspaces/WorkspaceMail.h"

#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

class QAction;
class QMenu;
class QMenuBar;

namespace qb {

class AppServices;
class AppState;
class UpdateManager;
class WindowCommands;

// The menu bar's commands: File, Edit, Message, View, Window and Help, each
// item a QAction whose shortcut works in every window of the application.
// Titles, enabled states and shortcuts follow the settings and the accounts.
class AppMenus : public QObject {
    Q_OBJECT
public:
    // What the menus' items do and read; all of it outlives the menus.
    struct Parts {
        WindowCommands &windows;
        const AppServices &services;
        UpdateManager &updates;
        // The View menu's Workspace submenu.
        WorkspaceMail workspaces;
        // Add to Desktop: whether the selection can be pinned now, and the pinning.
        std::function<bool()> pinsSelection;
        std::function<void()> pinSelection;
    };
    AppMenus(Parts parts, std::function<void()> quit, QObject *parent = nullptr);
    ~AppMenus() override;

    // Puts the menus on a window's menu bar.
    void install(QMenuBar *bar);
    // Titles, enabled states, check marks and shortcuts, read again.
    void refresh();

    // The "Message" menu and the View menu's "Workspace" submenu, filled by
    // the main window and the workspaces; each shows once it has items.
    QMenu *messageMenu() const { return m_message; }
    QMenu *workspaceMenu() const { return m_workspace; }
    QList<QMenu *> menus() const;

    // An item by its English title (tests and the frame).
    QAction *action(const QString &title) const;

    // The key of a user-bindable command as the menu shows it: only a binding
    // with the command modifier (Ctrl here) becomes the item's shortcut.
    static QKeySequence quitShortcut() { return QKeySequence(Qt::CTRL | Qt::Key_Q); }
    static std::optional<QKeySequence> menuShortcut(ShortcutAction action, ShortcutScheme scheme,
                                                    const ShortcutMap &custom);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAction *add(QMenu *menu, const QString &title, std::function<void()> run, const QKeySequence &key = {});
    void editCommand(const char *method);
    // Undo and Redo take their titles and states from the mail window in front.
    void followUndo();

    Parts m_parts;
    std::function<void()> m_quit;
    QMenu *m_file = nullptr;
    QMenu *m_edit = nullptr;
    QMenu *m_message = nullptr;
    QMenu *m_view = nullptr;
    QMenu *m_workspace = nullptr;
    QMenu *m_window = nullptr;
    QMenu *m_help = nullptr;
    QHash<QString, QAction *> m_actions;
};

// What the menus are handed of the application's state (AppDelegate.cpp).
AppMenus::Parts menuPartsOf(AppState &state);

} // namespace qb
