/*
 * Measures and paints the sidebar's rows from the model's roles. In paint(), x moves right past
 * the icon while right moves left past the chevron and the count, and the title gets what is left
 * between them, less the room for an owner or a status sign. accountLook() settles beforehand
 * whether a row shows an account's mark, colour or name. chevronRect() gives the box the chevron
 * is painted in, so the drawing and the clicks agree. Painting also records where alert icons
 * landed, in alertBoxes, for the view to test clicks against.
 */
#include "ui/sidebar/SidebarDelegate.h"

#include "settings/PreferencesStore.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/RowStyles.h"
#include "ui/labels/AccountMark.h"
#include "ui/labels/AccountStyles.h"
#include "ui/kit/Favicons.h"
#include "ui/labels/LabelChips.h"
#include "ui/sidebar/SidebarModel.h"
#include "ui/window/FrameLook.h"

#include <QPainter>
#include <QPainterPath>

namespace qb {

namespace {

using Kind = SidebarModel::Kind;
using Chevron = SidebarModel::Chevron;

Kind kindOf(const QModelIndex &index)
{
    return Kind(index.data(SidebarModel::KindRole).toInt());
}

// How a row marks its account: the account rows and per-account lines in
// the sidebar's account style, the folders pinned from several accounts in
// the folder section's style.
struct AccountLook {
    // Empty for rows without an account look; the painter tests it before it uses the other
    // fields.
    std::optional<MailAccount> account;
    SidebarAccountStyle style = SidebarAccountStyle::envelope;
    // Set only for pinned folders when several accounts have some, which tells those rows from
    // account rows.
    std::optional<FoldersAccountStyle> folderStyle;
    int depth = 0;
};

// Climbs to the top-level section of the row and counts the different accounts among its direct
// folder rows. Two pinned folders of one account give one owner and false; a third from another
// account makes it true. Folders nested deeper aren't looked at.
bool pinsSeveralAccounts(const QModelIndex &index)
{
    QModelIndex section = index;
    while (section.parent().isValid())
        section = section.parent();
    QSet<QString> owners;
    const QAbstractItemModel *model = index.model();
    for (int r = 0; r < model->rowCount(section); ++r) {
        const QModelIndex row = model->index(r, 0, section);
        if (kindOf(row) == Kind::folder)
            owners.insert(row.data(SidebarModel::AccountIDRole).toString());
    }
    return owners.size() > 1;
}

AccountLook accountLook(const QModelIndex &index, Kind kind)
{
    AccountLook look;
    const auto *model = qobject_cast<const SidebarModel *>(index.model());
    MailStore *store = model ? model->store() : nullptr;
    PreferencesStore *preferences = store ? store->preferences() : nullptr;
    const SidebarModel::Node *node = model ? model->node(index) : nullptr;
    // When any link is missing (another model, no store, no preferences, a row without an
    // account), the default look comes back and the row is painted with its plain icon.
    if (!preferences || !node || node->accountID.isEmpty())
        return look;
    look.depth = node->depth;
    if (kind == Kind::account || kind == Kind::accountLine) {
        look.account = store->directory().account(node->accountID);
        // Changes the copy held in look, not the store's account, so the rest of paint() works
        // with the tint as shown beside the other accounts.
        if (look.account)
            look.account->tint = shownAccountTint(*look.account, store->directory().accounts());
        look.style = preferences->sidebarAccountStyle();
    } else if (kind == Kind::folder && node->key.startsWith(QLatin1String("pinned:")) && pinsSeveralAccounts(index)) {
        look.account = store->directory().account(node->accountID);
        if (look.account)
            look.account->tint = shownAccountTint(*look.account, store->directory().accounts());
        look.folderStyle = preferences->foldersAccountStyle();
    }
    return look;
}

} // namespace

QSize SidebarDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (kindOf(index) == Kind::separator)
        return {option.rect.width(), 13};   // a hairline with 6 points above and below
    if (kindOf(index) == Kind::header) {
        // The gap sets a section off from the one above, so the first heading has none. With a
        // scaled heading height of 28, the first row is 28 high and a later one 28 + 12 = 40.
        const int gap = index.data(SidebarModel::FirstRole).toBool() ? 0 : headingGap;
        return {option.rect.width(), int(scaled(headingHeight)) + gap};
    }
    // Rows grow with the text size but never get lower than 32: a scaled height of 28 still gives
    // 32, one of 40 gives 40.
    return {option.rect.width(), std::max(rowHeight, int(scaled(rowHeight)))};
}

