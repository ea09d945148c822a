#include "ui/notch/NotchAlertView.h"

#include "notch/NotchAlerts.h"
#include "ui/kit/KitFont.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace qb {

namespace {

constexpr double rowHeight = 74;
constexpr double replyHeight = 40;
constexpr double margin = 16;

double notchHeight(const NotchAlerts &a)
{
    return a.geometry() ? a.geometry()->notchRect.height() : 32;
}

// Where row `i` of the list starts: the open row's reply field pushes the
// rows after it down.
double rowTop(const NotchAlerts &a, const QList<NotchMessage> &rows, int i)
{
    int openAt = -1;
    for (int j = 0; j < rows.size(); ++j)
        if (a.openRow() == rows.at(j).id)
            openAt = j;
    return notchHeight(a) + 36 + i * rowHeight + (openAt >= 0 && i > openAt ? replyHeight : 0);
}

QString confirmationText(const NotchConfirmation &c)
{
    switch (c.kind) {
    case NotchConfirmation::Kind::fillFailed:
        return c.reason;
    case NotchConfirmation::Kind::action:
        return notch::doneTitle(c.action).value_or(notch::title(c.action));
    case NotchConfirmation::Kind::copied:
        return NotchAlertView::tr("Copied");
    case NotchConfirmation::Kind::filled:
        return NotchAlertView::tr("Filled");
    }
    return {};
}

// One line of text, cut with an ellipsis to the width.
void line(QPainter &p, const QRectF &r, const QString &text, const QFont &font, const QColor &colour,
          Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    p.setFont(font);
    p.setPen(colour);
    p.drawText(r, int(align), QFontMetrics(font).elidedText(text, Qt::ElideRight, int(r.width())));
}

} // namespace

NotchAlertView::NotchAlertView(NotchAlerts *alerts, QWidget *parent)
    : QWidget(parent), m_alerts(alerts), m_reply(new QLineEdit(this))
{
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    m_reply->setPlaceholderText(tr("Reply…"));
    m_reply->setFont(kitFont(12));
    m_reply->setStyleSheet(QStringLiteral("QLineEdit { background: rgba(255,255,255,30); color: white; border: none;"
                                          " border-radius: 13px; padding: 4px 10px; }"));
    m_reply->hide();
    m_reply->installEventFilter(this);
    connect(m_reply, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_alerts && m_alerts->openRow())
            m_alerts->setReply(*m_alerts->openRow(), text);
    });
    connect(m_reply, &QLineEdit::returnPressed, this, [this] {
        if (!m_alerts || !m_alerts->openRow())
            return;
        for (const NotchMessage &m : m_alerts->alert().messages)
            if (m.id == *m_alerts->openRow()) {
                m_alerts->sendQuickReply(m);
                return;
            }
    });
    if (m_alerts)
        connect(m_alerts, &NotchAlerts::changed, this, [this] {
            placeReplyField();
            updateMask();
            update();
        });
}

void NotchAlertView::updateMask()
{
    // Only the shape takes the pointer: elsewhere the big transparent panel
    // lets clicks through to the windows below (the X11 shape extension).
    QWidget *top = window();
    if (!m_shapesWindow || top == this)
        return;
    const QRect shape = layout().shape.toAlignedRect().adjusted(-2, 0, 2, 2);
    const QRegion region(QRect(mapTo(top, shape.topLeft()), shape.size()));
    if (top->mask() != region)
        top->setMask(region);
}

bool NotchAlertView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_reply && m_alerts) {
        if (event->type() == QEvent::FocusIn)
            m_alerts->setTyping(true);
        else if (event->type() == QEvent::FocusOut)
            m_alerts->stopTyping();
    }
    return QWidget::eventFilter(watched, event);
}

void NotchAlertView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeReplyField();
    updateMask();
}

