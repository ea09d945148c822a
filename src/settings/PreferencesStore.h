#pragma once

#include "core/AppearanceSettings.h"
#include "core/AssistantSettings.h"
#include "core/ComposeSettings.h"
#include "core/MailboxSettings.h"
#include "core/NotchSettings.h"
#include "core/NotificationSettings.h"
#include "core/PrivacySettings.h"
#include "core/ReadingSettings.h"
#include "core/SidebarSettings.h"
#include "core/WindowSettings.h"
#include "core/WorkspaceSettings.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

// Every setting of the areas this store names, for code that goes through them all.
#define QB_CORE_SETTINGS(X) \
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
    QB_WORKSPACE_SETTINGS(X)

namespace qb {

class UserDefaults;

// The user's settings, every area of them (see SettingsArea). Code that reads
// only some areas takes those (`const ReadingSettings &`), so that a setting
// added to another area does not rebuild it; their changes are told through
// this store's settingWillChange and settingChanged. Lives on the GUI thread.
//
// The areas of mail records (the accounts, labels, list rows, Smart Inbox)
// belong to a library above this one: the store made there (MailPreferences)
// holds them too, and this one reaches them by type only (`area<T>()`) and by
// name. The four areas the mail store also reads are shared with it, hence
// virtual bases.
class PreferencesStore : public SettingsNotifier,
                         public virtual MailboxSettings,
                         public virtual ComposeSettings,
                         public virtual NotificationSettings,
                         public virtual WorkspaceSettings,
                         public AppearanceSettings,
                         public WindowSettings,
                         public SidebarSettings,
                         public ReadingSettings,
                         public NotchSettings,
                         public PrivacySettings,
                         public AssistantSettings {
    Q_OBJECT
public:
    ~PreferencesStore() override;

    UserDefaults &defaults() const { return m_defaults; }
    SettingsNotifier *notifier() const { return const_cast<PreferencesStore *>(this); }

    // Every setting by its property name, for tools and bindings that name
    // settings as text. Values: bool, qint64, double, QString, QStringList,
    // QVariantMap; options as their raw value; records as QJsonValue; an
    // optional without a value as an invalid QVariant.
    QStringList settingNames() const;
    QVariant value(const QString &name) const;
    // Assigns like the typed setter; false (and nothing changes) when the
    // name is unknown or the value has the wrong kind.
    bool setValue(const QString &name, const QVariant &value);

    // Read-only: this installation's random identifier, made and stored on first read.
    QString installID();

    // An area that the whole settings hold above this store, by its type
    // (`area<ListSettings>()`); none for a type they don't have.
    template<typename Area>
    Area *area()
    {
        return dynamic_cast<Area *>(this);
    }
    template<typename Area>
    const Area *area() const
    {
        return dynamic_cast<const Area *>(this);
    }

    // Reloads `defaults` and hands them on: the first area made reads what
    // another process may have written since the file was last read.
    static UserDefaults &reloaded(UserDefaults &defaults);

protected:
    // Loads every setting from `defaults`, which must outlive the store.
    // Made only as a part of the whole settings (MailPreferences), so that
    // every store holds the areas above.
    explicit PreferencesStore(UserDefaults &defaults, QObject *parent = nullptr);

    // The settings of the areas a store made above this one adds, by name.
    virtual QStringList addedSettingNames() const { return {}; }
    virtual std::optional<QVariant> addedValue(const QString &) const { return std::nullopt; }
    virtual std::optional<bool> addedSetValue(const QString &, const QVariant &) { return std::nullopt; }

private:
    UserDefaults &m_defaults;
};

} // namespace qb
