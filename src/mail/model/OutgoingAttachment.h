#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>

namespace qb {

// A file attached to an outgoing message or a draft.
struct OutgoingAttachment {
    QUuid id = QUuid::createUuid();
    QString filename;
    QString mimeType;
    QByteArray data;
    std::optional<QString> contentID;   // set for inline images referenced from the HTML

    QJsonObject toJson() const;
    static OutgoingAttachment fromJson(const QJsonObject &o);
    friend bool operator==(const OutgoingAttachment &a, const OutgoingAttachment &b);
};

size_t qHash(const OutgoingAttachment &a, size_t seed = 0);

} // namespace qb
