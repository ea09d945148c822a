// The quick reply and sending bar, the activity row, the drop zone and the
// code view.
#include "ui/notch/NotchViews.h"

#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/notch/NotchShape.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace qb {

using notchText::white;

namespace {

QString tr(const char *text, const char *comment = nullptr)
{
    return QCoreApplication::translate("Notch", text, comment);
}

const QColor cyan(8, 145, 178);
const QColor rose(244, 63, 94);

QRectF square(QPointF centre, double side)
{
    return QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side);
}

void disc(QPainter &p, const QRectF &r, const QColor &fill)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(r);
}

void icon(QPainter &p, const QRectF &frame, HugeIcon which, double side, const QColor &tint)
{
    IconSet::paint(p, square(frame.center(), side), which, tint);
}

// Changes the painter's transform and leaves it changed, so callers wrap it in save() and
// restore(). Moving the origin to the centre and back keeps the centre fixed while the rest grows
// or shrinks around it.
void scaleAbout(QPainter &p, const QRectF &r, double factor)
{
    if (factor == 1)
        return;
    p.translate(r.center());
    p.scale(factor, factor);
    p.translate(-r.center());
}

} // namespace

// The quick reply.

QString NotchQuickReply::prompt(const NotchAlerts &notch, const NotchMessage &message)
{
    return tr("Quick reply to %1…").arg(notchSenderName(notch, message.from));
}

bool NotchQuickReply::hasText(const NotchAlerts &notch, const NotchMessage &message)
{
    // Spaces alone count as no text, and so does a message with no draft stored.
    return !notch.replies().value(message.id).trimmed().isEmpty();
}

// Lays out one 32 px row at `o` and returns the height used, as the other layouts here do. The
// field's background and the send button are handed to `b`; the text input itself is not drawn
// here but gets its place through `b.scene`.
double NotchQuickReply::layout(NotchBuild &b, QPointF o, double width, const NotchMessage &message)
{
    NotchAlerts &notch = b.notch;
    // A reply to this very message that is being sent replaces the field with the sending bar, and
    // replyField is then not set here. A sending that answers another message leaves the field in
    // place.
    if (const std::optional<NotchSending> &s = notch.sending(); s && s->replyTo == message.id)
        return NotchSendingBar::layout(b, o, width, *s);
    const bool text = hasText(notch, message);
    const bool focused = b.replyFocused;
    const QRectF field(o, QSizeF(width, 32));
    b.paint(field, [focused](QPainter &p, const QRectF &r) {
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath capsule = continuousCapsule(r);
        p.fillPath(capsule, white(focused ? 0.16 : 0.10));
        if (focused) {
            p.setPen(QPen(white(0.22), 1));
            p.setBrush(Qt::NoBrush);
            p.drawPath(continuousCapsule(r.adjusted(0.5, 0.5, -0.5, -0.5)));
        }
    });
    const QRectF send(field.right() - 4 - 24, field.top() + 4, 24, 24);
    // The input area starts 12 px in and stops 6 px short of the button. For a field from 0 to 300
    // the button starts at 272 and the input runs from 12 to 266.
    b.scene.replyField = QRectF(field.left() + 12, field.top(), send.left() - 6 - field.left() - 12, 32);
    b.scene.replyMessage = message;
    // Keyed by message, so each draft's button moves on its own. Without an initial value it
    // starts at its target: a draft that already has text shows the full button at once.
    const double grow = b.motion.value(QStringLiteral("send:") + message.id, text ? 1 : 0, NotchMotion::spring(0.28, 0.7),
                                       b.now);
    NotchElement e;
    e.name = QStringLiteral("Send");
    e.rect = send;
    e.hit = NotchElement::Hit::circle;
    e.tooltip = tr("Send");
    e.enabled = text;
    NotchAlerts *n = &notch;
    // Holds a pointer to the alerts and a copy of the message, so the action does not depend on
    // `b` or on the caller's message still being there.
    e.action = [n, message] { n->sendQuickReply(message); };
    e.paint = [grow](QPainter &p, const QRectF &r, bool) {
        p.save();
        // With no text the disc is at 88% size and 10% white; with text it reaches full size and
        // solid white. The arrow turns black past half way, where the disc is already 55% white.
        scaleAbout(p, r, 0.88 + 0.12 * grow);
        QColor fill = white(0.10 + 0.90 * grow);
        disc(p, r, fill);
        const QColor arrow = grow > 0.5 ? QColor(Qt::black) : white(0.4);
        icon(p, r, HugeIcon::arrowUp, scaled(13), arrow);
        p.restore();
    };
    b.add(std::move(e));
    return 32;
}

