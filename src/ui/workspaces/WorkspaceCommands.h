#pragma once

#include "ui/workspaces/WorkspaceMail.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QMenu;

namespace qb {

// The "Workspace" submenu: All Accounts and each workspace as a choice with
// a check mark (Alt+0 to Alt+9, Control-Command on the other platform),
// then "New Workspace…" and "Edit Workspaces…". Filled again whenever the
// workspaces, the one that is on or the accounts change.
class WorkspaceCommands : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void()> newWorkspace;      // opens the editor on a new workspace
        std::function<void()> editWorkspaces;    // the workspaces pane of the settings
    };

    WorkspaceCommands(WorkspaceMail mail, QMenu *menu, Hooks hooks, QObject *parent = nullptr);

    void fill();

private:
    QString chosenValue() const;
    void syncChecks();

    WorkspaceMail m_mail;
    QPointer<QMenu> m_menu;
    Hooks m_hooks;
};

} // namespace qb
