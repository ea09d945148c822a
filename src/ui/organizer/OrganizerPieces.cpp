/*
 * Draws and wires the small widgets that the organizer's columns are put together from. Text in
 * the search field leaves through queryChanged, whether it was typed, set by code or cleared. The
 * time field swaps its display format as the focus comes and goes, and remembers which part is
 * being typed so that the first key replaces that part and later ones extend it. The row delegate
 * holds no content: it asks a callback for it at each paint.
 */
#include "ui/organizer/OrganizerPieces.h"

#include "ui/kit/IconSet.h"
#include "ui/kit/KitDrawing.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Observe.h"
#include "ui/kit/Palette.h"
#include "ui/kit/QuickTip.h"
#include "ui/kit/RowStyles.h"
#include "ui/kit/SmallLooks.h"
#include "ui/kit/WheelGuard.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QCalendarWidget>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace qb {

namespace {

// The small round button inside the search field.
class ClearButton : public QAbstractButton {
public:
    explicit ClearButton(QWidget *parent) : QAbstractButton(parent)
    {
        setCursor(Qt::ArrowCursor);
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(QCoreApplication::translate("Organizer", "Clear Search"));
        quickTip(this, QCoreApplication::translate("Organizer", "Clear Search"));
    }
    QSize sizeHint() const override { return QSize(int(scaled(11)) + 4, int(scaled(11)) + 4); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const qreal side = scaled(11);
        IconSet::paint(p, QRectF((width() - side) / 2, (height() - side) / 2, side, side), IconSet::named("cancel-01"),
                       Palette::tertiaryText.resolve(this));
    }
};

} // namespace

ListSearchField::ListSearchField(const QString &placeholder, QWidget *parent) : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    // The first 14 is the gap outside the capsule and the second the padding within it; 12 and 6
    // are the space above and below. paintEvent and the fixed height use the same numbers, so they
    // have to change together.
    outer->setContentsMargins(14 + 14, 12, 14 + 14, 6);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->setContentsMargins(0, 0, 0, 0);
    auto *icon = new QLabel(this);
    icon->setTextFormat(Qt::PlainText);
    const auto paintIcon = [icon] {
        const qreal side = scaled(15);
        icon->setPixmap(IconSet::pixmap(IconSet::named("search-01"), QSizeF(side, side), Palette::tertiaryText.resolve(icon),
                                        icon->devicePixelRatioF()));
        icon->setFixedSize(int(side), int(side));
    };
    paintIcon();
    followScheme(icon, paintIcon);
    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(placeholder);
    m_field->setFrame(false);
    m_field->setFont(kitFont(13));
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    setInk(m_field, Palette::text);
    m_field->installEventFilter(this);
    m_clear = new ClearButton(this);
    m_clear->setVisible(false);
    row->addWidget(icon);
    row->addWidget(m_field, 1);
    row->addWidget(m_clear);
    outer->addLayout(row);
    setFixedHeight(12 + 36 + 6);
    // textChanged also fires for setText and clear, so this one connection serves typing,
    // setQuery, the clear button and Escape. Setting the text that is already there emits nothing.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_clear->setVisible(!text.isEmpty());
        emit queryChanged(text);
    });
    // Clearing keeps the focus where it is.
    connect(m_clear, &QAbstractButton::clicked, this, [this] { m_field->clear(); });
}

void ListSearchField::setQuery(const QString &query)
{
    m_field->setText(query);
}

// Escape empties the field, which emits queryChanged if there was text, and gives up the focus.
// Returning true keeps the key from the field's own handling.
bool ListSearchField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        m_field->clear();
        m_field->clearFocus();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ListSearchField::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel pen on whole pixels: the capsule runs from 12.5 to
    // 47.5 and its stroke covers 12 to 48. Half of the remaining height of 35 is the radius, so
    // the ends are full half circles.
    const QRectF capsule = QRectF(14, 12, width() - 28, 36).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    p.setPen(QPen(Palette::border.resolve(this), 1));
    p.drawPath(path);
}

OrganizerEmptyState::OrganizerEmptyState(QWidget *parent) : QWidget(parent)
{
    // Mouse events pass to whatever lies beneath, so covering a list doesn't block it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *column = new QVBoxLayout(this);
    column->setSpacing(8);
    column->addStretch(1);
    m_icon = new QLabel(this);
    m_icon->setTextFormat(Qt::PlainText);
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_description = new QLabel(this);
    m_description->setTextFormat(Qt::PlainText);
    m_title->setFont(kitFont(17, QFont::DemiBold));
    m_description->setFont(kitFont(13));
    m_description->setWordWrap(true);
    for (QLabel *l : {m_icon, m_title, m_description})
        l->setAlignment(Qt::AlignHCenter);
    setInk(m_title, Palette::text);
    setInk(m_description, Palette::secondaryText);
    column->addWidget(m_icon, 0, Qt::AlignHCenter);
    column->addWidget(m_title);
    column->addWidget(m_description);
    column->addStretch(1);
    column->setContentsMargins(24, 0, 24, 0);
    followScheme(this, [this] {
        if (!m_iconName.isEmpty())
            show(m_iconName, m_title->text(), m_description->text());
    });
}

