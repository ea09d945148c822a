#pragma once

// The privacy permissions the application may need, as Linux has them:
// notifications are there when the desktop runs a notification service on
// the session bus; the Downloads, Desktop and Documents folders when they
// can be listed; the rest are never asked for here (granted). There are no
// per-application privacy panes to open, so no settings link is offered.

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <optional>

namespace qb {

struct PermissionKind {
    enum class Case {
        accessibility, screenRecording, fullDiskAccess, inputMonitoring, automation, notifications, microphone,
        camera, downloadsFolder, desktopFolder, documentsFolder, calendars, contacts
    };
    Case value = Case::notifications;
    // The application that is to receive automation requests.
    QString targetBundleID;

    static PermissionKind of(Case c) { return PermissionKind{c, {}}; }
    static PermissionKind automation(const QString &target) { return PermissionKind{Case::automation, target}; }
    bool operator==(const PermissionKind &other) const
    {
        return value == other.value && (value != Case::automation || targetBundleID == other.targetBundleID);
    }

    QString title() const;
    // The case's name, as step ids print it ("notifications").
    QString name() const;
    // The desktop's page for it; none here, so nothing offers to open one.
    std::optional<QUrl> settingsURL() const;
    void openSettings() const;
};

size_t qHash(const PermissionKind &kind, size_t seed = 0);

enum class PermissionStatus { granted, denied, notDetermined, unknown };

struct PermissionRequest {
    PermissionKind kind;
    QString reason;
    bool isRequired = false;
    bool operator==(const PermissionRequest &) const = default;
};

namespace Permissions {

// The state without asking anyone.
QCoro::Task<PermissionStatus> status(PermissionKind kind);
// Asks where something can be asked, and answers the state that results.
QCoro::Task<PermissionStatus> request(PermissionKind kind);
// Whether the notification service is on the session bus (or starts on demand).
QCoro::Task<bool> hasNotificationService();
// Whether the user's folder of that kind can be listed.
QCoro::Task<bool> canList(PermissionKind::Case folder);

} // namespace Permissions

// The permissions the first run asks for: notifications, optional.
const QList<PermissionRequest> &firstRunPermissions();
// The line the welcome step shows under the application's name.
const QString &welcomeTagline();

} // namespace qb
