/*
 * Provides the building blocks of the settings panes: the tile, the stack of divided rows, the
 * footer, the switch and the choice group. The tile and the switch paint themselves at a fixed
 * size, while the tile's glyph and the footer follow the app's text scale through its scaleChanged
 * signal. A choice group keeps the shown index in m_current: a click updates it and emits chosen,
 * whereas showIndex and showValue change it silently, so a pane can show a stored value without
 * setting off its own change handler.
 */
#include "ui/settings/SettingsBlocks.h"

#include "ui/kit/AppTextSize.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace qb {

SettingsTile::SettingsTile(HugeIcon icon, QColor tint, QWidget *parent) : QWidget(parent), m_icon(icon), m_tint(tint)
{
    setFixedSize(22, 22);
    // Clicks fall through to the widget beneath, so the tile doesn't block whatever it sits on.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A repaint is enough: the square keeps its size at every scale and only the glyph grows.
    connect(&AppTextSize::current(), &AppTextSize::scaleChanged, this, qOverload<>(&QWidget::update));
}

qreal SettingsTile::glyphSide() const
{
    return 13 * AppTextSize::current().scale();
}

void SettingsTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The framework's standard gradient: a little lighter at the top.
    QLinearGradient fill(0, 0, 0, 22);
    // Qt's factors are percentages, with 100 leaving the colour as it is: 112 brightens the tint
    // by 12 percent at the top, and 104 darkens it slightly at the bottom.
    fill.setColorAt(0, m_tint.lighter(112));
    fill.setColorAt(1, m_tint.darker(104));
    QPainterPath square;
    square.addRoundedRect(QRectF(0, 0, 22, 22), 6, 6);
    p.fillPath(square, fill);
    const qreal side = glyphSide();
    // Half of the space left over goes on each side. At scale 1 the glyph is 13 wide and starts at
    // 4.5; at 1.5 it is 19.5 wide and starts at 1.25.
    IconSet::paint(p, QRectF((22 - side) / 2, (22 - side) / 2, side, side), m_icon, Qt::white);
}

void discardLater(QWidget *w)
{
    w->hide();
    w->setParent(nullptr);
    // Deletion waits for the event loop, so a button whose own click led here still exists when
    // its handler returns. With the parent gone, this call is what frees the widget.
    w->deleteLater();
}

SettingsRows::SettingsRows(QWidget *parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

// The old rows are discarded before the new ones go in, so pass freshly made widgets: one that is
// already in the stack would be put back while waiting to be deleted.
void SettingsRows::setRows(const QList<QWidget *> &rows)
{
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            discardLater(w);
        // Deleting a layout item doesn't delete its widget, which is why the widget was discarded
        // separately above.
        delete item;
    }
    m_rows.clear();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // No divider goes before the first row: three rows get two, and a single row or an empty
        // list gets none.
        if (i > 0) {
            auto *divider = new QFrame;
            divider->setObjectName(QStringLiteral("settingsDivider"));
            divider->setFrameShape(QFrame::HLine);
            divider->setFixedHeight(1);
            setGround(divider, Palette::line, QPalette::WindowText);
            // The layout's spacing is 0, so the holder makes the gap: 7 above, 1 for the line and
            // 7 below, 15 in all.
            auto *holder = new QWidget;
            holder->setObjectName(QStringLiteral("settingsDividerHolder"));
            auto *l = new QVBoxLayout(holder);
            l->setContentsMargins(0, 7, 0, 7);
            l->addWidget(divider);
            m_layout->addWidget(holder);
        }
        m_layout->addWidget(rows[i]);
        // Held as guarded pointers, so a row deleted elsewhere reads as null here and doesn't
        // dangle.
        m_rows.append(rows[i]);
    }
}

// Counts the holders in the layout by the object name setRows gives them, so both places must keep
// the same name.
int SettingsRows::dividerCount() const
{
    int n = 0;
    for (int i = 0; i < m_layout->count(); ++i)
        if (QWidget *w = m_layout->itemAt(i)->widget(); w && w->objectName() == QLatin1String("settingsDividerHolder"))
            ++n;
    return n;
}

SettingsFooter::SettingsFooter(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setInk(this, Palette::secondaryText);
    restyle();
    connect(&AppTextSize::current(), &AppTextSize::scaleChanged, this, [this] { restyle(); });
}

qreal SettingsFooter::pointSize() const
{
    // The size at the current scale: 10 at scale 1, 12 at scale 1.2.
    return 10 * AppTextSize::current().scale();
}

void SettingsFooter::restyle()
{
    setFont(kitFont(10));
}

