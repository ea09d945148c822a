#pragma once

#include "mail/model/MailAttachment.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace qb {

// A message's body as a back-end delivers it; stored as JSON by the local database.
struct RemoteBody {
    std::optional<QString> text;
    std::optional<QString> html;
    QList<MailAttachment> attachments;

    QJsonObject toJson() const;
    static RemoteBody fromJson(const QJsonObject &o);
    friend bool operator==(const RemoteBody &a, const RemoteBody &b);
};

size_t qHash(const RemoteBody &b, size_t seed = 0);

// The preview of a listed message.
struct RemotePreview {
    QString text;
    bool hasAttachments = false;

    friend bool operator==(const RemotePreview &a, const RemotePreview &b);
};

size_t qHash(const RemotePreview &p, size_t seed = 0);

} // namespace qb
