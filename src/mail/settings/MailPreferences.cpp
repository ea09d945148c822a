#include "mail/settings/MailPreferences.h"

namespace qb {

// The areas shared with the PreferencesStore are made here, the most derived
// class, the first of them after the defaults are reloaded.
MailPreferences::MailPreferences(UserDefaults &defaults, QObject *parent)
    : MailboxSettings(*this, reloaded(defaults)),
      ComposeSettings(*this, defaults),
      NotificationSettings(*this, defaults),
      WorkspaceSettings(*this, defaults),
      PreferencesStore(defaults, parent),
      StorePreferences(*this, defaults, *this),
      ListSettings(*this, defaults)
{
}

MailPreferences::~MailPreferences() = default;

QStringList MailPreferences::addedSettingNames() const
{
    static const QStringList names = [] {
        QStringList out;
        out += ListSettings::areaNames();
        out += AccountSettings::areaNames();
        out += LabelSettings::areaNames();
        out += SmartInboxSettings::areaNames();
        return out;
    }();
    return names;
}

std::optional<QVariant> MailPreferences::addedValue(const QString &name) const
{
    if (auto v = ListSettings::areaValue(name))
        return v;
    if (auto v = AccountSettings::areaValue(name))
        return v;
    if (auto v = LabelSettings::areaValue(name))
        return v;
    return SmartInboxSettings::areaValue(name);
}

std::optional<bool> MailPreferences::addedSetValue(const QString &name, const QVariant &value)
{
    if (auto done = ListSettings::areaSetValue(name, value))
        return done;
    if (auto done = AccountSettings::areaSetValue(name, value))
        return done;
    if (auto done = LabelSettings::areaSetValue(name, value))
        return done;
    return SmartInboxSettings::areaSetValue(name, value);
}

} // namespace qb
