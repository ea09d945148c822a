/*
 * Joins the separate settings areas into one store that can be read and written by name. Each area
 * answers for its own names and returns an empty optional for others, so value() and setValue()
 * ask one after another and stop at the first that answers. The added... hooks come last and let a
 * derived store bring in more areas. A new area must be put into settingNames(), value() and
 * setValue() alike, or it will be listed but not reachable, or the reverse.
 */
#include "settings/PreferencesStore.h"

#include "platform/userdefaults/UserDefaults.h"

#include <QUuid>

namespace qb {

// Returns the same object so that the reload can happen inside a base's constructor arguments,
// before that base reads anything. C++ has the most derived class construct the virtual bases, so
// a store derived from this one needs the call in its own initialiser list.
UserDefaults &PreferencesStore::reloaded(UserDefaults &defaults)
{
    defaults.reload();
    return defaults;
}

// The virtual bases are made first, so the first of them reads the defaults
// after they are reloaded. They keep the notifier's address only.
PreferencesStore::PreferencesStore(UserDefaults &defaults, QObject *parent)
    : MailboxSettings(*this, reloaded(defaults)),
      ComposeSettings(*this, defaults),
      NotificationSettings(*this, defaults),
      WorkspaceSettings(*this, defaults),
      SettingsNotifier(parent),
      AppearanceSettings(*this, defaults),
      WindowSettings(*this, defaults),
      SidebarSettings(*this, defaults),
      ReadingSettings(*this, defaults),
      NotchSettings(*this, defaults),
      PrivacySettings(*this, defaults),
      AssistantSettings(*this, defaults),
      m_defaults(defaults)
{
}

PreferencesStore::~PreferencesStore() = default;

QStringList PreferencesStore::settingNames() const
{
    // Built on the first call and then kept, as the areas' names are the same for every store.
    static const QStringList own = [] {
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
        return out;
    }();
    // Asked anew on each call: the hook is virtual, so its answer depends on the store's actual
    // class and can't go into the shared list.
    return own + addedSettingNames();
}

QVariant PreferencesStore::value(const QString &name) const
{
    // The test is whether the optional holds something, not what it holds: a setting that is false
    // or an invalid QVariant still ends the search here.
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
    if (auto v = addedValue(name))
        return *v;
    // An unknown name gives an invalid QVariant, the same as an optional setting without a value;
    // settingNames() tells the two apart.
    return {};
}

bool PreferencesStore::setValue(const QString &name, const QVariant &value)
{
    // Here too only an empty optional moves on to the next area. An area that knows the name but
    // refuses the value returns false, and that is the final answer.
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
    if (auto done = addedSetValue(name, value))
        return *done;
    return false;
}

// Not const, because the first call writes. The identifier is stored before it is returned, so
// later calls find the same one.
QString PreferencesStore::installID()
{
    const QString key = QStringLiteral("installID");
    if (auto stored = m_defaults.string(key))
        return *stored;
    // A random UUID as 36 lower-case characters, hyphens included.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    m_defaults.set(key, id);
    return id;
}

} // namespace qb
