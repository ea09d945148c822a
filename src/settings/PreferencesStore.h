#pragma once

#include "core/AppearanceSettings.h"
#include "core/WindowSettings.h"
#include "core/SidebarSettings.h"
#include "core/ReadingSettings.h"
#include "core/NotchSettings.h"
#include "core/PrivacySettings.h"
#include "core/AssistantSettings.h"
#include "settings/ListSettings.h"
#include "settings/StorePreferences.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

// Every setting of every area, for code that goes through them all.
#define QB_ALL_SETTINGS(X) \
    QB_APPEARANCE_SETTINGS(X) \
    QB_WINDOW_SETTINGS(X) \
    QB_SIDEBAR_SETTINGS(X) \
    QB_READING_SETTINGS(X) \
    QB_COMPOSE_SETTINGS(X) \
    QB_MAILBOX_SETTINGS(X) \
    QB_NOTIFICATION_SETTINGS(X) \
    QB_NOTCH_SETTINGS(X) \
    QB_PRIVACY_SETTINGS(X) \
    QB_ASSISTANT_SETTINGS(X) \
    QB_WORKSPACE_SETTINGS(X) \
    QB_LIST_SETTINGS(X) \
    QB_ACCOUNT_SETTINGS(X) \
    QB_LABEL_SETTINGS(X) \
    QB_SMART_INBOX_SETTINGS(X)

namespace qb {

class UserDefaults;

// The user's settings, every area of them (see SettingsArea). Code that reads
// only some areas takes those (`const ListSettings &`), so that a setting added
// to another area does not rebuild it; their changes are told through this
// store's settingWillChange and settingChanged. Lives on the GUI thread.
class PreferencesStore : public SettingsNotifier,
                         public StorePreferences,
                         public AppearanceSettings,
                         public WindowSettings,
                         public SidebarSettings,
                         public ReadingSettings,
                         public NotchSettings,
                         public PrivacySettings,
                         public AssistantSettings,
                         public ListSettings {
    Q_OBJECT
public:
    // Loads every setting from `defaults`, which must outlive the store.
    explicit PreferencesStore(UserDefaults &defaults, QObject *parent = nullptr);
    ~PreferencesStore() override;

    UserDefaults &defaults() const { return m_defaults; }
    SettingsNotifier *notifier() const { return const_cast<PreferencesStore *>(this); }

    // Every setting by its property name, for tools and bindings that name
    // settings as text. Values: bool, qint64, double, QString, QStringList,
    // QVariantMap; options as their raw value; records as QJsonValue; an
    // optional without a value as an invalid QVariant.
    static const QStringList &settingNames();
    QVariant value(const QString &name) const;
    // Assigns like the typed setter; false (and nothing changes) when the
    // name is unknown or the value has the wrong kind.
    bool setValue(const QString &name, const QVariant &value);

    // Read-only: this installation's random identifier, made and stored on first read.
    QString installID();

private:
    UserDefaults &m_defaults;
};

} // namespace qb
