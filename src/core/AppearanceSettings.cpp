/*
 * Loads the look settings from the defaults store and keeps a process-wide copy of the message
 * font behind a mutex. The constructor fills the fields from the header's table and then publishes
 * the font; afterWrite publishes it again when its family or size was written. sharedMessageFont
 * hands out a copy made under the same lock.
 */
#include "core/AppearanceSettings.h"

#include "core/SettingsIO.h"

#include <QMutex>

namespace qb {

namespace {

QMutex &sharedMutex()
{
    static QMutex mutex;
    return mutex;
}

AppearanceSettings::MessageFont &sharedFont()
{
    static AppearanceSettings::MessageFont font;
    return font;
}

void setSharedFont(const AppearanceSettings::MessageFont &font)
{
    QMutexLocker lock(&sharedMutex());
    sharedFont() = font;
}

// A family outside the offered list counts as none chosen; the default passed in is not used.
std::optional<QString> readFontFamily(settingsio::LoadContext &c, const QString &key, const std::optional<QString> &)
{
    const auto name = c.d.string(key);
    if (name && AppearanceSettings::messageFontFamilies().contains(*name))
        return name;
    return std::nullopt;
}

qint64 readFontSize(settingsio::LoadContext &c, const QString &key, qint64 def)
{
    // Only an offered size is taken: a stored 15 stays 15, a stored 17 gives the default of 14.
    const auto size = c.d.integerStrict(key);
    if (size && AppearanceSettings::messageFontSizes().contains(*size))
        return *size;
    return def;
}

} // namespace

AppearanceSettings::AppearanceSettings(SettingsNotifier &notifier, UserDefaults &defaults) : SettingsArea(notifier, defaults)
{
    using namespace settingsio;
    LoadContext context{defaults, {}, {}};
    QB_APPEARANCE_SETTINGS(QB_LOAD_SETTING)
    m_unreadable = context.unreadable;
    setSharedFont({m_messageFontFamily, m_messageFontSize});
}

#define QB_SETTINGS_AREA AppearanceSettings
QB_DEFINE_SETTINGS_AREA(QB_APPEARANCE_SETTINGS)
#undef QB_SETTINGS_AREA

void AppearanceSettings::afterWrite(QLatin1StringView name)
{
    if (name == QLatin1String("messageFontFamily") || name == QLatin1String("messageFontSize"))
        setSharedFont({m_messageFontFamily, m_messageFontSize});
}

bool AppearanceSettings::hasCustomColors() const
{
    // Repeats the table's defaults for these four settings; a default changed there must be
    // changed here too.
    return m_accent != AccentChoice::blue || m_sidebarTint != SidebarTint::graphite || m_cardTint != CardTint::white
        || !m_lightSidebar;
}

AppearanceSettings::MessageFont AppearanceSettings::sharedMessageFont()
{
    QMutexLocker lock(&sharedMutex());
    return sharedFont();
}

const QStringList &AppearanceSettings::messageFontFamilies()
{
    static const QStringList families{"Helvetica", "Arial", "Verdana", "Trebuchet MS", "Georgia", "Times New Roman",
                                      "Courier New"};
    return families;
}

const QList<qint64> &AppearanceSettings::messageFontSizes()
{
    static const QList<qint64> sizes{12, 13, 14, 15, 16, 18, 20};
    return sizes;
}

} // namespace qb