void OrganizerEmptyState::show(const QString &icon, const QString &title, const QString &description)
{
    m_iconName = icon;
    const qreal side = scaled(40);
    m_icon->setPixmap(IconSet::pixmap(icon, QSizeF(side, side), Palette::tertiaryText.resolve(this), devicePixelRatioF()));
    m_title->setText(title);
    m_description->setText(description);
    // The three-argument show hides the base class's one by name, hence the qualified call.
    QWidget::show();
}

QString OrganizerEmptyState::title() const { return m_title->text(); }
QString OrganizerEmptyState::description() const { return m_description->text(); }

ColumnHeader::ColumnHeader(QWidget *parent) : QWidget(parent)
{
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(14, 0, 14, 0);
    m_row->setSpacing(8);
    setFixedHeight(58);
}

// Titles join the end of the row, so they have to be added before whatever should stand to their
// right.
QLabel *ColumnHeader::addTitle(const QString &text)
{
    auto *label = new QLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    label->setFont(kitFont(17, QFont::DemiBold));
    setInk(label, Palette::text);
    m_row->addWidget(label);
    return label;
}

CardColumn::CardColumn(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void CardColumn::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), ChoiceColors::cardColor().resolve(this));
}

// Joins the default locale's short date and time, without seconds. A date of "d MMM yyyy" with a
// time of "HH:mm:ss" gives "yyyy-MM-dd HH:mm"; a date already in figures is kept as it is.
QString dateTimeFormat()
{
    const QLocale locale;
    QString date = locale.dateFormat(QLocale::ShortFormat);
    // A month or weekday by name can't be typed in figures (the C locale's
    // "d MMM yyyy"): such a locale gets the date as figures, year first.
    if (date.contains(QLatin1String("MMM")) || date.contains(QLatin1String("ddd")))
        date = QStringLiteral("yyyy-MM-dd");
    QString time = locale.timeFormat(QLocale::ShortFormat);
    time.remove(QStringLiteral(":ss"));
    return date + QLatin1Char(' ') + time;
}

ReminderTimeField::ReminderTimeField(const QDateTime &when, QWidget *parent) : QDateTimeEdit(when, parent)
{
    setCalendarPopup(true);
    // Typed in figures, read as the event editor writes a time.
    setDisplayFormat(readingFormat());
    WheelGuard::guard(this);
    // A cursor move outside keyPressEvent, such as a mouse click, ends the run of typing, so the
    // next figure replaces its part again. Moves caused by the key itself come while m_inKey is
    // set and must not count, or each figure would start afresh.
    connect(lineEdit(), &QLineEdit::cursorPositionChanged, this, [this] {
        if (!m_inKey)
            m_typedIn.reset();
    });
}

// m_typedIn is the part the last typed key ended in, or empty. With the cursor in a month of 05
// and m_typedIn empty, typing 1 first selects the whole 05 and replaces it; m_typedIn is then the
// month, so a following 2 adds to it and gives 12. An existing selection is left alone, since the
// key replaces it anyway.
void ReminderTimeField::keyPressEvent(QKeyEvent *event)
{
    const QString typed = event->text();
    const bool typing = !typed.isEmpty() && typed.at(0).isLetterOrNumber();
    // The first key in a part takes the whole part, the next ones add to it.
    if (typing && m_typedIn != currentSection() && !lineEdit()->hasSelectedText())
        setSelectedSection(currentSection());
    m_inKey = true;
    QDateTimeEdit::keyPressEvent(event);
    m_inKey = false;
    // The section is read after the base class has handled the key, so it is the part the cursor
    // ended in. A key that types nothing, such as an arrow or Backspace, empties m_typedIn.
    m_typedIn = typing ? std::optional<Section>(currentSection()) : std::nullopt;
}

// Names of weekdays and months can't be typed in figures, so focusInEvent swaps this format for
// dateTimeFormat before any typing.
QString ReminderTimeField::readingFormat()
{
    return QStringLiteral("ddd d MMM yyyy  HH:mm");
}

void ReminderTimeField::focusInEvent(QFocusEvent *event)
{
    m_typedIn.reset();
    // Set before the base class sees the focus, so a part it selects belongs to the format being
    // typed in.
    setDisplayFormat(dateTimeFormat());
    QDateTimeEdit::focusInEvent(event);
}

