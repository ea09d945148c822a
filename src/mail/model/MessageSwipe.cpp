/*
 * Works out which swipe actions a row of messages offers and how each one looks. makeRow first
 * condenses the messages and the store's knowledge of them into a Row of flags; forSetting then
 * turns one configured setting into a concrete action or nothing, and actionsForSettings does so
 * for a whole list. look supplies text, icon and colour for the result. The functions at the end
 * serve the settings themselves: their titles and their placing in slots.
 */
#include "mail/model/MessageSwipe.h"

#include <QCoreApplication>
#include <array>

namespace qb::MessageSwipe {

namespace {

// Indexed by the numeric value of Action, so the order must follow the enum. A new action needs
// its name at the matching place, or both conversions below go wrong.
constexpr std::array<const char *, 15> kActionNames{"read",  "unread", "star",   "unstar", "pin",
                                                    "unpin", "archive", "delete", "deleteForGood", "move",
                                                    "snooze", "spam",   "needsReply", "replied", "reminder"};

// Uses the Message-ID where there is one, so copies of a message in several folders of an account
// share a pin; the local id stands in otherwise.
QString pinKey(const Message &m) { return m.accountID + u'|' + m.messageID.value_or(m.id); }

// True when the set holds this role and no other; an empty set gives false.
bool exactly(const QSet<FolderRole> &roles, FolderRole role) { return roles.size() == 1 && roles.contains(role); }

} // namespace

std::optional<Setting> settingFromRawValue(QStringView raw) { return json::enumFromString<Setting>(raw); }

QString rawValue(Action action) { return QString::fromLatin1(kActionNames[std::size_t(action)]); }

std::optional<Action> actionFromRawValue(QStringView raw)
{
    // The position found is the action's value: "star" is at index 2 and gives Action(2). Unknown
    // text gives nothing.
    for (std::size_t i = 0; i < kActionNames.size(); ++i)
        if (raw == QLatin1String(kActionNames[i]))
            return Action(i);
    return std::nullopt;
}

// Reads the store once for the whole row, so that choosing actions afterwards needs only the
// flags. An empty list gives a row that can't be archived, moved or marked as spam.
Row makeRow(const QList<Message> &messages, const Store &store, bool includesNeedsReply)
{
    Row row;
    QSet<QString> accounts;
    for (const auto &m : messages) {
        // A folder without a known role adds nothing to the set.
        if (const auto role = store.folderRole(m.folderID))
            row.roles.insert(*role);
        accounts.insert(m.accountID);
        // One unread message is enough to offer "read", and likewise one unstarred message to
        // offer "star"; only a uniform row gets the opposite action.
        row.anyUnread = row.anyUnread || m.isUnread;
        row.anyUnstarred = row.anyUnstarred || !m.isFlagged;
        row.isPinned = row.isPinned || store.isPinned(pinKey(m));
    }
    // One account with such a folder is enough, even if the row's other accounts have none.
    auto anyAccountHas = [&](FolderRole role) {
        for (const auto &account : accounts)
            if (store.hasRoleFolder(role, account))
                return true;
        return false;
    };
    // Archiving is pointless when archive is the only role seen. With roles {inbox, archive} it
    // stays on offer, provided an account has an archive folder; spam works the same way.
    row.canArchive = !exactly(row.roles, FolderRole::archive) && anyAccountHas(FolderRole::archive);
    row.canSpam = !exactly(row.roles, FolderRole::spam) && anyAccountHas(FolderRole::spam);
    // Target folders belong to an account, so a row that mixes accounts has no common destination.
    row.canMove = accounts.size() == 1;
    // The user's own messages can't need a reply from the user, so only those from others are
    // looked at, and a row without any offers neither marking nor unmarking.
    if (includesNeedsReply && store.isMarkingNeedsReply()) {
        const auto others = messagesFromOthers(messages, store);
        row.canMarkNeedsReply = !others.isEmpty();
        for (const auto &m : others)
            if (store.needsReply(m)) {
                row.anyNeedsReply = true;
                break;
            }
    }
    return row;
}

// `used` is carried from call to call by the caller, and gives each setting one chance per row.
std::optional<Action> forSetting(Setting setting, QSet<Setting> &used, const Row &row)
{
    if (setting == Setting::none || used.contains(setting))
        return std::nullopt;
    // Noted before availability is checked, so a setting that yields nothing now isn't tried again
    // for the same row.
    used.insert(setting);
    switch (setting) {
    case Setting::none:
        return std::nullopt;
    case Setting::read:
        return row.anyUnread ? Action::read : Action::unread;
    case Setting::star:
        return row.anyUnstarred ? Action::star : Action::unstar;
    case Setting::pin:
        return row.isPinned ? Action::unpin : Action::pin;
    case Setting::archive:
        return row.canArchive ? std::optional(Action::archive) : std::nullopt;
    case Setting::delete_:
        // Permanent deletion is offered only when trash is the sole role seen; with {inbox, trash}
        // the action is still the ordinary delete.
        return exactly(row.roles, FolderRole::trash) ? Action::deleteForGood : Action::delete_;
    case Setting::move:
        return row.canMove ? std::optional(Action::move) : std::nullopt;
    case Setting::snooze:
        return Action::snooze;
    case Setting::spam:
        return row.canSpam ? std::optional(Action::spam) : std::nullopt;
    case Setting::needsReply:
        // Without a message from someone else there is nothing to mark. Otherwise one marked
        // message is enough to turn the action into taking the mark off.
        if (!row.canMarkNeedsReply)
            return std::nullopt;
        return row.anyNeedsReply ? Action::replied : Action::needsReply;
    case Setting::reminder:
        return Action::reminder;
    }
    return std::nullopt;
}

// Keeps the order of the settings and closes the gaps: [archive, read, read] on an unread row that
// can't be archived gives just [read].
QList<Action> actionsForSettings(const QList<Setting> &settings, const Row &row)
{
    QSet<Setting> used;
    QList<Action> out;
    for (const auto s : settings)
        if (const auto a = forSetting(s, used, row))
            out.append(*a);
    return out;
}

// The two actions of a pair share a colour, so a button keeps its tint when its action flips.
Look look(Action action)
{
    // Qt looks a translation up by context, text and comment together, so rewording a comment here
    // can lose an existing translation.
    auto t = [](const char *text, const char *comment) {
        return QCoreApplication::translate("Localizable", text, comment);
    };
    switch (action) {
    case Action::read:
        return {t("Read", "The action: marks the message read."), QStringLiteral("mail-open-01"), 0x3B82F6};
    case Action::unread:
        return {t("Unread", "The action: marks the message unread."), QStringLiteral("mail-01"), 0x3B82F6};
    case Action::star:
        return {t("Star", "The action: stars the message."), QStringLiteral("star"), 0xF59E0B};
    case Action::unstar:
        return {t("Unstar", "The action: takes the star off."), QStringLiteral("star"), 0xF59E0B};
    case Action::pin:
        return {t("Pin", "The action: pins the message to the top."), QStringLiteral("pin"), 0x6366F1};
    case Action::unpin:
        return {t("Unpin", "The action: unpins the message."), QStringLiteral("pin-off"), 0x6366F1};
    case Action::archive:
        return {t("Archive", "The action: archives the message."), QStringLiteral("archive-03"), 0x8B5CF6};
    case Action::delete_:
        return {t("Delete", "The action: moves the message to Trash."), QStringLiteral("delete-02"), 0xF43F5E};
    case Action::deleteForGood:
        // Same icon and colour as the ordinary delete, so the text alone tells the two apart.
        return {t("Delete for Good", nullptr), QStringLiteral("delete-02"), 0xF43F5E};
    case Action::move:
        return {t("Move", "The action: moves the message to a folder."), QStringLiteral("folder-transfer"), 0x14B8A6};
    case Action::snooze:
        return {t("Snooze", "The action: puts the message away until later."), QStringLiteral("alarm-clock"),
                0xF97316};
    case Action::spam:
        return {t("Spam", "The action: marks the message as spam."), QStringLiteral("spam"), 0x6B7280};
    case Action::needsReply:
        return {t("Needs Reply", "The action: marks the message as needing the user's reply."),
                QStringLiteral("mail-reply-01"), 0x0EA5E9};
    case Action::replied:
        return {t("Done", "The action: takes the Needs Reply mark off the message."), QStringLiteral("tick-02"),
                0x0EA5E9};
    case Action::reminder:
        return {t("Reminder", "The action: adds the message to Reminders."), QStringLiteral("tick-02"), 0x22C55E};
    }
    return {};
}

// Senders are lower-cased before the test, which relies on the store giving its own addresses in
// lower case. A message with no sender address passes as someone else's unless the store lists an
// empty one.
QList<Message> messagesFromOthers(const QList<Message> &messages, const Store &store)
{
    const QSet<QString> own = store.ownAddresses();
    QList<Message> out;
    for (const auto &m : messages)
        if (!own.contains(m.senderAddress.toLower()))
            out.append(m);
    return out;
}

// Gives the one address an action on a sender can refer to. With `message` set only that message
// counts, otherwise the whole list. Two messages from one sender give that address; a third from
// another sender gives nothing.
std::optional<QString> soleOtherSender(const QList<Message> &messages, const std::optional<Message> &message,
                                       const Store &store)
{
    const QList<Message> considered = message ? QList<Message>{*message} : messages;
    const QSet<QString> own = store.ownAddresses();
    QStringList senders;
    for (const auto &m : considered) {
        // Lower-casing also makes differently written forms of one address count as a single
        // sender.
        const QString address = m.senderAddress.toLower();
        if (own.contains(address))
            continue;
        const auto role = store.folderRole(m.folderID);
        // A folder without a role compares unequal to all three, so its messages still count.
        if (role == FolderRole::sent || role == FolderRole::drafts || role == FolderRole::trash)
            continue;
        if (!address.isEmpty() && !senders.contains(address))
            senders.append(address);
    }
    return senders.size() == 1 ? std::optional(senders.first()) : std::nullopt;
}

} // namespace qb::MessageSwipe

