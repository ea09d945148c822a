#include "ui/notch/DesktopNoteWindow.h"

#include "ui/kit/Appearance.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"

#include <QContextMenuEvent>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <cmath>

namespace qb {

namespace {

constexpr int cardWidth = 264;
constexpr int maxHeight = 150;
constexpr int pad = 16;

ColorScheme schemeFor(const QWidget *w, const DesktopNote &note)
{
    if (note.appearance == DesktopNote::Appearance::light)
        return ColorScheme::light;
    if (note.appearance == DesktopNote::Appearance::dark)
        return ColorScheme::dark;
    return schemeAround(w);
}

QString dateText(Date date)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(qint64(date.secondsSince1970())).toLocalTime();
    return QLocale().toString(when.date(), QLocale::ShortFormat) + u' ' + QLocale().toString(when.time(), QStringLiteral("HH:mm"));
}

// Lines of `text` wrapped to `width`, at most `lines` of them, the last cut.
QStringList wrapped(const QString &text, const QFont &font, double width, int lines)
{
    QStringList out;
    QTextLayout layout(text, font);
    layout.beginLayout();
    for (int i = 0; i < lines; ++i) {
        QTextLine l = layout.createLine();
        if (!l.isValid())
            break;
        l.setLineWidth(width);
        out << text.mid(l.textStart(), l.textLength()).trimmed();
        if (i == lines - 1 && l.textStart() + l.textLength() < text.size())
            out.last() = QFontMetrics(font).elidedText(text.mid(l.textStart()).simplified(), Qt::ElideRight, int(width));
    }
    layout.endLayout();
    return out;
}

} // namespace

DesktopNoteWindow::DesktopNoteWindow(const DesktopNote &note, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint | Qt::WindowDoesNotAcceptFocus),
      m_note(note)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(note.subject);
    setFixedSize(cardWidth, cardHeight());
    followScheme(this, [this] { update(); });
}

void DesktopNoteWindow::setNote(const DesktopNote &note)
{
    m_note = note;
    update();
}

int DesktopNoteWindow::cardHeight() const
{
    const QFont small = kitFont(11);
    const QFont bold = kitFont(13, QFont::DemiBold);
    const QFont plain = kitFont(12);
    const double inner = cardWidth - 2 * pad;
    double h = pad + QFontMetrics(small).height() + 6;
    h += wrapped(m_note.subject.isEmpty() ? tr("(No Subject)") : m_note.subject, bold, inner, 2).size()
        * QFontMetrics(bold).lineSpacing();
    h += 4 + wrapped(m_note.preview, plain, inner, 3).size() * QFontMetrics(plain).lineSpacing() + pad;
    const int rounded = int(std::ceil(h));
    return rounded > 0 ? std::min(rounded, maxHeight) : maxHeight;
}

void DesktopNoteWindow::paintEvent(QPaintEvent *)
{
    const ColorScheme scheme = schemeFor(this, m_note);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 22, 22);
    p.fillPath(card, Palette::surface.resolve(scheme));
    p.setPen(QPen(Palette::border.resolve(scheme), 1));
    p.drawPath(card);

    const QFont small = kitFont(11);
    const QFont bold = kitFont(13, QFont::DemiBold);
    const QFont plain = kitFont(12);
    const double inner = width() - 2 * pad;
    double y = pad;
    const QString who = m_note.isNote() ? tr("Note")
        : m_note.from.name.isEmpty()    ? m_note.from.email
                                        : m_note.from.name;
    const QString when = dateText(m_note.date);
    p.setFont(small);
    p.setPen(Palette::secondaryText.resolve(scheme));
    const QFontMetrics sm(small);
    const int whenWidth = sm.horizontalAdvance(when);
    p.drawText(QRectF(pad, y, inner - whenWidth - 8, sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               sm.elidedText(who, Qt::ElideRight, int(inner - whenWidth - 8)));
    p.drawText(QRectF(pad, y, inner, sm.height()), Qt::AlignRight | Qt::AlignVCenter, when);
    y += sm.height() + 6;
    p.setFont(bold);
    p.setPen(Palette::text.resolve(scheme));
    for (const QString &l : wrapped(m_note.subject.isEmpty() ? tr("(No Subject)") : m_note.subject, bold, inner, 2)) {
        p.drawText(QRectF(pad, y, inner, QFontMetrics(bold).lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, l);
        y += QFontMetrics(bold).lineSpacing();
    }
    y += 4;
    p.setFont(plain);
    p.setPen(Palette::secondaryText.resolve(scheme));
    for (const QString &l : wrapped(m_note.preview, plain, inner, 3)) {
        if (y + QFontMetrics(plain).lineSpacing() > height() - pad / 2)
            break;
        p.drawText(QRectF(pad, y, inner, QFontMetrics(plain).lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, l);
        y += QFontMetrics(plain).lineSpacing();
    }
}

void DesktopNoteWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    m_dragged = false;
}

void DesktopNoteWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragOffset)
        return;
    move(event->globalPosition().toPoint() - *m_dragOffset);
    m_dragged = true;
}

void DesktopNoteWindow::mouseReleaseEvent(QMouseEvent *)
{
    const bool dragged = m_dragged;
    m_dragOffset.reset();
    m_dragged = false;
    if (dragged && onMoved)
        onMoved();
}

void DesktopNoteWindow::mouseDoubleClickEvent(QMouseEvent *)
{
    if (onOpen)
        onOpen();
}

void DesktopNoteWindow::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    menu.addAction(tr("Open"), this, [this] {
        if (onOpen)
            onOpen();
    });
    QMenu *look = menu.addMenu(tr("Appearance"));
    const std::pair<DesktopNote::Appearance, QString> looks[] = {{DesktopNote::Appearance::system, tr("System")},
                                                                 {DesktopNote::Appearance::light, tr("Light")},
                                                                 {DesktopNote::Appearance::dark, tr("Dark")}};
    for (const auto &[value, title] : looks) {
        QAction *a = look->addAction(title, this, [this, value = value] {
            if (onAppearance)
                onAppearance(value);
        });
        a->setCheckable(true);
        a->setChecked(m_note.appearance.value_or(DesktopNote::Appearance::system) == value);
    }
    menu.addSeparator();
    menu.addAction(tr("Remove from Desktop"), this, [this] {
        if (onRemove)
            onRemove();
    });
    menu.exec(event->globalPos());
}

} // namespace qb
