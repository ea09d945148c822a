#pragma once

#include "core/Workspace.h"
#include "ui/workspaces/WorkspaceMail.h"

#include <QList>
#include <QObject>
#include <functional>
#include <optional>

namespace qb {

// What the title strip's tabs show and do, over the mail store and its
// settings: All Accounts, one tab per workspace in stored order, which one
// is on and which hide new mail. Switching goes through the store. GUI
// thread.
class WorkspaceTabsModel : public QObject {
    Q_OBJECT
public:
    struct Tab {
        QString title;
        std::optional<Workspace> workspace;   // none: All Accounts
        bool isOn = false;
        bool hasArrivals = false;
        bool operator==(const Tab &) const = default;
    };

    explicit WorkspaceTabsModel(WorkspaceMail mail, QObject *parent = nullptr);

    // Whether workspaces are in use: without, the strip shows no tabs.
    bool showsTabs() const;
    QList<Tab> tabs() const;
    // The workspace that is on while the store applies a workspace scope.
    std::optional<QString> activeID() const;

    // A click on a tab: its workspace, or none for All Accounts.
    void choose(const std::optional<QString> &workspaceID);
    // The plus button (none) and a tab's "Edit Workspace…".
    void edit(const std::optional<Workspace> &workspace);
    // Opens the editor; set by whoever presents it.
    std::function<void(const std::optional<Workspace> &)> onEdit;

    const WorkspaceMail &mail() const { return m_mail; }

signals:
    void changed();

private:
    WorkspaceMail m_mail;
};

} // namespace qb
