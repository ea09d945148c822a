#pragma once

#include "platform/base/Date.h"

#include <QFlags>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace qb {

// How a notification sounds: silent, the desktop's sound for new mail, or
// a sound file of ours.
struct NotificationSound {
    enum class Kind { systemDefault, file };
    Kind kind = Kind::systemDefault;
    QString file;   // Kind::file: an absolute path

    static NotificationSound defaultSound() { return {}; }
    static NotificationSound named(QString path) { return {Kind::file, std::move(path)}; }
    bool operator==(const NotificationSound &) const = default;
};

// A file shown with the notification (the sender's picture). The centre
// owns the file once it is added: it is deleted when the notification is
// closed, replaced or withdrawn.
struct NotificationAttachment {
    QString identifier;
    QString file;
    bool operator==(const NotificationAttachment &) const = default;
};

struct NotificationContent {
    QString title;
    QString subtitle;
    QString body;
    // Groups the notifications of one account.
    QString threadIdentifier;
    // None: silent.
    std::optional<NotificationSound> sound;
    QVariantMap userInfo;
    QList<NotificationAttachment> attachments;
    // The desktop's kind of notification ("email.arrived"), none when empty.
    QString category;
    bool operator==(const NotificationContent &) const = default;
};

// A notification to deliver at once; a second request with the same
// identifier replaces the first.
struct NotificationRequest {
    QString identifier;
    NotificationContent content;
    bool operator==(const NotificationRequest &) const = default;
};

struct DeliveredNotification {
    NotificationRequest request;
    Date date;
};

// How a notification that arrives while the program runs is shown.
enum class PresentationOption { banner = 1, list = 2, sound = 4 };
Q_DECLARE_FLAGS(PresentationOptions, PresentationOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(PresentationOptions)

// A click on a delivered notification.
struct NotificationResponse {
    DeliveredNotification notification;
    // "default" for a click on the notification itself.
    QString actionIdentifier;
};

// Whether the program may post notifications.
enum class NotificationPermission { granted, denied, notDetermined, unknown };

} // namespace qb
