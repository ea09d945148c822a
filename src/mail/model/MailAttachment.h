#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace qb {

// An attachment of a received message: enough to fetch it later.
struct MailAttachment {
    QString section;   // the back-end's own locator (IMAP body section "2", "1.2")
    QString filename;
    QString mimeType;
    std::optional<QString> encoding;
    std::optional<qint64> size;

    QJsonObject toJson() const;
    static MailAttachment fromJson(const QJsonObject &o);
    friend bool operator==(const MailAttachment &a, const MailAttachment &b);
};

size_t qHash(const MailAttachment &a, size_t seed = 0);

} // namespace qb
