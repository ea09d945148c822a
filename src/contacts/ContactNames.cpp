/*
 * Holds one map from address to card name, replaced whole by each update and looked up under a
 * mutex shared with the readers.
 */
#include "contacts/ContactNames.h"

#include "contacts/ContactText.h"
#include "platform/base/Text.h"

namespace qb {

ContactNames &ContactNames::shared()
{
    static ContactNames names;
    return names;
}

void ContactNames::update(const QList<ContactRecord> &records)
{
    QHash<QString, QString> names;
    for (const ContactRecord &r : records) {
        const QString name = text::trimmedWhitespaceAndNewlines(r.name);
        if (name.isEmpty())
            continue;
        for (const QString &email : r.emails)
            names.insert(contacts::addressKey(email), name);
    }
    // The new map is complete before the lock is taken, so a lookup waits only for the swap.
    QMutexLocker locked(&m_lock);
    m_names.swap(names);
}

void ContactNames::clear()
{
    // Declared before the locker, so the old map is freed after the lock is released.
    QHash<QString, QString> gone;
    QMutexLocker locked(&m_lock);
    m_names.swap(gone);
}

std::optional<QString> ContactNames::name(const QString &address) const
{
    QMutexLocker locked(&m_lock);
    if (m_names.isEmpty())
        return std::nullopt;
    const auto it = m_names.constFind(address.toLower());
    if (it == m_names.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace qb
