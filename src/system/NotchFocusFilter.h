#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class DoNotDisturb;

// The filter that keeps the top panel quiet. Linux has no Focus filters
// that a program offers; the desktop's do-not-disturb switch stands for one
// that asks for quiet, with no workspace of its own.
struct NotchFocusFilter {
    struct Workspace {
        QString id;
        QString name;
        bool operator==(const Workspace &) const = default;
    };
    std::optional<Workspace> workspace;
    bool quietsNotch = false;

    static QString title();
    static QString description();
    // How a set-up filter is listed: a title and, with a workspace, a subtitle.
    struct Representation {
        QString title;
        std::optional<QString> subtitle;
        bool operator==(const Representation &) const = default;
    };
    Representation displayRepresentation() const;

    // Makes this filter the current one: the flag, then the workspace.
    void perform() const;

    // The process-wide flag, false at start. GUI thread.
    static bool isQuietingNotch();
    static void setQuietingNotch(bool quiet);
    // Told the workspace a Focus chose, or none.
    static std::function<void(const std::optional<QString> &workspaceID)> &applyFocusWorkspace();

    // Reads the desktop's switch and sets the flag from it; a failed read
    // counts as no filter. GUI thread.
    static QCoro::Task<void> readCurrent(std::shared_ptr<DoNotDisturb> source);
};

} // namespace qb
