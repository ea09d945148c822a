/*
 * Builds the narrow column of screen and account buttons and keeps it in step with the rail model.
 * Each change of the model runs rebuild(), which asks for the screen and account entries and lets
 * place() match each list to its layout. Buttons are kept by entry key and reused, so their
 * connections are made once while title, count, selection and icon are set afresh each time.
 * Clicks, drags and menu choices go to the model, whose next change brings the result back to the
 * buttons.
 */
#include "ui/window/MailRail.h"

#include "core/PaletteChoices.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitDrawing.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Observe.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SmallLooks.h"
#include "ui/window/FrameLook.h"
#include "ui/window/RailButton.h"
#include "ui/window/RailFoot.h"

#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace qb {

namespace {

// A letter on a grey tile: send-as addresses, and providers whose brand
// artwork the icon set does not have.
void paintInitialTile(QPainter &p, const QRectF &square, const QString &letter, const QColor &tint, bool selected)
{
    // A 20 by 20 tile around the middle of the square, a little stronger when selected.
    const QRectF tile(square.center().x() - 10, square.center().y() - 10, 20, 20);
    p.fillPath(roundedPath(tile, 5), withOpacity(FrameLook::frameDim(), selected ? 0.35 : 0.2));
    p.setFont(kitFont(12, QFont::DemiBold));
    p.setPen(tint);
    p.drawText(tile, Qt::AlignCenter, letter);
}

// Tries three looks in turn: the plain mail icon when the provider names no icon, the named icon
// when the set has it, and otherwise the first letter of the provider's title. The named icon is
// dimmed to 0.7 while not selected.
void paintProvider(QPainter &p, const QRectF &square, MailProvider provider, const QColor &tint, bool selected)
{
    const auto name = provider.iconName();
    if (!name) {
        paintRailIcon(p, square, rawValue(HugeIcon::mail), tint, 18);
        return;
    }
    if (IconSet::hasIcon(*name)) {
        paintRailIcon(p, square, *name, tint, 18, false, selected ? 1 : 0.7);
        return;
    }
    paintInitialTile(p, square, provider.title().left(1).toUpper(), tint, selected);
}

// The painters keep copies of what they draw, not the icon they were made from, because the button
// calls them long after the entry passed to buttonFor() is gone. A changed icon therefore needs a
// new painter, which each rebuild sets.
RailButton::IconPainter painterFor(const RailIcon &icon)
{
    switch (icon.kind) {
    case RailIcon::Kind::asset: {
        const QString name = icon.name;
        return [name](QPainter &p, const QRectF &square, const QColor &tint, bool) { paintRailIcon(p, square, name, tint, 18); };
    }
    case RailIcon::Kind::picture: {
        const QPixmap picture = icon.picture;
        return [picture](QPainter &p, const QRectF &square, const QColor &, bool selected) {
            const qreal side = scaled(18);
            const QRectF box(square.center().x() - side / 2, square.center().y() - side / 2, side, side);
            // The clip, opacity and render hint are for this picture only; save and restore keep
            // them from whatever the button paints next.
            p.save();
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.setOpacity(selected ? 1 : 0.85);
            p.setClipPath(roundedPath(box, 4));
            p.drawPixmap(box, picture, QRectF(picture.rect()));
            p.restore();
        };
    }
    case RailIcon::Kind::provider: {
        const MailProvider provider = icon.provider;
        return [provider](QPainter &p, const QRectF &square, const QColor &tint, bool selected) {
            paintProvider(p, square, provider, tint, selected);
        };
    }
    case RailIcon::Kind::initial: {
        const QString letter = icon.initial;
        return [letter](QPainter &p, const QRectF &square, const QColor &tint, bool selected) {
            paintInitialTile(p, square, letter, tint, selected);
        };
    }
    }
    // Reached only by a kind outside the cases above, and gives an empty function.
    return {};
}

} // namespace

