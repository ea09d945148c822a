/*
 * Paints a search button by hand and runs the given callback when it is clicked. The shortcut is
 * read from the preferences at each use and never kept: refresh puts it in the tool tip, and
 * painting asks keyCap for the cap's text. A change of the shortcut settings therefore needs only
 * refresh and the repaint it asks for.
 */
#include "ui/palette/SearchBarButton.h"

#include "core/PaletteChoices.h"
#include "settings/PreferencesStore.h"
#include "core/ShortcutKeys.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Shortcuts.h"
#include "ui/kit/PlainText.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>

namespace qb {

SearchBarButton::SearchBarButton(PreferencesStore *preferences, bool compact, std::function<void()> openSearch, QWidget *parent)
    : QPushButton(parent), m_preferences(preferences), m_compact(compact)
{
    // A click leaves the keyboard where it was, so the host of the palettes still finds the widget
    // to give it back to.
    setFocusPolicy(Qt::NoFocus);
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QCoreApplication::translate("SearchBarButton", "Search Everywhere"));
    connect(this, &QPushButton::clicked, this, [openSearch] {
        if (openSearch)
            openSearch();
    });
    if (preferences)
        connect(preferences, &PreferencesStore::settingChanged, this, [this](const QString &name) {
            if (name == QLatin1String("shortcutScheme") || name == QLatin1String("customShortcuts"))
                refresh();
        });
    connect(&PaletteChoices::current(), &PaletteChoices::lightFrameChanged, this, qOverload<>(&QWidget::update));
    refresh();
}

QString SearchBarButton::keyCap() const
{
    if (!m_preferences)
        return {};
    const ShortcutKeys keys{m_preferences->shortcutScheme(), m_preferences->customShortcuts()};
    const auto shortcut = keys.shortcut(ShortcutAction::searchEverywhere);
    return shortcut ? shortcutText(*shortcut) : QString();
}

void SearchBarButton::refresh()
{
    std::optional<KeyShortcut> shortcut;
    if (m_preferences)
        shortcut = ShortcutKeys{m_preferences->shortcutScheme(), m_preferences->customShortcuts()}.shortcut(
            ShortcutAction::searchEverywhere);
    setToolTip(plainToolTip(QCoreApplication::translate("SearchBarButton", "Search Everywhere") + titleSuffix(shortcut)));
    updateGeometry();
    update();
}

QSize SearchBarButton::sizeHint() const
{
    return m_compact ? QSize(28, 28) : QSize(172 + 24, 28);
}

void SearchBarButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = PaletteChoices::current().lightFrame() ? QColor(118, 118, 123) : QColor(140, 140, 140);
    // Half a pixel in on each side keeps the smooth edge inside the widget. At 28 high the shape
    // is 27 high with corners of 13.5, so its ends are half circles, and the compact form is a
    // full circle.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath ground;
    ground.addRoundedRect(r, r.height() / 2, r.height() / 2);
    p.fillPath(ground, QColor(colour.red(), colour.green(), colour.blue(), underMouse() ? 40 : 22));
    const qreal icon = 14;
    if (m_compact) {
        IconSet::paint(p, QRectF((width() - icon) / 2, (height() - icon) / 2, icon, icon), HugeIcon::search, colour);
        return;
    }
    qreal x = 12;
    IconSet::paint(p, QRectF(x, (height() - icon) / 2, icon, icon), HugeIcon::search, colour);
    // The word starts at 12 + 14 + 7 = 33.
    x += icon + 7;
    const QFont font = kitFont(12.5);
    p.setFont(font);
    p.setPen(colour);
    const QString word = QCoreApplication::translate("SearchBarButton", "Search");
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, word);
    const QString cap = keyCap();
    if (cap.isEmpty())
        return;
    const QFont capFont = kitFont(10);
    // The cap is its text plus 5 on either side and ends 10 before the right edge: a text 30 wide
    // gives a cap of 40, from 146 to 186 in a button 196 wide.
    const qreal w = QFontMetricsF(capFont).horizontalAdvance(cap) + 10;
    const QRectF capRect(width() - 10 - w, height() / 2.0 - 9, w, 18);
    p.setPen(QPen(colour, 1));
    p.drawRoundedRect(capRect.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    p.setFont(capFont);
    p.drawText(capRect, Qt::AlignCenter, cap);
}

} // namespace qb
