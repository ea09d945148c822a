#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace qb {

// A video-meeting address found in an event's text, with its service's name.
struct MeetingLink {
    QUrl url;
    QString service;
    bool operator==(const MeetingLink &) const = default;

    // The first meeting link in the texts, in the caller's order of preference.
    static std::optional<MeetingLink> find(const QList<std::optional<QString>> &texts);
    // The service whose meetings `url` is, or none.
    static std::optional<QString> serviceName(const QUrl &url);
};

} // namespace qb
