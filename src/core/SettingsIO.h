/*
 * Moves settings between the user defaults, the typed members of an area and QVariants looked up
 * by name. Loading runs one reader per setting, which may fall back to a default and notes
 * unreadable JSON in the LoadContext. A setter compares with same(), announces a real change,
 * assigns, copies unreadable data aside, writes through writeValue and store(), calls afterWrite
 * and announces the change again. The copy has to come before the write, which replaces the data
 * it keeps. Access by name goes through toVariant and fromVariant, and an assignment ends in the
 * same setter.
 */
#pragma once

// How the areas of settings read, write and name their values: for the areas'
// own sources only.

#include "core/KeyShortcut.h"
#include "core/SettingOptions.h"
#include "core/SettingsArea.h"
#include "platform/base/Date.h"
#include "platform/base/Json.h"
#include "platform/base/Logging.h"
#include "platform/userdefaults/UserDefaults.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <type_traits>

namespace qb::settingsio {

using StringSet = SettingsArea::StringSet;
using StringMap = SettingsArea::StringMap;
using StringListMap = SettingsArea::StringListMap;

// ---- reading ----

struct LoadContext {
    const UserDefaults &d;
    // Keys whose data was damaged or read only in part. The area's constructor hands them to
    // m_unreadable, from which keepUnreadableCopy takes them.
    QSet<QString> unreadable;
    // Records of a list this version cannot read, with their places in it.
    QList<std::pair<qsizetype, QJsonValue>> keptAside;
};

// The lenient readers leave the catalogue default unused: whatever boolLenient returns replaces
// it, even for a missing key. A setting that is on by default needs the strict reader, which falls
// back to `def` when it gets nothing.
inline bool readBoolLenient(LoadContext &c, const QString &key, bool) { return c.d.boolLenient(key); }
inline bool readBoolStrict(LoadContext &c, const QString &key, bool def) { return c.d.boolStrict(key).value_or(def); }
inline qint64 readIntLenient(LoadContext &c, const QString &key, qint64) { return c.d.integerLenient(key); }
inline qint64 readIntStrict(LoadContext &c, const QString &key, qint64 def) { return c.d.integerStrict(key).value_or(def); }
inline double readDoubleLenient(LoadContext &c, const QString &key, double) { return c.d.realLenient(key); }
inline double readDoubleStrict(LoadContext &c, const QString &key, double def) { return c.d.realStrict(key).value_or(def); }
// Widths are whole points; halves round away from zero.
inline double readDoubleStrictRounded(LoadContext &c, const QString &key, double def)
{
    // Rounds after the fallback, so a fractional default is rounded too: 220.5 becomes 221.
    return std::round(readDoubleStrict(c, key, def));
}
inline QString readString(LoadContext &c, const QString &key, const QString &def) { return c.d.string(key).value_or(def); }
inline std::optional<QString> readOptString(LoadContext &c, const QString &key, const std::optional<QString> &)
{
    // Nothing is a value of its own here, so the catalogue default is ignored and the setting
    // loads as empty when string() gives nothing.
    return c.d.string(key);
}
inline std::optional<bool> readOptBool(LoadContext &c, const QString &key, std::optional<bool>) { return c.d.boolStrict(key); }
inline std::optional<Date> readOptDate(LoadContext &c, const QString &key, std::optional<Date>) { return c.d.date(key); }
inline std::optional<QByteArray> readOptData(LoadContext &c, const QString &key, const std::optional<QByteArray> &)
{
    return c.d.data(key);
}
inline QStringList readStringList(LoadContext &c, const QString &key, const QStringList &def)
{
    // Falls back only when stringArray gives nothing; a list without entries is kept as it is.
    return c.d.stringArray(key).value_or(def);
}
inline StringSet readStringSet(LoadContext &c, const QString &key, const StringSet &def)
{
    const auto list = c.d.stringArray(key);
    if (!list)
        return def;
    return StringSet(list->begin(), list->end());
}
inline StringMap readStringMap(LoadContext &c, const QString &key, const StringMap &def)
{
    const auto dict = c.d.dictionary(key);
    if (!dict)
        return def;
    StringMap out;
    for (auto it = dict->begin(); it != dict->end(); ++it) {
        // One value that is not text rejects the whole map: with "x" under a and the number 3
        // under b, the default is loaded, not a alone.
        if (it.value().typeId() != QMetaType::QString)
            return def;
        out.emplace(it.key(), it.value().toString());
    }
    return out;
}
inline StringListMap readStringListMap(LoadContext &c, const QString &key, const StringListMap &def)
{
    const auto dict = c.d.dictionary(key);
    if (!dict)
        return def;
    StringListMap out;
    for (auto it = dict->begin(); it != dict->end(); ++it) {
        if (it.value().typeId() != QMetaType::QVariantList)
            return def;
        QStringList list;
        for (const auto &e : it.value().toList()) {
            if (e.typeId() != QMetaType::QString)
                return def;
            list.append(e.toString());
        }
        out.emplace(it.key(), list);
    }
    return out;
}
template<json::TextEnum E>
inline E readOption(LoadContext &c, const QString &key, E def)
{
    const auto text = c.d.string(key);
    if (!text)
        return def;
    // A second fallback, for text that names no case: for ThreadStyle, "chat" gives chat and
    // "Chat" gives the default.
    return optionFromRaw<E>(*text).value_or(def);
}

// The stored JSON of a setting, or nothing when the key is missing. Data that
// is present but not JSON marks the setting unreadable.
inline std::optional<QJsonValue> storedJson(LoadContext &c, const QString &key)
{
    // A missing key is normal, as on a first start, and is not marked: there is nothing to copy
    // aside.
    if (!c.d.contains(key))
        return std::nullopt;
    const auto bytes = c.d.data(key);
    if (!bytes) {
        c.unreadable.insert(key);
        return std::nullopt;
    }
    try {
        return json::parse(*bytes);
    } catch (const DecodingError &) {
        c.unreadable.insert(key);
        return std::nullopt;
    }
}

// Lists of records are read element by element: one record this version
// cannot read must not cost the user every other one.
template<typename T>
inline std::optional<QList<T>> decodeReadable(LoadContext &c, const QString &key, const QJsonValue &value)
{
    // Valid JSON of another shape, such as an object, fails as a whole, and readJsonList then uses
    // the default.
    if (!value.isArray()) {
        c.unreadable.insert(key);
        return std::nullopt;
    }
    QList<T> out;
    for (const auto &element : value.toArray()) {
        try {
            out.append(json::decode<T>(element));
        } catch (const DecodingError &e) {
            // With three records and a bad second one, the list holds the first and third. The
            // mark makes keepUnreadableCopy save the stored data with all three before the first
            // write replaces it.
            c.unreadable.insert(key);
            qCWarning(lcApp).noquote() << "settings: skipped an unreadable entry of" << key << "-" << e.detail();
        }
    }
    // May be empty because every entry failed. That still counts as a result, so readJsonList
    // returns it and not the default.
    return out;
}

template<typename T>
inline QList<T> readJsonList(LoadContext &c, const QString &key, const QList<T> &def)
{
    const auto value = storedJson(c, key);
    if (!value)
        return def;
    return decodeReadable<T>(c, key, *value).value_or(def);
}

// Sets are stored sorted by Unicode scalar values (not UTF-16 units).
inline QStringList sortedByScalars(const StringSet &set)
{
    // QString compares UTF-16 units, where U+1F600 starts with 0xD83D and so comes before U+FF5E.
    // As scalar values 0xFF5E is below 0x1F600, which reverses the two. The code points are
    // computed once per string and serve as the sort key.
    QList<std::pair<QList<uint>, QString>> keyed;
    for (const auto &s : set)
        keyed.append({s.toUcs4(), s});
    std::sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList out;
    for (const auto &k : keyed)
        out.append(k.second);
    return out;
}

// Wraps each string in a QVariant of its own: a QVariantList is the list type that
// readBottomActions and readStringListMap test for.
inline QVariantList variantList(const QStringList &list)
{
    QVariantList out;
    out.reserve(list.size());
    for (const auto &s : list)
        out.append(s);
    return out;
}

// Writes serialized bytes under the key, the form storedJson reads back with data().
inline void storeData(UserDefaults &d, const QString &key, const QJsonValue &value) { d.set(key, json::serialize(value)); }

// writeValue picks among the store() overloads by the member's type. A setting whose type matches
// none of them does not compile, unless its area adds a writeValue of its own, as ReadingSettings
// does for its action list.
inline void store(UserDefaults &d, const QString &key, bool v) { d.set(key, v); }
inline void store(UserDefaults &d, const QString &key, qint64 v) { d.set(key, v); }
inline void store(UserDefaults &d, const QString &key, double v) { d.set(key, v); }
inline void store(UserDefaults &d, const QString &key, const QString &v) { d.set(key, v); }
// An empty optional is passed on as an invalid QVariant, so it does not turn into an empty string.
inline void store(UserDefaults &d, const QString &key, const std::optional<QString> &v) { d.set(key, v ? QVariant(*v) : QVariant()); }
inline void store(UserDefaults &d, const QString &key, const std::optional<bool> &v) { d.set(key, v ? QVariant(*v) : QVariant()); }
inline void store(UserDefaults &d, const QString &key, const std::optional<Date> &v)
{
    d.set(key, v ? QVariant::fromValue(*v) : QVariant());
}
inline void store(UserDefaults &d, const QString &key, const std::optional<QByteArray> &v)
{
    d.set(key, v ? QVariant(*v) : QVariant());
}
inline void store(UserDefaults &d, const QString &key, const QStringList &v) { d.set(key, variantList(v)); }
inline void store(UserDefaults &d, const QString &key, const StringSet &v) { d.set(key, variantList(sortedByScalars(v))); }
inline void store(UserDefaults &d, const QString &key, const StringMap &v)
{
    QVariantMap m;
    for (const auto &[k, s] : v)
        m.insert(k, s);
    d.set(key, m);
}
inline void store(UserDefaults &d, const QString &key, const StringListMap &v)
{
    QVariantMap m;
    // The inner lists become QVariantList too, which readStringListMap requires of every value.
    for (const auto &[k, list] : v)
        m.insert(k, variantList(list));
    d.set(key, m);
}
template<json::TextEnum E>
inline void store(UserDefaults &d, const QString &key, E v)
{
    d.set(key, rawValue(v));
}
// Records go out as JSON, one array for the list. The constraint keeps lists of other types away
// from this overload.
template<typename T>
    requires json::Record<T>
inline void store(UserDefaults &d, const QString &key, const QList<T> &v)
{
    storeData(d, key, json::encode(v));
}
inline void store(UserDefaults &d, const QString &key, const ShortcutMap &v)
{
    // One setting fills two keys: the map itself and the names of the known actions. Both are
    // rewritten on every save, even when the map is unchanged.
    storeData(d, key, encodeShortcutMap(v));
    // Which actions existed at this save, so that a later version can add its new ones.
    QVariantList names;
    for (auto a : allCases<ShortcutAction>())
        names.append(rawValue(a));
    d.set(QStringLiteral("customShortcutActions"), names);
}

template<typename T>
inline bool same(const T &a, const T &b)
{
    return a == b;
}
inline bool same(double a, double b) { return a == b; } // a NaN is always a change

// ---- settings as QVariant, by name ----

inline QVariant toVariant(bool v) { return v; }
inline QVariant toVariant(qint64 v) { return v; }
inline QVariant toVariant(double v) { return v; }
inline QVariant toVariant(const QString &v) { return v; }
inline QVariant toVariant(const QStringList &v) { return v; }
inline QVariant toVariant(const QByteArray &v) { return v; }
inline QVariant toVariant(Date v) { return QVariant::fromValue(v); }
inline QVariant toVariant(const StringSet &v) { return sortedByScalars(v); }
inline QVariant toVariant(const StringMap &v)
{
    QVariantMap m;
    for (const auto &[k, s] : v)
        m.insert(k, s);
    return m;
}
template<json::TextEnum E>
inline QVariant toVariant(E v)
{
    return rawValue(v);
}
template<json::TextEnum E>
inline QVariant toVariant(const QList<E> &v)
{
    QStringList out;
    for (auto e : v)
        out.append(rawValue(e));
    return out;
}
inline QVariant toVariant(const StringListMap &v)
{
    QVariantMap m;
    for (const auto &[k, list] : v)
        m.insert(k, list);
    return m;
}
inline QVariant toVariant(const ShortcutMap &v) { return QVariant::fromValue(QJsonValue(encodeShortcutMap(v))); }
// The general case, for types that are encoded as JSON and have no closer overload. Enums are shut
// out because this template and the TextEnum one would match them equally well, making the call
// ambiguous.
template<typename T>
    requires(!std::is_enum_v<T>)
inline QVariant toVariant(const T &v)
{
    return QVariant::fromValue(json::encode(v));
}
template<typename T>
inline QVariant toVariant(const std::optional<T> &v)
{
    // An empty optional becomes an invalid QVariant inside areaValue's result. That differs from
    // the empty result areaValue gives for a name it does not know.
    return v ? toVariant(*v) : QVariant();
}

// The fromVariant overloads return false for a value that does not fit and leave `out` as it was,
// assigning only after all checks. Here the integer 1 and the text "true" are both refused.
inline bool fromVariant(const QVariant &v, bool &out)
{
    if (v.typeId() != QMetaType::Bool)
        return false;
    out = v.toBool();
    return true;
}
inline bool fromVariant(const QVariant &v, qint64 &out)
{
    const auto n = UserDefaults::normalised(v);
    if (n.typeId() != QMetaType::LongLong)
        return false;
    out = n.toLongLong();
    return true;
}
inline bool fromVariant(const QVariant &v, double &out)
{
    const auto n = UserDefaults::normalised(v);
    // Whole numbers are welcome for a double setting: 3 is taken as 3.0.
    if (n.typeId() != QMetaType::Double && n.typeId() != QMetaType::LongLong)
        return false;
    out = n.toDouble();
    return true;
}
inline bool fromVariant(const QVariant &v, QString &out)
{
    if (v.typeId() != QMetaType::QString)
        return false;
    out = v.toString();
    return true;
}
inline bool fromVariant(const QVariant &v, QByteArray &out)
{
    if (v.typeId() != QMetaType::QByteArray)
        return false;
    out = v.toByteArray();
    return true;
}
inline bool fromVariant(const QVariant &v, Date &out)
{
    if (v.metaType() != QMetaType::fromType<Date>())
        return false;
    out = v.value<Date>();
    return true;
}
inline bool fromVariant(const QVariant &v, QStringList &out)
{
    const auto n = UserDefaults::normalised(v);
    if (n.typeId() != QMetaType::QVariantList)
        return false;
    // Collected apart from `out`, so a wrong element halfway through leaves the caller's list
    // unchanged.
    QStringList list;
    for (const auto &e : n.toList()) {
        if (e.typeId() != QMetaType::QString)
            return false;
        list.append(e.toString());
    }
    out = list;
    return true;
}
inline bool fromVariant(const QVariant &v, StringSet &out)
{
    QStringList list;
    if (!fromVariant(v, list))
        return false;
    out = StringSet(list.begin(), list.end());
    return true;
}
inline bool fromVariant(const QVariant &v, StringMap &out)
{
    if (v.typeId() != QMetaType::QVariantMap)
        return false;
    StringMap m;
    const auto in = v.toMap();
    for (auto it = in.begin(); it != in.end(); ++it) {
        if (it.value().typeId() != QMetaType::QString)
            return false;
        m.emplace(it.key(), it.value().toString());
    }
    out = m;
    return true;
}
inline bool fromVariant(const QVariant &v, StringListMap &out)
{
    if (v.typeId() != QMetaType::QVariantMap)
        return false;
    StringListMap m;
    const auto in = v.toMap();
    for (auto it = in.begin(); it != in.end(); ++it) {
        QStringList list;
        if (!fromVariant(it.value(), list))
            return false;
        m.emplace(it.key(), list);
    }
    out = m;
    return true;
}
template<json::TextEnum E>
inline bool fromVariant(const QVariant &v, E &out)
{
    if (v.typeId() != QMetaType::QString)
        return false;
    const auto e = optionFromRaw<E>(v.toString());
    // An unknown name is refused here, while readOption replaces it with the default: a caller can
    // be told, but a load has to end with some value.
    if (!e)
        return false;
    out = *e;
    return true;
}
template<json::TextEnum E>
inline bool fromVariant(const QVariant &v, QList<E> &out)
{
    QStringList raw;
    if (!fromVariant(v, raw))
        return false;
    QList<E> list;
    for (const auto &r : raw) {
        const auto e = optionFromRaw<E>(r);
        // One unknown name refuses the whole list: "reply" followed by "bogus" returns false and
        // changes nothing.
        if (!e)
            return false;
        list.append(*e);
    }
    out = list;
    return true;
}
// Accepts the JSON types that toVariant puts into a QVariant, and leaves other contents such as
// plain maps and lists to QJsonValue::fromVariant.
inline QJsonValue jsonOf(const QVariant &v)
{
    if (v.metaType() == QMetaType::fromType<QJsonValue>())
        return v.value<QJsonValue>();
    if (v.metaType() == QMetaType::fromType<QJsonObject>())
        return v.value<QJsonObject>();
    if (v.metaType() == QMetaType::fromType<QJsonArray>())
        return v.value<QJsonArray>();
    return QJsonValue::fromVariant(v);
}
inline bool fromVariant(const QVariant &v, ShortcutMap &out)
{
    try {
        const auto j = jsonOf(v);
        if (!j.isObject())
            return false;
        out = decodeShortcutMap(j.toObject());
        return true;
    } catch (const DecodingError &) {
        return false;
    }
}
template<typename T>
    requires(!std::is_enum_v<T>)
inline bool fromVariant(const QVariant &v, T &out)
{
    try {
        // The decoding finishes before the assignment, so a throw leaves `out` as it was.
        out = json::decode<T>(jsonOf(v));
        return true;
    } catch (const DecodingError &) {
        return false;
    }
}
template<typename T>
inline bool fromVariant(const QVariant &v, std::optional<T> &out)
{
    // An invalid or null value clears the setting and counts as success, which is how
    // translationLanguage can be unset by name.
    if (!v.isValid() || v.isNull()) {
        out.reset();
        return true;
    }
    T inner;
    if (!fromVariant(v, inner))
        return false;
    out = std::move(inner);
    return true;
}


} // namespace qb::settingsio