// The sending bar.

double NotchSendingBar::startFill(const NotchSending &s, Date now)
{
    // An ended send, or one without an undo time, counts as full, which also keeps a zero duration
    // out of the division below. A 5 s wait begun 2 s ago gives 0.4.
    if (s.stage != NotchSending::Stage::waiting || s.duration <= 0)
        return 1;
    return std::clamp(now.secondsSince(s.began) / s.duration, 0.0, 1.0);
}

QString NotchSendingBar::line(const NotchSending &s)
{
    return s.recipients.isEmpty() ? tr("Sending…") : tr("Sending to %1…").arg(s.recipients);
}

// Shows one send through its stages: while waiting, a coloured fill grows behind the text and Undo
// can be pressed; once it is sent or has failed, that row rolls away and the result takes its
// place. `swap` is the shared progress of that change, used by both the bar and the separate Undo
// element, so the two move together.
double NotchSendingBar::layout(NotchBuild &b, QPointF o, double width, const NotchSending &s)
{
    const QString key = s.ticket.toString(QUuid::WithoutBraces);
    const bool done = s.stage != NotchSending::Stage::waiting;
    // The fill resumes where the undo window stands and runs out with it;
    // an ending send completes it in a quarter second.
    const double p0 = NotchSendingBar::startFill(s, Date::now());
    // p0 is worked out anew at each layout, but only the first one counts: the target stays 1, so
    // the motion keeps its start and timing. Starting at 0.4 of a 5 s wait, the fill takes the
    // remaining 3 s.
    double fill = b.motion.value(QStringLiteral("fill:") + key, 1,
                                 NotchMotion::eased(NotchMotion::Curve::linear, (1 - p0) * s.duration), b.now, p0);
    // Continues from the linear fill's present value, so there is no jump. From 0.6, half of the
    // quarter second covers 0.75 of the rest, giving 0.9. Only the first `fill` passed as the
    // initial value sets the start; later ones are ignored.
    if (done)
        fill = b.motion.value(QStringLiteral("filled:") + key, 1, NotchMotion::eased(NotchMotion::Curve::easeOut, 0.25),
                              b.now, fill);
    // A bar first laid out after the send has ended starts at 1 and shows the result without the
    // roll.
    const double swap = b.motion.value(QStringLiteral("sendStage:") + key, done ? 1 : 0, NotchMotion::notchSpring(), b.now);
    const QColor colour = s.stage == NotchSending::Stage::sent ? notch::green()
        : s.stage == NotchSending::Stage::failed               ? rose
                                                               : cyan;
    const QRectF bar(o, QSizeF(width, 32));
    const QFont font = kitFont(12, QFont::DemiBold);
    const QString text = line(s);
    const bool failed = s.stage == NotchSending::Stage::failed;
    const QFontMetricsF fm(font);
    const double undoWidth = std::ceil(fm.horizontalAdvance(tr("Undo"))) + 20;
    b.paint(bar, [=](QPainter &p, const QRectF &r) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath capsule = continuousCapsule(r);
        p.setClipPath(capsule, Qt::IntersectClip);
        p.fillPath(capsule, white(0.10));
        // At least as wide as it is high, so an almost empty fill is still a full circle: at 0.05
        // of a 300 px bar, 15 px is raised to 32.
        const double w = std::max(fill * r.width(), r.height());
        p.fillPath(continuousCapsule(QRectF(r.left(), r.top(), w, r.height())), colour);
        // The sending row leaves upwards while the result rises from below.
        p.save();
        // The spring can pass 1 slightly; without the cap the opacity would turn negative.
        p.setOpacity(p.opacity() * (1 - std::min(1.0, swap)));
        const QRectF row = r.translated(0, -24 * swap).adjusted(12, 0, -4, 0);
        const double textWidth = row.width() - undoWidth - 8 - 6;
        notchText::draw(p, QRectF(row.left(), row.top(), textWidth, row.height()),
                        notchText::lines(text, font, textWidth, 1), font, Qt::white);
        p.restore();
        p.save();
        p.setOpacity(p.opacity() * std::min(1.0, swap));
        const QRectF result = r.translated(0, 24 * (1 - swap));
        scaleAbout(p, result, 0.9 + 0.1 * swap);
        const QString resultText = failed ? tr("Couldn't send") : tr("Sent!");
        const double iconSide = scaled(12);
        const double tw = fm.horizontalAdvance(resultText);
        const double total = iconSide + 5 + tw;
        const double x = result.center().x() - total / 2;
        icon(p, QRectF(x, result.top(), iconSide, result.height()), failed ? HugeIcon::alert : HugeIcon::tick, iconSide,
             Qt::white);
        notchText::draw(p, QRectF(x + iconSide + 5, result.top(), tw + 2, result.height()), {resultText}, font, Qt::white);
        p.restore();
        p.restore();
    });
    NotchElement undo;
    undo.name = tr("Undo");
    undo.rect = QRectF(bar.right() - 4 - undoWidth, bar.top() + 4, undoWidth, 24);
    undo.hit = NotchElement::Hit::capsule;
    // After the wait Undo can no longer be pressed, but it stays in the scene so that it can fade
    // out with the row.
    undo.enabled = !done;
    NotchAlerts *n = &b.notch;
    undo.action = [n] { n->undoSend(); };
    undo.paint = [=](QPainter &p, const QRectF &r, bool) {
        p.save();
        p.setOpacity(p.opacity() * (1 - std::min(1.0, swap)));
        const QRectF moved = r.translated(0, -24 * swap);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(continuousCapsule(moved), Qt::white);
        notchText::draw(p, moved, {tr("Undo")}, font, Qt::black, Qt::AlignHCenter);
        p.restore();
    };
    b.add(std::move(undo));
    return 32;
}

