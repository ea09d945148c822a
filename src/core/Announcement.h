#pragma once

#include "platform/base/Date.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace qb {

class HTTPClient;
class UserDefaults;

// The maker's one current announcement, shown at most once.
struct Announcement {
    qint64 id = 0;    // newer announcements have larger numbers
    QString title;    // empty: there is no announcement
    QString text;
    double at = 0;    // published, milliseconds since 1970

    bool operator==(const Announcement &) const = default;

    QJsonObject toJson() const;
    static Announcement fromJson(const QJsonObject &o);

    // The announcement to show now, or nothing; never fails. `siteHost` is the
    // maker's web host (empty: no request is made).
    static QCoro::Task<std::optional<Announcement>> fetch(QString siteHost, UserDefaults &defaults, HTTPClient &http,
                                                          Date now = Date::now());
    // Records that announcement `id` was shown; the mark never goes down.
    static void markSeen(qint64 id, UserDefaults &defaults);

    static QString seenKey() { return QStringLiteral("announcementSeen"); }
};

} // namespace qb
