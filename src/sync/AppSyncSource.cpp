#include "sync/AppSyncSource.h"

#include "mail/settings/MailPreferences.h"
#include "tracking/MailTracker.h"
#include "mail/store/MailStore.h"
#include "mail/model/MailLabels.h"
#include "organizer/Organizer.h"
#include "platform/base/Json.h"
#include "platform/userdefaults/UserDefaults.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>
#include <set>

namespace qb {

namespace {

// Each kind of record owns one prefix, so the text before the colon tells apply() where a key
// belongs and keeps the kinds from colliding in the merged snapshot.
const QString prefPrefix = QStringLiteral("pref:");
const QString notePrefix = QStringLiteral("note:");
const QString templatePrefix = QStringLiteral("template:");
const QString todoPrefix = QStringLiteral("todo:");
// Carries the preference prefix but is no MailPreferences setting: its text comes from and goes to
// the callbacks in the options, so both items() and apply() handle it apart.
const QString instructionsKey = QStringLiteral("pref:aiInstructions");

// Settings carried as a JSON Boolean, with the plain rule on receipt.
#define QB_SYNCED_BOOLS(X)                                                                                           \
    X(groupsConversations, GroupsConversations) X(loadsRemoteImages, LoadsRemoteImages) X(usesGraphAPI, UsesGraphAPI) \
    X(blocksTrackers, BlocksTrackers) X(tracksSentMail, TracksSentMail) X(tracksLinkClicks, TracksLinkClicks)          \
    X(asksReadReceipts, AsksReadReceipts) X(notifiesActivity, NotifiesActivity) X(suggestsReplies, SuggestsReplies)    \
    X(usesAI, UsesAI) X(drawsAvatars, DrawsAvatars) X(smartInbox, SmartInbox) X(marksNeedsReply, MarksNeedsReply)      \
    X(remindsIfNoReply, RemindsIfNoReply) X(notifiesPrimaryOnly, NotifiesPrimaryOnly)                                  \
    X(quickReplyToAll, QuickReplyToAll) X(quickReplyUnderMessages, QuickReplyUnderMessages)                            \
    X(notifiesVIPOnly, NotifiesVIPOnly) X(playsSounds, PlaysSounds) X(marksReadWhenFiled, MarksReadWhenFiled)          \
    X(threadNewestFirst, ThreadNewestFirst) X(translatesInOneClick, TranslatesInOneClick)                              \
    X(showsSnoozedInInbox, ShowsSnoozedInInbox)

// Enums travel as their text names. An entry in one of these lists feeds the name list, the coding
// and the receiving code together, and needs a getter of the first name and a setter made of "set"
// plus the second.
#define QB_SYNCED_ENUMS(X)                                                                                           \
    X(markReadPolicy, MarkReadPolicy) X(listDensity, ListDensity) X(senderGrouping, SenderGrouping)                   \
    X(smartInboxLayout, SmartInboxLayout) X(threadStyle, ThreadStyle)

// Lists carried sorted and compared as sets; written in the received order.
#define QB_SYNCED_SETS(X)                                                                                            \
    X(hiddenUnifiedMailboxes, HiddenUnifiedMailboxes) X(collapsedAccountGroups, CollapsedAccountGroups)               \
    X(unsubscribedSenders, UnsubscribedSenders) X(smartCategoriesOff, SmartCategoriesOff)

// Here order counts: the lists are sent unsorted and compared element by element, so the same
// entries in another order are a change.
#define QB_SYNCED_LISTS(X) X(needsReplyDone, NeedsReplyDone) X(needsReplyMarked, NeedsReplyMarked)

// Maps travel as sorted "key value" strings, built by spacedPairs() and read by
// splitSpacedPairs().
#define QB_SYNCED_MAPS(X) X(smartSenderRules, SmartSenderRules) X(soundChoices, SoundChoices)

JSONValue stringsValue(const QStringList &list)
{
    return JSONValue::from(QJsonArray::fromStringList(list));
}

// Takes its own copy to sort, leaving the caller's list as it was. Sorting gives the same JSON for
// the same entries, whatever order a device holds them in.
QStringList sorted(QStringList list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// Order and repeats are ignored: b, a, b equals a, b.
bool sameSet(const QStringList &a, const QStringList &b)
{
    return std::set<QString>(a.begin(), a.end()) == std::set<QString>(b.begin(), b.end());
}

// "key value" per entry; a string splits at its first space after any
// leading spaces, and the value must not be empty.
QStringList spacedPairs(const MailPreferences::StringMap &map)
{
    QStringList out;
    // The reader splits at the first space, so a value may contain spaces but a key must not.
    for (const auto &[k, v] : map)
        out.append(k + QLatin1Char(' ') + v);
    return sorted(out);
}

MailPreferences::StringMap splitSpacedPairs(const QStringList &strings)
{
    // For "  news soft bell" the two leading spaces are skipped, the split falls at index 4, and
    // "news" maps to "soft bell". If a key occurs twice, the later string wins.
    MailPreferences::StringMap out;
    for (const auto &s : strings) {
        qsizetype start = 0;
        while (start < s.size() && s.at(start) == QLatin1Char(' '))
            ++start;
        const QString trimmed = s.mid(start);
        const auto space = trimmed.indexOf(QLatin1Char(' '));
        // With leading spaces gone, this catches a string without any space (-1), including an
        // empty one; "news" alone has no value and is passed over.
        if (space <= 0)
            continue;
        const QString value = trimmed.mid(space + 1);
        if (value.isEmpty())
            continue;
        out[trimmed.left(space)] = value;
    }
    return out;
}

// Sends the enum's name and not its number, so the received text can be matched by
// enumFromString() independently of the numeric values.
template<typename E>
JSONValue enumValue(E v)
{
    return JSONValue::from(json::enumToString(v));
}

// Accounts are named by their lower-cased address across devices; the first
// account of an address keeps it.
struct AccountMaps {
    QHash<QString, QString> addressOf; // local id -> address
    QHash<QString, QString> idOf;      // address -> local id
    QStringList ids;                   // in account order
};

// When two accounts, say ids 7 and 9, share an address, both translate to it on the way out, but
// the address translates back to 7 alone. The ids list holds both, in account order.
AccountMaps accountMaps(const QList<MailAccount> &accounts)
{
    AccountMaps m;
    for (const auto &a : accounts) {
        const QString address = a.address.toLower();
        if (!m.addressOf.contains(a.id))
            m.addressOf.insert(a.id, address);
        if (!m.idOf.contains(address))
            m.idOf.insert(address, a.id);
        m.ids.append(a.id);
    }
    return m;
}

// Turns "id|folder" into "address|folder". Only the part before the first bar is replaced, and the
// rest is copied with its bar, so further bars in the folder part survive. References without a
// bar or with an id no account has are left out.
QStringList portableFolderRefs(const QStringList &refs, const AccountMaps &m)
{
    QStringList out;
    for (const auto &r : refs) {
        const auto bar = r.indexOf(QLatin1Char('|'));
        if (bar < 0)
            continue;
        const auto it = m.addressOf.constFind(r.left(bar));
        if (it != m.addressOf.constEnd())
            out.append(*it + r.mid(bar));
    }
    return out;
}

// Received references split into this device's own (made local) and those
// of accounts it lacks (kept as they came, to be sent back).
struct SplitRefs {
    QStringList local;
    QStringList elsewhere;
};

// The reverse of portableFolderRefs(). The address is looked up exactly as received, which relies
// on the sender having lower-cased it as accountMaps() does. A reference without a bar lands in
// neither list.
SplitRefs localFolderRefs(const QStringList &refs, const AccountMaps &m)
{
    SplitRefs out;
    for (const auto &r : refs) {
        const auto bar = r.indexOf(QLatin1Char('|'));
        if (bar < 0)
            continue;
        const auto it = m.idOf.constFind(r.left(bar));
        if (it != m.idOf.constEnd())
            out.local.append(*it + r.mid(bar));
        else
            out.elsewhere.append(r);
    }
    return out;
}

// Where the references of accounts that only other devices have are kept, so
// that this device sends them back instead of dropping them for everyone.
QString elsewhereKey(const QString &setting)
{
    return QStringLiteral("syncElsewhere.") + setting;
}

// An absent entry reads as an empty list, so callers need not tell the two apart.
QStringList elsewhere(const MailPreferences &p, const QString &setting)
{
    return p.defaults().stringArray(elsewhereKey(setting)).value_or(QStringList());
}

void setElsewhere(MailPreferences &p, const QString &setting, const QStringList &refs)
{
    // Skips the write when nothing differs; as absent reads as empty, an empty list with nothing
    // stored causes no write either.
    if (elsewhere(p, setting) == refs)
        return;
    p.defaults().set(elsewhereKey(setting), refs.isEmpty() ? QVariant() : QVariant(refs));
}

// Workspaces keep their order in the array, while the accounts inside each one are sorted, so a
// different account order on another device does not make the value differ. Ids without a known
// address are left out.
JSONValue encodeWorkspaces(const QList<Workspace> &workspaces, const AccountMaps &m)
{
    QJsonArray out;
    for (const auto &w : workspaces) {
        QStringList accounts;
        for (const auto &id : w.accountIDs)
            if (const auto it = m.addressOf.constFind(id); it != m.addressOf.constEnd())
                accounts.append(*it);
        // Addresses this device has no account for are kept in the workspace itself and rejoin the
        // local ones here. An address can occur in both once its account has been added on this
        // device, hence the removal of duplicates.
        accounts += w.elsewhere.value_or(QStringList());
        accounts = sorted(accounts);
        accounts.removeDuplicates();
        out.append(QJsonObject{{QStringLiteral("id"), w.id},
                               {QStringLiteral("name"), w.name},
                               {QStringLiteral("icon"), w.icon.value_or(QString())},
                               {QStringLiteral("tint"), w.tint.value_or(QString())},
                               {QStringLiteral("accounts"), QJsonArray::fromStringList(accounts)}});
    }
    return JSONValue::from(out);
}

// No result means the value is not an array and the caller keeps its workspaces; an empty array is
// a valid answer and yields an empty list. Single entries that lack a text id or name are passed
// over without rejecting the others.
std::optional<QList<Workspace>> decodeWorkspaces(const JSONValue &value, const AccountMaps &m)
{
    if (!value.json().isArray())
        return std::nullopt;
    QList<Workspace> out;
    for (const auto &e : value.json().toArray()) {
        const auto o = e.toObject();
        if (!e.isObject() || !o.value(QStringLiteral("id")).isString() || !o.value(QStringLiteral("name")).isString())
            continue;
        Workspace w;
        w.id = o.value(QStringLiteral("id")).toString();
        w.name = o.value(QStringLiteral("name")).toString();
        // encodeWorkspaces() writes an unset icon or tint as empty text, so empty text is read
        // back as unset. A missing or non-text field counts as unset too.
        auto text = [&](const char *key) -> std::optional<QString> {
            const auto v = o.value(QLatin1String(key));
            return v.isString() && !v.toString().isEmpty() ? std::optional<QString>(v.toString()) : std::nullopt;
        };
        w.icon = text("icon");
        w.tint = text("tint");
        const QStringList accounts =
            JSONValue::from(o.value(QStringLiteral("accounts"))).strings().value_or(QStringList());
        QSet<QString> ids;
        QStringList away;
        // Known addresses become local ids; the others are set aside so that encodeWorkspaces()
        // can send them back.
        for (const auto &a : accounts) {
            if (const auto it = m.idOf.constFind(a); it != m.idOf.constEnd())
                ids.insert(*it);
            else
                away.append(a);
        }
        // Walks this device's accounts instead of the received list, because that list is sorted
        // by address and says nothing about the local order. If ids 4, 2 are the account order and
        // both are named, the result is 4, 2.
        for (const auto &id : m.ids)
            if (ids.contains(id) && !w.accountIDs.contains(id))
                w.accountIDs.append(id);
        // Stays unset when nothing is left over, so a workspace without foreign accounts does not
        // differ from a local one merely by holding an empty list.
        if (!away.isEmpty())
            w.elsewhere = away;
        out.append(w);
    }
    return out;
}

} // namespace

AppSyncSource::AppSyncSource(Options options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
    // Each source in the options may be null; its signals are then not connected, and items()
    // leaves its part out.
    if (auto *p = m_options.preferences) {
        connect(p, &MailPreferences::settingChanged, this, [this](const QString &name) {
            // The account list is not sent as a preference, but folder references, workspaces and
            // the inbox exclusions are translated through it, so a changed list changes their
            // coded values and has to invalidate them.
            if (syncedPreferenceNames().contains(name) || name == QLatin1String("mailAccounts")) {
                ++m_prefsCounter;
                ++m_revision;
            }
        });
    }
    if (auto *o = m_options.organizer) {
        // Builds one slot per collection. The inner lambda refers to the member counter passed in,
        // not to a local copy, so it stays valid after this helper returns; having this object as
        // the connection's context ends the slots with it.
        auto counting = [this](quint64 &counter) {
            return [this, &counter] {
                ++counter;
                ++m_revision;
            };
        };
        connect(&o->notes(), &LocalCollectionBase::itemsChanged, this, counting(m_notesCounter));
        connect(&o->templates(), &LocalCollectionBase::itemsChanged, this, counting(m_templatesCounter));
        connect(&o->todos(), &LocalCollectionBase::itemsChanged, this, counting(m_todosCounter));
    }
    if (auto *mail = m_options.mail) {
        // Other store properties are ignored here, so their changes do not discard the cached
        // snapshot.
        connect(&mail->storeSignals(), &StoreSignals::changed, this, [this](MailStore::Property p) {
            if (p == MailStore::Property::accounts || p == MailStore::Property::pins || p == MailStore::Property::snoozes)
                mailChanged();
        });
        connect(&mail->labels(), &MailLabels::labelsChanged, this, &AppSyncSource::mailChanged);
        connect(&mail->labels(), &MailLabels::assignmentsChanged, this, &AppSyncSource::mailChanged);
    }
    if (auto *tracker = m_options.tracker)
        connect(tracker, &MailTracker::trackedChanged, this, &AppSyncSource::mailChanged);
    markAccountsLost();
}

// Built once on first use. The constructor uses it as a filter: a setting coded by
// preferenceValues() but absent here would keep its old value in the cached part until something
// else raised the counter.
const QStringList &AppSyncSource::syncedPreferenceNames()
{
    static const QStringList names = [] {
        QStringList n;
// The getter's name itself becomes the key that devices exchange, so renaming a getter changes the
// key as well.
#define QB_NAME(name, Name) n.append(QStringLiteral(#name));
        QB_SYNCED_BOOLS(QB_NAME)
        QB_SYNCED_ENUMS(QB_NAME)
        QB_SYNCED_SETS(QB_NAME)
        QB_SYNCED_LISTS(QB_NAME)
        QB_SYNCED_MAPS(QB_NAME)
#undef QB_NAME
        n << QStringLiteral("surveyDone") << QStringLiteral("unreadLook") << QStringLiteral("activitySeenAt")
          << QStringLiteral("soundVolume") << QStringLiteral("messageFontSize") << QStringLiteral("translationLanguage")
          << QStringLiteral("messageFontFamily") << QStringLiteral("vipSenders") << QStringLiteral("smartFolders")
          << QStringLiteral("pinnedFolders") << QStringLiteral("hiddenMoveFolders")
          << QStringLiteral("accountsOutOfAllInboxes") << QStringLiteral("workspaces");
        return n;
    }();
    return names;
}

// Values appear here under bare names; items() adds the prefix. The form chosen for each setting
// has to be one that applyPreferences() reads back, such as empty text for an unset option.
SyncSnapshot AppSyncSource::preferenceValues(const MailPreferences &p)
{
    SyncSnapshot out;
#define QB_BOOL(name, Name) out.insert(QStringLiteral(#name), JSONValue::from(p.name()));
    QB_SYNCED_BOOLS(QB_BOOL)
#undef QB_BOOL
    out.insert(QStringLiteral("surveyDone"), JSONValue::from(p.surveyDone()));
#define QB_ENUM(name, Name) out.insert(QStringLiteral(#name), enumValue(p.name()));
    QB_SYNCED_ENUMS(QB_ENUM)
#undef QB_ENUM
    out.insert(QStringLiteral("unreadLook"), enumValue(p.unreadLook()));
// Sorted because these are compared as sets on receipt: without it, two devices holding the same
// senders in different orders would send different arrays.
#define QB_SET(name, Name) out.insert(QStringLiteral(#name), stringsValue(sorted(p.name())));
    QB_SYNCED_SETS(QB_SET)
#undef QB_SET
    out.insert(QStringLiteral("vipSenders"), stringsValue(sorted(p.vipSenders())));
#define QB_LIST(name, Name) out.insert(QStringLiteral(#name), stringsValue(p.name()));
    QB_SYNCED_LISTS(QB_LIST)
#undef QB_LIST
#define QB_MAP(name, Name) out.insert(QStringLiteral(#name), stringsValue(spacedPairs(p.name())));
    QB_SYNCED_MAPS(QB_MAP)
#undef QB_MAP
    out.insert(QStringLiteral("activitySeenAt"), JSONValue::from(p.activitySeenAt()));
    out.insert(QStringLiteral("soundVolume"), JSONValue::from(p.soundVolume()));
    out.insert(QStringLiteral("messageFontSize"), JSONValue::from(double(p.messageFontSize())));
    // JSON text has to stand for "unset" as well, so that is sent as empty text and turned back
    // into no value by applyPreferences().
    out.insert(QStringLiteral("translationLanguage"), JSONValue::from(p.translationLanguage().value_or(QString())));
    out.insert(QStringLiteral("messageFontFamily"), JSONValue::from(p.messageFontFamily().value_or(QString())));
    QJsonArray folders;
    try {
        folders = json::encode(p.smartFolders()).toArray();
    } catch (const std::exception &) {
    }
    out.insert(QStringLiteral("smartFolders"), JSONValue::from(folders));

    const auto m = accountMaps(p.mailAccounts());
    // Pinned folders keep the user's order and are therefore not sorted. The references kept for
    // other devices' accounts follow the local ones.
    out.insert(QStringLiteral("pinnedFolders"),
               stringsValue(portableFolderRefs(p.pinnedFolders(), m) + elsewhere(p, QStringLiteral("pinnedFolders"))));
    const auto hiddenSet = p.hiddenMoveFolders();
    const QStringList hidden(hiddenSet.begin(), hiddenSet.end()); // a sorted set
    out.insert(QStringLiteral("hiddenMoveFolders"),
               stringsValue(portableFolderRefs(hidden, m) + elsewhere(p, QStringLiteral("hiddenMoveFolders"))));
    // Starts from the addresses kept for accounts that are not on this device, then adds those of
    // local accounts. Sorting and removing duplicates covers an address found in both, and several
    // local accounts sharing one.
    QStringList outOfAll = elsewhere(p, QStringLiteral("accountsOutOfAllInboxes"));
    for (const auto &id : p.accountsOutOfAllInboxes())
        if (const auto it = m.addressOf.constFind(id); it != m.addressOf.constEnd())
            outOfAll.append(*it);
    outOfAll = sorted(outOfAll);
    outOfAll.removeDuplicates();
    out.insert(QStringLiteral("accountsOutOfAllInboxes"), stringsValue(outOfAll));
    out.insert(QStringLiteral("workspaces"), encodeWorkspaces(p.workspaces(), m));
    return out;
}

// Each branch checks the JSON type, compares with the present value and calls the setter only on a
// difference, then moves on to the next name. A value of the wrong type leaves the setting alone,
// and an unknown name falls through without effect.
void AppSyncSource::applyPreferences(const QMap<QString, JSONValue> &values, MailPreferences &p)
{
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QString &name = it.key();
        const QJsonValue &v = it.value().json();
        const auto strings = it.value().strings();
// The macro parameter is called n because the body also uses the local variable name; a parameter
// of that name would replace it. In the receiving macros, ##Name joins the capitalised form to
// "set" to make the setter.
#define QB_BOOL(n, Name)                                                                                              \
    if (name == QLatin1String(#n)) {                                                                                 \
        if (v.isBool() && v.toBool() != p.n())                                                                       \
            p.set##Name(v.toBool());                                                                                 \
        continue;                                                                                                    \
    }
        QB_SYNCED_BOOLS(QB_BOOL)
#undef QB_BOOL
        if (name == QLatin1String("surveyDone")) {
            // Moves from false to true only: a device where the survey is still open cannot reopen
            // it on one where it is done.
            if (v.isBool() && v.toBool() && !p.surveyDone())
                p.setSurveyDone(true);
            continue;
        }
// The enum type is taken from the getter's return type. Text that matches none of its names gives
// no value, and the present choice stays.
#define QB_ENUM(n, Name)                                                                                              \
    if (name == QLatin1String(#n)) {                                                                                 \
        if (v.isString())                                                                                            \
            if (auto e = json::enumFromString<std::decay_t<decltype(p.n())>>(v.toString()); e && *e != p.n())         \
                p.set##Name(*e);                                                                                     \
        continue;                                                                                                    \
    }
        QB_SYNCED_ENUMS(QB_ENUM)
#undef QB_ENUM
        if (name == QLatin1String("unreadLook")) {
            if (v.isString()) {
                // Received "bold" is taken as "dot" before the lookup, so it sets the dot look.
                const QString text = v.toString() == QLatin1String("bold") ? QStringLiteral("dot") : v.toString();
                if (auto e = json::enumFromString<UnreadLook>(text); e && *e != p.unreadLook())
                    p.setUnreadLook(*e);
            }
            continue;
        }
#define QB_SET(n, Name)                                                                                               \
    if (name == QLatin1String(#n)) {                                                                                 \
        if (strings && !sameSet(*strings, p.n()))                                                                    \
            p.set##Name(*strings);                                                                                   \
        continue;                                                                                                    \
    }
        QB_SYNCED_SETS(QB_SET)
#undef QB_SET
        if (name == QLatin1String("vipSenders")) {
            // Compared as a set like the others, but stored sorted instead of in the received
            // order.
            if (strings && !sameSet(*strings, p.vipSenders()))
                p.setVipSenders(sorted(*strings));
            continue;
        }
// Compared in order, unlike the sets above: the same entries rearranged are written.
#define QB_LIST(n, Name)                                                                                              \
    if (name == QLatin1String(#n)) {                                                                                 \
        if (strings && *strings != p.n())                                                                            \
            p.set##Name(*strings);                                                                                   \
        continue;                                                                                                    \
    }
        QB_SYNCED_LISTS(QB_LIST)
#undef QB_LIST
#define QB_MAP(n, Name)                                                                                               \
    if (name == QLatin1String(#n)) {                                                                                 \
        if (strings)                                                                                                 \
            if (auto map = splitSpacedPairs(*strings); map != p.n())                                                 \
                p.set##Name(map);                                                                                    \
        continue;                                                                                                    \
    }
        QB_SYNCED_MAPS(QB_MAP)
#undef QB_MAP
        if (name == QLatin1String("activitySeenAt")) {
            // Only moves forward. With 200 stored, a received 150 is ignored and 250 is taken, so
            // a device that lags behind cannot make seen activity new again.
            if (v.isDouble() && std::isfinite(v.toDouble()) && v.toDouble() > p.activitySeenAt())
                p.setActivitySeenAt(v.toDouble());
            continue;
        }
        if (name == QLatin1String("soundVolume")) {
            // The finite check keeps out NaN, which compares unequal to everything and would
            // otherwise pass as a change.
            if (v.isDouble() && std::isfinite(v.toDouble()) && v.toDouble() != p.soundVolume())
                p.setSoundVolume(v.toDouble());
            continue;
        }
        if (name == QLatin1String("messageFontSize")) {
            // The bound lies just under the largest qint64, about 9.22e18, since converting a
            // double outside the integer's range is undefined behaviour.
            if (!v.isDouble() || !std::isfinite(v.toDouble()) || std::abs(v.toDouble()) > 9.2e18)
                continue;
            // Fractions are cut off before the list is consulted: 14.9 becomes 14 and is accepted,
            // while 17.2 becomes 17, which is not listed, and the present size stays.
            const qint64 size = qint64(std::trunc(v.toDouble()));
            static const QList<qint64> allowed{12, 13, 14, 15, 16, 18, 20};
            if (allowed.contains(size) && size != p.messageFontSize())
                p.setMessageFontSize(size);
            continue;
        }
        if (name == QLatin1String("translationLanguage")) {
            if (v.isString()) {
                const std::optional<QString> language =
                    v.toString().isEmpty() ? std::nullopt : std::optional<QString>(v.toString());
                if (language != p.translationLanguage())
                    p.setTranslationLanguage(language);
            }
            continue;
        }
        if (name == QLatin1String("messageFontFamily")) {
            if (v.isString()) {
                static const QStringList families{
                    QStringLiteral("Helvetica"), QStringLiteral("Arial"),           QStringLiteral("Verdana"),
                    QStringLiteral("Trebuchet MS"), QStringLiteral("Georgia"), QStringLiteral("Times New Roman"),
                    QStringLiteral("Courier New")};
                // Text outside the list, including the empty text sent for an unset family, resets
                // the font to no choice. This differs from the enums, where unknown text changes
                // nothing.
                const std::optional<QString> family =
                    families.contains(v.toString()) ? std::optional<QString>(v.toString()) : std::nullopt;
                if (family != p.messageFontFamily())
                    p.setMessageFontFamily(family);
            }
            continue;
        }
        if (name == QLatin1String("pinnedFolders") || name == QLatin1String("hiddenMoveFolders")) {
            if (!strings)
                continue;
            // If only the first of two addresses a and b has an account here, with id 3, then
            // "a|Inbox" and "b|Work" split into the local "3|Inbox" and the kept "b|Work".
            const auto split = localFolderRefs(*strings, accountMaps(p.mailAccounts()));
            // Stored even when the local part turns out unchanged, since the other device may have
            // altered only references to accounts this one lacks. An empty remainder replaces what
            // was kept before.
            setElsewhere(p, name, split.elsewhere);
            if (name == QLatin1String("pinnedFolders")) {
                if (split.local != p.pinnedFolders())
                    p.setPinnedFolders(split.local);
            } else {
                // Hidden folders form a set, so a different received order is no change, whereas
                // pinned folders are compared in order.
                const MailPreferences::StringSet set(split.local.begin(), split.local.end());
                if (set != p.hiddenMoveFolders())
                    p.setHiddenMoveFolders(set);
            }
            continue;
        }
        if (name == QLatin1String("accountsOutOfAllInboxes")) {
            if (!strings)
                continue;
            const auto m = accountMaps(p.mailAccounts());
            QStringList away, ids;
            for (const auto &a : *strings) {
                if (const auto it = m.idOf.constFind(a); it != m.idOf.constEnd())
                    ids.append(*it);
                else
                    away.append(a);
            }
            setElsewhere(p, name, away);
            QStringList next;
            // Ids that match no current account are carried over, because the received list cannot
            // speak for them; current accounts are decided by that list alone. With 3 and 99
            // stored, accounts 3 and 4 present and only the address of 4 received, the result is
            // 99, 4.
            for (const auto &id : p.accountsOutOfAllInboxes())
                if (!m.ids.contains(id))
                    next.append(id);
            next += ids;
            if (!sameSet(next, p.accountsOutOfAllInboxes()))
                p.setAccountsOutOfAllInboxes(next);
            continue;
        }
        if (name == QLatin1String("workspaces")) {
            // Nothing is written when the value was no array or the decoded list equals the
            // present one.
            if (auto workspaces = decodeWorkspaces(it.value(), accountMaps(p.mailAccounts()));
                workspaces && *workspaces != p.workspaces())
                p.setWorkspaces(*workspaces);
            continue;
        }
        if (name == QLatin1String("smartFolders")) {
            // If decoding throws, the setter is not reached and the present folders stay as they
            // are.
            try {
                auto folders = json::decode<QList<SmartFolder>>(v);
                if (folders != p.smartFolders())
                    p.setSmartFolders(folders);
            } catch (const std::exception &) {
            }
            continue;
        }
    }
}

// Codes one collection, at two levels of saving: an unchanged counter skips the work altogether,
// and otherwise the memo lets records equal to their last coded form reuse that JSON. After one
// edit among 500 notes, toJson() runs for that note alone.
template<typename T>
void AppSyncSource::codeCollection(const QString &prefix, const QList<T> &records, quint64 counter, Part &part,
                                   Memo<T> &memo)
{
    if (part.codedAt == counter)
        return;
    SyncSnapshot fresh;
    // Collected afresh so that records since removed drop out of the memo. The old memo has to
    // stay whole until the loop ends, because known points into it.
    Memo<T> kept;
    kept.reserve(records.size());
    for (const auto &r : records) {
        const auto known = memo.constFind(r.id);
        // The id alone is not enough: an edited record keeps its id, so the stored copy is
        // compared with the current one before its JSON is reused.
        if (known != memo.constEnd() && known->first == r) {
            fresh.insert(prefix + r.id, known->second);
            kept.insert(r.id, *known);
            continue;
        }
        try {
            auto value = JSONValue::from(r.toJson());
            fresh.insert(prefix + r.id, value);
            kept.insert(r.id, {r, value});
        } catch (const std::exception &) {
            // A record that cannot be coded is left out.
        }
    }
    part.items = std::move(fresh);
    // Set only after the new items are in place, marking them as current for this counter value.
    part.codedAt = counter;
    memo = std::move(kept);
}

// Returns the cached snapshot if it still holds, otherwise builds the parts and merges them. The
// mail part is fetched on each rebuild, while the others are coded again only when their own
// counter has moved.
SyncSnapshot AppSyncSource::items()
{
    noteTime();
    markAccountsLost();
    // The instructions come from a callback with no change signal connected here, so the text
    // itself is fetched on each call and compared with that of the cached snapshot.
    const QString instructions = m_options.instructions ? m_options.instructions() : QString();
    // While some prefix is unavailable the cache is bypassed, even if the revision has not moved.
    if (m_allAt == m_revision && instructions == m_allInstructions && unavailablePrefixes().isEmpty())
        return m_all;
    m_mailPart = mailItems();
    // Holds pointers, not copies. The parts and the local map added last must stay alive and
    // unchanged until the merge below has finished with their iterators.
    QList<const SyncSnapshot *> parts{&m_mailPart};
    if (auto *p = m_options.preferences) {
        if (m_prefs.codedAt != m_prefsCounter) {
            SyncSnapshot prefs;
            const auto values = preferenceValues(*p);
            for (auto it = values.begin(); it != values.end(); ++it)
                prefs.insert(prefPrefix + it.key(), it.value());
            m_prefs.items = std::move(prefs);
            m_prefs.codedAt = m_prefsCounter;
        }
        parts.append(&m_prefs.items);
    }
    if (auto *o = m_options.organizer) {
        codeCollection(notePrefix, o->notes().items(), m_notesCounter, m_notes, m_noteMemo);
        parts.append(&m_notes.items);
        codeCollection(templatePrefix, o->templates().items(), m_templatesCounter, m_templates, m_templateMemo);
        parts.append(&m_templates.items);
        codeCollection(todoPrefix, o->todos().items(), m_todosCounter, m_todos, m_todoMemo);
        parts.append(&m_todos.items);
    }
    SyncSnapshot single;
    // Without a callback the key is absent from the snapshot; with one it is present even for
    // empty text.
    if (m_options.instructions)
        single.insert(instructionsKey, JSONValue::from(instructions));
    parts.append(&single);
    // The kinds' keys never meet: one pass through them in key order, each
    // entry put at the end.
    QList<std::pair<SyncSnapshot::const_iterator, SyncSnapshot::const_iterator>> runs;
    // Empty maps are dropped at the start, so each run begins on a valid entry.
    for (const SyncSnapshot *part : std::as_const(parts))
        if (!part->isEmpty())
            runs.append(std::pair{part->cbegin(), part->cend()});
    SyncSnapshot out;
    for (;;) {
        // Picks the run with the smallest current key, or -1 when all are used up. Plain appending
        // would not do: "pref:aiInstructions" comes from its own map yet belongs between
        // "pref:activitySeenAt" and "pref:asksReadReceipts" from the preferences.
        qsizetype next = -1;
        for (qsizetype i = 0; i < runs.size(); ++i)
            if (runs[i].first != runs[i].second && (next < 0 || runs[i].first.key() < runs[next].first.key()))
                next = i;
        if (next < 0)
            break;
        auto &run = runs[next].first;
        // The end position is a correct hint because keys arrive in ascending order, which spares
        // a search of the map for each entry.
        out.insert(out.cend(), run.key(), run.value());
        ++run;
    }
    m_all = out;
    // Revision and instructions are stored together with the result, as the test at the top of
    // items() needs both to match.
    m_allAt = m_revision;
    m_allInstructions = instructions;
    return out;
}

// Names the key prefixes whose entries cannot be listed yet, so that a missing key under them is
// not read as a removal. For snoozes this applies only when the mail store has a cache and has not
// finished restoring.
QStringList AppSyncSource::unavailablePrefixes() const
{
    QStringList out;
    if (secretsPending())
        out.append(QStringLiteral("secret:"));
    // Snoozes come from the mail database after the stored mail: until then
    // their absence is no deletion.
    if (auto *mail = m_options.mail; mail && mail->cache() && !mail->isRestored())
        out.append(QStringLiteral("snooze:"));
    return out;
}

// Starts with the mail prefixes and adds each organizer collection that reports it may lack
// records. lostCameBack() takes the same prefixes to clear that state again.
QStringList AppSyncSource::lostPrefixes() const
{
    QStringList out = lostMailPrefixes();
    if (auto *o = m_options.organizer) {
        if (o->notes().mayMissRecords())
            out.append(notePrefix);
        if (o->templates().mayMissRecords())
            out.append(templatePrefix);
        if (o->todos().mayMissRecords())
            out.append(todoPrefix);
    }
    return out;
}

// The mail side receives the whole list, while each collection is told only if its own prefix is
// in it.
void AppSyncSource::lostCameBack(const QStringList &prefixes)
{
    mailCameBack(prefixes);
    if (auto *o = m_options.organizer) {
        if (prefixes.contains(notePrefix))
            o->notes().missingRecordsCameBack();
        if (prefixes.contains(templatePrefix))
            o->templates().missingRecordsCameBack();
        if (prefixes.contains(todoPrefix))
            o->todos().missingRecordsCameBack();
    }
}

namespace {

// Applies the keys of one prefix to its collection: keys says which entries to handle, state holds
// their values, and keys of other prefixes are skipped, so the same set can be passed for each
// collection in turn.
template<typename T>
void applyCollection(const QString &prefix, const QSet<QString> &keys, const SyncItems &state, LocalCollection<T> &c)
{
    for (const auto &key : keys) {
        if (!key.startsWith(prefix))
            continue;
        const QString id = key.mid(prefix.size());
        const auto item = state.constFind(key);
        // An entry that is missing or has no value means the record was deleted elsewhere, so it
        // is removed here too.
        if (item == state.constEnd() || !item->hasValue()) {
            c.remove(id);
            continue;
        }
        const QJsonValue v = item->v->json();
        // A value of another JSON type is not a deletion; the local record stays.
        if (!v.isObject())
            continue;
        try {
            T record = T::fromJson(v.toObject());
            // The id inside the record has to match the one in the key, otherwise the value would
            // overwrite a record other than the one the key names.
            if (record.id != id)
                continue;
            c.put(record);
        } catch (const std::exception &) {
            // Not a record this version reads: passed over, offered again.
        }
    }
}

} // namespace

// Both arguments are taken by value, so the coroutine owns them and they outlast the suspension in
// applyMail() even if the caller's copies are gone.
QCoro::Task<void> AppSyncSource::apply(QSet<QString> keys, SyncItems state)
{
    // This object may be destroyed while applyMail() is suspended. The guarded pointer then turns
    // null, and the check after the await returns before a member is touched.
    QPointer<AppSyncSource> self(this);
    co_await applyMail(keys, state);
    if (!self)
        co_return;
    QMap<QString, JSONValue> prefs;
    for (const auto &key : keys) {
        if (!key.startsWith(prefPrefix))
            continue;
        const auto item = state.constFind(key);
        if (item == state.constEnd() || !item->hasValue())
            continue;
        // Has to be caught before the general case, since it shares the preference prefix and
        // would otherwise be handed to applyPreferences(), which knows no such name.
        if (key == instructionsKey) {
            if (item->v->json().isString() && m_options.setInstructions) {
                m_options.setInstructions(item->v->json().toString());
                ++m_revision;
            }
            continue;
        }
        // The prefix is cut off, so "pref:usesAI" reaches applyPreferences() as "usesAI".
        prefs.insert(key.mid(prefPrefix.size()), *item->v);
    }
    if (!prefs.isEmpty() && m_options.preferences) {
        // Kept references are written straight to the defaults under names the constructor's
        // filter does not list. The counters are therefore raised by hand afterwards, so that the
        // next items() codes the preferences again.
        applyPreferences(prefs, *m_options.preferences);
        // The references kept for other devices' accounts are no setting.
        ++m_prefsCounter;
        ++m_revision;
    }
    // No counters are raised for these collections here; that is left to the itemsChanged
    // connections made in the constructor.
    if (auto *o = m_options.organizer) {
        applyCollection(notePrefix, keys, state, o->notes());
        applyCollection(templatePrefix, keys, state, o->templates());
        applyCollection(todoPrefix, keys, state, o->todos());
    }
    co_return;
}

} // namespace qb