double NotchSendingView::layout(NotchBuild &b, QPointF o, double width, const NotchSending &sending)
{
    const double h = 34;
    b.paint(QRectF(o, QSizeF(34, 34)), [](QPainter &p, const QRectF &r) {
        disc(p, r, white(0.14));
        icon(p, r, HugeIcon::send, scaled(16), Qt::white);
    });
    // The bar is 32 px high beside a 34 px disc, so it sits 1 px lower to be centred. Of a width
    // of 300 it gets 254.
    NotchSendingBar::layout(b, QPointF(o.x() + 34 + 12, o.y() + 1), width - 34 - 12, sending);
    return h;
}

// The activity row.

namespace {

HugeIcon kindIcon(NotchActivity::Kind kind)
{
    switch (kind) {
    case NotchActivity::Kind::open:
        return HugeIcon::opened;
    case NotchActivity::Kind::click:
        return HugeIcon::clicked;
    case NotchActivity::Kind::receipt:
        return HugeIcon::readReceipt;
    }
    return HugeIcon::opened;
}

} // namespace

// Picture on the left, up to two lines of text with a caption under them, and a "+n" pill at the
// right when there is more. The lines are wrapped and measured here and copied into the paint
// closure, so drawing uses the same numbers that gave the row its height.
double NotchActivityRow::layout(NotchBuild &b, QPointF o, double width, const NotchActivity &a)
{
    const QFont lineFont = kitFont(13, QFont::DemiBold);
    const QFont smallFont = kitFont(11);
    const QFont pillFont = kitFont(11, QFont::DemiBold);
    const QString more = a.more >= 1 ? tr("+%1").arg(a.more) : QString();
    const double pillWidth = more.isEmpty() ? 0 : std::ceil(QFontMetricsF(pillFont).horizontalAdvance(more)) + 12;
    // A pill takes its width and a 4 px gap from the text: of 300 px, 252 are left without one and
    // 218 beside a 30 px pill.
    const double textWidth = width - 36 - 12 - (pillWidth > 0 ? pillWidth + 4 : 0);
    const QStringList line = notchText::lines(a.line, lineFont, textWidth, 2);
    const double textHeight = notchText::height(int(line.size()), lineFont) + 2 + notchText::height(1, smallFont);
    const double h = std::max(36.0, textHeight);
    // Pops in once, a quarter second after the row first appears. The key is the same for each
    // activity and the target stays 1, so a new activity in a row already on screen doesn't replay
    // it.
    const double badge = b.motion.value(QStringLiteral("badge"), 1, NotchMotion::spring(0.4, 0.6, 0.25), b.now, 0.0);
    NotchElement e;
    e.name = QStringLiteral("activity");
    e.rect = QRectF(o, QSizeF(width, h));
    NotchAlerts *n = &b.notch;
    e.action = [n] {
        if (n->hooks.onOpenActivity)
            n->hooks.onOpenActivity();
        n->close();
    };
    const NotchViewContext &c = b.context;
    // The `=` copies the activity itself, though `a` is a reference here. The context is held by
    // reference and must outlive the element.
    e.paint = [=, &c](QPainter &p, const QRectF &r, bool) {
        const QRectF picture(r.left(), r.center().y() - 18, 36, 36);
        const HugeIcon kind = kindIcon(a.kind);
        if (a.who) {
            // Passing isPerson draws the picture even when list avatars are turned off, and unread
            // is false so that the unread dot stays away.
            NotchSenderPicture::paint(p, picture, c, *a.who, false, false, true);
        } else {
            disc(p, picture, white(0.14));
            icon(p, picture, kind, scaled(16), Qt::white);
        }
        p.save();
        const QRectF badgeRect(picture.right() - 17 + 3, picture.bottom() - 17 + 3, 17, 17);
        // The spring overshoots. Opacity is held at 1, but the size may follow: at 1.05 the badge
        // is drawn at 104%.
        p.setOpacity(p.opacity() * std::clamp(badge, 0.0, 1.0));
        scaleAbout(p, badgeRect, 0.2 + 0.8 * badge);
        disc(p, badgeRect, cyan);
        p.setPen(QPen(Qt::black, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(badgeRect.adjusted(0.75, 0.75, -0.75, -0.75));
        icon(p, badgeRect, kind, scaled(9), Qt::white);
        p.restore();
        const double tx = picture.right() + 12;
        const double ty = r.center().y() - textHeight / 2;
        notchText::draw(p, QRectF(tx, ty, textWidth, 0), line, lineFont, Qt::white);
        notchText::draw(p, QRectF(tx, ty + notchText::height(int(line.size()), lineFont) + 2, textWidth, 0),
                        {tr("Just now · Activity")}, smallFont, white(0.45));
        if (!more.isEmpty()) {
            const double ph = QFontMetricsF(pillFont).height() + 2;
            const QRectF pill(r.right() - pillWidth, r.center().y() - ph / 2, pillWidth, ph);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(continuousCapsule(pill), white(0.14));
            notchText::draw(p, pill, {more}, pillFont, white(0.8), Qt::AlignHCenter);
        }
    };
    b.add(std::move(e));
    return h;
}

// The drop zone.

QString NotchDropZone::label(const MailAddress &person)
{
    if (person.name.isEmpty())
        return person.email;
    // The first word stands for a full name: "Mail Team" becomes "Mail". A name of spaces only
    // yields no words and is returned as it is.
    const QStringList words = person.name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return words.isEmpty() ? person.name : words.first();
}

double NotchDropZone::layout(NotchBuild &b, QPointF o, double width)
{
    NotchAlerts &notch = b.notch;
    // A drop target with an empty person means the box itself; one that names a person lights that
    // person below instead.
    const bool zone = notch.dropTarget() && notch.dropTarget()->person.isEmpty();
    const QFont titleFont = kitFont(13, QFont::DemiBold);
    const QFont smallFont = kitFont(11);
    const double iconSide = scaled(22);
    const bool hasPeople = !notch.recentPeople.isEmpty();
    const QString second = hasPeople ? tr("Or drop on someone to write to them") : tr("The files go in as attachments");
    // Adds up the same steps the painting below walks through: 18 px margin, icon, 6, title, 6,
    // second line, 18. Change both together.
    const double boxHeight = 18 + iconSide + 6 + notchText::height(1, titleFont) + 6 + notchText::height(1, smallFont) + 18;
    const auto spring = NotchMotion::spring(0.3, 0.75);
    const double lit = b.motion.value(QStringLiteral("zone"), zone ? 1 : 0, spring, b.now);
    b.paint(QRectF(o, QSizeF(width, boxHeight)), [=](QPainter &p, const QRectF &r) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        scaleAbout(p, r, 1 + 0.015 * lit);
        QColor fill = cyan;
        fill.setAlphaF(0.16 * lit);
        const QPainterPath box = continuousRoundedRect(r, 16);
        p.fillPath(box, fill);
        QColor edge = lit > 0.5 ? cyan : white(0.3);
        QPen dash(edge, 1.5, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        // Qt counts dash lengths in pen widths, so dividing by 1.5 gives dashes of 6 px and gaps
        // of 5 px.
        dash.setDashPattern({6 / 1.5, 5 / 1.5});
        p.setPen(dash);
        p.setBrush(Qt::NoBrush);
        p.drawPath(continuousRoundedRect(r.adjusted(0.75, 0.75, -0.75, -0.75), 16));
        double y = r.top() + 18 - 2 * lit;
        const QColor iconTint = lit > 0.5 ? cyan : white(0.75);
        icon(p, QRectF(r.left(), y, r.width(), iconSide), HugeIcon::attach, iconSide, iconTint);
        // Starts again from the resting position: the icon rises 2 px when lit, and the texts do
        // not move with it.
        y = r.top() + 18 + iconSide + 6;
        notchText::draw(p, QRectF(r.left(), y, r.width(), 0), {tr("Drop to write a new message")}, titleFont, Qt::white,
                        Qt::AlignHCenter);
        y += notchText::height(1, titleFont) + 6;
        notchText::draw(p, QRectF(r.left(), y, r.width(), 0), {second}, smallFont, white(0.5), Qt::AlignHCenter);
        p.restore();
    });
    double h = boxHeight;
    if (!hasPeople)
        return h;
    h += 12;
    const double personHeight = 40 + 5 + notchText::height(1, smallFont);
    const QList<MailAddress> people = notch.recentPeople;
    // Columns of 72 px with 18 px between: three people take 252 px and start 24 px in on a width
    // of 300. The early return above ensures at least one person.
    const double rowWidth = people.size() * 72 + (people.size() - 1) * 18;
    double x = o.x() + (width - rowWidth) / 2;
    const NotchViewContext &c = b.context;
    for (const MailAddress &person : people) {
        const bool targeted = notch.dropTarget() && notch.dropTarget()->person == person.email;
        // Each address has its own value, so when the drag moves from one person to the next, one
        // fades while the other lights up.
        const double t = b.motion.value(QStringLiteral("person:") + person.email, targeted ? 1 : 0, spring, b.now);
        const QRectF area(x, o.y() + h, 72, personHeight);
        const QString name = label(person);
        b.paint(area, [=, &c](QPainter &p, const QRectF &r) {
            const QRectF picture(r.center().x() - 20, r.top(), 40, 40);
            p.save();
            scaleAbout(p, picture, 1 + 0.12 * t);
            NotchSenderPicture::paint(p, picture, c, person, false, false, true);
            if (t > 0) {
                p.setRenderHint(QPainter::Antialiasing);
                // The ring thickens up to about 2.5 px as the person lights up, and the inset of
                // half its width keeps it within the picture's edge.
                const double line = 2.5 * t;
                p.setPen(QPen(cyan, line));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(picture.adjusted(line / 2, line / 2, -line / 2, -line / 2));
            }
            p.restore();
            QFont f = smallFont;
            f.setWeight(targeted ? QFont::DemiBold : QFont::Normal);
            notchText::draw(p, QRectF(r.left(), picture.bottom() + 5, r.width(), 0), notchText::lines(name, f, 72, 1), f,
                            white(targeted ? 1 : 0.65), Qt::AlignHCenter);
        });
        // Records the whole unscaled column with its person, so growth of the picture doesn't
        // shift the recorded place.
        b.scene.people.append({person, area});
        x += 72 + 18;
    }
    return h + personHeight;
}

// The code view.

QString NotchCodeView::status(const NotchConfirmation &confirmed, const LoginCodeArrival &arrival)
{
    switch (confirmed.kind) {
    case NotchConfirmation::Kind::copied:
        return tr("Copied");
    case NotchConfirmation::Kind::filled:
        return tr("Filled");
    case NotchConfirmation::Kind::fillFailed:
        return confirmed.reason;
    case NotchConfirmation::Kind::action:
        break;
    }
    return arrival.senderLine();
}

// Two forms. Without a code there is a link row, one element as wide as the space; with a code,
// three elements side by side: Fill on the left, the code in the middle and Copy on the right. In
// a width of 300 these run from 0 to 36, 48 to 252 and 264 to 300. The code form shows a
// confirmation in place, by rolling the circle icons and the status line.
double NotchCodeView::layout(NotchBuild &b, QPointF o, double width, const LoginCodeArrival &arrival)
{
    NotchAlerts *n = &b.notch;
    const std::optional<NotchConfirmation> confirmed = b.notch.confirmed();
    const bool filled = confirmed && confirmed->kind == NotchConfirmation::Kind::filled;
    const bool copied = confirmed && confirmed->kind == NotchConfirmation::Kind::copied;
    const auto spring = NotchMotion::notchSpring();
    if (!arrival.code.code) {
        // The link row.
        const bool confirms = arrival.code.confirms;
        const QFont titleFont = kitFont(13, QFont::DemiBold);
        const QFont subFont = kitFont(12);
        const QString title = confirms ? tr("%1 asks you to confirm your email").arg(arrival.senderLine())
                                       : tr("%1 sent a sign-in link").arg(arrival.senderLine());
        const QString subtitle = confirms ? tr("Click to confirm it in your browser") : tr("Click to open it in your browser");
        const double textHeight = notchText::height(1, titleFont) + 2 + notchText::height(1, subFont);
        const double h = std::max(36.0, textHeight);
        NotchElement e;
        e.name = QStringLiteral("link");
        e.rect = QRectF(o, QSizeF(width, h));
        e.tooltip = tr("Open in your browser");
        e.action = [n] { n->copyCode(); };
        e.paint = [=](QPainter &p, const QRectF &r, bool) {
            const QRectF left(r.left(), r.center().y() - 18, 36, 36);
            disc(p, left, white(0.14));
            icon(p, left, confirms ? HugeIcon::checkmark : HugeIcon::linkChain, scaled(17), Qt::white);
            const QRectF right(r.right() - 32, r.center().y() - 16, 32, 32);
            disc(p, right, Qt::white);
            icon(p, right, HugeIcon::arrowUpRight, scaled(16), Qt::black);
            const double tx = left.right() + 12;
            const double tw = right.left() - 8 - tx;
            const double ty = r.center().y() - textHeight / 2;
            notchText::draw(p, QRectF(tx, ty, tw, 0), notchText::lines(title, titleFont, tw, 1), titleFont, Qt::white);
            notchText::draw(p, QRectF(tx, ty + notchText::height(1, titleFont) + 2, tw, 0),
                            notchText::lines(subtitle, subFont, tw, 1), subFont, white(0.5));
        };
        b.add(std::move(e));
        return h;
    }
    const QString code = *arrival.code.code;
    QFont codeFont = kitFont(22, QFont::DemiBold);
    codeFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    const QFont statusFont = kitFont(12);
    const double middleWidth = width - 2 * (36 + 12);
    const QFont codeFitted = notchText::fitted(code, codeFont, middleWidth, 0.6);
    // Taken from the full-size font, not the fitted one, so the row's height doesn't vary with the
    // length of the code.
    const double codeLine = notchText::height(1, codeFont);
    const double statusLine = notchText::height(1, statusFont);
    const double h = std::max(36.0, codeLine + 1 + statusLine);

    const double fillRoll = b.motion.value(QStringLiteral("fill"), filled ? 1 : 0, spring, b.now);
    const double copyRoll = b.motion.value(QStringLiteral("copy"), copied ? 1 : 0, spring, b.now);
    // Rolls for a confirmation of any kind, also a failed fill or an action, for which neither
    // circle turns.
    const double statusRoll = b.motion.value(QStringLiteral("status"), confirmed ? 1 : 0, spring, b.now);
    // Builds the part Fill and Copy have in common; the caller sets the action before adding it.
    // The outer captures are references, used only during this layout, while the paint closure
    // copies what it draws with.
    const auto circle = [&](const QString &name, const QString &tip, double x, double roll, HugeIcon shown, double side) {
        NotchElement e;
        e.name = name;
        e.rect = QRectF(x, o.y() + (h - 36) / 2, 36, 36);
        e.hit = NotchElement::Hit::circle;
        e.press = NotchElement::Press::shrink;
        e.tooltip = tip;
        e.paint = [=](QPainter &p, const QRectF &r, bool) {
            QColor fill = white(0.14);
            if (roll > 0.5)
                fill = notch::green();
            disc(p, r, fill);
            NotchRoll::paint(
                p, r, roll, [&](QPainter &p, const QRectF &f) { icon(p, f, shown, scaled(side), Qt::white); },
                [&](QPainter &p, const QRectF &f) { icon(p, f, HugeIcon::tick, scaled(16), Qt::white); });
        };
        return e;
    };
    NotchElement fill = circle(QStringLiteral("Fill"), tr("Fill: type it into the code field in front"), o.x(), fillRoll,
                               HugeIcon::keyboard, 17);
    const std::function<void()> filler = b.context.fillCode;
    // Without a filler the press reports a failure, but only if nothing is confirmed at that
    // moment, so pressing again doesn't replace a status already on show.
    fill.action = [n, filler] {
        if (filler)
            filler();
        else if (!n->confirmed())
            n->confirm(NotchConfirmation::fillFailed(tr("Filling in isn't available here yet: copy the code")));
    };
    b.add(std::move(fill));

    NotchElement middle;
    middle.name = QStringLiteral("code");
    middle.rect = QRectF(o.x() + 36 + 12, o.y(), middleWidth, h);
    middle.tooltip = tr("Copy");
    middle.action = [n] { n->copyCode(); };
    const QString sender = arrival.senderLine();
    // Empty when nothing is confirmed. While the status rolls back, the leaving face then has no
    // text of its own and draws the sender in white instead.
    const std::optional<QString> statusText = confirmed ? std::optional<QString>(status(*confirmed, arrival)) : std::nullopt;
    const QColor statusColour = !confirmed ? QColor(Qt::white)
        : confirmed->kind == NotchConfirmation::Kind::fillFailed ? notch::amber()
        : confirmed->kind == NotchConfirmation::Kind::action      ? QColor(Qt::white)
                                                                  : notch::green();
    middle.paint = [=](QPainter &p, const QRectF &r, bool) {
        const double top = r.center().y() - (codeLine + 1 + statusLine) / 2;
        notchText::draw(p, QRectF(r.left(), top, r.width(), codeLine),
                        {QFontMetricsF(codeFitted).elidedText(code, Qt::ElideRight, r.width())}, codeFitted, Qt::white,
                        Qt::AlignHCenter);
        const QRectF statusRect(r.left(), top + codeLine + 1, r.width(), statusLine);
        NotchRoll::paint(
            p, statusRect, statusRoll,
            [&](QPainter &p, const QRectF &f) {
                const QFont font = notchText::fitted(sender, statusFont, f.width(), 0.8);
                notchText::draw(p, f, notchText::lines(sender, font, f.width(), 1), font, white(0.5), Qt::AlignHCenter);
            },
            [&](QPainter &p, const QRectF &f) {
                const QString text = statusText.value_or(sender);
                const QFont font = notchText::fitted(text, statusFont, f.width(), 0.8);
                notchText::draw(p, f, notchText::lines(text, font, f.width(), 1), font, statusColour, Qt::AlignHCenter);
            });
    };
    b.add(std::move(middle));

    NotchElement copy = circle(QStringLiteral("Copy"), tr("Copy"), o.x() + width - 36, copyRoll, HugeIcon::copy, 16);
    copy.action = [n] { n->copyCode(); };
    b.add(std::move(copy));
    return h;
}

} // namespace qb
