#pragma once

#include "core/SettingOptions.h"
#include "core/SettingsArea.h"
#include "mail/model/MessageSwipe.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// How the message list shows its rows: avatars, density, dates, swipes and hover buttons.
// One line each: X(type, name, Name, key, default, reader).
#define QB_LIST_SETTINGS(X)                                                                                                 \
    X(bool, listShowsAvatars, ListShowsAvatars, "listShowsAvatars", true, readBoolStrict)                                   \
    X(bool, listShowsAccount, ListShowsAccount, "listShowsAccount", true, readBoolStrict)                                   \
    X(bool, listShowsLoginCodes, ListShowsLoginCodes, "listShowsLoginCodes", true, readBoolStrict)                          \
    X(ListDensity, listDensity, ListDensity, "listDensity", ListDensity::standard, readOption<ListDensity>)                 \
    X(ListAvatarSize, listAvatarSize, ListAvatarSize, "listAvatarSize", ListAvatarSize::medium, readOption<ListAvatarSize>) \
    X(bool, swipesMessages, SwipesMessages, "swipesMessages", true, readBoolStrict)                                         \
    X(bool, pullsToRefresh, PullsToRefresh, "pullsToRefresh", true, readBoolStrict)                                         \
    X(bool, showsDateHeadings, ShowsDateHeadings, "listDateHeadings", true, readBoolStrict)                                 \
    X(bool, listHoverActions, ListHoverActions, "listHoverActions", true, readBoolStrict)                                   \
    X(QList<SwipeAction>, swipeRight, SwipeRight, "swipeRightActions", defaultSwipeRight(), readSwipeActions)               \
    X(QList<SwipeAction>, swipeLeft, SwipeLeft, "swipeLeftActions", defaultSwipeLeft(), readSwipeActions)                   \
    X(QList<SwipeAction>, hoverActions, HoverActions, "hoverActions", defaultHoverActions(), readSwipeActions)              \
    X(SenderGrouping, senderGrouping, SenderGrouping, "senderGrouping", SenderGrouping::off, readOption<SenderGrouping>)    \
    X(UnreadLook, unreadLook, UnreadLook, "unreadLook", UnreadLook::highlighted, readUnreadLook)                            

namespace qb {

class ListSettings : public SettingsArea {
    QB_DECLARE_SETTINGS_AREA(ListSettings, QB_LIST_SETTINGS)

    using SettingsArea::writeValue;
    void writeValue(const QString &key, const QList<SwipeAction> &value);

public:
    static QList<SwipeAction> decodeSwipeActions(const std::optional<QString> &stored, const QList<SwipeAction> &fallback);
    static QString joinSwipeActions(const QList<SwipeAction> &actions);

    static QList<SwipeAction> defaultSwipeRight();
    static QList<SwipeAction> defaultSwipeLeft();
    static QList<SwipeAction> defaultHoverActions();
};

} // namespace qb
