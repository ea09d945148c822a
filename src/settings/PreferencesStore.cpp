#include "settings/PreferencesStore.h"

#include "platform/userdefaults/UserDefaults.h"

#include <QUuid>

namespace qb {

namespace {

// Takes in what another process may have written since the file was last read.
UserDefaults &reloaded(UserDefaults &defaults)
{
    defaults.reload();
    return defaults;
}

} // namespace

// The first area reads the defaults after they are reloaded.
PreferencesStore::PreferencesStore(UserDefaults &defaults, QObject *parent)
    : SettingsNotifier(parent),
      StorePreferences(*this, reloaded(defaults), *this),
      AppearanceSettings(*this, defaults),
      WindowSettings(*this, defaults),
      SidebarSettings(*this, defaults),
      ReadingSettings(*this, defaults),
      NotchSettings(*this, defaults),
      PrivacySettings(*this, defaults),
      AssistantSettings(*this, defaults),
      ListSettings(*this, defaults),
      m_defaults(defaults)
{
}

PreferencesStore::~PreferencesStore() = default;

const QStringList &PreferencesStore::settingNames()
{
    static const QStringList names = [] {
        QStringList out;
        out += AppearanceSettings::areaNames();
        out += WindowSettings::areaNames();
        out += SidebarSettings::areaNames();
        out += ReadingSettings::areaNames();
        out += ComposeSettings::areaNames();
        out += MailboxSettings::areaNames();
        out += NotificationSettings::areaNames();
        out += NotchSettings::areaNames();
        out += PrivacySettings::areaNames();
        out += AssistantSettings::areaNames();
        out += WorkspaceSettings::areaNames();
        out += ListSettings::areaNames();
        out += AccountSettings::areaNames();
        out += LabelSettings::areaNames();
        out += SmartInboxSettings::areaNames();
        return out;
    }();
    return names;
}

QVariant PreferencesStore::value(const QString &name) const
{
    if (auto v = AppearanceSettings::areaValue(name))
        return *v;
    if (auto v = WindowSettings::areaValue(name))
        return *v;
    if (auto v = SidebarSettings::areaValue(name))
        return *v;
    if (auto v = ReadingSettings::areaValue(name))
        return *v;
    if (auto v = ComposeSettings::areaValue(name))
        return *v;
    if (auto v = MailboxSettings::areaValue(name))
        return *v;
    if (auto v = NotificationSettings::areaValue(name))
        return *v;
    if (auto v = NotchSettings::areaValue(name))
        return *v;
    if (auto v = PrivacySettings::areaValue(name))
        return *v;
    if (auto v = AssistantSettings::areaValue(name))
        return *v;
    if (auto v = WorkspaceSettings::areaValue(name))
        return *v;
    if (auto v = ListSettings::areaValue(name))
        return *v;
    if (auto v = AccountSettings::areaValue(name))
        return *v;
    if (auto v = LabelSettings::areaValue(name))
        return *v;
    if (auto v = SmartInboxSettings::areaValue(name))
        return *v;
    return {};
}

bool PreferencesStore::setValue(const QString &name, const QVariant &value)
{
    if (auto done = AppearanceSettings::areaSetValue(name, value))
        return *done;
    if (auto done = WindowSettings::areaSetValue(name, value))
        return *done;
    if (auto done = SidebarSettings::areaSetValue(name, value))
        return *done;
    if (auto done = ReadingSettings::areaSetValue(name, value))
        return *done;
    if (auto done = ComposeSettings::areaSetValue(name, value))
        return *done;
    if (auto done = MailboxSettings::areaSetValue(name, value))
        return *done;
    if (auto done = NotificationSettings::areaSetValue(name, value))
        return *done;
    if (auto done = NotchSettings::areaSetValue(name, value))
        return *done;
    if (auto done = PrivacySettings::areaSetValue(name, value))
        return *done;
    if (auto done = AssistantSettings::areaSetValue(name, value))
        return *done;
    if (auto done = WorkspaceSettings::areaSetValue(name, value))
        return *done;
    if (auto done = ListSettings::areaSetValue(name, value))
        return *done;
    if (auto done = AccountSettings::areaSetValue(name, value))
        return *done;
    if (auto done = LabelSettings::areaSetValue(name, value))
        return *done;
    if (auto done = SmartInboxSettings::areaSetValue(name, value))
        return *done;
    return false;
}

QString PreferencesStore::installID()
{
    const QString key = QStringLiteral("installID");
    if (auto stored = m_defaults.string(key))
        return *stored;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    m_defaults.set(key, id);
    return id;
}

} // namespace qb