void ReminderTimeField::focusOutEvent(QFocusEvent *event)
{
    // The base class goes first, so typed text it still has to read is read in the format it was
    // typed in.
    QDateTimeEdit::focusOutEvent(event);
    // Not while its own calendar is open over it.
    if (!calendarWidget() || !calendarWidget()->isVisible())
        setDisplayFormat(readingFormat());
}

QListView *makeRowList(QWidget *parent)
{
    auto *list = new QListView(parent);
    list->setFrameShape(QFrame::NoFrame);
    // One row's size is taken for all, so the delegate must give each index the same height, as
    // TwoLineRowDelegate does with 56.
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setFocusPolicy(Qt::StrongFocus);
    list->setAttribute(Qt::WA_MacShowFocusRect, false);
    list->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    list->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; outline: none; }"));
    RowBackground::prepare(list);
    return list;
}

TwoLineRowDelegate::TwoLineRowDelegate(std::function<Row(const QModelIndex &)> row, QObject *parent)
    : QStyledItemDelegate(parent), m_row(std::move(row))
{
}

QSize TwoLineRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), 56);
}

QRect TwoLineRowDelegate::markRect(const QRect &row)
{
    const int side = int(scaled(18));
    return QRect(row.left() + 16, row.top() + (row.height() - side) / 2, side, side);
}

void TwoLineRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The list's own palette is see-through: the column around it tells the appearance.
    const QWidget *w = option.widget && option.widget->parentWidget() ? option.widget->parentWidget() : option.widget;
    const Row row = m_row(index);
    const bool selected = option.state & QStyle::State_Selected;
    const bool hovered = option.state & QStyle::State_MouseOver;
    // The view paints its other rows with the same painter, so pen, font and render hints have to
    // be put back at the end.
    p->save();
    RowBackground::paint(*p, option.rect, selected, hovered, w);
    QRect content = option.rect.adjusted(16, 0, -16, 0);
    if (row.marked) {
        const QRectF mark = markRect(option.rect);
        p->setRenderHint(QPainter::Antialiasing);
        if (row.ticked) {
            IconSet::paint(*p, mark, IconSet::named("checkmark-circle-02"), ChoiceColors::accentColor());
        } else {
            p->setPen(QPen(Palette::tertiaryText.resolve(w), 1.4));
            p->drawEllipse(mark.adjusted(1.5, 1.5, -1.5, -1.5));
        }
        // In a row starting at 0 with a mark 18 wide, the text starts at 16 + 18 + 10 = 44.
        content.setLeft(int(mark.right()) + 10);
    }
    const QFont titleFont = kitFont(13, QFont::Medium);
    const QFont dateFont = kitFont(11);
    const QFont subFont = kitFont(12);
    const QFontMetrics tm(titleFont), dm(dateFont), sm(subFont);
    // Both lines and the 3 between them are centred as one block: lines of 16 and 15 make 34, so
    // in a row of 56 the top is at 11.
    const int total = tm.height() + 3 + sm.height();
    const int top = content.top() + (content.height() - total) / 2;
    const int dateWidth = row.trailing.isEmpty() ? 0 : dm.horizontalAdvance(row.trailing);
    // The trailing text and a gap of 8 come off the title only: from a content width of 268, a
    // trailing text of 40 leaves the title 220, while the subtitle keeps all 268.
    const QRect titleRect(content.left(), top, content.width() - dateWidth - (dateWidth ? 8 : 0), tm.height());
    p->setFont(titleFont);
    p->setPen(row.ticked ? Palette::secondaryText.resolve(w) : Palette::text.resolve(w));
    p->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, tm.elidedText(row.title, Qt::ElideRight, titleRect.width()));
    if (dateWidth) {
        p->setFont(dateFont);
        p->setPen(row.trailingStands ? ChoiceColors::accentColor() : Palette::tertiaryText.resolve(w));
        // On the title's baseline.
        const int baseline = top + tm.ascent();
        // QRect::right is left + width - 1, hence the + 1: content from 16 with a width of 268 has
        // its right at 283, so text 40 wide starts at 244.
        p->drawText(QPoint(content.right() - dateWidth + 1, baseline), row.trailing);
    }
    p->setFont(subFont);
    p->setPen(Palette::secondaryText.resolve(w));
    const QRect subRect(content.left(), top + tm.height() + 3, content.width(), sm.height());
    p->drawText(subRect, Qt::AlignLeft | Qt::AlignVCenter, sm.elidedText(row.subtitle, Qt::ElideRight, subRect.width()));
    p->setPen(Qt::NoPen);
    // bottom() is the last pixel line inside this row, so the next row's background doesn't paint
    // over the divider.
    p->fillRect(QRect(option.rect.left() + 16, option.rect.bottom(), option.rect.width() - 32, 1), Palette::line.resolve(w));
    p->restore();
}

} // namespace qb