namespace qb {

namespace {

QString translated(const char *context, const char *text, const char *comment = nullptr)
{
    return QCoreApplication::translate(context, text, comment);
}

} // namespace

QString title(SwipeAction v)
{
    using A = SwipeAction;
    switch (v) {
    case A::none: return translated("SwipeAction", "None");
    case A::read: return translated("SwipeAction", "Read / Unread");
    case A::star: return translated("SwipeAction", "Star", "A swipe action: stars the message");
    case A::pin: return translated("SwipeAction", "Pin", "A swipe action: pins the message");
    case A::archive: return translated("SwipeAction", "Archive");
    case A::delete_: return translated("SwipeAction", "Delete");
    case A::move: return translated("SwipeAction", "Move To…");
    case A::snooze: return translated("SwipeAction", "Snooze", "A swipe action: snoozes the message");
    case A::spam: return translated("SwipeAction", "Move to Spam");
    case A::needsReply:
        return translated("SwipeAction", "Needs Reply / Done",
                  "A swipe action: marks the message as needing a reply, or takes the mark off");
    case A::reminder: return translated("SwipeAction", "Add to Reminders");
    }
    return {};
}


// Puts an action in a slot while keeping it from appearing twice. The list is taken by value, so
// the caller's own stays as it was and the result has the same length.
QList<SwipeAction> placeSwipeAction(SwipeAction action, qsizetype slot, QList<SwipeAction> list)
{
    Q_ASSERT(slot >= 0 && slot < list.size());
    // The assertion is compiled out of release builds; there a bad slot returns the list
    // unchanged.
    if (slot < 0 || slot >= list.size())
        return list;
    // An action already in another slot changes places with the one being replaced: archive put
    // into slot 0 of [read, star, archive] gives [archive, star, read]. `none` is exempt, as
    // several slots may be empty at once.
    if (action != SwipeAction::none) {
        const auto at = list.indexOf(action);
        // This must come before the slot is overwritten, or the old action would be lost.
        if (at >= 0 && at != slot)
            list[at] = list[slot];
    }
    list[slot] = action;
    return list;
}

} // namespace qb
