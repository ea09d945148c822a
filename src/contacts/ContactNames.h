#pragma once

#include "contacts/ImportedContact.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <optional>

namespace qb {

// The names on the user's address-book cards, by address, for the whole
// process. Any thread: a short lock guards the map, and a lookup costs one
// lowered key and one hash lookup (nothing while the map is empty).
class ContactNames {
public:
    static ContactNames &shared();

    // Replaces the map from the cards read.
    void update(const QList<ContactRecord> &records);
    void clear();
    std::optional<QString> name(const QString &address) const;

private:
    mutable QMutex m_lock;
    QHash<QString, QString> m_names;
};

} // namespace qb
