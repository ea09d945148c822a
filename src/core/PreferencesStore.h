#pragma once

#include "core/KeyShortcut.h"
#include "core/PreferencesCatalogue.h"
#include "core/SettingOptions.h"
#include "core/Workspace.h"
#include "mail/model/MailAccount.h"
#include "mail/model/MailCategory.h"
#include "mail/model/MailLabel.h"
#include "mail/model/MailLabelSync.h"
#include "mail/model/MailLabelsStorage.h"
#include "mail/model/NewMailMark.h"
#include "mail/model/SmartFolder.h"
#include "platform/base/Date.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <set>

namespace qb {

class UserDefaults;

// The user's settings: one member per setting, each kept under one key of the
// user defaults, read once when the store is made and written through the
// moment it is assigned. Lives on the GUI thread.
//
// For every setting `name` there are `name()`, `setName(value)` and
// `updateName(fn)` (a change in place that always notifies). An assignment of
// an equal value still writes the key but tells nobody; a real change emits
// settingWillChange(name) before and settingChanged(name) after.
class PreferencesStore : public QObject, public MailLabelsStorage {
    Q_OBJECT
public:
    using StringSet = std::set<QString>;
    using StringMap = std::map<QString, QString>;
    using StringListMap = std::map<QString, QStringList>;
    using NewMailMarks = std::map<QString, NewMailMark>; // watched folder -> watermark

    struct MessageFont {
        std::optional<QString> family;
        qint64 size = 14;
        bool operator==(const MessageFont &) const = default;
    };

    // Loads every setting from `defaults`, which must outlive the store.
    explicit PreferencesStore(UserDefaults &defaults, QObject *parent = nullptr);
    ~PreferencesStore() override;

    UserDefaults &defaults() const { return m_defaults; }

#define QB_DECLARE_SETTING(Type, name, Name, key, def, reader) \
    Type name() const { return m_##name; }                      \
    void set##Name(const Type &value);                          \
    template<typename F>                                        \
    void update##Name(F &&change)                               \
    {                                                           \
        Type value = m_##name;                                  \
        change(value);                                          \
        changeInPlace_##name(std::move(value));                 \
    }
    QB_PLAIN_SETTINGS(QB_DECLARE_SETTING)
    QB_RULED_SETTINGS(QB_DECLARE_SETTING)
#undef QB_DECLARE_SETTING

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

    // Operations on single settings.
    void toggleFoldedFolder(const QString &id);
    void togglePinnedFolder(const QString &id);
    void toggleMailSidebar();
    bool loadsImages(const QString &sender) const;
    void addImageSender(const QString &sender);
    bool hasCustomColors() const;
    // Primary first, then each other category not turned off, in case order.
    QList<MailCategory> smartCategories() const;
    // The workspace whose id is activeWorkspaceID.
    std::optional<Workspace> activeWorkspace() const;

    // Process-wide copies for code without a store at hand.
    static MessageFont sharedMessageFont();
    static bool sharedAddsAppSignature();
    static bool sharedBlocksTrackers();

    // Load rules of the stored lists.
    static std::optional<qint64> validUndoSendSeconds(std::optional<qint64> stored);
    static QList<SwipeAction> decodeSwipeActions(const std::optional<QString> &stored, const QList<SwipeAction> &fallback);
    static QString joinSwipeActions(const QList<SwipeAction> &actions);
    static QList<NotchButton> decodeNotchButtons(const std::optional<QString> &stored);
    static QString joinNotchButtons(const QList<NotchButton> &buttons);
    static QList<MessageBottomAction> decodeBottomActions(const std::optional<QStringList> &stored);

    // Defaults of the list settings.
    static QList<SwipeAction> defaultSwipeRight();
    static QList<SwipeAction> defaultSwipeLeft();
    static QList<SwipeAction> defaultHoverActions();
    static QList<NotchButton> defaultNotchButtons();
    static QList<MessageBottomAction> defaultBottomActions();
    static QStringList defaultHiddenUnifiedMailboxes();

    static const QStringList &messageFontFamilies();
    static const QList<qint64> &messageFontSizes();

    // The key of a setting's stored copy made before unreadable data is overwritten.
    static QString unreadableKey(const QString &key) { return key + QStringLiteral(".unreadable"); }

signals:
    void settingWillChange(const QString &name);
    void settingChanged(const QString &name);

private:
    template<typename T>
    void assign(T &field, const T &value, const char *name, const char *key);
    template<typename T>
    void changeInPlace(T &field, T value, const char *name, const char *key);
    template<typename T>
    void writeThrough(const T &value, const char *name, const char *key);
    void afterWrite(QLatin1StringView name);
    void runMigrations();
    void keepUnreadableCopy(const char *key);

#define QB_DECLARE_FIELD(Type, name, Name, key, def, reader) \
    Type m_##name = def;                                      \
    void changeInPlace_##name(Type value);
    QB_PLAIN_SETTINGS(QB_DECLARE_FIELD)
    QB_RULED_SETTINGS(QB_DECLARE_FIELD)
#undef QB_DECLARE_FIELD

    UserDefaults &m_defaults;
    // JSON settings whose stored data could not be read whole: their data is
    // copied aside before the first write replaces it.
    QSet<QString> m_unreadable;
    // Stored smart folders this version cannot read; every write of the list
    // puts them back, so that a newer version's folders are never erased.
    QList<std::pair<qsizetype, QJsonValue>> m_unreadableSmartFolders;
};

} // namespace qb
