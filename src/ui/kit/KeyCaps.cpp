/*
 * Draws keyboard shortcuts in three forms: a row of separate tiles, one compact chip, and a button
 * title with a chip at its end or a spinner in its place. The widgets paint themselves, and each
 * sizeHint adds up the same insets and gaps that its paintEvent uses, so the two have to be
 * changed together. The tile row rebuilds its children when the shortcut or the text scale
 * changes, while the title keeps its children and only shows, hides and moves them.
 */
#include "ui/kit/KeyCaps.h"

#include "ui/kit/AppTextSize.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Observe.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Shortcuts.h"
#include "ui/kit/Spinner.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace qb {

KeyCap::KeyCap(const QString &label, qreal size, std::optional<qreal> minWidth, QWidget *parent)
    : QWidget(parent), m_label(label), m_size(size), m_minWidth(minWidth)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    followTextScale(this);
}

void KeyCap::setForeground(std::optional<QColor> colour)
{
    m_foreground = colour;
    update();
}

QSize KeyCap::sizeHint() const
{
    const QFontMetricsF fm(kitFont(m_size, QFont::Medium));
    const qreal text = std::max(fm.horizontalAdvance(m_label), m_minWidth.value_or(0.0));
    // The 10 and 6 are the insets of 5 and 3 on each side that paintEvent leaves around the label.
    // A label 7.2 wide with a minimum of 12 gives 12 + 10 = 22.
    return QSizeF(std::ceil(text) + 10, std::ceil(fm.height()) + 6).toSize();
}

void KeyCap::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fg = m_foreground.value_or(Palette::text.resolve(this));
    QPainterPath tile;
    tile.addRoundedRect(QRectF(rect()), 5, 5);
    p.fillPath(tile, withOpacity(fg, 0.07));
    QPainterPath inner;
    // Half a unit inside the tile, so that the border, one unit wide and centred on its path, is
    // not cut off at the widget's edge. The radius shrinks by the same half to stay concentric.
    inner.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4.5, 4.5);
    p.strokePath(inner, QPen(withOpacity(fg, 0.12), 1));
    p.setFont(kitFont(m_size, QFont::Medium));
    p.setPen(fg);
    p.drawText(QRectF(rect()).adjusted(5, 3, -5, -3), Qt::AlignCenter, m_label);
}

KeyCaps::KeyCaps(std::optional<KeyShortcut> shortcut, qreal size, qreal minWidth, QWidget *parent)
    : QWidget(parent), m_shortcut(std::move(shortcut)), m_size(size), m_minWidth(minWidth), m_layout(new QHBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(3);
    rebuild();
    connect(&AppTextSize::current(), &AppTextSize::scaleChanged, this, &KeyCaps::rebuild);
}

void KeyCaps::setShortcut(std::optional<KeyShortcut> shortcut)
{
    m_shortcut = std::move(shortcut);
    rebuild();
}

void KeyCaps::rebuild()
{
    // takeAt hands the item to this loop, which must delete both it and its widget. The widget
    // goes at once, not later, because `tileLabels` and `showsNone` search the children and would
    // otherwise still find the old ones.
    while (auto *item = m_layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!m_shortcut) {
        auto *none = new QLabel(tr("None"), this);
        none->setTextFormat(Qt::PlainText);
        none->setFont(kitFont(m_size));
        QPalette pal = none->palette();
        pal.setColor(QPalette::WindowText, Palette::tertiaryText.resolve(this));
        none->setPalette(pal);
        // `showsNone` searches for this object name, as the visible text changes with the
        // translation.
        none->setObjectName("none");
        m_layout->addWidget(none);
        // A child made after its parent showed stays hidden, and the layout's
        // size (which the recorder's button copies) would leave it out.
        none->show();
        return;
    }
    for (const QString &symbol : shortcutSymbols(*m_shortcut)) {
        auto *cap = new KeyCap(symbol, m_size, m_minWidth, this);
        m_layout->addWidget(cap, 0, Qt::AlignVCenter);
        cap->show();
    }
}