void NotchAlertView::placeReplyField()
{
    const NotchAlerts *a = m_alerts;
    const bool listed = a && a->state() == NotchAlerts::State::open && a->openRow() && !a->alert().loginCode
        && !a->alert().activity && !a->sending() && !a->confirmed() && !a->isCelebrating() && !a->alert().isDropZone;
    int row = -1;
    if (listed) {
        const QList<NotchMessage> rows = a->alert().topMessages();
        for (int i = 0; i < rows.size(); ++i)
            if (rows.at(i).id == *a->openRow())
                row = i;
    }
    if (row < 0) {
        m_reply->hide();
        return;
    }
    const QRectF shape = layout().shape;
    const double y = rowTop(*a, a->alert().topMessages(), row) + rowHeight - 6;
    m_reply->setGeometry(QRectF(shape.left() + margin, y, shape.width() - 2 * margin, 28).toRect());
    const QString text = a->replies().value(*a->openRow());
    if (m_reply->text() != text)
        m_reply->setText(text);
    m_reply->show();
}

QRectF NotchAlertView::shapeRect() const
{
    return layout().shape;
}

NotchAlertView::Layout NotchAlertView::layout() const
{
    Layout l;
    if (!m_alerts)
        return l;
    const NotchAlerts &a = *m_alerts;
    const double top = notchHeight(a);
    const NotchAlert &alert = a.alert();
    const double w = a.width(a.state());
    double h = top;
    const bool single = alert.loginCode || alert.activity || a.sending() || a.confirmed() || a.isCelebrating();
    auto addButton = [&](QRectF rect, QString title, QColor tint, bool prominent, std::function<void()> action) {
        l.buttons.append({rect, std::move(title), tint, prominent, std::move(action)});
    };
    const double left = (width() - w) / 2;
    if (a.state() == NotchAlerts::State::toast || (a.state() == NotchAlerts::State::open && single)
        || (a.state() == NotchAlerts::State::open && alert.isDropZone)) {
        h = top + (alert.isDropZone ? 120 : 64);
        if (a.sending() && a.sending()->stage == NotchSending::Stage::waiting && !a.confirmed()) {
            const QPointer<NotchAlerts> alerts = m_alerts;
            addButton(QRectF(left + w - margin - 64, top + 6, 64, 26), tr("Undo"), QColor(), false, [alerts] {
                if (alerts)
                    alerts->undoSend();
            });
        }
        if (alert.loginCode && !a.confirmed() && !a.sending()) {
            const QPointer<NotchAlerts> alerts = m_alerts;
            const bool hasCode = alert.loginCode->code.code.has_value();
            const QString title = hasCode ? tr("Copy")
                : alert.loginCode->code.confirms ? tr("Confirm")
                                                 : tr("Sign In");
            addButton(QRectF(left + w - margin - 84, top + 18, 84, 28), title, notch::tint(NotchAction::markRead), true,
                      [alerts] {
                          if (alerts)
                              alerts->copyCode();
                      });
        }
    } else if (a.state() == NotchAlerts::State::open) {
        const QList<NotchMessage> rows = alert.topMessages();
        h = top + 36 + rows.size() * rowHeight + 8;
        int openAt = -1;
        for (int i = 0; i < rows.size(); ++i)
            if (a.openRow() == rows.at(i).id)
                openAt = i;
        if (openAt >= 0)
            h += replyHeight;
        for (int i = 0; i < rows.size(); ++i) {
            const double y = rowTop(a, rows, i);
            double x = left + w - margin;
            const NotchMessage m = rows.at(i);
            for (NotchAction action : {NotchAction::archive, NotchAction::markRead}) {
                if (action == NotchAction::markRead && !m.isUnread)
                    continue;
                const QString title = notch::title(action);
                const double bw = QFontMetrics(kitFont(12, QFont::DemiBold)).horizontalAdvance(title) + 22;
                x -= bw;
                const QPointer<NotchAlerts> alerts = m_alerts;
                addButton(QRectF(x, y + rowHeight - 36, bw, 26), title, notch::tint(action), false, [alerts, action, m] {
                    if (alerts)
                        alerts->perform(action, m);
                });
                x -= 6;
            }
        }
    }
    l.shape = QRectF(left, 0, w, h);
    return l;
}

QStringList NotchAlertView::buttonTitles() const
{
    QStringList out;
    for (const Button &b : layout().buttons)
        out << b.title;
    return out;
}

bool NotchAlertView::press(const QString &title)
{
    for (const Button &b : layout().buttons)
        if (b.title == title) {
            b.action();
            return true;
        }
    return false;
}

