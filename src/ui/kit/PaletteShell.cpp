/*
 * Runs the life of a palette: it builds the card and header, keeps the backdrop as large as the
 * parent, and sends events to the hooks a subclass fills in. Two event filters do the routing: key
 * presses in the field go to handleKey(), and the parent's resizes go to place(). Colours are
 * applied apart from construction, in restyle(), which a palette change calls again. Closing, by a
 * click or the "esc" key, is left entirely to the subclass's closePalette().
 */
#include "ui/kit/PaletteShell.h"

#include "mail/model/Localized.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KeyCaps.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PaletteLook.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace qb {

// Only Ctrl is looked at, so other modifiers do not change the result. A plain P, N or Backspace
// gives `other`, which lets a subclass leave it to the field as ordinary typing.
PaletteShell::Key PaletteShell::keyOf(const QKeyEvent *event)
{
    const bool control = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Up: return Key::previous;
    case Qt::Key_Down: return Key::next;
    case Qt::Key_P: return control ? Key::previous : Key::other;
    case Qt::Key_N: return control ? Key::next : Key::other;
    case Qt::Key_Return:
    case Qt::Key_Enter: return Key::choose;
    case Qt::Key_Escape: return Key::close;
    case Qt::Key_Backspace: return control ? Key::clearBefore : Key::other;
    default: return Key::other;
    }
}

// The icon has a size but no picture until restyle() runs. A call to it from here would reach only
// the shell's version, since the subclass is not yet constructed.
PaletteShell::PaletteShell(HugeIcon icon, int cardWidth, QWidget *parent)
    : QWidget(parent), m_iconName(icon), m_cardWidth(cardWidth)
{
    // The backdrop is translucent, so Qt must not fill the ground before paintEvent().
    setAttribute(Qt::WA_NoSystemBackground);
    m_card = new PaletteLook::Card(this);
    m_column = new QVBoxLayout(m_card);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    auto *header = new QWidget(m_card);
    header->setFixedHeight(56);
    m_headerRow = new QHBoxLayout(header);
    m_headerRow->setContentsMargins(18, 0, 18, 0);
    m_headerRow->setSpacing(10);
    const qreal scale = AppTextSize::current().scale();
    m_icon = new QLabel(header);
    m_icon->setTextFormat(Qt::PlainText);
    m_icon->setFixedSize(int(19 * scale), int(19 * scale));
    m_headerRow->addWidget(m_icon);
    m_field = new QLineEdit(header);
    m_field->setFrame(false);
    m_field->setFont(kitFont(19));
    m_headerRow->addWidget(m_field, 1);
    auto *esc = new QToolButton(header);
    esc->setAutoRaise(true);
    esc->setToolTip(localized("Close"));
    auto *escCap = new KeyCap(QStringLiteral("esc"), 10, std::nullopt, esc);
    // Lets clicks fall through the cap to the button that holds it.
    escCap->setAttribute(Qt::WA_TransparentForMouseEvents);
    esc->setFixedSize(escCap->sizeHint());
    connect(esc, &QToolButton::clicked, this, [this] { closePalette(); });
    m_headerRow->addWidget(esc);
    m_column->addWidget(header);

    m_field->installEventFilter(this);
    if (parent)
        parent->installEventFilter(this);
}

void PaletteShell::addToHeader(QWidget *control)
{
    // Before the "esc" key, the row's last item.
    m_headerRow->insertWidget(m_headerRow->count() - 1, control);
}

// The footer goes to the end of the column as it is now, so call this after the rows are added.
QHBoxLayout *PaletteShell::addFooter()
{
    auto *footer = new QWidget(m_card);
    footer->setFixedHeight(34);
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(14);
    m_column->addWidget(footer);
    return row;
}

// Does not add the list to the column; the caller does. The list must stay alive as long as
// restyle() can run, as only a plain pointer is kept. Without focus of its own, it leaves the
// keyboard with the field.
void PaletteShell::setRows(QListView *list)
{
    m_rows = list;
    list->setFrameShape(QFrame::NoFrame);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    list->setContentsMargins(8, 8, 8, 8);
    list->viewport()->setAutoFillBackground(false);
}

// With "abc def" and the caret at 4, "def" remains. setText() moves the caret to the end, so it is
// put back to the start.
QString PaletteShell::clearBeforeCursor()
{
    m_field->setText(m_field->text().mid(m_field->cursorPosition()));
    m_field->setCursorPosition(0);
    return m_field->text();
}

void PaletteShell::restyle()
{
    const qreal scale = AppTextSize::current().scale();
    const QColor tertiary = Palette::tertiaryText.resolve(this);
    m_icon->setPixmap(IconSet::pixmap(m_iconName, QSizeF(19 * scale, 19 * scale), tertiary, devicePixelRatioF()));
    PaletteLook::restyle(this);
    if (m_rows) {
        // Only the list's own ground goes: its window colour tells the rows the appearance.
        QPalette lp = m_rows->palette();
        lp.setColor(QPalette::Base, Qt::transparent);
        m_rows->setPalette(lp);
    }
    QPalette fp = m_field->palette();
    fp.setColor(QPalette::Base, Qt::transparent);
    fp.setColor(QPalette::Text, Palette::text.resolve(this));
    fp.setColor(QPalette::PlaceholderText, tertiary);
    m_field->setPalette(fp);
}

// restyle() here sets palettes on descendants, not on this widget, so it does not lead back to
// this event.
void PaletteShell::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

bool PaletteShell::eventFilter(QObject *watched, QEvent *event)
{
    // The result decides the key's fate: true stops it here, false lets the field have it.
    if (watched == m_field && event->type() == QEvent::KeyPress)
        return handleKey(static_cast<QKeyEvent *>(event));
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    // The parent's resize is only observed and still reaches the parent.
    return QWidget::eventFilter(watched, event);
}

// Safe to repeat: setting an unchanged geometry sends no further resize, so the call from
// resizeEvent() does not loop.
void PaletteShell::place()
{
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    // Leaves 24 on either side when space is short: a parent 500 wide gives min(520, 452) = 452
    // for a 520 card, placed at x = 24.
    const int width = std::min(m_cardWidth, std::max(0, this->width() - 48));
    m_card->setFixedWidth(width);
    // The width is fixed first, so the height is worked out for that width.
    m_card->adjustSize();
    m_card->move((this->width() - width) / 2, 64);
}

void PaletteShell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void PaletteShell::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_field->setFocus();
    // Focus is taken again once the event loop turns, after whatever else the showing set off. The
    // guarded pointer covers a shell deleted in between, and focused() is called only from here.
    QTimer::singleShot(0, m_field, [shell = QPointer<PaletteShell>(this)] {
        // Closed already: the keyboard went back where it was.
        if (!shell || !shell->isVisible())
            return;
        shell->m_field->setFocus();
        shell->focused();
    });
}

void PaletteShell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, int(0.22 * 255)));
}

void PaletteShell::mousePressEvent(QMouseEvent *event)
{
    // A click beside the card ends the palette; one on the card stops there.
    event->accept();
    closePalette();
}

} // namespace qb
