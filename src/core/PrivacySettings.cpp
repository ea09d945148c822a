/*
 * Loads the privacy settings from the user defaults and mirrors blocksTrackers into one
 * mutex-guarded flag for the whole process, filled by the constructor and refreshed by afterWrite.
 */
#include "core/PrivacySettings.h"

#include "core/SettingsIO.h"

#include <QMutex>

namespace qb {

namespace {

QMutex &trackersMutex()
{
    static QMutex mutex;
    return mutex;
}

bool &sharedTrackers()
{
    // Until a settings object is constructed, readers get true, which matches the default of
    // blocksTrackers.
    static bool on = true;
    return on;
}

void setSharedBlocksTrackers(bool on)
{
    QMutexLocker lock(&trackersMutex());
    sharedTrackers() = on;
}

} // namespace

PrivacySettings::PrivacySettings(SettingsNotifier &notifier, UserDefaults &defaults) : SettingsArea(notifier, defaults)
{
    using namespace settingsio;
    LoadContext context{defaults, {}, {}};
    QB_PRIVACY_SETTINGS(QB_LOAD_SETTING)
    m_unreadable = context.unreadable;
    setSharedBlocksTrackers(m_blocksTrackers);
}

#define QB_SETTINGS_AREA PrivacySettings
QB_DEFINE_SETTINGS_AREA(QB_PRIVACY_SETTINGS)
#undef QB_SETTINGS_AREA

void PrivacySettings::afterWrite(QLatin1StringView name)
{
    if (name == QLatin1String("blocksTrackers"))
        setSharedBlocksTrackers(m_blocksTrackers);
}

bool PrivacySettings::sharedBlocksTrackers()
{
    // The bool is copied out before the lock is released, so no caller keeps a reference to the
    // guarded flag.
    QMutexLocker lock(&trackersMutex());
    return sharedTrackers();
}

} // namespace qb
