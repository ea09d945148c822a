#pragma once

#include <QHash>
#include <QJsonObject>

namespace qb {

// The new-mail watermark of one watched folder: meaningful while the folder's
// UID validity is unchanged; UIDs above `highestUID` are new.
struct NewMailMark {
    quint32 uidValidity = 0;
    quint32 highestUID = 0;

    QJsonObject toJson() const;
    static NewMailMark fromJson(const QJsonObject &o);
    friend bool operator==(const NewMailMark &, const NewMailMark &) = default;
};

inline size_t qHash(const NewMailMark &m, size_t seed = 0) { return qHashMulti(seed, m.uidValidity, m.highestUID); }

} // namespace qb