namespace qb {

// Defined here and not in SettingsArea.h, which therefore needs none of the storing code. A source
// that instantiates the template has to include this header.
template<typename T>
void SettingsArea::writeValue(const QString &key, const T &value)
{
    using namespace settingsio;
    store(m_defaults, key, value);
}

} // namespace qb

// The members QB_DECLARE_SETTINGS_AREA declared, for the area named by
// QB_SETTINGS_AREA: QB_DEFINE_SETTINGS_AREA(LIST) after
// `#define QB_SETTINGS_AREA Area`. The constructor loads with QB_LOAD_SETTING.
#define QB_DEFINE_SETTING(Type, name, Name, key, def, reader)       \
    void QB_SETTINGS_AREA::set##Name(const Type &value)             \
    {                                                               \
        const bool unchanged = settingsio::same(m_##name, value);   \
        if (!unchanged)                                             \
            willChange(#name);                                      \
        m_##name = value;                                           \
        keepUnreadableCopy(key);                                    \
        writeValue(QStringLiteral(key), m_##name);                  \
        afterWrite(QLatin1StringView(#name));                       \
        if (!unchanged)                                             \
            changed(#name);                                         \
    }                                                               \
    void QB_SETTINGS_AREA::changeInPlace_##name(Type value)         \
    {                                                               \
        willChange(#name);                                          \
        m_##name = std::move(value);                                \
        keepUnreadableCopy(key);                                    \
        writeValue(QStringLiteral(key), m_##name);                  \
        afterWrite(QLatin1StringView(#name));                       \
        changed(#name);                                             \
    }
// Expects a LoadContext named `context` in scope and the readers visible by their plain names. The
// member is passed as its own default, since its initializer has already run. It is assigned
// directly, which means no write and no signal.
#define QB_LOAD_SETTING(Type, name, Name, key, def, reader) m_##name = reader(context, QStringLiteral(key), m_##name);
// Gives the setting's name, not its stored key. The trailing comma is allowed in the braced list
// that areaNames builds.
#define QB_SETTING_NAME(Type, name, Name, key, def, reader) QStringLiteral(#name),
// One test per setting: a lookup walks the catalogue until a name matches, and an unknown name
// falls through to the nullopt after it.
#define QB_SETTING_VALUE(Type, name, Name, key, def, reader) \
    if (settingName == QLatin1String(#name))                 \
        return toVariant(m_##name);
// areaSetValue has three outcomes: true when set, false when the value does not fit the type, and
// nothing when no name matches. Setting quickReplyToAll to the integer 1 gives false and leaves it
// alone. A fitting value goes through the setter, so it is written, and announced if it differs.
#define QB_SETTING_SET(Type, name, Name, key, def, reader) \
    if (settingName == QLatin1String(#name)) {               \
        Type typed = m_##name;                               \
        if (!fromVariant(value, typed))                      \
            return false;                                    \
        set##Name(typed);                                    \
        return true;                                         \
    }
// Expands the catalogue four times: for the setters, the names, the lookup and the assignment by
// name. The using directives inside the functions make toVariant and fromVariant visible to the
// expanded lines. areaNames builds its list on the first call and returns that same list
// afterwards.
#define QB_DEFINE_SETTINGS_AREA(LIST)                                                                       \
    LIST(QB_DEFINE_SETTING)                                                                                 \
    const QStringList &QB_SETTINGS_AREA::areaNames()                                                        \
    {                                                                                                       \
        static const QStringList names{LIST(QB_SETTING_NAME)};                                              \
        return names;                                                                                       \
    }                                                                                                       \
    std::optional<QVariant> QB_SETTINGS_AREA::areaValue(const QString &settingName) const                   \
    {                                                                                                       \
        using namespace settingsio;                                                                         \
        LIST(QB_SETTING_VALUE)                                                                              \
        return std::nullopt;                                                                                \
    }                                                                                                       \
    std::optional<bool> QB_SETTINGS_AREA::areaSetValue(const QString &settingName, const QVariant &value)   \
    {                                                                                                       \
        using namespace settingsio;                                                                         \
        LIST(QB_SETTING_SET)                                                                                \
        return std::nullopt;                                                                                \
    }
