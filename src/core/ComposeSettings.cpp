/*
 * Loads the settings for writing and sending, and mirrors addsAppSignature in a process-wide flag
 * behind a mutex. The constructor sets the flag after loading and afterWrite sets it again when
 * that setting is written, so sharedAddsAppSignature can be asked without an instance.
 */
#include "core/ComposeSettings.h"

#include "core/SettingsIO.h"

#include <QMutex>

namespace qb {

namespace {

QMutex &appSignatureMutex()
{
    static QMutex mutex;
    return mutex;
}

bool &sharedAppSignature()
{
    // Equals the table's default, for a caller that asks before the settings are loaded.
    static bool on = true;
    return on;
}

void setSharedAddsAppSignature(bool on)
{
    QMutexLocker lock(&appSignatureMutex());
    sharedAppSignature() = on;
}

qint64 readUndoSendSeconds(settingsio::LoadContext &c, const QString &key, qint64 def)
{
    // A stored 4 is not offered and gives the default of 5; a stored 0 is kept, as value_or
    // replaces only a missing value.
    return ComposeSettings::validUndoSendSeconds(c.d.integerStrict(key)).value_or(def);
}

} // namespace

ComposeSettings::ComposeSettings(SettingsNotifier &notifier, UserDefaults &defaults) : SettingsArea(notifier, defaults)
{
    using namespace settingsio;
    LoadContext context{defaults, {}, {}};
    QB_COMPOSE_SETTINGS(QB_LOAD_SETTING)
    m_unreadable = context.unreadable;
    setSharedAddsAppSignature(m_addsAppSignature);
}

#define QB_SETTINGS_AREA ComposeSettings
QB_DEFINE_SETTINGS_AREA(QB_COMPOSE_SETTINGS)
#undef QB_SETTINGS_AREA

void ComposeSettings::afterWrite(QLatin1StringView name)
{
    if (name == QLatin1String("addsAppSignature"))
        setSharedAddsAppSignature(m_addsAppSignature);
}

bool ComposeSettings::sharedAddsAppSignature()
{
    QMutexLocker lock(&appSignatureMutex());
    return sharedAppSignature();
}

std::optional<qint64> ComposeSettings::validUndoSendSeconds(std::optional<qint64> stored)
{
    if (stored && (*stored == 0 || *stored == 3 || *stored == 5 || *stored == 10))
        return stored;
    return std::nullopt;
}

} // namespace qb
