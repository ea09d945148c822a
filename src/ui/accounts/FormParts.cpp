/*
 * Builds and paints the parts of the account forms: cards with label and field rows, section
 * headers and footers, link buttons and notes with an icon. addSection() stacks a header, a
 * FormCard and a footer in a column and returns the card for the caller to fill; alignFormCards()
 * can only measure labels that exist, so it belongs after the rows are added. NoteRow paints its
 * icon in its own left margin and turns the wrapped height of its content into a minimum height
 * whenever size or text changes.
 */
#include "ui/accounts/FormParts.h"

#include "ui/kit/AppTextSize.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"

#include <QFormLayout>
#include <QLabel>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace qb {

FormCard::FormCard(QWidget *parent) : QFrame(parent), m_rows(new QFormLayout(this))
{
    m_rows->setContentsMargins(12, 10, 12, 10);
    m_rows->setHorizontalSpacing(12);
    m_rows->setVerticalSpacing(8);
    m_rows->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_rows->setRowWrapPolicy(QFormLayout::DontWrapRows);
}

// Works in two passes, as the widest label is known only after all cards are measured. Labels with
// hints of 60, 95 and 80 all get a minimum width of 95. Rows spanning both columns have no label
// item and are skipped.
void alignFormCards(QWidget *form)
{
    QList<QWidget *> labels;
    int widest = 0;
    for (FormCard *card : form->findChildren<FormCard *>()) {
        QFormLayout *rows = card->rows();
        for (int i = 0; i < rows->rowCount(); ++i) {
            QLayoutItem *item = rows->itemAt(i, QFormLayout::LabelRole);
            if (QWidget *label = item ? item->widget() : nullptr) {
                labels.append(label);
                widest = std::max(widest, label->sizeHint().width());
            }
        }
    }
    for (QWidget *label : labels)
        label->setMinimumWidth(widest);
}

void FormCard::addWide(QWidget *widget) { m_rows->addRow(widget); }
void FormCard::addWide(QLayout *layout) { m_rows->addRow(layout); }

void FormCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1-pixel border on whole pixels: a card 100 wide is outlined
    // from 0.5 to 99.5, so the line is neither blurred nor cut at the edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(Palette::border.resolve(this), 1));
    p.setBrush(ChoiceColors::cardColor().resolve(this));
    p.drawRoundedRect(r, 8, 8);
}

QLabel *footnote(const QString &text, QWidget *parent, qreal points)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(kitFont(points));
    // Plain text keeps characters such as < in the given text from being read as markup.
    label->setTextFormat(Qt::PlainText);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Palette::secondaryText.resolve(parent));
    label->setPalette(pal);
    return label;
}

FormCard *addSection(QVBoxLayout *column, const QString &header, QWidget *footer)
{
    // The column must already be installed in a widget, directly or through a parent layout;
    // otherwise there is no owner for the new widgets.
    QWidget *owner = column->parentWidget();
    if (!header.isEmpty()) {
        auto *title = new QLabel(header, owner);
        title->setTextFormat(Qt::PlainText);
        title->setFont(kitFont(11, QFont::DemiBold));
        QPalette pal = title->palette();
        pal.setColor(QPalette::WindowText, Palette::secondaryText.resolve(owner));
        title->setPalette(pal);
        title->setContentsMargins(4, 6, 0, 0);
        column->addWidget(title);
    }
    auto *card = new FormCard(owner);
    column->addWidget(card);
    if (footer) {
        // The footer may come in without a parent or with another one; from here the section's
        // owner holds it.
        footer->setParent(owner);
        footer->setContentsMargins(4, 0, 4, 4);
        column->addWidget(footer);
    }
    return card;
}

