#pragma once

#include "mail/settings/ListSettings.h"
#include "mail/settings/StorePreferences.h"
#include "settings/PreferencesStore.h"

// Every setting of every area, for code that goes through them all.
#define QB_ALL_SETTINGS(X) \
    QB_CORE_SETTINGS(X) \
    QB_LIST_SETTINGS(X) \
    QB_ACCOUNT_SETTINGS(X) \
    QB_LABEL_SETTINGS(X) \
    QB_SMART_INBOX_SETTINGS(X)

namespace qb {

// The whole of the user's settings: the areas the PreferencesStore names and
// those of mail records, each area kept under the keys it always had. What
// the application and its tests make; code that reads only the areas below
// takes a PreferencesStore.
class MailPreferences final : public PreferencesStore, public StorePreferences, public ListSettings {
public:
    // Loads every setting from `defaults`, which must outlive the store.
    explicit MailPreferences(UserDefaults &defaults, QObject *parent = nullptr);
    ~MailPreferences() override;

    using PreferencesStore::defaults;
    using PreferencesStore::notifier;

protected:
    QStringList addedSettingNames() const override;
    std::optional<QVariant> addedValue(const QString &name) const override;
    std::optional<bool> addedSetValue(const QString &name, const QVariant &value) override;
};

} // namespace qb
