/*
 * Builds the search row and paints the rounded fill behind it. The inner widget holds a symbol
 * with a line edit, or a button that draws both symbol and text, followed by a spinner and a clear
 * button. setEditable() chooses between the two forms, and showClear() settles the clear button's
 * visibility after that choice and after each edit. Clicks on the text and the clear button leave
 * as signals; nothing here empties the field or changes the search.
 */
#include "ui/list/SearchCapsule.h"

#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Observe.h"
#include "ui/kit/Palette.h"
#include "ui/kit/QuickTip.h"
#include "ui/kit/Spinner.h"
#include "ui/list/ListHeaderPieces.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace qb {

namespace {

// The search text as a button: the magnifier, the text on one line, and the
// rest of the row, all of it clickable.
class CapsuleTextButton : public QAbstractButton {
public:
    explicit CapsuleTextButton(QWidget *parent) : QAbstractButton(parent)
    {
        setCursor(Qt::ArrowCursor);
        // A click on the text leaves the keyboard focus where it was.
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        followTextScale(this);
    }
    // The width is only a hint, as the Expanding policy lets the button fill the row.
    QSize sizeHint() const override { return {120, int(scaled(18))}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal side = scaled(14);
        // Centred vertically: a side of 14 in a height of 18 starts at 2.
        IconSet::paint(p, QRectF(0, height() / 2.0 - side / 2, side, side), QStringLiteral("search-01"),
                       Palette::tertiaryText.resolve(this));
        p.setFont(kitFont(13));
        p.setPen(Palette::text.resolve(this));
        // The text starts 8 pixels after the symbol and is elided to the width left. The font is
        // set beforehand so that the painter's metrics measure the text as drawn.
        const QRect room = rect().adjusted(int(side) + 8, 0, 0, 0);
        p.drawText(room, Qt::AlignVCenter | Qt::AlignLeft,
                   p.fontMetrics().elidedText(text(), Qt::ElideRight, room.width()));
    }
};

} // namespace

SearchCapsule::SearchCapsule(QWidget *parent) : QWidget(parent)
{
    followTextScale(this);
    auto *outer = new QHBoxLayout(this);
    // With the fixed capsule height of 32, the vertical margins bring the whole widget to 46.
    outer->setContentsMargins(14, 10, 14, 4);
    m_ground = new QWidget(this);
    m_ground->setFixedHeight(height);
    outer->addWidget(m_ground);
    auto *row = new QHBoxLayout(m_ground);
    row->setContentsMargins(14, 0, 8, 0);
    row->setSpacing(8);
    m_symbol = new QLabel(m_ground);
    m_symbol->setTextFormat(Qt::PlainText);
    row->addWidget(m_symbol);
    m_field = new QLineEdit(m_ground);
    m_field->setFrame(false);
    m_field->setPlaceholderText(tr("Search"));
    m_field->setFont(kitFont(13));
    // The field and the text button have the same stretch, and as only one of them shows at a
    // time, that one takes the spare width.
    row->addWidget(m_field, 1);
    m_textButton = new CapsuleTextButton(m_ground);
    row->addWidget(m_textButton, 1);
    m_spinner = new Spinner(m_ground, ControlSize::mini);
    m_spinner->hide();
    row->addWidget(m_spinner);
    m_clear = new PlainIconButton(QStringLiteral("cancel-01"), 11, 22, Palette::tertiaryText, m_ground);
    m_clear->setAccessibleName(tr("Clear Search"));
    quickTip(m_clear, tr("Clear Search"));
    row->addWidget(m_clear);
    connect(m_textButton, &QAbstractButton::clicked, this, &SearchCapsule::textClicked);
    connect(m_clear, &QAbstractButton::clicked, this, &SearchCapsule::clearClicked);
    connect(m_field, &QLineEdit::textChanged, this, &SearchCapsule::showClear);
    // Applies the default mode's visibility, which the member's initial value alone does not. It
    // comes last because it touches the symbol, field, button and clear button made above.
    setEditable(false);
    restyle();
}

QAbstractButton *SearchCapsule::clearButton() const
{
    return m_clear;
}

void SearchCapsule::setEditable(bool editable)
{
    m_editable = editable;
    m_symbol->setVisible(editable);
    m_field->setVisible(editable);
    m_textButton->setVisible(!editable);
    showClear();
}

void SearchCapsule::setShownText(const QString &text)
{
    // Only the button changes; the field keeps its own text, which showClear() looks at when
    // editable.
    m_textButton->setText(text);
    m_textButton->setAccessibleName(text);
    m_textButton->update();
}

void SearchCapsule::setSearchingServer(bool searching)
{
    m_spinner->setVisible(searching);
}

void SearchCapsule::showClear()
{
    // Typed in place there is nothing to clear until something is typed.
    m_clear->setVisible(!m_editable || !m_field->text().isEmpty());
}

void SearchCapsule::restyle()
{
    const qreal side = scaled(14);
    // The colour is baked into the pixmap, so a palette change means making it again, at the
    // screen's pixel ratio to stay sharp.
    m_symbol->setPixmap(IconSet::pixmap(QStringLiteral("search-01"), QSizeF(side, side),
                                        Palette::tertiaryText.resolve(this), devicePixelRatioF()));
    // The field lies on the capsule's own fill, in the look's inks: a
    // style's stock placeholder grey is unreadable on a dark base.
    QPalette sp = m_field->palette();
    sp.setColor(QPalette::Base, Palette::pillFill.resolve(this));
    sp.setColor(QPalette::Text, Palette::text.resolve(this));
    sp.setColor(QPalette::PlaceholderText, Palette::secondaryText.resolve(this));
    m_field->setPalette(sp);
}

void SearchCapsule::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // restyle() sets the field's palette, not this widget's, so it does not bring this event back
    // here.
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

void SearchCapsule::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inner widget's geometry is in this widget's coordinates, so it can be painted directly.
    // A radius of half the height, 16 for 32, makes the ends semicircles.
    const QRectF box = QRectF(m_ground->geometry());
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::pillFill.resolve(this));
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
}

} // namespace qb
