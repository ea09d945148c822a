/*
 * Loads the application's preferences from UserDefaults into fields and writes each change
 * straight back. The constructor runs one reader per setting from two macro lists, then the
 * migrations, then fills the mutex-guarded shared copies. A setter goes through assign, which
 * announces the change, sets the field, calls writeThrough and announces again. writeThrough first
 * puts aside a stored value that could not be read, then stores the new one, then lets afterWrite
 * update what depends on it. value and setValue reach the same settings by name, as QVariant.
 */
#include "core/PreferencesStore.h"

#include "platform/base/Logging.h"
#include "platform/userdefaults/UserDefaults.h"

#include <QMutex>
#include <QUuid>
#include <algorithm>
#include <cmath>

namespace qb {

namespace {

using StringSet = PreferencesStore::StringSet;
using StringMap = PreferencesStore::StringMap;
using StringListMap = PreferencesStore::StringListMap;
using NewMailMarks = PreferencesStore::NewMailMarks;

// ---- shared copies ----

struct Shared {
    // Guards the fields below; the setters and the static getters of the store lock it before
    // touching them.
    QMutex mutex;
    PreferencesStore::MessageFont font;
    // Until a store has been constructed, readers of the shared copies get both switches on.
    bool addsAppSignature = true;
    bool blocksTrackers = true;
};

// A function-local static is built on first use, and the language guarantees that one thread
// builds it while others wait.
Shared &shared()
{
    static Shared s;
    return s;
}

void setSharedFont(const PreferencesStore::MessageFont &font)
{
    // Family and size are replaced under one lock, so sharedMessageFont cannot return the new
    // family with the old size of the same update.
    QMutexLocker lock(&shared().mutex);
    shared().font = font;
}

void setSharedAddsAppSignature(bool on)
{
    QMutexLocker lock(&shared().mutex);
    shared().addsAppSignature = on;
}

void setSharedBlocksTrackers(bool on)
{
    QMutexLocker lock(&shared().mutex);
    shared().blocksTrackers = on;
}

// ---- reading ----

struct LoadContext {
    const UserDefaults &d;
    // Keys whose stored value could not be decoded in full. The constructor passes them to
    // m_unreadable, and keepUnreadableCopy puts the original aside before it is overwritten.
    QSet<QString> unreadable;
    // Smart folders this version cannot read, with their places in the list.
    QList<std::pair<qsizetype, QJsonValue>> unreadableSmartFolders;
};

// The lenient readers ignore the default they are given, so whatever UserDefaults returns for a
// missing key stands. The strict ones fall back to the default when there is no value of the right
// type.
bool readBoolLenient(LoadContext &c, const QString &key, bool) { return c.d.boolLenient(key); }
bool readBoolStrict(LoadContext &c, const QString &key, bool def) { return c.d.boolStrict(key).value_or(def); }
qint64 readIntLenient(LoadContext &c, const QString &key, qint64) { return c.d.integerLenient(key); }
qint64 readIntStrict(LoadContext &c, const QString &key, qint64 def) { return c.d.integerStrict(key).value_or(def); }
double readDoubleLenient(LoadContext &c, const QString &key, double) { return c.d.realLenient(key); }
double readDoubleStrict(LoadContext &c, const QString &key, double def) { return c.d.realStrict(key).value_or(def); }
// Widths are whole points; halves round away from zero.
double readDoubleStrictRounded(LoadContext &c, const QString &key, double def)
{
    return std::round(readDoubleStrict(c, key, def));
}
QString readString(LoadContext &c, const QString &key, const QString &def) { return c.d.string(key).value_or(def); }
std::optional<QString> readOptString(LoadContext &c, const QString &key, const std::optional<QString> &)
{
    return c.d.string(key);
}
std::optional<bool> readOptBool(LoadContext &c, const QString &key, std::optional<bool>) { return c.d.boolStrict(key); }
std::optional<Date> readOptDate(LoadContext &c, const QString &key, std::optional<Date>) { return c.d.date(key); }
std::optional<QByteArray> readOptData(LoadContext &c, const QString &key, const std::optional<QByteArray> &)
{
    return c.d.data(key);
}
QStringList readStringList(LoadContext &c, const QString &key, const QStringList &def)
{
    return c.d.stringArray(key).value_or(def);
}
StringSet readStringSet(LoadContext &c, const QString &key, const StringSet &def)
{
    const auto list = c.d.stringArray(key);
    if (!list)
        return def;
    return StringSet(list->begin(), list->end());
}
StringMap readStringMap(LoadContext &c, const QString &key, const StringMap &def)
{
    const auto dict = c.d.dictionary(key);
    if (!dict)
        return def;
    StringMap out;
    for (auto it = dict->begin(); it != dict->end(); ++it) {
        // One value that is not a string rejects the whole map: {a: "x", b: 3} gives the default,
        // not {a: "x"}.
        if (it.value().typeId() != QMetaType::QString)
            return def;
        out.emplace(it.key(), it.value().toString());
    }
    return out;
}
StringListMap readStringListMap(LoadContext &c, const QString &key, const StringListMap &def)
{
    const auto dict = c.d.dictionary(key);
    if (!dict)
        return def;
    StringListMap out;
    for (auto it = dict->begin(); it != dict->end(); ++it) {
        // The same all-or-nothing rule one level deeper: a value that is not a list, or a list
        // element that is not a string, gives the default for the whole map.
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
// Enum settings are stored by raw name. A missing key and a name that optionFromRaw does not know
// both give the default.
template<json::TextEnum E>
E readOption(LoadContext &c, const QString &key, E def)
{
    const auto text = c.d.string(key);
    if (!text)
        return def;
    return optionFromRaw<E>(*text).value_or(def);
}

// The default is not used: with no stored value the answer comes from smartInbox, and is false
// when that is missing too. runMigrations then stores the result under the setting's own key.
bool readNotifiesPrimaryOnly(LoadContext &c, const QString &key, bool)
{
    if (auto own = c.d.boolStrict(key))
        return *own;
    // Before this setting existed, the smart inbox switch decided.
    return c.d.boolStrict(QStringLiteral("smartInbox")).value_or(false);
}
std::optional<QString> readFontFamily(LoadContext &c, const QString &key, const std::optional<QString> &)
{
    const auto name = c.d.string(key);
    // A family outside messageFontFamilies counts as not chosen, so a name removed from that list
    // drops out at the next load.
    if (name && PreferencesStore::messageFontFamilies().contains(*name))
        return name;
    return std::nullopt;
}
qint64 readFontSize(LoadContext &c, const QString &key, qint64 def)
{
    const auto size = c.d.integerStrict(key);
    // Only the listed sizes are accepted: a stored 16 is kept, a stored 17 gives the default.
    if (size && PreferencesStore::messageFontSizes().contains(*size))
        return *size;
    return def;
}
qint64 readUndoSendSeconds(LoadContext &c, const QString &key, qint64 def)
{
    return PreferencesStore::validUndoSendSeconds(c.d.integerStrict(key)).value_or(def);
}
UnreadLook readUnreadLook(LoadContext &c, const QString &key, UnreadLook def)
{
    // The look once called "bold" is the dot.
    if (c.d.string(key) == QStringLiteral("bold"))
        return UnreadLook::dot;
    return readOption<UnreadLook>(c, key, def);
}
QStringList readHiddenUnifiedMailboxes(LoadContext &c, const QString &key, const QStringList &def)
{
    return c.d.stringArray(key).value_or(def);
}
QList<SwipeAction> readSwipeActions(LoadContext &c, const QString &key, const QList<SwipeAction> &def)
{
    return PreferencesStore::decodeSwipeActions(c.d.string(key), def);
}
QList<NotchButton> readNotchButtons(LoadContext &c, const QString &key, const QList<NotchButton> &)
{
    return PreferencesStore::decodeNotchButtons(c.d.string(key));
}
QList<MessageBottomAction> readBottomActions(LoadContext &c, const QString &key, const QList<MessageBottomAction> &)
{
    // Stored by name; older versions kept the actions' numbers.
    const QVariant stored = c.d.object(key);
    if (stored.typeId() == QMetaType::QVariantList) {
        QStringList names;
        for (const QVariant &e : stored.toList()) {
            bool whole = false;
            // Strings get -1 and leave whole false, so a name made of digits is not taken for a
            // number. A real number n becomes the raw name of the case at index n: 0 gives the
            // first case. This relies on the order of the enum's cases, so new ones belong at the
            // end.
            const qlonglong n = e.typeId() == QMetaType::QString ? -1 : e.toLongLong(&whole);
            const auto &all = allCases<MessageBottomAction>();
            // A number outside the range passes on as its own text, which decodeBottomActions then
            // treats like any other name.
            names.append(whole && n >= 0 && n < all.size() ? rawValue(all[int(n)]) : e.toString());
        }
        return PreferencesStore::decodeBottomActions(names);
    }
    return PreferencesStore::decodeBottomActions(c.d.stringArray(key));
}

// The stored JSON of a setting, or nothing when the key is missing. Data that
// is present but not JSON marks the setting unreadable.
std::optional<QJsonValue> storedJson(LoadContext &c, const QString &key)
{
    // A missing key is the normal state of a setting never saved, so it is not marked; a key
    // present with a value that is not data is.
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
std::optional<QList<T>> decodeReadable(LoadContext &c, const QString &key, const QJsonValue &value)
{
    // Something other than an array has no elements to save, so the result is nothing and the
    // caller picks the fallback.
    if (!value.isArray()) {
        c.unreadable.insert(key);
        return std::nullopt;
    }
    QList<T> out;
    for (const auto &element : value.toArray()) {
        try {
            out.append(json::decode<T>(element));
        } catch (const DecodingError &e) {
            // The good entries are still returned, but the key is marked: with five entries and a
            // broken third, four are loaded, and the stored five are copied aside before the next
            // write.
            c.unreadable.insert(key);
            qCWarning(lcApp).noquote() << "settings: skipped an unreadable entry of" << key << "-" << e.detail();
        }
    }
    return out;
}

template<typename T>
QList<T> readJsonList(LoadContext &c, const QString &key, const QList<T> &def)
{
    // The default stands for a missing key or a value that is not an array. An array in which no
    // element could be read gives an empty list instead.
    const auto value = storedJson(c, key);
    if (!value)
        return def;
    return decodeReadable<T>(c, key, *value).value_or(def);
}

// Smart folders are read one by one, and those this version cannot read
// (a rule of a newer version, say) are kept to be written back with the list.
QList<SmartFolder> readSmartFolders(LoadContext &c, const QString &key, const QList<SmartFolder> &def)
{
    const auto value = storedJson(c, key);
    if (!value)
        return def;
    try {
        auto stored = SmartFolder::decodeList(*value);
        // Marking the key also has the original copied aside before the first write, besides the
        // entries being carried along in the list.
        if (!stored.unreadable.isEmpty()) {
            c.unreadable.insert(key);
            qCWarning(lcApp).noquote() << "settings: kept" << stored.unreadable.size() << "unreadable entries of" << key;
        }
        // These go to m_unreadableSmartFolders, and writeThrough hands them to encodeArray with
        // each save of the list.
        c.unreadableSmartFolders = std::move(stored.unreadable);
        return stored.folders;
    } catch (const DecodingError &) {
        c.unreadable.insert(key);
        return def;
    }
}

std::optional<QList<MailLabel>> readMailLabels(LoadContext &c, const QString &key, const std::optional<QList<MailLabel>> &)
{
    // A stored JSON null means that no labels were set, which store writes for an empty optional.
    // It gives nothing without marking the key, while a stored empty array gives an empty list.
    const auto value = storedJson(c, key);
    if (!value || value->isNull())
        return std::nullopt;
    return decodeReadable<MailLabel>(c, key, *value);
}

StringListMap readLabelAssignments(LoadContext &c, const QString &key, const StringListMap &def)
{
    const auto value = storedJson(c, key);
    if (!value)
        return def;
    if (!value->isObject()) {
        c.unreadable.insert(key);
        return def;
    }
    StringListMap out;
    const auto o = value->toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        // Each entry is decoded by itself, so a broken one loses its own assignments and leaves
        // the others in place.
        try {
            out.emplace(it.key(), json::decode<QStringList>(it.value()));
        } catch (const DecodingError &) {
            c.unreadable.insert(key);
        }
    }
    return out;
}

std::optional<MailLabelSync> readMailLabelSync(LoadContext &c, const QString &key, const std::optional<MailLabelSync> &)
{
    const auto value = storedJson(c, key);
    // Null is what store writes for an empty optional, so it must not reach the decoder and be
    // marked as unreadable.
    if (!value || value->isNull())
        return std::nullopt;
    try {
        return json::decode<MailLabelSync>(*value);
    } catch (const DecodingError &) {
        c.unreadable.insert(key);
        return std::nullopt;
    }
}

NewMailMarks readNewMailMarks(LoadContext &c, const QString &key, const NewMailMarks &def)
{
    const auto value = storedJson(c, key);
    if (!value)
        return def;
    try {
        // The marks are decoded as one value: any failure inside gives the default as a whole,
        // with the key marked.
        return json::decode<NewMailMarks>(*value);
    } catch (const DecodingError &) {
        c.unreadable.insert(key);
        return def;
    }
}

ShortcutMap readCustomShortcuts(LoadContext &c, const QString &key, const ShortcutMap &def)
{
    // Actions that existed when the map was last saved; without the list,
    // those of the version before the list was kept.
    std::set<ShortcutAction> known;
    // Names that no longer match an action are skipped; they could not match any action in the
    // loop below.
    if (const auto names = c.d.stringArray(QStringLiteral("customShortcutActions"))) {
        for (const auto &n : *names)
            if (auto a = optionFromRaw<ShortcutAction>(n))
                known.insert(*a);
    } else {
        // Starts from every present action and takes out the ones that came later, so those five
        // can receive their built-in shortcuts below.
        for (auto a : allCases<ShortcutAction>())
            known.insert(a);
        for (auto a : {ShortcutAction::label, ShortcutAction::emptyTrash, ShortcutAction::emptySpam,
                       ShortcutAction::addToReminders, ShortcutAction::searchEverywhere})
            known.erase(a);
    }
    const auto bytes = c.d.data(key);
    if (!bytes) {
        // Present but not data means that a value would be lost at the next write, so it is
        // marked; a missing key just gives the default.
        if (c.d.contains(key))
            c.unreadable.insert(key);
        return def;
    }
    ShortcutMap map;
    try {
        map = decodeShortcutMap(json::parseObject(*bytes));
    } catch (const DecodingError &) {
        // The user's own shortcuts are copied aside before the built-in map replaces them.
        c.unreadable.insert(key);
        return def;
    }
    const auto &builtIn = builtInShortcuts();
    for (auto action : allCases<ShortcutAction>()) {
        // A known action that is absent from the map stays without a shortcut. Without this test,
        // one the user had cleared would return at each load.
        if (known.count(action) || map.count(action))
            continue;
        const auto it = builtIn.find(action);
        if (it == builtIn.end())
            continue;
        // A new action gets its built-in shortcut only if nothing in the map uses it. Say action B
        // is new and its built-in shortcut is K: B gets K, unless the user has put K on another
        // action, in which case B stays without one. Actions added earlier in this loop count as
        // well.
        const bool taken = std::any_of(map.begin(), map.end(), [&](const auto &e) { return e.second == it->second; });
        if (!taken)
            map.emplace(action, it->second);
    }
    return map;
}

// ---- writing ----

// Sets are stored sorted by Unicode scalar values (not UTF-16 units).
QStringList sortedByScalars(const StringSet &set)
{
    // Comparing code point lists differs from comparing QStrings above the basic plane: U+10000 is
    // stored in UTF-16 as D800 DC00 and would sort before U+FFFD, while by scalar value it comes
    // after.
    QList<std::pair<QList<uint>, QString>> keyed;
    for (const auto &s : set)
        keyed.append({s.toUcs4(), s});
    std::sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList out;
    for (const auto &k : keyed)
        out.append(k.second);
    return out;
}

QVariantList variantList(const QStringList &list)
{
    QVariantList out;
    out.reserve(list.size());
    for (const auto &s : list)
        out.append(s);
    return out;
}

void storeData(UserDefaults &d, const QString &key, const QJsonValue &value) { d.set(key, json::serialize(value)); }

void store(UserDefaults &d, const QString &key, bool v) { d.set(key, v); }
void store(UserDefaults &d, const QString &key, qint64 v) { d.set(key, v); }
void store(UserDefaults &d, const QString &key, double v) { d.set(key, v); }
void store(UserDefaults &d, const QString &key, const QString &v) { d.set(key, v); }
// For the plain optional settings, an empty one is passed on as an invalid QVariant. The JSON
// optionals further down write a JSON null instead.
void store(UserDefaults &d, const QString &key, const std::optional<QString> &v) { d.set(key, v ? QVariant(*v) : QVariant()); }
void store(UserDefaults &d, const QString &key, const std::optional<bool> &v) { d.set(key, v ? QVariant(*v) : QVariant()); }
void store(UserDefaults &d, const QString &key, const std::optional<Date> &v)
{
    d.set(key, v ? QVariant::fromValue(*v) : QVariant());
}
void store(UserDefaults &d, const QString &key, const std::optional<QByteArray> &v)
{
    d.set(key, v ? QVariant(*v) : QVariant());
}
void store(UserDefaults &d, const QString &key, const QStringList &v) { d.set(key, variantList(v)); }
void store(UserDefaults &d, const QString &key, const StringSet &v) { d.set(key, variantList(sortedByScalars(v))); }
void store(UserDefaults &d, const QString &key, const StringMap &v)
{
    QVariantMap m;
    for (const auto &[k, s] : v)
        m.insert(k, s);
    d.set(key, m);
}
void store(UserDefaults &d, const QString &key, const StringListMap &v)
{
    // The type alone cannot tell the two formats apart, so the key decides. readLabelAssignments
    // expects JSON data here, while readStringListMap expects a dictionary.
    if (key == QLatin1String("mailLabelAssignments")) {
        // The label assignments are a JSON setting of the same shape as the sidebar order.
        storeData(d, key, json::encode(v));
        return;
    }
    QVariantMap m;
    // variantList gives the inner lists the QVariantList type that readStringListMap checks for.
    for (const auto &[k, list] : v)
        m.insert(k, variantList(list));
    d.set(key, m);
}
template<json::TextEnum E>
void store(UserDefaults &d, const QString &key, E v)
{
    d.set(key, rawValue(v));
}
void store(UserDefaults &d, const QString &key, const QList<SwipeAction> &v)
{
    d.set(key, PreferencesStore::joinSwipeActions(v));
}
void store(UserDefaults &d, const QString &key, const QList<NotchButton> &v)
{
    d.set(key, PreferencesStore::joinNotchButtons(v));
}
void store(UserDefaults &d, const QString &key, const QList<MessageBottomAction> &v)
{
    // Written as raw names, the form readBottomActions prefers; the numbers it also accepts are
    // not written any more.
    QVariantList l;
    for (auto a : v)
        l.append(rawValue(a));
    d.set(key, l);
}
// Writes the JSON array that readJsonList takes apart again element by element.
template<typename T>
    requires json::Record<T>
void store(UserDefaults &d, const QString &key, const QList<T> &v)
{
    storeData(d, key, json::encode(v));
}
void store(UserDefaults &d, const QString &key, const std::optional<QList<MailLabel>> &v)
{
    // Keeps "no labels set" apart from "an empty list of labels": the first is stored as null, the
    // second as an empty array.
    storeData(d, key, v ? json::encode(*v) : QJsonValue(QJsonValue::Null));
}
void store(UserDefaults &d, const QString &key, const std::optional<MailLabelSync> &v)
{
    storeData(d, key, v ? QJsonValue(v->toJson()) : QJsonValue(QJsonValue::Null));
}
void store(UserDefaults &d, const QString &key, const NewMailMarks &v) { storeData(d, key, json::encode(v)); }
void store(UserDefaults &d, const QString &key, const ShortcutMap &v)
{
    storeData(d, key, encodeShortcutMap(v));
    // Which actions existed at this save, so that a later version can add its new ones.
    QVariantList names;
    for (auto a : allCases<ShortcutAction>())
        names.append(rawValue(a));
    // Saved together with the map, since readCustomShortcuts judges by this list which actions are
    // new. With an outdated list, an action whose shortcut was cleared could be taken for a new
    // one and get its built-in shortcut back.
    d.set(QStringLiteral("customShortcutActions"), names);
}

// Decides in assign whether a change is announced; the overload for double below is preferred for
// that type.
template<typename T>
bool same(const T &a, const T &b)
{
    return a == b;
}
bool same(double a, double b) { return a == b; } // a NaN is always a change

// ---- settings as QVariant, by name ----

QVariant toVariant(bool v) { return v; }
QVariant toVariant(qint64 v) { return v; }
QVariant toVariant(double v) { return v; }
QVariant toVariant(const QString &v) { return v; }
QVariant toVariant(const QStringList &v) { return v; }
QVariant toVariant(const QByteArray &v) { return v; }
QVariant toVariant(Date v) { return QVariant::fromValue(v); }
// Sorted as for storage, so equal sets give equal lists.
QVariant toVariant(const StringSet &v) { return sortedByScalars(v); }
QVariant toVariant(const StringMap &v)
{
    QVariantMap m;
    for (const auto &[k, s] : v)
        m.insert(k, s);
    return m;
}
template<json::TextEnum E>
QVariant toVariant(E v)
{
    return rawValue(v);
}
template<json::TextEnum E>
QVariant toVariant(const QList<E> &v)
{
    QStringList out;
    for (auto e : v)
        out.append(rawValue(e));
    return out;
}
QVariant toVariant(const StringListMap &v)
{
    QVariantMap m;
    for (const auto &[k, list] : v)
        m.insert(k, list);
    return m;
}
// Wrapped in a QJsonValue, one of the types that jsonOf unpacks on the way back.
QVariant toVariant(const ShortcutMap &v) { return QVariant::fromValue(QJsonValue(encodeShortcutMap(v))); }
// The fallback for types without an overload of their own, which travel as JSON. Enums are
// excluded, as they go by raw name.
template<typename T>
    requires(!std::is_enum_v<T>)
QVariant toVariant(const T &v)
{
    return QVariant::fromValue(json::encode(v));
}
// Has to stay below the other overloads. The inner call is resolved by ordinary lookup at this
// point, and argument-dependent lookup would not find later overloads in this namespace for types
// such as bool or QString.
template<typename T>
QVariant toVariant(const std::optional<T> &v)
{
    return v ? toVariant(*v) : QVariant();
}

// The fromVariant overloads refuse a value of the wrong type instead of converting it: a number 1
// or the text "true" is no bool. They return false and leave the target as it was.
bool fromVariant(const QVariant &v, bool &out)
{
    if (v.typeId() != QMetaType::Bool)
        return false;
    out = v.toBool();
    return true;
}
bool fromVariant(const QVariant &v, qint64 &out)
{
    // The variant is normalised first, so that the test below has a single integer type to look
    // for.
    const auto n = UserDefaults::normalised(v);
    if (n.typeId() != QMetaType::LongLong)
        return false;
    out = n.toLongLong();
    return true;
}
bool fromVariant(const QVariant &v, double &out)
{
    const auto n = UserDefaults::normalised(v);
    // Whole numbers are accepted too, so a setting of 0.8 can be set to 1 without writing it as
    // 1.0.
    if (n.typeId() != QMetaType::Double && n.typeId() != QMetaType::LongLong)
        return false;
    out = n.toDouble();
    return true;
}
bool fromVariant(const QVariant &v, QString &out)
{
    if (v.typeId() != QMetaType::QString)
        return false;
    out = v.toString();
    return true;
}
bool fromVariant(const QVariant &v, QByteArray &out)
{
    if (v.typeId() != QMetaType::QByteArray)
        return false;
    out = v.toByteArray();
    return true;
}
bool fromVariant(const QVariant &v, Date &out)
{
    if (v.metaType() != QMetaType::fromType<Date>())
        return false;
    out = v.value<Date>();
    return true;
}
bool fromVariant(const QVariant &v, QStringList &out)
{
    const auto n = UserDefaults::normalised(v);
    if (n.typeId() != QMetaType::QVariantList)
        return false;
    // Collected in a local list and handed over at the end, so an element that is not a string
    // leaves the target unchanged.
    QStringList list;
    for (const auto &e : n.toList()) {
        if (e.typeId() != QMetaType::QString)
            return false;
        list.append(e.toString());
    }
    out = list;
    return true;
}
bool fromVariant(const QVariant &v, StringSet &out)
{
    // Repeated entries are accepted and fall together in the set.
    QStringList list;
    if (!fromVariant(v, list))
        return false;
    out = StringSet(list.begin(), list.end());
    return true;
}
bool fromVariant(const QVariant &v, StringMap &out)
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
bool fromVariant(const QVariant &v, StringListMap &out)
{
    if (v.typeId() != QMetaType::QVariantMap)
        return false;
    StringListMap m;
    const auto in = v.toMap();
    for (auto it = in.begin(); it != in.end(); ++it) {
        QStringList list;
        // The inner lists follow the rules of the QStringList overload, and one bad list refuses
        // the whole map.
        if (!fromVariant(it.value(), list))
            return false;
        m.emplace(it.key(), list);
    }
    out = m;
    return true;
}
template<json::TextEnum E>
bool fromVariant(const QVariant &v, E &out)
{
    if (v.typeId() != QMetaType::QString)
        return false;
    // Unlike the readers, which fall back to a default, an unknown name is refused here, so the
    // caller learns of it.
    const auto e = optionFromRaw<E>(v.toString());
    if (!e)
        return false;
    out = *e;
    return true;
}
template<json::TextEnum E>
bool fromVariant(const QVariant &v, QList<E> &out)
{
    QStringList raw;
    if (!fromVariant(v, raw))
        return false;
    QList<E> list;
    for (const auto &r : raw) {
        const auto e = optionFromRaw<E>(r);
        // One unknown name refuses the whole list; dropping it would shift the entries after it.
        if (!e)
            return false;
        list.append(*e);
    }
    out = list;
    return true;
}
QJsonValue jsonOf(const QVariant &v)
{
    // A variant may wrap a JSON type or hold ordinary Qt maps and lists. The wrapped ones are
    // taken out as they are, and the rest is converted.
    if (v.metaType() == QMetaType::fromType<QJsonValue>())
        return v.value<QJsonValue>();
    if (v.metaType() == QMetaType::fromType<QJsonObject>())
        return v.value<QJsonObject>();
    if (v.metaType() == QMetaType::fromType<QJsonArray>())
        return v.value<QJsonArray>();
    return QJsonValue::fromVariant(v);
}
bool fromVariant(const QVariant &v, ShortcutMap &out)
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
bool fromVariant(const QVariant &v, T &out)
{
    // Decoding errors end here as false, so setValue reports a refusal instead of throwing.
    try {
        out = json::decode<T>(jsonOf(v));
        return true;
    } catch (const DecodingError &) {
        return false;
    }
}
template<typename T>
bool fromVariant(const QVariant &v, std::optional<T> &out)
{
    // An invalid or null variant clears the setting and counts as success. This mirrors toVariant,
    // which gives an invalid variant for an empty optional.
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

} // namespace

// ---- the store ----

PreferencesStore::PreferencesStore(UserDefaults &defaults, QObject *parent) : QObject(parent), m_defaults(defaults)
{
    // Take in what another process may have written since the file was last read.
    defaults.reload();
    LoadContext context{defaults, {}};
// The field's initial value goes in as the reader's default, so a reader that finds nothing usable
// can leave the setting as it was initialised.
#define QB_LOAD_SETTING(Type, name, Name, key, def, reader) m_##name = reader(context, QStringLiteral(key), m_##name);
    QB_PLAIN_SETTINGS(QB_LOAD_SETTING)
    QB_RULED_SETTINGS(QB_LOAD_SETTING)
#undef QB_LOAD_SETTING
    m_unreadable = context.unreadable;
    m_unreadableSmartFolders = context.unreadableSmartFolders;
    // Runs after both lists are loaded, because it edits loaded fields, and before the shared
    // copies are filled, so that these see the final state.
    runMigrations();
    setSharedAddsAppSignature(m_addsAppSignature);
    setSharedBlocksTrackers(m_blocksTrackers);
    setSharedFont({m_messageFontFamily, m_messageFontSize});
}

PreferencesStore::~PreferencesStore() = default;

// Each step runs once per settings file, guarded by a marker or by the key itself. The fields are
// changed directly, without signals, as this is called from the constructor.
void PreferencesStore::runMigrations()
{
    auto &d = m_defaults;
    // The all-archive mailbox arrived hidden, like the other role mailboxes.
    if (!d.boolLenient(QStringLiteral("knowsAllArchive"))) {
        if (!m_hiddenUnifiedMailboxes.contains(QStringLiteral("archive"))) {
            m_hiddenUnifiedMailboxes.append(QStringLiteral("archive"));
            store(d, QStringLiteral("hiddenUnifiedMailboxes"), m_hiddenUnifiedMailboxes);
        }
        // Set even when nothing had to be added. Without the marker, an archive mailbox that the
        // user has shown again would be hidden at the next start.
        d.set(QStringLiteral("knowsAllArchive"), true);
    }
    // The forums category arrived turned off.
    if (!d.boolLenient(QStringLiteral("knowsForums"))) {
        if (!m_smartCategoriesOff.contains(QStringLiteral("forums"))) {
            m_smartCategoriesOff.append(QStringLiteral("forums"));
            store(d, QStringLiteral("smartCategoriesOff"), m_smartCategoriesOff);
        }
        // Likewise keeps a forums category that was turned on later from being switched off again.
        d.set(QStringLiteral("knowsForums"), true);
    }
    // Fixes the value that readNotifiesPrimaryOnly may have taken from smartInbox, so that a later
    // change of smartInbox no longer carries over.
    if (!d.contains(QStringLiteral("notifiesPrimaryOnly")))
        d.set(QStringLiteral("notifiesPrimaryOnly"), m_notifiesPrimaryOnly);
}

// Must run before the new value is stored, since it reads the original back from the defaults.
void PreferencesStore::keepUnreadableCopy(const char *key)
{
    const QString k = QString::fromLatin1(key);
    // Removing the key makes this happen once per load. A second write would otherwise replace the
    // saved original with the value written by the first.
    if (!m_unreadable.remove(k))
        return;
    const auto original = m_defaults.object(k);
    if (original.isValid()) {
        m_defaults.set(unreadableKey(k), original);
        qCWarning(lcApp).noquote() << "settings: kept the unreadable value of" << k << "as" << unreadableKey(k);
    }
}

template<typename T>
void PreferencesStore::writeThrough(const T &value, const char *name, const char *key)
{
    keepUnreadableCopy(key);
    // Smart folders need the unreadable entries beside the value, which store has no access to.
    if constexpr (std::is_same_v<T, QList<SmartFolder>>)
        storeData(m_defaults, QString::fromLatin1(key), SmartFolder::encodeArray(value, m_unreadableSmartFolders));
    else
        store(m_defaults, QString::fromLatin1(key), value);
    // Comes after the field and the defaults hold the new value, as afterWrite reads the fields.
    afterWrite(QLatin1StringView(name));
}

template<typename T>
void PreferencesStore::assign(T &field, const T &value, const char *name, const char *key)
{
    // An equal value is still written, so setting a default explicitly puts it in the defaults,
    // but no signals go out.
    if (same(field, value)) {
        // Values that compare equal may still differ, such as 0.0 and -0.0, so the field takes the
        // new one.
        field = value;
        writeThrough(field, name, key);
        return;
    }
    const QString n = QString::fromLatin1(name);
    // Listeners are told before the field changes and can still read the old value; settingChanged
    // follows once the new one is set and stored.
    emit settingWillChange(n);
    field = value;
    writeThrough(field, name, key);
    emit settingChanged(n);
}

// Announces and writes without comparing, so both signals go out even when the value is the same
// as before.
template<typename T>
void PreferencesStore::changeInPlace(T &field, T value, const char *name, const char *key)
{
    const QString n = QString::fromLatin1(name);
    emit settingWillChange(n);
    field = std::move(value);
    writeThrough(field, name, key);
    emit settingChanged(n);
}

// Defines two functions per setting: a setter that compares through assign, and a changeInPlace
// form that does not. #name is the name used in signals, value and setValue, while key is the name
// in the defaults.
#define QB_DEFINE_SETTING(Type, name, Name, key, def, reader)                                       \
    void PreferencesStore::set##Name(const Type &value) { assign(m_##name, value, #name, key); }    \
    void PreferencesStore::changeInPlace_##name(Type value) { changeInPlace(m_##name, std::move(value), #name, key); }
QB_PLAIN_SETTINGS(QB_DEFINE_SETTING)
QB_RULED_SETTINGS(QB_DEFINE_SETTING)
#undef QB_DEFINE_SETTING

void PreferencesStore::afterWrite(QLatin1StringView name)
{
    // Compares setting names, not stored keys. Either half of the font refreshes the shared pair
    // from both fields.
    if (name == QLatin1String("messageFontFamily") || name == QLatin1String("messageFontSize")) {
        setSharedFont({m_messageFontFamily, m_messageFontSize});
    } else if (name == QLatin1String("addsAppSignature")) {
        setSharedAddsAppSignature(m_addsAppSignature);
    } else if (name == QLatin1String("blocksTrackers")) {
        setSharedBlocksTrackers(m_blocksTrackers);
    } else if (name == QLatin1String("workspaces")) {
        // A removed workspace must not stay active. This runs inside writeThrough, so the active
        // ID is cleared before settingChanged goes out for the workspaces, and a listener does not
        // find an ID without its workspace.
        if (m_activeWorkspaceID) {
            const bool present = std::any_of(m_workspaces.begin(), m_workspaces.end(),
                                             [&](const Workspace &w) { return w.id == *m_activeWorkspaceID; });
            if (!present)
                setActiveWorkspaceID(std::nullopt);
        }
    }
}

const QStringList &PreferencesStore::settingNames()
{
    // Built once from the same two lists that load the settings, so the names match what value and
    // setValue accept.
    static const QStringList names{
#define QB_SETTING_NAME(Type, name, Name, key, def, reader) QStringLiteral(#name),
        QB_PLAIN_SETTINGS(QB_SETTING_NAME) QB_RULED_SETTINGS(QB_SETTING_NAME)
#undef QB_SETTING_NAME
    };
    return names;
}

QVariant PreferencesStore::value(const QString &settingName) const
{
// Expands to one comparison per setting. An unknown name falls through to an invalid QVariant,
// which is also what an empty optional gives, so the two cannot be told apart by the result.
#define QB_SETTING_VALUE(Type, name, Name, key, def, reader) \
    if (settingName == QLatin1String(#name))                 \
        return toVariant(m_##name);
    QB_PLAIN_SETTINGS(QB_SETTING_VALUE)
    QB_RULED_SETTINGS(QB_SETTING_VALUE)
#undef QB_SETTING_VALUE
    return {};
}

bool PreferencesStore::setValue(const QString &settingName, const QVariant &value)
{
// The value is converted into a copy of the field and goes through the setter only if that
// succeeds, so a refused value changes nothing and sends no signal. Unknown names also give false.
#define QB_SETTING_SET(Type, name, Name, key, def, reader) \
    if (settingName == QLatin1String(#name)) {               \
        Type typed = m_##name;                               \
        if (!fromVariant(value, typed))                      \
            return false;                                    \
        set##Name(typed);                                    \
        return true;                                         \
    }
    QB_PLAIN_SETTINGS(QB_SETTING_SET)
    QB_RULED_SETTINGS(QB_SETTING_SET)
#undef QB_SETTING_SET
    return false;
}

// Made on the first call and stored, so later calls return the same ID as long as the key remains.
QString PreferencesStore::installID()
{
    const QString key = QStringLiteral("installID");
    if (auto stored = m_defaults.string(key))
        return *stored;
    // Without braces the ID has 36 characters, hyphens included.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    m_defaults.set(key, id);
    return id;
}

void PreferencesStore::toggleFoldedFolder(const QString &id)
{
    updateFoldedFolders([&](StringSet &set) {
        // erase returns the number of removed entries, so 0 means that the folder was not in the
        // set and is added.
        if (!set.erase(id))
            set.insert(id);
    });
}

void PreferencesStore::togglePinnedFolder(const QString &id)
{
    updatePinnedFolders([&](QStringList &list) {
        // The order of the list is kept: a newly pinned folder goes to the end, and unpinning and
        // pinning again moves it there.
        const auto at = list.indexOf(id);
        if (at >= 0)
            list.removeAt(at);
        else
            list.append(id);
    });
}

void PreferencesStore::toggleMailSidebar()
{
    updateMailSidebarHidden([](bool &hidden) { hidden = !hidden; });
}

bool PreferencesStore::loadsImages(const QString &sender) const
{
    // The general switch wins over the rest. The list of senders counts only while remembering is
    // on, so turning that off blocks listed senders too without erasing the list.
    if (m_loadsRemoteImages)
        return true;
    if (!m_remembersImageSenders)
        return false;
    // addImageSender stores addresses in lower case, so the lookup has to do the same.
    return m_imageSenders.contains(sender.toLower());
}

void PreferencesStore::addImageSender(const QString &sender)
{
    const QString lower = sender.toLower();
    // Checked before the update, so a call that adds nothing neither writes nor signals.
    if (!m_remembersImageSenders || lower.isEmpty() || m_imageSenders.contains(lower))
        return;
    updateImageSenders([&](QStringList &list) { list.append(lower); });
}

// The values compared here must match the defaults of these settings. Turning the light sidebar
// off counts as a custom colour as well.
bool PreferencesStore::hasCustomColors() const
{
    return m_accent != AccentChoice::blue || m_sidebarTint != SidebarTint::graphite || m_cardTint != CardTint::white
        || !m_lightSidebar;
}

QList<MailCategory> PreferencesStore::smartCategories() const
{
    // The primary category comes first and cannot be turned off: the loop skips it, even if the
    // list of disabled ones names it.
    QList<MailCategory> out{MailCategory::primary};
    for (auto c : MailCategory::allCases()) {
        if (c == MailCategory::primary)
            continue;
        if (!m_smartCategoriesOff.contains(c.rawValue()))
            out.append(c);
    }
    return out;
}

std::optional<Workspace> PreferencesStore::activeWorkspace() const
{
    if (!m_activeWorkspaceID)
        return std::nullopt;
    // An ID without a matching workspace gives nothing, the same as no ID. The result is a copy,
    // so changing it does not change the stored list.
    for (const auto &w : m_workspaces)
        if (w.id == *m_activeWorkspaceID)
            return w;
    return std::nullopt;
}

PreferencesStore::MessageFont PreferencesStore::sharedMessageFont()
{
    // Returns a copy made under the lock, so the caller can go on using it while the setting
    // changes.
    QMutexLocker lock(&shared().mutex);
    return shared().font;
}

bool PreferencesStore::sharedAddsAppSignature()
{
    QMutexLocker lock(&shared().mutex);
    return shared().addsAppSignature;
}

bool PreferencesStore::sharedBlocksTrackers()
{
    QMutexLocker lock(&shared().mutex);
    return shared().blocksTrackers;
}

std::optional<qint64> PreferencesStore::validUndoSendSeconds(std::optional<qint64> stored)
{
    // The allowed delays are 0, 3, 5 and 10 seconds; anything else, such as 7, gives nothing, and
    // readUndoSendSeconds then uses its default.
    if (stored && (*stored == 0 || *stored == 3 || *stored == 5 || *stored == 10))
        return stored;
    return std::nullopt;
}

// Returns three actions for any stored text that is not empty; the fallback is passed back as it
// is.
QList<SwipeAction> PreferencesStore::decodeSwipeActions(const std::optional<QString> &stored,
                                                        const QList<SwipeAction> &fallback)
{
    if (!stored || stored->isEmpty())
        return fallback;
    QList<SwipeAction> out;
    // An unknown name becomes none instead of being dropped, so the actions after it keep their
    // places.
    for (const auto &piece : stored->split(QLatin1Char(','), Qt::SkipEmptyParts))
        out.append(optionFromRaw<SwipeAction>(piece).value_or(SwipeAction::none));
    // Padding by three and cutting to three covers each length: one name gives that action and two
    // none, five names give the first three.
    out.append({SwipeAction::none, SwipeAction::none, SwipeAction::none});
    return out.mid(0, 3);
}

QString PreferencesStore::joinSwipeActions(const QList<SwipeAction> &actions)
{
    QStringList raw;
    for (auto a : actions)
        raw.append(rawValue(a));
    return raw.join(QLatin1Char(','));
}

QList<NotchButton> PreferencesStore::decodeNotchButtons(const std::optional<QString> &stored)
{
    QList<NotchButton> out;
    for (const auto &piece : stored.value_or(QString()).split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (auto b = optionFromRaw<NotchButton>(piece))
            out.append(*b);
    // The count is taken after unknown names are dropped, so one known name gives the default
    // pair, and so do three.
    if (out.size() == 2)
        return out;
    return defaultNotchButtons();
}

QString PreferencesStore::joinNotchButtons(const QList<NotchButton> &buttons)
{
    QStringList raw;
    for (auto b : buttons)
        raw.append(rawValue(b));
    return raw.join(QLatin1Char(','));
}

QList<MessageBottomAction> PreferencesStore::decodeBottomActions(const std::optional<QStringList> &stored)
{
    QList<MessageBottomAction> out;
    for (const auto &s : stored.value_or(QStringList()))
        if (auto a = optionFromRaw<MessageBottomAction>(s))
            out.append(*a);
    // A stored pair holds only if it has two different actions and neither is quickReply;
    // otherwise both are replaced by the defaults, not just the offending one.
    if (out.size() == 2 && out[0] != out[1] && !out.contains(MessageBottomAction::quickReply))
        return out;
    return defaultBottomActions();
}

QList<SwipeAction> PreferencesStore::defaultSwipeRight() { return {SwipeAction::read, SwipeAction::star, SwipeAction::none}; }
QList<SwipeAction> PreferencesStore::defaultSwipeLeft() { return {SwipeAction::delete_, SwipeAction::archive, SwipeAction::none}; }
QList<SwipeAction> PreferencesStore::defaultHoverActions()
{
    return {SwipeAction::read, SwipeAction::needsReply, SwipeAction::delete_};
}
QList<NotchButton> PreferencesStore::defaultNotchButtons() { return {NotchButton::read, NotchButton::archive}; }
QList<MessageBottomAction> PreferencesStore::defaultBottomActions()
{
    return {MessageBottomAction::replyAll, MessageBottomAction::archive};
}
// Includes the archive, so a fresh list already has what runMigrations would add.
QStringList PreferencesStore::defaultHiddenUnifiedMailboxes()
{
    return {QStringLiteral("sent"), QStringLiteral("drafts"), QStringLiteral("archive"), QStringLiteral("spam"),
            QStringLiteral("trash")};
}

const QStringList &PreferencesStore::messageFontFamilies()
{
    // readFontFamily compares with these strings exactly, so changing a spelling here discards the
    // choice of users who saved the old one.
    static const QStringList families{"Helvetica", "Arial", "Verdana", "Trebuchet MS", "Georgia", "Times New Roman",
                                      "Courier New"};
    return families;
}

const QList<qint64> &PreferencesStore::messageFontSizes()
{
    // Also the list readFontSize checks against; removing a size sends its users back to the
    // default.
    static const QList<qint64> sizes{12, 13, 14, 15, 16, 18, 20};
    return sizes;
}

} // namespace qb
