/*
 * Loads and stores the notch settings, with its own text form for the button pair: raw names
 * joined by commas. The constructor reads through decodeNotchButtons, and writeValue writes
 * through joinNotchButtons, so the two must stay inverse to each other.
 */
#include "core/NotchSettings.h"

#include "core/SettingsIO.h"

namespace qb {

namespace {

// The default passed in is not used; decodeNotchButtons supplies the standard pair itself.
QList<NotchButton> readNotchButtons(settingsio::LoadContext &c, const QString &key, const QList<NotchButton> &)
{
    return NotchSettings::decodeNotchButtons(c.d.string(key));
}

} // namespace

NotchSettings::NotchSettings(SettingsNotifier &notifier, UserDefaults &defaults) : SettingsArea(notifier, defaults)
{
    using namespace settingsio;
    LoadContext context{defaults, {}, {}};
    QB_NOTCH_SETTINGS(QB_LOAD_SETTING)
    m_unreadable = context.unreadable;
}

#define QB_SETTINGS_AREA NotchSettings
QB_DEFINE_SETTINGS_AREA(QB_NOTCH_SETTINGS)
#undef QB_SETTINGS_AREA

void NotchSettings::writeValue(const QString &key, const QList<NotchButton> &value)
{
    defaults().set(key, joinNotchButtons(value));
}

QList<NotchButton> NotchSettings::decodeNotchButtons(const std::optional<QString> &stored)
{
    QList<NotchButton> out;
    for (const auto &piece : stored.value_or(QString()).split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (auto b = optionFromRaw<NotchButton>(piece))
            out.append(*b);
    // Unknown names are dropped before the count: two known names and one unknown still pass, one
    // known name alone gives the default pair.
    if (out.size() == 2)
        return out;
    return defaultNotchButtons();
}

QString NotchSettings::joinNotchButtons(const QList<NotchButton> &buttons)
{
    QStringList raw;
    for (auto b : buttons)
        raw.append(rawValue(b));
    return raw.join(QLatin1Char(','));
}

QList<NotchButton> NotchSettings::defaultNotchButtons() { return {NotchButton::read, NotchButton::archive}; }

} // namespace qb
