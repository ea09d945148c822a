#pragma once

#include "mail/text/SmartRule.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace qb {

// A named saved search. Its id is what the smart-folder mailbox refers to.
struct SmartFolder {
    QString id;               // lower-cased UUID text, never changed
    QString name;
    bool matchesAll = true;   // every complete rule must match, or any one
    QList<SmartRule> rules;   // in the user's order; may hold incomplete rules

    friend bool operator==(const SmartFolder &, const SmartFolder &) = default;

    QJsonObject toJson() const;
    static SmartFolder fromJson(const QJsonObject &o);

    // The stored list: a JSON array of folders, read and written whole.
    // Reading throws DecodingError when any folder or rule fails to decode.
    static QByteArray encodeList(const QList<SmartFolder> &folders);
    static QList<SmartFolder> decodeList(const QByteArray &data);
};

size_t qHash(const SmartFolder &f, size_t seed = 0) noexcept;

} // namespace qb
