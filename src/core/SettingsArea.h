#pragma once

#include <QLatin1StringView>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <map>
#include <optional>
#include <set>

namespace qb {

class UserDefaults;

// Tells of changes to the settings. The preferences store is one; every area
// of settings tells through the store's.
class SettingsNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void settingWillChange(const QString &name);
    void settingChanged(const QString &name);
};

// One area of the user's settings: one member per setting, each kept under one
// key of the user defaults, read when the area is made and written through the
// moment it is assigned. Lives on the GUI thread.
//
// For every setting `name` there are `name()`, `setName(value)` and
// `updateName(fn)` (a change in place that always notifies). An assignment of
// an equal value still writes the key but tells nobody; a real change emits
// settingWillChange(name) before and settingChanged(name) after, on notifier().
class SettingsArea {
public:
    using StringSet = std::set<QString>;
    using StringMap = std::map<QString, QString>;
    using StringListMap = std::map<QString, QStringList>;

    SettingsArea(const SettingsArea &) = delete;
    SettingsArea &operator=(const SettingsArea &) = delete;

    SettingsNotifier *notifier() const { return &m_notifier; }
    UserDefaults &defaults() const { return m_defaults; }

    // The key of a setting's stored copy made before unreadable data is overwritten.
    static QString unreadableKey(const QString &key) { return key + QStringLiteral(".unreadable"); }

protected:
    // `notifier` and `defaults` outlive the area.
    SettingsArea(SettingsNotifier &notifier, UserDefaults &defaults) : m_notifier(notifier), m_defaults(defaults) {}
    ~SettingsArea() = default;

    void willChange(const char *name);
    void changed(const char *name);
    void keepUnreadableCopy(const char *key);
    // What follows a write of the setting `name`; an area with such rules hides it.
    void afterWrite(QLatin1StringView) {}
    // Stores one setting's value (SettingsIO.h).
    template<typename T>
    void writeValue(const QString &key, const T &value);

    // JSON settings whose stored data could not be read whole: their data is
    // copied aside before the first write replaces it.
    QSet<QString> m_unreadable;

private:
    SettingsNotifier &m_notifier;
    UserDefaults &m_defaults;
};

} // namespace qb

// The members of one setting, from its catalogue line X(type, name, Name, key,
// default, reader).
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
#define QB_DECLARE_SETTING_FIELD(Type, name, Name, key, def, reader) \
    Type m_##name = def;                                              \
    void changeInPlace_##name(Type value);

// An area's constructor, its settings and their lookup by name; the class
// goes on in private.
#define QB_DECLARE_SETTINGS_AREA(Area, LIST)                                           \
public:                                                                                \
    /* Loads the area's settings from `defaults`; both outlive the area. */           \
    Area(SettingsNotifier &notifier, UserDefaults &defaults);                          \
    LIST(QB_DECLARE_SETTING)                                                           \
    static const QStringList &areaNames();                                             \
    /* Nothing when the name is not one of this area's. */                             \
    std::optional<QVariant> areaValue(const QString &name) const;                      \
    std::optional<bool> areaSetValue(const QString &name, const QVariant &value);      \
                                                                                       \
private:                                                                               \
    LIST(QB_DECLARE_SETTING_FIELD)

#include <QPointer>

namespace qb {

// An area of settings that may go with its store: empty once the store is gone.
template<typename Area>
class SettingsPointer {
public:
    SettingsPointer() = default;
    SettingsPointer(Area *area) : m_area(area), m_alive(area ? area->notifier() : nullptr) {}

    Area *get() const { return m_alive ? m_area : nullptr; }
    Area *data() const { return get(); }
    Area *operator->() const { return get(); }
    Area &operator*() const { return *get(); }
    operator Area *() const { return get(); }

private:
    Area *m_area = nullptr;
    QPointer<SettingsNotifier> m_alive;
};

} // namespace qb
