/*
 * Builds a toolbar button that opens a popup listing the keyboard shortcuts in force, with a link
 * to edit them. Each opening reads the scheme and the custom shortcuts from the preferences and
 * builds a new list from them, so an open list doesn't follow later changes. The list knows
 * nothing of the button: it reports a click on its link through a callback, and the button then
 * closes the popup before it runs its own edit action. Whether a popup is open also decides how
 * the button paints itself.
 */
#include "ui/palette/ShortcutsPopover.h"

#include "core/PaletteChoices.h"
#include "settings/PreferencesStore.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/OnScreen.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Shortcuts.h"
#include "ui/kit/SmallLooks.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qb {

namespace {

// The colour is resolved against `parent` once and stored in the label's palette, so a label keeps
// the colour it was built with.
QLabel *popoverText(const QString &t, qreal size, QFont::Weight weight, const DynamicColor &colour, QWidget *parent)
{
    auto *l = new QLabel(t, parent);
    // Key texts can hold characters such as "<", which must show as they are and not be read as
    // markup.
    l->setTextFormat(Qt::PlainText);
    l->setFont(kitFont(size, weight));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour.resolve(parent));
    l->setPalette(p);
    return l;
}

} // namespace

ShortcutsList::ShortcutsList(const ShortcutKeys &keys, std::function<void()> edit, QWidget *parent) : QWidget(parent)
{
    setFixedWidth(320);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ChoiceColors::cardColor().resolve(this));
    setPalette(pal);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    header->addWidget(popoverText(tr("Keyboard Shortcuts"), 13, QFont::DemiBold, Palette::text, this));
    header->addStretch(1);
    auto *editLink = new QPushButton(tr("Edit…"), this);
    editLink->setFlat(true);
    editLink->setCursor(Qt::PointingHandCursor);
    editLink->setFont(kitFont(12));
    QPalette lp = editLink->palette();
    lp.setColor(QPalette::ButtonText, ChoiceColors::accentColor());
    editLink->setPalette(lp);
    connect(editLink, &QPushButton::clicked, this, [edit] {
        if (edit)
            edit();
    });
    header->addWidget(editLink);
    column->addLayout(header);
    column->addWidget(new Hairline(this));
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *rows = new QWidget(scroll);
    rows->setAutoFillBackground(false);
    auto *list = new QVBoxLayout(rows);
    list->setContentsMargins(0, 6, 0, 6);
    list->setSpacing(0);
    // Only the actions and their order come from the built-in table; the keys shown come from
    // `keys`. An action without a shortcut there gets no row.
    for (const auto &[action, builtIn] : builtInShortcuts()) {
        const auto shortcut = keys.shortcut(action);
        if (!shortcut)
            continue;
        auto *row = new QHBoxLayout;
        row->setContentsMargins(16, 6, 16, 6);
        row->addWidget(popoverText(shortcutActionTitle(action), 13, QFont::Normal, Palette::text, rows));
        row->addSpacing(16);
        row->addStretch(1);
        const QString caps = shortcutText(*shortcut);
        row->addWidget(popoverText(caps, 12, QFont::Medium, Palette::secondaryText, rows));
        list->addLayout(row);
        // Mirrors the visible row as title, tab, keys, so skipped actions are missing here too.
        m_rows.append(shortcutActionTitle(action) + QLatin1Char('\t') + caps);
    }
    scroll->setWidget(rows);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setMaximumHeight(460);
    // Short lists get their full height and long ones scroll: rows needing 300 give a minimum of
    // 300, while rows needing 700 give 460, equal to the maximum.
    scroll->setMinimumHeight(std::min(460, rows->sizeHint().height()));
    column->addWidget(scroll);
}

ShortcutsButton::ShortcutsButton(PreferencesStore *preferences, std::function<void()> edit, QWidget *parent)
    : QToolButton(parent), m_preferences(preferences), m_edit(std::move(edit))
{
    setAutoRaise(true);
    // A click here leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setToolTip(tr("Keyboard Shortcuts"));
    setAccessibleName(tr("Keyboard Shortcuts"));
    setFixedSize(28, 28);
    connect(this, &QToolButton::clicked, this, &ShortcutsButton::toggle);
}

void ShortcutsButton::toggle()
{
    if (m_popover) {
        m_popover->close();
        m_popover = nullptr;
        update();
        return;
    }
    if (!m_preferences)
        return;
    const ShortcutKeys keys{m_preferences->shortcutScheme(), m_preferences->customShortcuts()};
    // The popup has no parent, so the button doesn't own it and its callbacks must check that the
    // button still exists.
    QPointer<ShortcutsButton> self(this);
    auto *popover = new ShortcutsList(keys, [self] {
        if (!self)
            return;
        if (self->m_popover)
            self->m_popover->close();
        if (self->m_edit)
            self->m_edit();
    }, nullptr);
    popover->setWindowFlags(Qt::Popup);
    // Without a parent to delete it, the popup has to free itself when it closes.
    popover->setAttribute(Qt::WA_DeleteOnClose);
    // A popup can also close without `toggle`, for example on a click outside it; this repaint
    // then removes the open look.
    connect(popover, &QObject::destroyed, this, [self] {
        if (self)
            self->update();
    });
    // The size must be settled before the width and height are used for placing.
    popover->adjustSize();
    // Centred under the button, kept on its screen (a maximised window's
    // button sits at the screen's right edge).
    const QRect button(mapToGlobal(QPoint(0, 0)), size());
    // As wide as the popup but with the button's top and height: a button at x 1000, 28 wide, has
    // its centre at 1013, so a 320 wide popup starts at 853.
    const QRect centred(button.center().x() - popover->width() / 2, button.top(), popover->width(), button.height());
    const QScreen *on = screen();
    // `bottom()` is the last row inside the rectangle, so adding 7 leaves the same gap of 6 when
    // there is no screen to fit into.
    popover->move(on ? placedBelow(centred, popover->size(), on->availableGeometry(), 6)
                     : QPoint(centred.left(), centred.bottom() + 7));
    popover->show();
    m_popover = popover;
    update();
}

void ShortcutsButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool light = PaletteChoices::current().lightFrame();
    const bool open = m_popover;
    const QColor colour = light ? (open ? QColor(29, 29, 31) : QColor(118, 118, 123))
                                : (open ? QColor(237, 237, 237) : QColor(140, 140, 140));
    if (underMouse() || open) {
        QPainterPath circle;
        circle.addEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        p.fillPath(circle, QColor(colour.red(), colour.green(), colour.blue(), 28));
    }
    // The icon follows the app's text size inside the fixed 28 pixel button: at scale 1.2 it is 18
    // wide with 5 on either side.
    const qreal side = 15 * AppTextSize::current().scale();
    IconSet::paint(p, QRectF((width() - side) / 2, (height() - side) / 2, side, side), HugeIcon::command, colour);
}

} // namespace qb