SettingsSwitch::SettingsSwitch(const QString &label, QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    // The label is never painted, since paintEvent draws only the track, knob and focus ring. The
    // accessible name is what a screen reader can announce.
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QSize SettingsSwitch::sizeHint() const
{
    return {34, 20};
}

void SettingsSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(1, 2, 32, 18);
    const bool dark = schemeOf(this) == ColorScheme::dark;
    QColor ground = isChecked() ? ChoiceColors::accentColor() : QColor(dark ? 0x48484a : 0xe0e0e3);
    if (!isEnabled())
        ground = withOpacity(ground, 0.45);
    p.setPen(Qt::NoPen);
    p.setBrush(ground);
    p.drawRoundedRect(track, 9, 9);
    const qreal knob = 14;
    // The knob keeps a gap of 2 to the track's end. The track runs from 1 to 33, so the knob
    // starts at 33 - 14 - 2 = 17 when on and at 1 + 2 = 3 when off.
    const qreal x = isChecked() ? track.right() - knob - 2 : track.left() + 2;
    p.setBrush(isEnabled() ? QColor(Qt::white) : QColor(0xf2f2f2));
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(withOpacity(ChoiceColors::accentColor(), 0.5), 2));
        p.drawRoundedRect(track.adjusted(-1, -1, 1, 1), 10, 10);
    }
}

ChoiceGroup::ChoiceGroup(Style style, QList<Choice> choices, QWidget *parent)
    : QWidget(parent), m_style(style), m_choices(std::move(choices)), m_group(new QButtonGroup(this))
{
    m_group->setExclusive(true);
    // The casts give both branches of the conditional one type, so the rest of the constructor can
    // treat row and column alike.
    QBoxLayout *layout = style == Style::segmented ? static_cast<QBoxLayout *>(new QHBoxLayout(this))
                                                   : static_cast<QBoxLayout *>(new QVBoxLayout(this));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(style == Style::segmented ? 0 : 4);
    for (qsizetype i = 0; i < m_choices.size(); ++i) {
        QAbstractButton *b = nullptr;
        if (style == Style::segmented) {
            auto *t = new QToolButton;
            t->setText(m_choices[i].title);
            t->setToolButtonStyle(Qt::ToolButtonTextOnly);
            t->setAutoRaise(false);
            t->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
            b = t;
        } else {
            b = new QRadioButton(m_choices[i].title);
        }
        b->setCheckable(true);
        b->setFont(kitFont(12));
        // The button's id is its index in m_choices, so idClicked delivers the index directly. The
        // buttons, ids and choices must stay in the same order.
        m_group->addButton(b, int(i));
        layout->addWidget(b);
        m_buttons.append(b);
    }
    if (style == Style::segmented) {
        // Styled now, and again whenever the appearance it is drawn in changes.
        const auto restyle = [this] {
            const bool dark = schemeOf(this) == ColorScheme::dark;
            const QString edge = dark ? QStringLiteral("#4a4a4d") : QStringLiteral("#d4d4d8");
            const QString ground = dark ? QStringLiteral("#2c2c2e") : QStringLiteral("#f1f1f3");
            const QString on = dark ? QStringLiteral("#636366") : QStringLiteral("#ffffff");
            const QString ink = dark ? QStringLiteral("#ededed") : QStringLiteral("#171717");
            // The negative margin lets neighbouring buttons overlap by one pixel, so their borders
            // meet as a single line.
            setStyleSheet(QStringLiteral("QToolButton { border: 1px solid %1; background: %2; color: %4; padding: 3px 10px; "
                                         "margin-left: -1px; } QToolButton:checked { background: %3; font-weight: 600; }"
                                         "QToolButton:disabled { color: gray; }")
                              .arg(edge, ground, on, ink));
        };
        restyle();
        followScheme(this, restyle);
    }
    // idClicked comes from clicks and not from setChecked, which keeps showIndex silent. m_current
    // is set before the signal, so a receiver that asks currentValue() gets the new choice.
    // Clicking the choice already shown emits chosen again.
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
        m_current = id;
        emit chosen(id);
    });
}

QVariant ChoiceGroup::currentValue() const
{
    // With nothing shown this is an empty QVariant, which is also what a choice with an empty
    // value gives; currentIndex() tells the two apart.
    return m_current >= 0 ? m_choices[m_current].value : QVariant();
}

void ChoiceGroup::showIndex(int index)
{
    m_current = index;
    if (index < 0 || index >= m_buttons.size()) {
        // An exclusive group doesn't let its checked button be unchecked, so exclusivity is lifted
        // while all are cleared and then restored.
        m_group->setExclusive(false);
        for (auto *b : m_buttons)
            b->setChecked(false);
        m_group->setExclusive(true);
        // Any index out of range ends as -1, such as 7 among three choices. currentValue() relies
        // on this, as it tests only for a negative index.
        m_current = -1;
        return;
    }
    m_buttons[index]->setChecked(true);
}

void ChoiceGroup::showValue(const QVariant &value)
{
    // The first choice with an equal value wins. A value that matches none, such as a stored
    // option no longer offered, clears the group.
    for (qsizetype i = 0; i < m_choices.size(); ++i)
        if (m_choices[i].value == value) {
            showIndex(int(i));
            return;
        }
    showIndex(-1);
}

void ChoiceGroup::choose(int index)
{
    // Uses click() so that chosen is emitted as for a real click. An index out of range does
    // nothing, and neither does a disabled button.
    if (index >= 0 && index < m_buttons.size())
        m_buttons[index]->click();
}

} // namespace qb
