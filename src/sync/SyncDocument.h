#pragma once

#include "sync/SyncItem.h"
#include "sync/SyncKey.h"

#include <QString>

namespace qb {

// One device's whole share of the synced map, as it travels sealed.
struct SyncDocument {
    qint64 v = 1;
    QString device;
    QString name;
    QString platform;
    SyncItems items;

    QJsonObject toJson() const;
    // All five members required; others ignored. Throws DecodingError.
    static SyncDocument fromJson(const QJsonObject &o);

    // Compact JSON sealed under the key, in standard base64 with padding.
    QString sealed(const SyncKey &key) const;
    // Throws on bad base64, a short or foreign box, or JSON that is no document.
    static SyncDocument open(const QString &blob, const SyncKey &key);
};

} // namespace qb
