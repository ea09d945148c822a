#pragma once

#include "platform/base/Json.h"

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace qb {

// The concrete actions a message row offers on a swipe and on its quick
// action buttons, from the user's swipe settings and what the row's
// messages allow, with their titles, icons and tints.
namespace MessageSwipe {

// One swipe setting: the settings' option (SwipeAction) is this type, stored
// by the raw strings of its EnumTable below.
enum class Setting { none, read, star, pin, archive, delete_, move, snooze, spam, needsReply, reminder };
std::optional<Setting> settingFromRawValue(QStringView raw);

// The role of a folder, as far as the swipe rules care.
enum class FolderRole { inbox, sent, drafts, archive, spam, trash, custom };

enum class Action {
    read, unread, star, unstar, pin, unpin, archive, delete_, deleteForGood, move, snooze, spam, needsReply, replied,
    reminder
};
QString rawValue(Action action);
std::optional<Action> actionFromRawValue(QStringView raw);

// What one row's messages allow.
struct Row {
    bool anyUnread = false;
    bool anyUnstarred = false;
    bool isPinned = false;
    QSet<FolderRole> roles;
    bool canArchive = false;
    bool canSpam = false;
    bool canMove = false;
    bool canMarkNeedsReply = false;
    bool anyNeedsReply = false;
    friend bool operator==(const Row &, const Row &) = default;
};

// What the rules read of a message.
struct Message {
    QString id;
    QString accountID;
    QString folderID;
    std::optional<QString> messageID;
    QString senderAddress;
    bool isUnread = false;
    bool isFlagged = false;
};

// What the rules read of the mail store.
class Store {
public:
    virtual ~Store() = default;
    virtual std::optional<FolderRole> folderRole(const QString &folderID) const = 0;
    virtual bool hasRoleFolder(FolderRole role, const QString &accountID) const = 0;
    // Lower-case addresses of all accounts and their send-as aliases.
    virtual QSet<QString> ownAddresses() const = 0;
    virtual bool isPinned(const QString &pinKey) const = 0;
    virtual bool isMarkingNeedsReply() const = 0;
    virtual bool needsReply(const Message &message) const = 0;
};

// `includesNeedsReply`: true for the message table's rows, false for the
// quick action buttons.
Row makeRow(const QList<Message> &messages, const Store &store, bool includesNeedsReply);
// The action for one setting; a setting already in `used` gives none.
std::optional<Action> forSetting(Setting setting, QSet<Setting> &used, const Row &row);
QList<Action> actionsForSettings(const QList<Setting> &settings, const Row &row);

struct Look {
    QString title;
    QString icon;   // the icon's asset name (the icon set's raw value)
    unsigned tint;  // RGB
};
Look look(Action action);

QList<Message> messagesFromOthers(const QList<Message> &messages, const Store &store);
// The lower-case address of the one other person the messages (or the one
// message, when given) came from.
std::optional<QString> soleOtherSender(const QList<Message> &messages, const std::optional<Message> &message,
                                       const Store &store);

} // namespace MessageSwipe

// What a swipe, a hover button or a quick action does, as the settings keep it.
using SwipeAction = MessageSwipe::Setting;

// The settings' label of a swipe action.
QString title(SwipeAction v);

// `list` with `action` in `slot`; an action other than none that already sits
// in another slot moves there the action the target slot held. `slot` must
// lie inside the list.
QList<SwipeAction> placeSwipeAction(SwipeAction action, qsizetype slot, QList<SwipeAction> list);

} // namespace qb

template<>
struct qb::json::EnumTable<qb::MessageSwipe::Setting> {
    using E = qb::MessageSwipe::Setting;
    static constexpr std::array<std::pair<E, std::string_view>, 11> entries{
        {{E::none, "none"}, {E::read, "read"}, {E::star, "star"}, {E::pin, "pin"}, {E::archive, "archive"},
         {E::delete_, "delete"}, {E::move, "move"}, {E::snooze, "snooze"}, {E::spam, "spam"},
         {E::needsReply, "needsReply"}, {E::reminder, "reminder"}}};
};
