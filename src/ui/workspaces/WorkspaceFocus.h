#pragma once

#include "core/Workspace.h"
#include "ui/workspaces/WorkspaceMail.h"

#include <QList>
#include <QObject>
#include <functional>
#include <optional>
#include <variant>

namespace qb {

class UserDefaults;

// A workspace as a system focus filter offers it: its id and shown name.
struct WorkspaceEntity {
    QString id;
    QString name;
    bool operator==(const WorkspaceEntity &) const = default;
};

// The workspaces offered to a focus filter, read straight from the stored
// defaults so that it needs no other part of the application.
namespace WorkspaceQuery {
QList<WorkspaceEntity> suggestedEntities(const UserDefaults &defaults);
QList<WorkspaceEntity> entities(const UserDefaults &defaults, const QStringList &identifiers);
} // namespace WorkspaceQuery

// Where a system focus mode's choice of workspace comes from. The Linux
// desktops have no focus filters that an application can offer workspaces
// to, so no source is built yet; one that appears calls the relay.
class WorkspaceFocusSource {
public:
    virtual ~WorkspaceFocusSource() = default;
    // Calls `ask` with the chosen workspace's id, or none when the focus ends.
    virtual void start(std::function<void(const std::optional<QString> &)> ask) = 0;
};

// Carries a focus filter's choice to the mail store: kept until the store is
// attached, and undone when the focus ends only while its workspace is
// still the one that is on. The application makes one; a focus source is
// handed it. GUI thread.
class WorkspaceFocus : public QObject {
    Q_OBJECT
public:
    explicit WorkspaceFocus(QObject *parent = nullptr);

    void ask(const std::optional<QString> &workspaceID);
    void attach(WorkspaceMail mail);

private:
    struct NoWorkspace {};
    void carryOut(const std::variant<NoWorkspace, QString> &request);

    WorkspaceMail m_mail;
    std::optional<std::variant<NoWorkspace, QString>> m_kept;
};

} // namespace qb