void NotchAlertView::paintEvent(QPaintEvent *)
{
    if (!m_alerts)
        return;
    const Layout l = layout();
    m_alerts->shapeSize = l.shape.size();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The shape: flat along the top edge, rounded below.
    const double r = m_alerts->state() == NotchAlerts::State::closed ? 10 : 22;
    QPainterPath shape;
    const QRectF s = l.shape;
    shape.moveTo(s.topLeft());
    shape.lineTo(s.topRight());
    shape.lineTo(s.right(), s.bottom() - r);
    shape.quadTo(s.bottomRight(), QPointF(s.right() - r, s.bottom()));
    shape.lineTo(s.left() + r, s.bottom());
    shape.quadTo(s.bottomLeft(), QPointF(s.left(), s.bottom() - r));
    shape.closeSubpath();
    p.fillPath(shape, Qt::black);
    if (m_alerts->state() == NotchAlerts::State::closed)
        return;
    p.setClipPath(shape);
    paintContent(p, l);
}

void NotchAlertView::paintContent(QPainter &p, const Layout &l)
{
    const NotchAlerts &a = *m_alerts;
    const NotchAlert &alert = a.alert();
    const QColor white(255, 255, 255);
    const QColor dim(255, 255, 255, 150);
    const double top = notchHeight(a);
    const QRectF inner = l.shape.adjusted(margin, top + 6, -margin, -8);
    const QFont bold = kitFont(13, QFont::DemiBold);
    const QFont plain = kitFont(12);
    const QFont small = kitFont(11);

    if (const auto &c = a.confirmed(); c && (alert.isEmpty() || a.state() == NotchAlerts::State::toast
                                             || alert.loginCode || alert.messages.size() < 2)) {
        const QColor colour = c->kind == NotchConfirmation::Kind::fillFailed ? notch::amber() : notch::green();
        line(p, inner, confirmationText(*c), kitFont(15, QFont::DemiBold), colour, Qt::AlignCenter);
    } else if (a.isCelebrating()) {
        line(p, inner, tr("Inbox zero"), kitFont(15, QFont::DemiBold), notch::green(), Qt::AlignCenter);
    } else if (alert.isDropZone) {
        const QRectF zone = inner.adjusted(0, 4, 0, -4);
        QPen dash(a.dropTarget() ? notch::green() : dim, 1.5, Qt::DashLine);
        p.setPen(dash);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(zone, 14, 14);
        line(p, zone, tr("Drop files to start a new message"), bold, white, Qt::AlignCenter);
    } else if (alert.loginCode) {
        const LoginCodeArrival &code = *alert.loginCode;
        const QRectF text = inner.adjusted(0, 0, -96, 0);
        line(p, QRectF(text.left(), text.top(), text.width(), 16), code.senderLine(), small, dim);
        const QString shown = code.code.code ? *code.code.code
            : code.code.confirms                ? tr("Confirm your address")
                                                : tr("Sign-in link");
        QFont big = code.code.code ? kitFont(22, QFont::Bold) : bold;
        if (code.code.code)
            big.setLetterSpacing(QFont::AbsoluteSpacing, 2);
        line(p, QRectF(text.left(), text.top() + 16, text.width(), 32), shown, big, white);
    } else if (alert.activity) {
        const NotchActivity &act = *alert.activity;
        QString text = act.line;
        if (act.more > 0)
            text += QStringLiteral("  ") + tr("+%n more", nullptr, act.more);
        line(p, inner, text, bold, white);
    } else if (const auto &send = a.sending()) {
        const QString text = send->stage == NotchSending::Stage::sent ? tr("Sent")
            : send->stage == NotchSending::Stage::failed              ? tr("Not sent")
                                                                      : tr("Sending to %1").arg(send->recipients);
        const QColor colour = send->stage == NotchSending::Stage::sent ? notch::green()
            : send->stage == NotchSending::Stage::failed                ? notch::amber()
                                                                        : white;
        const double undo = send->stage == NotchSending::Stage::waiting ? 72 : 0;
        line(p, QRectF(inner.left(), inner.top(), inner.width() - undo, 28), text, bold, colour);
        // The undo window as a bar that empties.
        const Date now = Date::now();
        const double left = send->duration > 0 ? std::clamp(1 - now.secondsSince(send->began) / send->duration, 0.0, 1.0) : 0;
        const QRectF bar(inner.left(), inner.top() + 34, inner.width(), 4);
        p.fillRect(bar, QColor(255, 255, 255, 40));
        p.fillRect(QRectF(bar.left(), bar.top(), bar.width() * left, bar.height()), white);
    } else if (a.state() == NotchAlerts::State::toast && !alert.messages.isEmpty()) {
        const NotchMessage &m = alert.messages.first();
        const QString more = alert.count > 1 ? tr("%n new", nullptr, alert.count) : m.accountTitle;
        const QFontMetrics fm(small);
        const double moreWidth = fm.horizontalAdvance(more) + 4;
        line(p, QRectF(inner.left(), inner.top(), inner.width() - moreWidth, 20), m.from.name.isEmpty() ? m.from.email : m.from.name,
             bold, white);
        line(p, QRectF(inner.right() - moreWidth, inner.top(), moreWidth, 20), more, small, dim, Qt::AlignRight | Qt::AlignVCenter);
        line(p, QRectF(inner.left(), inner.top() + 22, inner.width(), 20), m.title(), plain, dim);
    } else {
        const QString heading = alert.isRecent ? tr("Recent mail") : tr("%n new", nullptr, std::max(alert.count, 1));
        line(p, QRectF(inner.left(), inner.top(), inner.width(), 24), heading, bold, white);
        const QList<NotchMessage> rows = alert.topMessages();
        for (int i = 0; i < rows.size(); ++i) {
            const NotchMessage &m = rows.at(i);
            const double y = rowTop(a, rows, i);
            if (i > 0)
                p.fillRect(QRectF(inner.left(), y, inner.width(), 1), QColor(255, 255, 255, 30));
            const QRectF row(inner.left(), y + 6, inner.width(), rowHeight - 12);
            if (m.isUnread) {
                p.setPen(Qt::NoPen);
                p.setBrush(notch::tint(NotchAction::markRead));
                p.drawEllipse(QPointF(row.left() - 8, row.top() + 9), 3, 3);
            }
            line(p, QRectF(row.left(), row.top(), row.width(), 18), m.from.name.isEmpty() ? m.from.email : m.from.name,
                 bold, white);
            line(p, QRectF(row.left(), row.top() + 18, row.width(), 18), m.title(), plain, white);
            // The preview gives way to the buttons.
            double buttonsLeft = row.right();
            for (const Button &b : l.buttons)
                if (b.rect.top() >= y && b.rect.top() < y + rowHeight)
                    buttonsLeft = std::min(buttonsLeft, b.rect.left());
            line(p, QRectF(row.left(), row.top() + 38, buttonsLeft - row.left() - 8, 18), m.preview, small, dim);
        }
    }

    for (const Button &b : l.buttons) {
        p.setPen(Qt::NoPen);
        p.setBrush(b.prominent ? QColor(255, 255, 255, 235) : QColor(255, 255, 255, 36));
        p.drawRoundedRect(b.rect, b.rect.height() / 2, b.rect.height() / 2);
        line(p, b.rect, b.title, kitFont(12, QFont::DemiBold), b.prominent ? QColor(Qt::black) : white, Qt::AlignCenter);
    }
}

void NotchAlertView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_alerts)
        return;
    const bool inside = m_alerts->hitTest(event->position(), width());
    if (inside != m_inside) {
        m_inside = inside;
        m_alerts->setHovering(inside);
    }
}

void NotchAlertView::leaveEvent(QEvent *)
{
    if (m_alerts && m_inside) {
        m_inside = false;
        m_alerts->setHovering(false);
    }
}

void NotchAlertView::mousePressEvent(QMouseEvent *event)
{
    if (!m_alerts)
        return;
    for (const Button &b : layout().buttons)
        if (b.rect.contains(event->position())) {
            b.action();
            return;
        }
    // A click on a row opens it, a second one the message.
    const NotchAlerts &a = *m_alerts;
    if (a.state() != NotchAlerts::State::open)
        return;
    const QList<NotchMessage> rows = a.alert().topMessages();
    const double y = event->position().y();
    for (int i = 0; i < rows.size(); ++i) {
        const double top = rowTop(a, rows, i);
        if (y >= top && y < top + rowHeight) {
            m_alerts->tapRow(rows.at(i));
            return;
        }
    }
}

} // namespace qb