QStringList KeyCaps::tileLabels() const
{
    // Children come back in the order they were made, which is the order of the shortcut's
    // symbols.
    QStringList labels;
    for (auto *cap : findChildren<KeyCap *>(QString(), Qt::FindDirectChildrenOnly))
        labels << cap->label();
    return labels;
}

bool KeyCaps::showsNone() const
{
    return findChild<QLabel *>("none") != nullptr;
}

namespace {

// Drops the last symbol, which is taken to be the key, and joins the rest: Ctrl, Shift and K give
// "Ctrl+Shift". The list must not be empty; a single symbol leaves an empty string, and the chip
// then shows the key alone.
QString joinedModifiers(const KeyShortcut &shortcut)
{
    QStringList symbols = shortcutSymbols(shortcut);
    symbols.removeLast();
    return symbols.join(QLatin1Char('+'));
}

QFont keycapFont()
{
    return kitFont(10, QFont::Medium);
}

} // namespace

Keycap::Keycap(const QString &modifiers, const QString &key, Ground ground, QWidget *parent)
    : QWidget(parent), m_modifiers(modifiers), m_key(key), m_ground(ground)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    followTextScale(this);
}

Keycap::Keycap(const KeyShortcut &shortcut, Ground ground, QWidget *parent)
    : Keycap(joinedModifiers(shortcut), shortcut.key, ground, parent)
{
}

// Returns the text colour first and the fill second. A card's chip looks the same in active and
// inactive windows; the other grounds fall back to that look when the window is inactive.
std::pair<QColor, QColor> Keycap::colours(Ground ground, bool active, const QWidget *w)
{
    if (!active || ground == Ground::card)
        return {Palette::secondaryText.resolve(w), Palette::pillFill.resolve(w)};
    if (ground == Ground::prominent) {
        const QColor surface = Palette::toolSurface.resolve(w);
        return {withOpacity(surface, 0.85), withOpacity(surface, 0.18)};
    }
    return {withOpacity(Qt::white, 0.9), withOpacity(Qt::white, 0.2)};
}

QSize Keycap::sizeHint() const
{
    const QFontMetricsF fm(keycapFont());
    qreal w = 0;
    int items = 0;
    if (!m_modifiers.isEmpty())
        w += fm.horizontalAdvance(m_modifiers), ++items;
    w += m_key == u"return" ? scaled(10) : fm.horizontalAdvance(keyLabel(m_key));
    ++items;
    // Adds a gap of 2 between the two parts and a padding of 5 at each end. Modifiers 30 wide and
    // a key 8 wide give 38 + 2 + 10 = 50; the key alone gives 8 + 10 = 18.
    w += (items - 1) * 2 + 10;
    return QSizeF(std::ceil(w), 18).toSize();
}

bool Keycap::event(QEvent *event)
{
    // The colours depend on whether the window is active, so a change of activation needs a
    // repaint. The event still goes on to QWidget.
    if (isWindowActivation(event))
        update();
    return QWidget::event(event);
}

void Keycap::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto [text, fill] = colours(m_ground, isActiveWindow(), this);
    QPainterPath chip;
    chip.addRoundedRect(QRectF(rect()), 4, 4);
    p.fillPath(chip, fill);
    const QFont font = keycapFont();
    const QFontMetricsF fm(font);
    p.setFont(font);
    p.setPen(text);
    qreal x = 5;
    const QRectF r(rect());
    if (!m_modifiers.isEmpty()) {
        const qreal w = fm.horizontalAdvance(m_modifiers);
        p.drawText(QRectF(x, 0, w + 1, r.height()), Qt::AlignVCenter | Qt::AlignLeft, m_modifiers);
        x += w + 2;
    }
    // The return key is drawn as an icon in a scaled square of 10, the same width that sizeHint
    // counts for it.
    if (m_key == u"return") {
        const qreal s = scaled(10);
        IconSet::paint(p, QRectF(x, (r.height() - s) / 2, s, s), IconSet::named("corner-down-left"), text);
    } else {
        const QString label = keyLabel(m_key);
        p.drawText(QRectF(x, 0, fm.horizontalAdvance(label) + 1, r.height()), Qt::AlignVCenter | Qt::AlignLeft, label);
    }
}