// QRect::right() is one less than the real edge, hence the + 1. For a row from 0 to 200, right()
// is 199 and a heading's box starts at 199 - 26 - 8 + 1 = 166, ending at 192, sidePadding short of
// the edge. A row without a chevron gives an empty rectangle, which contains no point.
QRectF SidebarDelegate::chevronRect(const QRect &row, const QModelIndex &index)
{
    const auto chevron = Chevron(index.data(SidebarModel::ChevronRole).toInt());
    if (chevron == Chevron::none)
        return {};
    if (kindOf(index) == Kind::header)
        return QRectF(row.right() - 26 - sidePadding + 1, row.bottom() - 26 + 1, 26, 26);
    if (index.data(SidebarModel::InlineChevronRole).toBool())
        return QRectF(row.right() - 26 - 4 + 1, row.center().y() - 13 + 0.5, 26, 26);
    // In the margin, just in front of the folder icon.
    const qreal indent = index.data(SidebarModel::IndentRole).toReal();
    // The box ends 2 points before the icon at any depth. With an indent of 16, it runs from 6 to
    // 22 and the icon starts at 8 + 16 = 24.
    return QRectF(row.left() + sidePadding + indent - 18, row.center().y() - 12 + 0.5, 16, 24);
}

// Every way out restores the painter, the early returns for separators and headings included;
// otherwise this row's font, pen and hints would leak into the next.
void SidebarDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    const QColor text = FrameLook::frameText();
    const QColor dim = FrameLook::frameDim();
    const Kind kind = kindOf(index);
    if (kind == Kind::separator) {
        p->fillRect(QRectF(r.left() + 8, r.top() + 6, r.width() - 16, 1), ChoiceColors::sidebarHairlineColor());
        p->restore();
        return;
    }
    const auto chevron = Chevron(index.data(SidebarModel::ChevronRole).toInt());
    const QString key = index.data(SidebarModel::KeyRole).toString();

    if (kind == Kind::header) {
        if (!dropKey.isEmpty() && dropKey == key) {
            QPainterPath line;
            line.addRoundedRect(QRectF(r.left() + 6, r.bottom() - int(scaled(headingHeight)) + 1, r.width() - 12, 2), 1, 1);
            p->fillPath(line, ChoiceColors::accentColor());
        }
        QFont f = kitFont(11, QFont::Medium);
        f.setLetterSpacing(QFont::PercentageSpacing, 104);
        p->setFont(f);
        p->setPen(SidebarHeading::colour());
        // The text keeps to the lower part of the row, under the gap. In a row 40 high starting at
        // 0, bottom() is 39 and the line begins at 39 - 28 + 1 = 12.
        const QRect line(r.left() + sidePadding, r.bottom() - int(scaled(headingHeight)) + 1, r.width() - 2 * sidePadding,
                         int(scaled(headingHeight)));
        p->drawText(line, Qt::AlignVCenter | Qt::AlignLeft, index.data(Qt::DisplayRole).toString());
        if (chevron != Chevron::none) {
            const QRectF box = chevronRect(r, index);
            const qreal s = scaled(11);
            IconSet::paint(*p, QRectF(box.center().x() - s / 2, box.center().y() - s / 2, s, s),
                           chevron == Chevron::open ? QStringLiteral("arrow-up-01") : QStringLiteral("arrow-down-01"), dim);
        }
        p->restore();
        return;
    }

    const bool muted = index.data(SidebarModel::MutedRole).toBool();
    const bool selected = index.data(SidebarModel::SelectedRole).toBool();
    // A muted row doesn't light up under the pointer, though it can still be shown as selected or
    // pressed.
    const bool hovered = (option.state & QStyle::State_MouseOver) && !muted;
    const bool pressed = !pressedKey.isEmpty() && pressedKey == key;
    const QRectF row = QRectF(r).adjusted(0, 1, 0, -1);
    SidebarRowStyle::paint(*p, row, SidebarRowStyle::highlightStrength(selected, pressed, hovered));

    const qreal indent = index.data(SidebarModel::IndentRole).toReal();
    qreal x = r.left() + sidePadding + indent;
    const qreal cy = r.center().y() + 0.5;
    const qreal icon = scaled(16);
    const QColor ink = muted || kind == Kind::action ? dim : text;   // action rows ("New Label") are dim but take clicks
    const QColor tint = index.data(SidebarModel::TintRole).value<QColor>();

    const AccountLook look = accountLook(index, kind);
    const bool asking = index.data(SidebarModel::AskingRole).toBool();
    if (kind == Kind::label || kind == Kind::labelGroup) {
        paintLabelDot(*p, QRectF(x, cy - 8, 16, 16), kind == Kind::label && tint.isValid() ? tint : dim);
        x += 16 + 10;
    } else if (look.account && (kind == Kind::account || (look.style != SidebarAccountStyle::envelope && !asking))) {
        // Account rows come here in any style, an account's lines only outside the envelope style
        // and while the account isn't asking. Pinned folders never do: their look.style stays at
        // its default, envelope, so they get the icon below.
        Favicons::shared().redraws(option.widget);
        const AccountMark mark(*look.account, look.style, &Favicons::shared(), 16);
        mark.paint(*p, QRectF(x, cy - icon / 2, icon, icon), ink, AppTextSize::current().scale());
        x += icon + 10;
    } else {
        const QString name = index.data(SidebarModel::IconRole).toString();
        // The row's own tint wins, then the dim colour for the plain tag, then the ink. For a
        // folder pinned from one of several accounts, the colour style overrides all three.
        QColor iconTint = tint.isValid() ? tint : (name == QLatin1String("tag-01") ? dim : ink);
        if (look.account && look.folderStyle == FoldersAccountStyle::colour)
            iconTint = tintColour(accountTint(*look.account));
        if (!name.isEmpty())
            IconSet::paint(*p, QRectF(x, cy - icon / 2, icon, icon), name, iconTint);
        // Moves on even when there was no icon to paint, so the titles still line up.
        x += icon + (kind == Kind::folder ? 2 + 8 : 10);
    }

    qreal right = r.right() - sidePadding;
    if (chevron != Chevron::none) {
        const QRectF box = chevronRect(r, index);
        const bool inLine = index.data(SidebarModel::InlineChevronRole).toBool() || kind == Kind::account
                            || kind == Kind::mailbox;
        if (inLine) {
            const qreal s = scaled(13);
            IconSet::paint(*p, QRectF(box.center().x() - s / 2, box.center().y() - s / 2, s, s),
                           chevron == Chevron::open ? QStringLiteral("arrow-up-01") : QStringLiteral("arrow-down-01"), dim);
            // A chevron at the end of the row takes its room from the title. One in the margin, in
            // the other branch, leaves right as it is.
            right = box.left() - 2;
        } else {
            const qreal s = scaled(9);
            p->save();
            // The origin moves to the middle of the box so that the arrow turns on the spot: a
            // quarter turn back makes the down arrow point right for a folded row.
            p->translate(box.center());
            if (chevron == Chevron::folded)
                p->rotate(-90);
            IconSet::paint(*p, QRectF(-s / 2, -s / 2, s, s), QStringLiteral("arrow-down-01"), dim);
            p->restore();
        }
    }

    const int status = index.data(SidebarModel::StatusRole).toInt();
    const QString count = index.data(SidebarModel::CountRole).toString();
    QFont countFont = kitFont(12);
    p->setFont(countFont);
    // Measured in the very font it is drawn in, since the title's room shrinks by this width and 4
    // more.
    const qreal countWidth = count.isEmpty() ? 0 : QFontMetricsF(countFont).horizontalAdvance(count);
    if (!count.isEmpty()) {
        p->setPen(dim);
        p->drawText(QRectF(right - countWidth, r.top(), countWidth, r.height()), Qt::AlignVCenter | Qt::AlignRight, count);
        right -= countWidth + 4;
    }

    // While the account is asking, the title is heavier and stays the model's own text; otherwise
    // account rows are named by the chosen style.
    QFont f = kitFont(13, asking ? QFont::DemiBold : QFont::Normal);
    QString title = index.data(Qt::DisplayRole).toString();
    if (look.account && (kind == Kind::account || kind == Kind::accountLine) && !asking) {
        title = sidebarName(*look.account, look.style);
        if (title.trimmed().isEmpty())
            title = look.account->address;   // an account without a name still reads as something
    }
    // Kept free before the title is shortened: the 6 points of distance and the icon's size used
    // further down, so the sign still fits behind a long title.
    const qreal statusRoom = status ? scaled(13) + 6 : 0;
    qreal room = std::max<qreal>(0, right - x - statusRoom);

    // A folder pinned from one of several accounts names its account after its own name.
    const bool marksOwner = look.account && look.folderStyle && look.depth == 1;
    qreal ownerRoom = 0;
    QString owner;
    if (marksOwner && look.folderStyle == FoldersAccountStyle::name) {
        const QFont small = kitFont(12);
        owner = look.account->displayName();
        const qreal titleWidth = QFontMetricsF(f).horizontalAdvance(title);
        // The owner gets what the title leaves, but may claim up to 40% of the room. With a room
        // of 200 and an owner 150 wide, a title of 100 leaves max(92, 80) = 92 and still fits
        // whole in 200 - 92 - 8 = 100. A title of 170 leaves max(22, 80) = 80, and is itself cut
        // to 112.
        ownerRoom = std::min(QFontMetricsF(small).horizontalAdvance(owner), std::max(room - titleWidth - 8, room * 0.4));
        owner = QFontMetricsF(small).elidedText(owner, Qt::ElideRight, ownerRoom);
    } else if (marksOwner && look.folderStyle == FoldersAccountStyle::icon) {
        ownerRoom = std::max(13.0, 13 * AppTextSize::current().scale());
    }
    if (ownerRoom > 0)
        room = std::max<qreal>(0, room - ownerRoom - 8);

    p->setFont(f);
    p->setPen(ink);
    const QString shown = QFontMetricsF(f).elidedText(title, Qt::ElideRight, room);
    p->drawText(QRectF(x, r.top(), room, r.height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    if (ownerRoom > 0) {
        // Placed right behind the title as shown, after shortening, and not at the row's right
        // edge.
        const qreal ox = x + QFontMetricsF(f).horizontalAdvance(shown) + 8;
        if (look.folderStyle == FoldersAccountStyle::name) {
            p->setFont(kitFont(12));
            p->setPen(dim);
            p->drawText(QRectF(ox, r.top(), ownerRoom + 1, r.height()), Qt::AlignVCenter | Qt::AlignLeft, owner);
            p->setFont(f);
        } else {
            Favicons::shared().redraws(option.widget);
            const AccountMark mark(*look.account, SidebarAccountStyle::site, &Favicons::shared(), 13);
            mark.paint(*p, QRectF(ox, cy - ownerRoom / 2, ownerRoom, ownerRoom), dim, AppTextSize::current().scale());
        }
    }
    // Forgets the box once the row no longer shows an alert, or a click at the old place would
    // still count as one on the icon.
    if (status != 2)
        alertBoxes.remove(key);
    if (status) {
        const qreal s = scaled(13);
        const qreal sx = x + QFontMetricsF(f).horizontalAdvance(shown) + 6;
        const QRectF box(sx, cy - s / 2, s, s);
        if (status == 2) {
            IconSet::paint(*p, box, QStringLiteral("alert-circle"), dim);
            // A little room around the icon: it is a button.
            alertBoxes.insert(key, box.adjusted(-3, -3, 3, 3));
        } else {
            QPen arc(dim, 1.6);
            arc.setCapStyle(Qt::RoundCap);
            p->setPen(arc);
            p->setBrush(Qt::NoBrush);
            // Angles are in sixteenths of a degree, counterclockwise from three o'clock. The arc
            // starts at the top and runs three quarters round by way of the left, leaving the
            // upper right quarter open. The inset of 1.5 keeps the 1.6 wide pen inside the box.
            p->drawArc(box.adjusted(1.5, 1.5, -1.5, -1.5), 90 * 16, 270 * 16);
        }
    }

    // Painted last, so the insertion line lies over the highlight. It sits at the row's top edge:
    // the drop goes before this row.
    if (!dropKey.isEmpty() && dropKey == key && (kind == Kind::account || kind == Kind::mailbox)) {
        QPainterPath line;
        line.addRoundedRect(QRectF(r.left() + 6, r.top(), r.width() - 12, 2), 1, 1);
        p->fillPath(line, ChoiceColors::accentColor());
    }
    p->restore();
}

} // namespace qb
