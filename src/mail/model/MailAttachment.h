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
    // As the server tells it: with the transfer encoding (IMAP and whole
    // messages), else the file's own.
    std::optional<qint64> size;

    // The file's own size, as it is saved: a base64 part's size less the
    // encoding's line breaks and its third, read from the encoded size.
    std::optional<qint64> decodedSize() const;

    QJsonObject toJson() const;
    static MailAttachment fromJson(const QJsonObject &o);
    friend bool operator==(const MailAttachment &a, const MailAttachment &b);
};

size_t qHash(const MailAttachment &a, size_t seed = 0);

} // namespace qb
