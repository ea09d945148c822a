/*
 * Sends a setting's change signals through the shared notifier, and saves an unreadable stored
 * value before it is overwritten.
 */
#include "core/SettingsArea.h"

#include "platform/base/Logging.h"
#include "platform/userdefaults/UserDefaults.h"

namespace qb {

void SettingsArea::willChange(const char *name) { emit m_notifier.settingWillChange(QString::fromLatin1(name)); }

void SettingsArea::changed(const char *name) { emit m_notifier.settingChanged(QString::fromLatin1(name)); }

void SettingsArea::keepUnreadableCopy(const char *key)
{
    const QString k = QString::fromLatin1(key);
    // remove() succeeds once per key, so just the first write makes a copy; a later one would copy
    // the new value over it.
    if (!m_unreadable.remove(k))
        return;
    const auto original = m_defaults.object(k);
    if (original.isValid()) {
        m_defaults.set(unreadableKey(k), original);
        qCWarning(lcApp).noquote() << "settings: kept the unreadable value of" << k << "as" << unreadableKey(k);
    }
}

} // namespace qb