ProminentKeyLabel::ProminentKeyLabel(const QString &title, std::optional<KeyShortcut> shortcut, QWidget *parent)
    : QWidget(parent), m_title(title), m_shortcut(std::move(shortcut)), m_spinner(new Spinner(this, ControlSize::small))
{
    // Lets clicks pass through to the widget underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Made only when there is a shortcut, so each later use tests the pointer first.
    if (m_shortcut)
        m_keycap = new Keycap(*m_shortcut, Keycap::Ground::accent, this);
    // The spinner sits on the accent: the dark look, in white.
    m_spinner->setColour(QColor(Qt::white));
    followTextScale(this);
    connect(&AppTextSize::current(), &AppTextSize::scaleChanged, this, &ProminentKeyLabel::relayout);
    relayout();
}

void ProminentKeyLabel::setWorking(bool working)
{
    // The children are switched first; then the parent layout is told that the size hint changed,
    // and the repaint drops or restores the title.
    m_working = working;
    relayout();
    updateGeometry();
    update();
}

void ProminentKeyLabel::setTextColour(std::function<QColor()> colour)
{
    // Keeps the function and not its result: it is called at each paint, so a changed colour shows
    // at the next one. An empty function means white.
    m_textColour = std::move(colour);
    update();
}

QSize ProminentKeyLabel::sizeHint() const
{
    if (m_working)
        return QSize(16 + m_spinner->sizeHint().width() + 16, 20);
    const QFontMetricsF fm(kitFont(13, QFont::Medium));
    // A title 60 wide with a chip 30 wide needs 16 + 60 + 8 + 30 + 10 = 124; without a chip it
    // needs 16 + 60 + 16 = 92.
    qreal w = 16 + fm.horizontalAdvance(m_title);
    if (m_keycap)
        w += 8 + m_keycap->sizeHint().width() + 10;
    else
        w += 16;
    return QSizeF(std::ceil(w), std::max<qreal>(18, std::ceil(fm.height()))).toSize();
}

void ProminentKeyLabel::relayout()
{
    m_spinner->setVisible(m_working);
    if (m_keycap)
        m_keycap->setVisible(!m_working);
    // Positions use the larger of the real and the hinted size, so the children are placed for the
    // hint while the widget is still smaller than that.
    const QSize hint = sizeHint();
    const int y = (std::max(height(), hint.height()) - 18) / 2;
    if (m_working)
        m_spinner->move(16, (std::max(height(), hint.height()) - m_spinner->sizeHint().height()) / 2);
    if (m_keycap)
        m_keycap->setGeometry(std::max(width(), hint.width()) - 10 - m_keycap->sizeHint().width(), y,
                              m_keycap->sizeHint().width(), 18);
}

void ProminentKeyLabel::resizeEvent(QResizeEvent *event)
{
    relayout();
    QWidget::resizeEvent(event);
}

void ProminentKeyLabel::paintEvent(QPaintEvent *)
{
    if (m_working)
        return;
    QPainter p(this);
    const QFont font = kitFont(13, QFont::Medium);
    p.setFont(font);
    p.setPen(m_textColour ? m_textColour() : QColor(Qt::white));
    // The right edge of the title. For a width of 124 and a chip of 30 it is 124 - 48 = 76, which
    // leaves the title its 60; the chip starts at 84.
    qreal right = width() - (m_keycap ? 10 + m_keycap->width() + 8 : 16);
    // The lower bound of 0 keeps a very narrow widget from giving the title a negative width.
    const QRectF textRect(16, 0, std::max<qreal>(0, right - 16), height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(font).elidedText(m_title, Qt::ElideRight, textRect.width()));
}

} // namespace qb