LinkButton::LinkButton(const QString &text, QWidget *parent, qreal points, bool medium)
    : QPushButton(text, parent), m_points(points)
{
    setFont(kitFont(points, medium ? QFont::Medium : QFont::Normal));
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
    // Maximum makes the hinted width the upper limit, so a layout can't stretch the clickable area
    // beyond the text.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QSize LinkButton::sizeHint() const
{
    const QFontMetrics fm(font());
    // The 4 extra pixels in width are the 2 on each side that paintEvent() leaves free: text 50
    // wide asks for 54.
    return QSize(fm.horizontalAdvance(text()) + 4, fm.height() + 4);
}

void LinkButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The link is drawn entirely here, without the style's button frame, so the disabled, pressed
    // and focused looks must be handled here as well.
    QColor c = ChoiceColors::accentColor();
    if (!isEnabled())
        c.setAlphaF(0.4);
    else if (isDown())
        c = c.darker(130);
    p.setPen(c);
    p.setFont(font());
    p.drawText(rect().adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (hasFocus()) {
        QColor ring = c;
        ring.setAlphaF(0.5);
        p.setPen(QPen(ring, 1));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
}

QColor noteColour(NoteRow::Kind kind, const QWidget *)
{
    switch (kind) {
    case NoteRow::Kind::info: return ChoiceColors::accentColor();
    case NoteRow::Kind::alert: return Palette::danger();
    case NoteRow::Kind::found: return Palette::success();
    }
    // Reached only by a value outside the enumerators; the result is an invalid colour.
    return {};
}

NoteRow::NoteRow(Kind kind, QWidget *content, QWidget *parent, qreal iconPoints)
    : QWidget(parent), m_kind(kind), m_icon(iconPoints * AppTextSize::current().scale())
{
    auto *row = new QHBoxLayout(this);
    // The left margin is the icon's room: 13 points at scale 1 give 13 + 6 = 19 pixels. setKind()
    // must use the same sum.
    row->setContentsMargins(int(m_icon) + 6, 2, 0, 0);
    row->setSpacing(0);
    content->setParent(this);
    // Given more height than its lines, text stays level with the icon.
    if (auto *label = qobject_cast<QLabel *>(content))
        label->setAlignment((label->alignment() & ~Qt::AlignVertical_Mask) | Qt::AlignTop);
    row->addWidget(content, 1);
    m_content = content;
    // The content's own resize and show events reach eventFilter(), which refits the height
    // whenever the width may have changed.
    content->installEventFilter(this);
}

void NoteRow::fitContent()
{
    // Wrapped text asks for its height at its width; the layouts between
    // here and the sheet don't pass that on, so the height is made a minimum.
    if (!m_content || !m_content->hasHeightForWidth())
        return;
    const int needed = m_content->heightForWidth(m_content->width());
    // Setting the minimum can resize the content and lead back here; the comparison ends that loop
    // once the height matches. A result of 0 or less is no usable height.
    if (needed > 0 && m_content->minimumHeight() != needed) {
        m_content->setMinimumHeight(needed);
        updateGeometry();
    }
}

bool NoteRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_content && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        fitContent();
    return QWidget::eventFilter(watched, event);
}

bool NoteRow::event(QEvent *event)
{
    // A new text asks for a new layout here.
    if (event->type() == QEvent::LayoutRequest)
        fitContent();
    return QWidget::event(event);
}

// The points size only the text; the icon keeps the constructor's default of 13.
NoteRow *NoteRow::text(Kind kind, const QString &text, QWidget *parent, qreal points)
{
    QLabel *label = footnote(text, parent, points);
    if (kind == Kind::alert) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, Palette::danger());
        label->setPalette(pal);
    }
    return new NoteRow(kind, label, parent);
}

void NoteRow::setKind(std::optional<Kind> kind)
{
    // Only gaining or losing the icon changes the margin, and with it the text width; a change
    // from info to alert needs just the repaint below.
    const bool iconChanged = m_kind.has_value() != kind.has_value();
    m_kind = kind;
    layout()->setContentsMargins(kind ? int(m_icon) + 6 : 0, 2, 0, 0);
    // The icon narrows the text, which may then wrap onto one more line: the
    // layouts above must ask for the height again, not keep the old one.
    if (iconChanged)
        updateGeometry();
    update();
}

void NoteRow::paintEvent(QPaintEvent *)
{
    if (!m_kind)
        return;
    QPainter p(this);
    const char *name = m_kind == Kind::info    ? "information-circle"
                       : m_kind == Kind::alert ? "alert-circle"
                                               : "checkmark-circle-02";
    IconSet::paint(p, QRectF(0, 3, m_icon, m_icon), IconSet::named(name), noteColour(*m_kind, this));
}

} // namespace qb
