#pragma once

#include <QList>
#include <QString>

namespace qb {

// What the first-run steps show of the application: its one-line
// description on the welcome step and the permissions they offer.
struct PermissionRequest {
    enum class Kind { notifications };
    Kind kind = Kind::notifications;
    QString reason;
    bool required = false;
};

const QString &appDescription();
const QList<PermissionRequest> &appPermissionRequests();

} // namespace qb