MailRail::MailRail(FrameContext &context, std::function<void()> addAccount, QWidget *parent)
    : QWidget(parent), m_context(context), m_model(new RailModel(context, this))
{
    // This is the class's own constant, 78, which hides QWidget::width() inside this class.
    setFixedWidth(width);
    FrameLook::applyFrameScheme(this);
    followPaletteChoices(this);

    m_column = new QVBoxLayout(this);
    // The one pixel at the right is left free for the edge line that paintEvent() draws there.
    m_column->setContentsMargins(0, 0, 1, 0);
    m_column->setSpacing(4);

    m_top = new QWidget(this);
    m_top->setFixedHeight(10);
    m_column->addWidget(m_top);

    m_screens = new QVBoxLayout;
    m_screens->setSpacing(4);
    m_column->addLayout(m_screens);

    m_divider = new QWidget(this);
    auto *dividerLayout = new QVBoxLayout(m_divider);
    dividerLayout->setContentsMargins(14, 6, 14, 6);
    auto *line = new Hairline(m_divider);
    line->setFixedHeight(1);
    dividerLayout->addWidget(line);
    m_column->addWidget(m_divider);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Its bars are off and its buttons take their own focus: as a tab stop
    // it only wore a focus frame.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *accountsHost = new QWidget;
    m_accounts = new QVBoxLayout(accountsHost);
    m_accounts->setContentsMargins(0, 5, 0, 5);
    m_accounts->setSpacing(4);
    // The stretch stays behind the buttons, since place() inserts at positions counted from 0. It
    // takes the spare height and keeps a short list at the top.
    m_accounts->addStretch(1);
    m_scroll->setWidget(accountsHost);
    // setWidget turns the fill on; the rail's own colour shows through.
    accountsHost->setAutoFillBackground(false);
    // The scroll area is the one item with a stretch factor, so it takes the height left over and
    // pushes the foot to the bottom.
    m_column->addWidget(m_scroll, 1);

    m_statusKnob = new ServiceStatusKnob(context, this);
    m_statusKnob->setVisible(ServiceStatusKnob::hasStatus(context));
    m_column->addWidget(m_statusKnob, 0, Qt::AlignHCenter);
    m_column->addSpacing(6 - 4);
    m_switch = new AppearanceSwitch(context, false, this);
    m_column->addWidget(m_switch, 0, Qt::AlignHCenter);
    m_column->addSpacing(6);
    m_menuKnob = new MenuKnob(context, false, std::move(addAccount), this);
    m_column->addWidget(m_menuKnob, 0, Qt::AlignHCenter);
    m_column->addSpacing(14);

    // The divider's colour follows the palette: it is painted by the hairline
    // with the sidebar's hairline colour.
    auto recolour = [line] {
        const QColor c = ChoiceColors::sidebarHairlineColor();
        line->setColor(DynamicColor{c.rgba(), c.rgba()});
    };
    recolour();
    // The hairline is the context object, so the connection ends with it and the captured pointer
    // isn't used afterwards.
    connect(&PaletteChoices::current(), &PaletteChoices::sidebarTintChanged, line, recolour);

    connect(m_model, &RailModel::changed, this, &MailRail::rebuild);
    // The signal reports later changes only; the first set of buttons is made by hand.
    rebuild();
}

void MailRail::setFullScreen(bool)
{
    // The window's buttons live in the desktop's own title bar here, so the
    // rail leaves only its small top margin whether or not it is full screen.
    m_top->setFixedHeight(10);
}

QSize MailRail::sizeHint() const
{
    return QSize(width, QWidget::sizeHint().height());
}

