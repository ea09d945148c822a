#pragma once

#include "core/SettingOptions.h"
#include "mail/model/MailFolder.h"
#include "mail/model/MailLabel.h"
#include "mail/model/MailMessage.h"
#include "mail/model/MessageSwipe.h"
#include "mail/smart/SmartChip.h"
#include "mail/store/WindowValues.h"
#include "ui/kit/ListDates.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <span>

namespace qb {

// One row of the message list: a message, a conversation, a sender group or
// a smart-inbox category, with what the row shows and what it acts on.
struct MessageListItem {
    MessageListItem(QString id, MailMessage message, QStringList ids, MailMessage opens)
        : id(std::move(id)), message(std::move(message)), ids(std::move(ids)), opens(std::move(opens))
    {
    }

    QString id;
    MailMessage message;
    std::optional<QString> accountName;
    int count = 1;
    QList<MailLabel> labels;
    QList<MailFolder> gmailLabels;
    QHash<QString, MailLabel::Tint> gmailTints;
    bool isPinned = false;
    std::optional<Date> later;
    std::optional<SmartChip> chip;
    std::optional<QString> groupIcon;   // an icon name; group rows only
    QStringList ids;                    // every message the row stands for
    MailMessage opens;
    MessageSwipe::Row swipe;
    std::optional<QString> accountID;
    ListDensity density = ListDensity::standard;
    UnreadLook unreadLook = UnreadLook::highlighted;
    bool showsAvatar = true;
    ListAvatarSize avatarSize = ListAvatarSize::medium;
    std::optional<MailLabel::Tint> ring;
    std::optional<MailLabel::Tint> bar;
    bool isOneLine = false;
    std::optional<store::LoginCode> loginCode;
    std::optional<MailDateGroup> heading;
    // The row's message is the user's own (Sent, a conversation they wrote
    // last): the row names whom it went to rather than the user.
    bool showsRecipients = false;

    // The name the row shows: the sender as the contacts know them, or "To:"
    // and the recipients when it shows those.
    QString shownName() const;

    // Points: one-line 38; else 72, 88 with an account line, 18 less when
    // compact, 24 more with a login code; 28 more under a date heading.
    int height() const;
    static constexpr int headingHeight = 28;

    friend bool operator==(const MessageListItem &a, const MessageListItem &b);
};

// Where the list was scrolled: the first visible row and how far the top
// of the visible area lies below that row's top.
struct ListPlace {
    QString id;
    int offset = 0;
    // Where the row stood when the place was read, to find it again without
    // a search; not part of the place itself.
    int row = -1;
    bool operator==(const ListPlace &o) const { return id == o.id && offset == o.offset; }
};

// Whether two row ids are equal, first by their shared storage: the rows of
// one list and the next mostly hold the very same strings.
inline bool sameRowID(const QString &a, const QString &b)
{
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

// The ordered difference of two id lists: removal offsets in the old list,
// insertion offsets in the new one, no moves. None when it would hold more
// than `limit` changes.
struct RowDifference {
    QList<int> removals;
    QList<int> insertions;
};
std::optional<RowDifference> rowDifference(std::span<const QString> oldIDs, std::span<const QString> newIDs, int limit);
inline std::optional<RowDifference> rowDifference(const QStringList &oldIDs, const QStringList &newIDs, int limit)
{
    return rowDifference(std::span<const QString>(oldIDs.constData(), std::size_t(oldIDs.size())),
                         std::span<const QString>(newIDs.constData(), std::size_t(newIDs.size())), limit);
}

// One small change of rows split into what a table removes and inserts
// around the scroll anchor, so that rows above the first visible one come
// and go without moving what is shown.
struct RowChange {
    QSet<int> removed;        // old indexes: below the anchor, or all without one
    QSet<int> removedAbove;   // old indexes above the anchor
    QSet<int> arrived;        // new indexes on top of every row that stays (no anchor)
    QSet<int> insertedAbove;  // new indexes above the anchor
    QSet<int> inserted;       // every other insertion
    bool keepsPlace = false;  // the table restores the place afterwards

    // An anchor row that itself leaves or moves counts as lost: everything
    // goes to `removed` and `inserted`, which keeps view and model in step.
    static RowChange split(const QStringList &oldIDs, const QStringList &newIDs, const QSet<int> &removals,
                           const QSet<int> &insertions, const std::optional<ListPlace> &place);
    bool operator==(const RowChange &) const = default;
    // The index in `newIDs` of the old row `i` (whose id is `id`), or where
    // `id` first stands there when the row does not stay.
    static qsizetype anchorAfter(const QStringList &oldIDs, const QStringList &newIDs, const QSet<int> &removals,
                                 const QSet<int> &insertions, qsizetype i, const QString &id);
};

} // namespace qb