// Finds or makes the button of an entry, then brings its looks up to date. What belongs to the
// key, such as handlers and drag text, is set only on creation; anything that can change between
// rebuilds belongs in the lower half.
RailButton *MailRail::buttonFor(const RailEntry &entry)
{
    RailButton *b = m_buttons.value(entry.key);
    if (!b) {
        b = new RailButton(entry.title, {}, this);
        const QString key = entry.key;
        // The click looks the entry up by key when it happens. A captured entry would be the one
        // from the button's creation, with an old selection and count.
        connect(b, &QAbstractButton::clicked, this, [this, key] {
            const auto it = m_entries.constFind(key);
            if (it != m_entries.constEnd())
                m_model->activate(*it);
        });
        if (entry.kind == RailEntry::Kind::account) {
            const QString id = entry.accountID;
            b->setDragText(RailModel::accountPayload(id));
            b->setDropHandlers([this, id](const QStringList &items) { return m_model->dropAccounts(items, id); },
                               [this, id](bool targeted) { m_model->dropTargetChanged(targeted, id); });
            b->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(b, &QWidget::customContextMenuRequested, this, [this, b, id](const QPoint &at) {
                QMenu *menu = accountMenu(id);
                // popup() returns at once, so the menu has to delete itself when it closes;
                // otherwise each opening would leave one behind as a child of the rail.
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->popup(b->mapToGlobal(at));
            });
        }
        m_buttons.insert(entry.key, b);
    }
    b->setTitle(entry.title);
    b->setSelected(entry.selected);
    b->setCount(entry.count);
    b->setIconPainter(painterFor(entry.icon));
    // Marks the account over which a drag hovers; other kinds of entry don't show the line.
    b->setDropLine(entry.kind == RailEntry::Kind::account && m_model->dropTarget() == entry.accountID);
    m_entries.insert(entry.key, entry);
    return b;
}

QMenu *MailRail::accountMenu(const QString &accountID)
{
    auto *menu = new QMenu(this);
    QAction *up = menu->addAction(tr("Move Up"));
    // Whether a move is possible is asked when the menu is made, with -1 for up and +1 for down.
    up->setEnabled(m_model->canShift(accountID, -1));
    connect(up, &QAction::triggered, this, [this, accountID] { m_model->shift(accountID, -1); });
    QAction *down = menu->addAction(tr("Move Down"));
    down->setEnabled(m_model->canShift(accountID, +1));
    connect(down, &QAction::triggered, this, [this, accountID] { m_model->shift(accountID, +1); });
    return menu;
}

// Makes the layout's first items match the entries in order, then drops the buttons whose keys
// have gone. The keys argument holds what the last call placed and is replaced with the new list.
void MailRail::place(QVBoxLayout *layout, const QList<RailEntry> &entries, QList<QString> &keys)
{
    QList<QString> now;
    for (int i = 0; i < entries.size(); ++i) {
        RailButton *b = buttonFor(entries[i]);
        // A button already in its place stays: taken out and put back, it
        // would lay the rail out again on every count change.
        if (layout->indexOf(b) != i) {
            // A new button has index -1 and so is inserted as well. Going from A, B, C to B, C: B
            // moves to 0, giving B, A, C; C moves to 1, giving B, C, A; then A is removed below.
            layout->removeWidget(b);
            layout->insertWidget(i, b, 0, Qt::AlignHCenter);
        }
        b->show();
        now.append(entries[i].key);
    }
    for (const auto &key : keys) {
        if (now.contains(key))
            continue;
        if (RailButton *gone = m_buttons.take(key)) {
            layout->removeWidget(gone);
            gone->hide();
            // Later: the button may be the one whose drag or click is running.
            gone->deleteLater();
        }
        // The click handler may still fire before the button is deleted; without its entry it does
        // nothing.
        m_entries.remove(key);
    }
    keys = now;
}

void MailRail::rebuild()
{
    place(m_screens, m_model->screenEntries(), m_screenKeys);
    place(m_accounts, m_model->accountEntries(), m_accountKeys);
    m_divider->setVisible(m_model->showsDivider());
}

QList<RailButton *> MailRail::screenButtons() const
{
    QList<RailButton *> out;
    for (const auto &key : m_screenKeys)
        out.append(m_buttons.value(key));
    return out;
}

QList<RailButton *> MailRail::accountButtons() const
{
    QList<RailButton *> out;
    for (const auto &key : m_accountKeys)
        out.append(m_buttons.value(key));
    return out;
}

bool MailRail::showsDivider() const
{
    // isHidden() tells what rebuild() set, even while the window itself is not on screen;
    // isVisible() would say no then.
    return !m_divider->isHidden();
}

void MailRail::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), ChoiceColors::sidebarDimColor());
    // The last pixel column, x = 77, is the line between the rail and the window's content.
    p.fillRect(QRect(width - 1, 0, 1, height()), ChoiceColors::sidebarHairlineColor());
}

} // namespace qb
