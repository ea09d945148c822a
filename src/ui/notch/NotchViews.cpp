/*
 * Turns the state of a notch panel into a flat list of elements that can be drawn and clicked. A
 * layout function gets a build, an origin and a width, appends elements with their rectangles,
 * paint closures and actions to the build's scene, and returns the height it used, which the
 * caller adds to place what comes below. List order is drawing order, so hit testing walks the
 * list backwards. Animated values are read from the build's motion store during layout, under
 * string keys, and copied into the closures, so an animation moves on only when the scene is built
 * again with a later time. Actions call back into the shared alerts object, whose confirmation and
 * open row decide what the next build looks like.
 */
#include "ui/notch/NotchViews.h"

#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/notch/NotchShape.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <cmath>

namespace qb {

// The rectangle test is cheap; the other two build the real outline, so a point in the corner of
// the bounding box, outside the curve, doesn't hit. A 26 by 26 circle is hit at its centre but not
// at its top left corner. The final return covers a value outside the enumerators.
bool NotchElement::contains(QPointF point) const
{
    switch (hit) {
    case Hit::rect:
        return rect.contains(point);
    case Hit::capsule:
        return continuousCapsule(rect).contains(point);
    case Hit::circle: {
        QPainterPath circle;
        circle.addEllipse(rect);
        return circle.contains(point);
    }
    }
    return false;
}

// Searches from the front, so the first of several elements with one name wins. The pointer goes
// into the element list and is good only until that list changes; null means no match.
const NotchElement *NotchScene::find(const QString &name) const
{
    for (const NotchElement &e : elements)
        if (e.name == name)
            return &e;
    return nullptr;
}

// Elements that aren't clickable are passed over, so a label or a background drawn over a button
// doesn't swallow its clicks. As with find, the pointer lasts only until the element list changes.
const NotchElement *NotchScene::at(QPointF point) const
{
    // The last drawn is on top.
    for (auto it = elements.crbegin(); it != elements.crend(); ++it)
        if (it->clickable() && it->contains(point))
            return &*it;
    return nullptr;
}

// For drawing that doesn't depend on the press state: the wrapper drops the pressed flag, and no
// name or action is set on the element.
void NotchBuild::paint(const QRectF &rect, std::function<void(QPainter &, const QRectF &)> painter, double opacity)
{
    NotchElement e;
    e.rect = rect;
    e.opacity = opacity;
    e.paint = [painter = std::move(painter)](QPainter &p, const QRectF &r, bool) { painter(p, r); };
    scene.elements.append(std::move(e));
}

// The reference points into the scene's list, and the next append may move that list's storage.
// Use it before adding anything else.
NotchElement &NotchBuild::add(NotchElement element)
{
    scene.elements.append(std::move(element));
    return scene.elements.last();
}

namespace notchText {

// Wraps the text into at most maxLines pieces that fit the width. Empty text or a width of zero or
// less gives an empty list, for which height returns 0 and draw paints nothing, so callers needn't
// test for a column that has been squeezed away.
QStringList lines(const QString &text, const QFont &font, double width, int maxLines)
{
    QStringList out;
    if (text.isEmpty() || width <= 0)
        return out;
    // A newline would otherwise be handled as a character inside the layout; as a space it lets
    // the whole text wrap as one paragraph.
    const QString flat = QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
    QTextLayout layout(flat, font);
    layout.beginLayout();
    for (int i = 0; i < maxLines; ++i) {
        QTextLine l = layout.createLine();
        if (!l.isValid())
            break;
        // The line gets its extent from this call, so the start and length may be read only after
        // it.
        l.setLineWidth(width);
        const bool last = i == maxLines - 1;
        // The layout counts the space at a break as part of the line, and trimming keeps it from
        // shifting centred or right-aligned text.
        const QString piece = flat.mid(l.textStart(), l.textLength()).trimmed();
        // The last line is cut, and so is a word too long for any line.
        if (last && l.textStart() + l.textLength() < flat.size())
            out << QFontMetricsF(font).elidedText(flat.mid(l.textStart()), Qt::ElideRight, width);
        else
            out << QFontMetricsF(font).elidedText(piece, Qt::ElideRight, width);
    }
    layout.endLayout();
    return out;
}

// Rounds the total up, not each line: with a spacing of 15.4 one line takes 16 and two take 31,
// not 32. A count of zero takes no room.
double height(int lines, const QFont &font)
{
    return lines <= 0 ? 0 : std::ceil(QFontMetricsF(font).lineSpacing() * lines);
}

void draw(QPainter &p, const QRectF &rect, const QStringList &lines, const QFont &font, const QColor &colour,
          Qt::Alignment align)
{
    // The font and pen stay set on the painter afterwards; there is no save and restore here.
    p.setFont(font);
    p.setPen(colour);
    // The step is the unrounded spacing, so the lines never need more than the height computed
    // above. Two lines of 15 in a rectangle 40 tall start 5 below its top; with a height of 0 the
    // difference is negative and the maximum turns it into 0.
    const double step = QFontMetricsF(font).lineSpacing();
    // Centred in a rectangle taller than the lines; from the top in one without height.
    double y = rect.top() + std::max(0.0, (rect.height() - step * lines.size()) / 2);
    for (const QString &l : lines) {
        p.drawText(QRectF(rect.left(), y, rect.width(), step), int(align | Qt::AlignVCenter), l);
        y += step;
    }
}

QColor white(double opacity)
{
    QColor c(Qt::white);
    c.setAlphaF(std::clamp(opacity, 0.0, 1.0));
    return c;
}

// Shrinks the font in proportion to the overflow, but not below the minimum scale. Text 100 wide
// in a space of 80 gets a factor of 0.8; with a minimum of 0.9 it stays about 90 wide and still
// overflows, so the caller has to allow for that. The font must be sized in points, since
// pointSizeF is -1 for one sized in pixels.
QFont fitted(const QString &text, QFont font, double width, double minimumScale)
{
    const double full = QFontMetricsF(font).horizontalAdvance(text);
    // A text without width would lead to a division by zero below.
    if (full <= width || full <= 0)
        return font;
    const double factor = std::max(minimumScale, width / full);
    font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

} // namespace notchText

using notchText::white;

// The contact's name comes first, then the name in the message, then the bare address. The hook
// may be unset, and an empty contact name counts as none.
QString notchSenderName(const NotchAlerts &notch, const MailAddress &from)
{
    if (notch.hooks.contactName)
        if (const std::optional<QString> name = notch.hooks.contactName(from.email); name && !name->isEmpty())
            return *name;
    return from.name.isEmpty() ? from.email : from.name;
}

QString notchTime(Date date)
{
    // Floor, not a cast, so that a fraction of a second before 1970 rounds back in time as well:
    // -0.5 becomes -1, not 0.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(qint64(std::floor(date.secondsSince1970()))).toLocalTime();
    // Hours and minutes with the locale's day-period marker where it uses one.
    QString format = QLocale().timeFormat(QLocale::ShortFormat);
    // Locales separate seconds with a colon or a full stop, so both forms are taken out of the
    // format; HH:mm:ss becomes HH:mm.
    format.remove(QStringLiteral(":ss")).remove(QStringLiteral(".ss"));
    return QLocale().toString(when.time(), format);
}

HugeIcon notchIcon(NotchAction action)
{
    switch (action) {
    case NotchAction::reply:
        return HugeIcon::reply;
    case NotchAction::markRead:
        return HugeIcon::mailOpen;
    case NotchAction::archive:
        return HugeIcon::archive;
    case NotchAction::trash:
        return HugeIcon::trash;
    }
    return HugeIcon::mail;
}

namespace {

// Fixes the translation context, so the strings of this code have to be catalogued under Notch.
// With n at -1 no plural form is chosen.
QString tr(const char *text, const char *comment = nullptr, int n = -1)
{
    return QCoreApplication::translate("Notch", text, comment, n);
}

// Scales the painter about the rectangle's centre.
void scaleAbout(QPainter &p, const QRectF &r, double factor)
{
    if (factor == 1)
        return;
    // Painter transforms apply to a point in reverse order: the centre is moved to the origin, the
    // scale applied, and the centre moved back, so it stays where it was. The transform stays on
    // the painter, which is why callers save it first.
    p.translate(r.center());
    p.scale(factor, factor);
    p.translate(-r.center());
}

// Leaves antialiasing on, no pen and the fill as brush on the painter; later drawing has to set
// its own.
void disc(QPainter &p, const QRectF &r, const QColor &fill)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(r);
}

QRectF square(QPointF centre, double side)
{
    return QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side);
}

// Centres the icon in the frame, so the frame may be taller or wider than the icon without
// stretching it.
void icon(QPainter &p, const QRectF &frame, HugeIcon which, double side, const QColor &tint)
{
    IconSet::paint(p, square(frame.center(), side), which, tint);
}

QColor mix(const QColor &a, const QColor &b, double t)
{
    // A spring may run past its target, and a share of 1.1 would push colour components out of
    // range. Alpha is mixed as well: white at 0.14 and white at 0.92 meet halfway at 0.53.
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// How far a button has gone towards its look: a change of look fades
// between the colours with the panel's spring.
struct ButtonBlend {
    // The shares aim at 0 or 1 but may overshoot while a spring settles. The clamps in
    // styledButton and mix take care of that, so the raw values can be stored here.
    double prominent = 0;
    double tinted = 0;
    double faded = 0;
};

// A capsule button of NotchButtonStyle around a label of icon and text.
void styledButton(QPainter &p, const QRectF &r, const NotchButtonStyle &style, const ButtonBlend &blend, bool pressed,
                  const std::function<void(QPainter &, const QRectF &, const QColor &)> &label)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Multiplies into the opacity already on the painter instead of replacing it, so a dimmed or
    // fading row keeps its effect on the button. A fully faded button keeps 0.3 of it.
    p.setOpacity(p.opacity() * (1 - 0.7 * std::clamp(blend.faded, 0.0, 1.0)));
    scaleAbout(p, r, NotchButtonStyle::scale(pressed));
    // Pressing tints at once; a look's tint comes in with the spring.
    const double tinted = style.isTinted(pressed) && style.look == NotchButtonStyle::Look::normal ? 1 : blend.tinted;
    // A press moves both looks away from their resting fill: the pale one gets brighter, 0.14 to
    // 0.28, and the bright one weaker, 0.92 to 0.75.
    const QColor plain = mix(notchText::white(pressed ? 0.28 : 0.14), notchText::white(pressed ? 0.75 : 0.92),
                             blend.prominent);
    const QColor fill = style.tint ? mix(plain, *style.tint, tinted) : plain;
    // Text turns black as the fill nears white, and goes back to white as far as a tint covers
    // that fill. With prominent at 1 and tinted at 0.25 the text is 0.75 of the way to black; with
    // tinted at 1 it is white. Without a tint colour the tinted share has no say.
    const QColor text = mix(QColor(Qt::white), QColor(Qt::black), blend.prominent * (1 - (style.tint ? tinted : 0)));
    p.fillPath(continuousCapsule(r), fill);
    // The label is drawn before the restore, so it shrinks and fades together with the capsule.
    label(p, r.adjusted(NotchButtonStyle::horizontalInset, NotchButtonStyle::verticalInset,
                        -NotchButtonStyle::horizontalInset, -NotchButtonStyle::verticalInset),
          text);
    p.restore();
}

QString openInApp(const QString &appName)
{
    return tr("Open in %1").arg(appName);
}

} // namespace

// The toast row and the card.

void NotchToastRow::openMessage(NotchAlerts &notch, const NotchMessage &message)
{
    // An example message isn't passed to the hook, yet the panel closes in either case.
    if (!message.isExample() && notch.hooks.onOpen)
        notch.hooks.onOpen(message.id, message.folderID);
    notch.close();
}

// With others at 1 or more, a pill with that number takes the place of the time. The row is at
// least as tall as the 36 wide picture: a name line of 16 and a text line of 15 make 33, so the
// row is 36; a preview adds 2 and 15 and makes it 50.
double NotchToastRow::layout(NotchBuild &b, QPointF o, double width, const NotchMessage &message, int others)
{
    const QFont nameFont = kitFont(13, QFont::DemiBold);
    const QFont textFont = kitFont(12);
    const QFont smallFont = kitFont(11);
    const QFont pillFont = kitFont(11, QFont::DemiBold);
    const double textLeft = o.x() + 36 + 12;
    const double textWidth = width - 36 - 12;
    const double lineName = notchText::height(1, nameFont);
    const double lineText = notchText::height(1, textFont);
    const bool hasPreview = !message.preview.isEmpty();
    const double textHeight = lineName + 2 + lineText + (hasPreview ? 2 + lineText : 0);
    const double h = std::max(36.0, textHeight);
    const QRectF row(o, QSizeF(width, h));

    NotchElement button;
    button.name = QStringLiteral("toast:") + message.id;
    button.rect = row;
    NotchAlerts *notch = &b.notch;
    // The message is copied into the closure, while the alerts object is held by pointer and has
    // to outlive the scene.
    button.action = [notch, message] { NotchToastRow::openMessage(*notch, message); };
    const NotchViewContext &c = b.context;
    const QString name = notchSenderName(b.notch, message.from);
    const QString trailing = others >= 1 ? tr("+%1").arg(others) : notchTime(message.date);
    // Measures, fonts and strings are copied, but the context is captured by reference, so it must
    // live as long as this closure can be called.
    button.paint = [=, &c](QPainter &p, const QRectF &r, bool) {
        const double top = r.top() + (h - textHeight) / 2;
        NotchSenderPicture::paint(p, QRectF(r.left(), r.top() + (h - 36) / 2, 36, 36), c, message.from, false, false,
                                  false);
        double trailingWidth;
        if (others >= 1) {
            const double tw = QFontMetricsF(pillFont).horizontalAdvance(trailing) + 12;
            const double th = QFontMetricsF(pillFont).height() + 2;
            const QRectF pill(textLeft + textWidth - tw, top + (lineName - th) / 2, tw, th);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(continuousCapsule(pill), white(0.14));
            notchText::draw(p, pill, {trailing}, pillFont, white(0.8), Qt::AlignCenter);
            trailingWidth = tw;
        } else {
            trailingWidth = QFontMetricsF(smallFont).horizontalAdvance(trailing);
            notchText::draw(p, QRectF(textLeft + textWidth - trailingWidth, top, trailingWidth, lineName), {trailing},
                            smallFont, white(0.45), Qt::AlignRight);
        }
        // The name gets what the pill or the time leaves, less a gap of 10: in a row 300 wide with
        // 30 trailing that is 252 - 30 - 10 = 212. If nothing is left, lines returns an empty list
        // and no name is drawn.
        const double nameWidth = textWidth - trailingWidth - 6 - 4;
        notchText::draw(p, QRectF(textLeft, top, nameWidth, lineName), notchText::lines(name, nameFont, nameWidth, 1),
                        nameFont, Qt::white);
        notchText::draw(p, QRectF(textLeft, top + lineName + 2, textWidth, lineText),
                        notchText::lines(message.title(), textFont, textWidth, 1), textFont, Qt::white);
        if (hasPreview)
            notchText::draw(p, QRectF(textLeft, top + lineName + 2 + lineText + 2, textWidth, lineText),
                            notchText::lines(message.preview, textFont, textWidth, 1), textFont, white(0.5));
    };
    b.add(std::move(button));
    return h;
}

// Stacks a clickable block of header, title and preview, then the actions row, then the reply
// part, with 12 between them. The blocks don't overlap, so a click on a button can't also count as
// a click on the message.
double NotchMessageCard::layout(NotchBuild &b, QPointF o, double width, const NotchMessage &message)
{
    const QFont nameFont = kitFont(13, QFont::DemiBold);
    const QFont smallFont = kitFont(11);
    const QFont titleFont = kitFont(14, QFont::DemiBold);
    const QFont previewFont = kitFont(12);
    const double nameLine = notchText::height(1, nameFont);
    const double smallLine = notchText::height(1, smallFont);
    const double headerHeight = std::max(38.0, nameLine + 2 + smallLine);
    // Title and preview are wrapped here because the card's height depends on how many lines come
    // out; the paint closure reuses the same lists, so what is drawn matches the space reserved.
    const QStringList title = notchText::lines(message.title(), titleFont, width, 2);
    const QStringList preview = notchText::lines(message.preview, previewFont, width, 4);
    // With a header of 38, a title of 36 and a preview of 45 this comes to 38 + 8 + 36 + 8 + 45 =
    // 135. Without a preview its gap goes too.
    double h = headerHeight + 8 + notchText::height(int(title.size()), titleFont);
    if (!preview.isEmpty())
        h += 8 + notchText::height(int(preview.size()), previewFont);

    NotchElement top;
    top.name = QStringLiteral("card:") + message.id;
    top.rect = QRectF(o, QSizeF(width, h));
    NotchAlerts *notch = &b.notch;
    top.action = [notch, message] { NotchToastRow::openMessage(*notch, message); };
    const NotchViewContext &c = b.context;
    const QString name = notchSenderName(b.notch, message.from);
    const QString time = notchTime(message.date);
    top.paint = [=, &c](QPainter &p, const QRectF &r, bool) {
        NotchSenderPicture::paint(p, QRectF(r.left(), r.top() + (headerHeight - 38) / 2, 38, 38), c, message.from,
                                  false, false, false);
        const double timeWidth = QFontMetricsF(smallFont).horizontalAdvance(time);
        const double textLeft = r.left() + 38 + 12;
        // What is left after the picture, the time and the gaps beside them, so that a long name
        // is cut before it reaches the time.
        const double textWidth = r.width() - 38 - 12 - timeWidth - 12 - 4;
        const double textTop = r.top() + (headerHeight - nameLine - 2 - smallLine) / 2;
        notchText::draw(p, QRectF(textLeft, textTop, textWidth, nameLine), notchText::lines(name, nameFont, textWidth, 1),
                        nameFont, Qt::white);
        notchText::draw(p, QRectF(textLeft, textTop + nameLine + 2, textWidth, smallLine),
                        notchText::lines(message.accountTitle, smallFont, textWidth, 1), smallFont, white(0.45));
        notchText::draw(p, QRectF(r.right() - timeWidth, r.top() + (headerHeight - smallLine) / 2, timeWidth, smallLine),
                        {time}, smallFont, white(0.45), Qt::AlignRight);
        double y = r.top() + headerHeight + 8;
        // A height of 0 makes draw start at the top edge instead of centring; the lines run on
        // below it.
        notchText::draw(p, QRectF(r.left(), y, r.width(), 0), title, titleFont, Qt::white);
        y += notchText::height(int(title.size()), titleFont);
        if (!preview.isEmpty())
            notchText::draw(p, QRectF(r.left(), y + 8, r.width(), 0), preview, previewFont, white(0.65));
    };
    b.add(std::move(top));
    double y = o.y() + h + 12;
    y += NotchActionsRow::layout(b, QPointF(o.x(), y), width, message) + 12;
    y += NotchQuickReply::layout(b, QPointF(o.x(), y), width, message);
    return y - o.y();
}

// The actions row.

QList<NotchActionsRow::Button> NotchActionsRow::buttons(const NotchAlerts &notch, const NotchMessage &message)
{
    // The looks are worked out afresh from the current confirmation and nothing is stored. Any
    // confirmation, even one of another kind or for another message, disables the buttons and
    // fades those that aren't done; done needs the same action and the same message.
    QList<Button> out;
    const std::optional<NotchConfirmation> &confirmed = notch.confirmed();
    for (NotchAction action : notch::allActions) {
        Button button;
        button.action = action;
        button.done = confirmed && confirmed->kind == NotchConfirmation::Kind::action && confirmed->action == action
            && confirmed->messageID == message.id;
        // Only reply stands out, and it gives that up once something is confirmed, so the ticked
        // button isn't competing with it.
        button.style.prominent = action == NotchAction::reply && !confirmed;
        button.style.look = button.done ? NotchButtonStyle::Look::done
            : !confirmed                ? NotchButtonStyle::Look::normal
                                        : NotchButtonStyle::Look::faded;
        button.style.tint = notch::tint(action);
        // A reply on its way blocks the buttons too, but without fading them, since the look
        // depends on the confirmation alone.
        button.enabled = !confirmed && !notch.sending();
        out << button;
    }
    return out;
}

// The width is ignored: buttons are as wide as their labels and run from the left with gaps of 6,
// without wrapping.
double NotchActionsRow::layout(NotchBuild &b, QPointF o, double, const NotchMessage &message)
{
    const QFont font = kitFont(12, QFont::DemiBold);
    const QFontMetricsF fm(font);
    const double iconSide = scaled(13);
    const double h = std::ceil(std::max(fm.height(), iconSide)) + 2 * NotchButtonStyle::verticalInset;
    double x = o.x();
    NotchAlerts *notch = &b.notch;
    for (const Button &button : buttons(b.notch, message)) {
        const QString title = notch::title(button.action);
        const QString done = notch::doneTitle(button.action).value_or(title);
        // Room for the wider of the two labels, so that a button keeps its width, and its
        // neighbours their places, when it rolls to the done text. With an icon of 13 and labels
        // of 50 and 62 the content is 13 + 5 + 62 = 80 wide.
        const double textWidth = std::max(fm.horizontalAdvance(title), fm.horizontalAdvance(done));
        const double w = std::ceil(iconSide + 5 + textWidth) + 2 * NotchButtonStyle::horizontalInset;
        // The key holds the message and the action, so buttons of different messages animate apart
        // from each other. The roll heads for 1 once the action is done and back to 0 when the
        // confirmation goes.
        const double roll = b.motion.value(QStringLiteral("actions:%1:%2").arg(message.id).arg(int(button.action)),
                                           button.done ? 1 : 0, NotchMotion::notchSpring(), b.now);
        NotchElement e;
        e.name = title;
        e.rect = QRectF(x, o.y(), w, h);
        e.hit = NotchElement::Hit::capsule;
        e.press = NotchElement::Press::button;
        e.enabled = button.enabled;
        const NotchAction action = button.action;
        e.action = [notch, action, message] { notch->perform(action, message); };
        const NotchButtonStyle style = button.style;
        const QString key = QStringLiteral("look:%1:%2:").arg(message.id).arg(int(button.action));
        const auto spring = NotchMotion::notchSpring();
        ButtonBlend blend;
        // Each part of the look has its own key and so its own spring; a change in one while
        // another is still moving doesn't restart that one.
        blend.prominent = b.motion.value(key + QStringLiteral("prominent"), style.prominent ? 1 : 0, spring, b.now);
        blend.tinted = b.motion.value(key + QStringLiteral("tinted"), style.isTinted(false) ? 1 : 0, spring, b.now);
        blend.faded = b.motion.value(key + QStringLiteral("faded"), style.look == NotchButtonStyle::Look::faded ? 1 : 0,
                                     spring, b.now);
        e.paint = [=](QPainter &p, const QRectF &r, bool pressed) {
            styledButton(p, r, style, blend, pressed, [&](QPainter &p, const QRectF &inner, const QColor &text) {
                const QRectF iconRect(inner.left(), inner.center().y() - iconSide / 2, iconSide, iconSide);
                // The roll goes from the first drawing to the second, here from the action's icon
                // to a tick. The label below uses the same value, so the two turn together.
                NotchRoll::paint(
                    p, iconRect.adjusted(0, -2, 0, 2), roll,
                    [&](QPainter &p, const QRectF &f) { icon(p, f, notchIcon(action), iconSide, text); },
                    [&](QPainter &p, const QRectF &f) { icon(p, f, HugeIcon::tick, iconSide, text); });
                const QRectF textRect(inner.left() + iconSide + 5, inner.top() - 2, inner.width() - iconSide - 5,
                                      inner.height() + 4);
                NotchRoll::paint(
                    p, textRect, roll,
                    [&](QPainter &p, const QRectF &f) { notchText::draw(p, f.adjusted(0, 2, 0, 0), {title}, font, text); },
                    [&](QPainter &p, const QRectF &f) { notchText::draw(p, f.adjusted(0, 2, 0, 0), {done}, font, text); });
            });
        };
        b.add(std::move(e));
        x += w + 6;
    }
    return h;
}

// The message list and its rows.

QString NotchMessageList::title(const NotchAlert &alert)
{
    // Unread is tested first, so an alert that is both unread-only and recent is headed as unread.
    if (alert.isUnreadOnly)
        return tr("Unread");
    if (alert.isRecent)
        return tr("Recent mail");
    return tr("%1 new messages").arg(alert.count);
}

NotchMessageList::Footer NotchMessageList::footer(const NotchAlert &alert)
{
    // Messages beyond the rows shown: a count of 9 with 4 rows leaves 5. A count below the number
    // of rows gives a negative result, which the tests treat like zero.
    const int more = alert.count - int(alert.topMessages().size());
    // A list of recent mail has a footer in every case, as its way into the app; other alerts get
    // one only when messages are left over.
    if (alert.isRecent)
        return more <= 0 ? Footer::openApp : Footer::moreApp;
    return more <= 0 ? Footer::none : Footer::moreInInbox;
}

QString NotchMessageList::footerText(const NotchAlert &alert, const QString &appName)
{
    const int more = alert.count - int(alert.topMessages().size());
    switch (footer(alert)) {
    case Footer::none:
        // An empty text is how layout learns that there is no footer to place.
        return {};
    case Footer::openApp:
        return tr("Open %1").arg(appName);
    case Footer::moreApp:
        return tr("+%1 more").arg(more);
    case Footer::moreInInbox:
        return tr("%1 more in the inbox").arg(more);
    }
    return {};
}

double NotchMessageList::layout(NotchBuild &b, QPointF o, double width, const NotchAlert &alert)
{
    const QFont headerFont = kitFont(12, QFont::Medium);
    const double headerHeight = notchText::height(1, headerFont);
    const QString heading = title(alert);
    b.paint(QRectF(o.x(), o.y(), width, headerHeight), [=](QPainter &p, const QRectF &r) {
        notchText::draw(p, r, notchText::lines(heading, headerFont, r.width(), 1), headerFont, white(0.55));
    });
    double y = o.y() + headerHeight + 4 + 4;
    // Marks make sense only in a list that mixes read and unread messages; in an unread-only list
    // they would tell nothing.
    const bool marksUnread = alert.isRecent && !alert.isUnreadOnly;
    const QList<NotchMessage> rows = alert.topMessages();
    for (const NotchMessage &m : rows) {
        // Marks where this row's elements and rectangles begin in the scene, so that the loops
        // below reach exactly what the row appends, however many elements that is.
        const int first = int(b.scene.elements.size());
        const int firstRow = int(b.scene.rows.size());
        const double h = NotchListRow::layout(b, QPointF(o.x(), y), width, m, marksUnread);
        // A row fades in when it joins and springs up into the place of one that left.
        const double shown = b.motion.value(QStringLiteral("rowY:") + m.id, y, NotchMotion::spring(0.42, 0.78), b.now);
        const double fade = b.motion.value(QStringLiteral("rowIn:") + m.id, 1,
                                           NotchMotion::eased(NotchMotion::Curve::easeOut, 0.2), b.now, 0.0);
        // The row is laid out at its final place and then shifted to where the spring is now. If
        // it belongs at 96 and the spring is still at 140, it is drawn 44 lower. The shift isn't
        // added to y, so the height returned is that of the settled list.
        const double dy = shown - y;
        for (int i = first; i < b.scene.elements.size(); ++i) {
            b.scene.elements[i].rect.translate(0, dy);
            // Multiplied, because the row may already have dimmed its elements while another row
            // is open.
            b.scene.elements[i].opacity *= fade;
        }
        // The row's whole rectangle moves along with its elements, or the two would disagree while
        // the spring runs.
        for (int i = firstRow; i < b.scene.rows.size(); ++i)
            b.scene.rows[i].second.translate(0, dy);
        y += h + 4;
    }
    const QString text = footerText(alert, b.context.appName);
    // Takes back the gap added after the last row, as nothing follows it.
    if (text.isEmpty())
        return y - 4 - o.y();
    // Text height plus 6 above and 6 below, which the paint closure takes off again.
    const double h = headerHeight + 12;
    NotchElement e;
    e.name = text;
    e.rect = QRectF(o.x(), y, width, h);
    NotchAlerts *notch = &b.notch;
    // Only the footer for messages left in the inbox opens the inbox inside the panel's own logic;
    // the others call the app's hook, if set, and close the panel.
    if (footer(alert) == Footer::moreInInbox) {
        e.action = [notch] { notch->openInbox(); };
    } else {
        e.action = [notch] {
            if (notch->hooks.onShowApp)
                notch->hooks.onShowApp();
            notch->close();
        };
    }
    e.paint = [=](QPainter &p, const QRectF &r, bool) {
        notchText::draw(p, r.adjusted(8, 6, -8, -6), {text}, headerFont, white(0.7));
    };
    b.add(std::move(e));
    return y + h - o.y();
}

// Turns the configured button slots into actions for one message. The read slot yields nothing for
// a message already read, and a repeated action keeps only its first place: archive, none,
// archive, delete_ becomes archive, trash.
QList<NotchAction> NotchListRow::actions(const QList<NotchButton> &buttons, const NotchMessage &message)
{
    QList<NotchAction> out;
    for (NotchButton button : buttons) {
        std::optional<NotchAction> action;
        switch (button) {
        case NotchButton::read:
            if (message.isUnread)
                action = NotchAction::markRead;
            break;
        case NotchButton::archive:
            action = NotchAction::archive;
            break;
        case NotchButton::delete_:
            action = NotchAction::trash;
            break;
        case NotchButton::none:
            break;
        }
        if (action && !out.contains(*action))
            out << *action;
    }
    return out;
}

namespace {

// A confirmation counts for the row only if its action is among the row's circles; otherwise there
// would be no circle to show the tick on.
std::optional<NotchAction> doneHere(const NotchAlerts &notch, const NotchMessage &message, const QList<NotchAction> &actions)
{
    const std::optional<NotchConfirmation> &c = notch.confirmed();
    if (c && c->kind == NotchConfirmation::Kind::action && c->messageID == message.id && actions.contains(c->action))
        return c->action;
    return std::nullopt;
}

// Without the hook there are no slots, so the row has no circles even under the pointer.
QList<NotchAction> rowActions(const NotchAlerts &notch, const NotchMessage &message)
{
    return NotchListRow::actions(notch.hooks.buttons ? notch.hooks.buttons() : QList<NotchButton>(), message);
}

} // namespace

// The cases are tried in order of rank: the open row's pill, a code, the circles, the time. A
// confirmation for this row outranks the code so that its tick can be seen, whereas hovering
// doesn't, so a row with a code keeps the code under the pointer.
NotchListRow::Trailing NotchListRow::trailing(const NotchAlerts &notch, const NotchMessage &message, bool hovering)
{
    if (notch.openRow() == message.id)
        return Trailing::open;
    const bool confirmedHere = doneHere(notch, message, rowActions(notch, message)).has_value();
    if (!confirmedHere && notch.hooks.codeOf && notch.hooks.codeOf(message.id))
        return Trailing::code;
    if (confirmedHere || hovering)
        return Trailing::circles;
    return Trailing::time;
}

// Works from the outside in: the trailing part is measured first, since its width limits the
// title, and the title's line count then sets the header height on which everything is centred.
// The trailing elements therefore get their rectangles only near the end.
double NotchListRow::layout(NotchBuild &b, QPointF o, double width, const NotchMessage &message, bool marksUnread)
{
    NotchAlerts &notch = b.notch;
    NotchAlerts *n = &notch;
    const bool open = notch.openRow() == message.id;
    const bool anotherOpen = notch.openRow() && !open;
    const bool hovering = b.hoveredRow == message.id;
    const double rowOpacity = anotherOpen ? 0.5 : 1;
    const double padV = open ? 10 : 6;
    const double inner = width - 16;
    const QFont nameFont = kitFont(12, QFont::DemiBold);
    const QFont subjectFont = kitFont(12);
    const QFont smallFont = kitFont(11);
    const QFont pillFont = kitFont(11, QFont::DemiBold);
    const QFont codeFont = kitFont(12, QFont::DemiBold);
    const double left = o.x() + 8;

    // The background goes first, sized once the row's height is known.
    const int backgroundAt = int(b.scene.elements.size());
    // Reserves a place below the row's other elements. Its index is kept rather than a reference,
    // because the appends that follow may move the list.
    b.paint(QRectF(), [](QPainter &, const QRectF &) {});

    // The trailing element, right to left.
    const Trailing kind = trailing(notch, message, hovering);
    const QList<NotchAction> actions = rowActions(notch, message);
    double trailingWidth = 0;
    double trailingHeight = 0;
    QList<NotchElement> trailingElements;
    const double nameLine = notchText::height(1, nameFont);
    const QStringList subject = notchText::lines(message.title(), subjectFont, 1e6, 1);
    switch (kind) {
    case Trailing::open: {
        const double textW = QFontMetricsF(pillFont).horizontalAdvance(tr("Open"));
        // Label, gap of 3 and icon, plus 9 of padding at either end: a label of 28 with an icon of
        // 10 gives 41 + 18 = 59.
        trailingWidth = std::ceil(textW + 3 + scaled(10)) + 18;
        trailingHeight = 22;
        NotchElement e;
        e.name = QStringLiteral("open:") + message.id;
        e.hit = NotchElement::Hit::capsule;
        e.tooltip = openInApp(b.context.appName);
        e.action = [n, message] { NotchToastRow::openMessage(*n, message); };
        const double appear = b.motion.value(QStringLiteral("openPill:") + message.id, 1,
                                             NotchMotion::spring(0.38, 0.84), b.now, 0.0);
        e.paint = [=](QPainter &p, const QRectF &r, bool) {
            p.save();
            p.setOpacity(p.opacity() * appear);
            // Grows from 0.85 to full size as the value goes from 0 to 1. The save and restore
            // keep the scale and the opacity from reaching later drawing.
            scaleAbout(p, r, 0.85 + 0.15 * appear);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(continuousCapsule(r), white(0.12));
            const QRectF content = r.adjusted(9, 0, -9, 0);
            notchText::draw(p, QRectF(content.left(), r.top(), textW + 1, r.height()), {tr("Open")}, pillFont, white(0.8));
            icon(p, QRectF(content.right() - scaled(10), r.top(), scaled(10), r.height()), HugeIcon::arrowUpRight,
                 scaled(10), white(0.8));
            p.restore();
        };
        trailingElements << e;
        break;
    }
    case Trailing::code: {
        // The hook can be called without a test here, because trailing chooses this case only when
        // it is set and has returned a code.
        const QString code = notch.hooks.codeOf(message.id).value_or(QString());
        const double textW = QFontMetricsF(codeFont).horizontalAdvance(code);
        trailingWidth = std::ceil(scaled(11) + 4 + textW) + 18;
        trailingHeight = 24;
        NotchElement e;
        e.name = QStringLiteral("code:") + message.id;
        e.hit = NotchElement::Hit::capsule;
        e.tooltip = tr("Copy Code");
        e.action = [n, message] { n->copyCodeOf(message); };
        e.paint = [=](QPainter &p, const QRectF &r, bool) {
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(continuousCapsule(r), white(0.16));
            const QRectF content = r.adjusted(9, 0, -9, 0);
            icon(p, QRectF(content.left(), r.top(), scaled(11), r.height()), HugeIcon::copy, scaled(11), Qt::white);
            notchText::draw(p, QRectF(content.left() + scaled(11) + 4, r.top(), textW + 1, r.height()), {code}, codeFont,
                            Qt::white);
        };
        trailingElements << e;
        break;
    }
    case Trailing::circles: {
        const std::optional<NotchAction> done = doneHere(notch, message, actions);
        const bool anyConfirmation = notch.confirmed().has_value();
        trailingHeight = 26;
        for (NotchAction action : actions) {
            // An empty optional equals no action, so without a confirmation none of the circles
            // counts as done.
            const bool isDone = done == action;
            const double roll = b.motion.value(QStringLiteral("circle:%1:%2").arg(message.id).arg(int(action)),
                                               isDone ? 1 : 0, NotchMotion::notchSpring(), b.now);
            NotchElement e;
            e.name = QStringLiteral("circle:%1:%2").arg(notch::title(action), message.id);
            e.hit = NotchElement::Hit::circle;
            e.tooltip = notch::title(action);
            // Locked by a confirmation on any row, not just this one, so a second action can't be
            // started from a circle while the first is being confirmed.
            e.enabled = !anyConfirmation;
            e.opacity = done && !isDone ? 0.3 : 1;
            e.action = [n, action, message] { n->perform(action, message); };
            const QColor tint = notch::tint(action);
            e.paint = [=](QPainter &p, const QRectF &r, bool) {
                QColor fill = white(0.14);
                if (roll > 0) {
                    fill = tint;
                    // Goes from the resting 0.14 to opaque tint: halfway through the roll the
                    // alpha is 0.14 + 0.43 = 0.57. The minimum holds back an overshooting spring,
                    // since an alpha above 1 isn't valid.
                    fill.setAlphaF(0.14 + 0.86 * std::min(1.0, roll));
                }
                disc(p, r, fill);
                NotchRoll::paint(
                    p, r, roll, [&](QPainter &p, const QRectF &f) { icon(p, f, notchIcon(action), scaled(14), Qt::white); },
                    [&](QPainter &p, const QRectF &f) { icon(p, f, HugeIcon::tick, scaled(14), Qt::white); });
            };
            trailingElements << e;
            // The element is already in the list, so a size above 1 means a gap comes before it:
            // three circles take 26 + 32 + 32 = 90.
            trailingWidth += 26 + (trailingElements.size() > 1 ? 6 : 0);
        }
        break;
    }
    case Trailing::time: {
        const QString time = notchTime(message.date);
        trailingWidth = QFontMetricsF(smallFont).horizontalAdvance(time);
        trailingHeight = notchText::height(1, smallFont);
        trailingElements << NotchElement();
        trailingElements.last().paint = [=](QPainter &p, const QRectF &r, bool) {
            notchText::draw(p, r, {time}, smallFont, white(0.45), Qt::AlignRight);
        };
        break;
    }
    }

    // The gap of 10 falls away with the trailing part, as when the pointer is over a row that has
    // no actions.
    const double mainWidth = inner - trailingWidth - (trailingWidth > 0 ? 10 : 0);
    // Less the picture of 28, its gap of 10 and 4 to spare. A row 300 wide has an inner width of
    // 284; with 90 of circles the main part is 184 and the text 142.
    const double textWidth = mainWidth - 28 - 10 - 4;
    // An open row may show a second title line, which makes its header taller; the wrapped list is
    // reused for painting.
    const QStringList title = notchText::lines(message.title(), subjectFont, textWidth, open ? 2 : 1);
    const double textHeight = nameLine + 1 + notchText::height(int(title.size()), subjectFont);
    // The tallest of picture, text and trailing part decides, so none of them sticks out of the
    // header.
    const double headerHeight = std::max({28.0, textHeight, trailingHeight});
    const double top = o.y() + padV;

    NotchElement main;
    main.name = QStringLiteral("row:") + message.id;
    main.rect = QRectF(left, top, mainWidth, headerHeight);
    main.opacity = rowOpacity;
    main.action = [n, message] { n->tapRow(message); };
    const NotchViewContext &c = b.context;
    const QString name = notchSenderName(notch, message.from);
    const bool unread = marksUnread && message.isUnread;
    main.paint = [=, &c](QPainter &p, const QRectF &r, bool) {
        NotchSenderPicture::paint(p, QRectF(r.left(), r.center().y() - 14, 28, 28), c, message.from, unread, true, false);
        const double tx = r.left() + 38;
        const double ty = r.center().y() - textHeight / 2;
        notchText::draw(p, QRectF(tx, ty, textWidth, nameLine), notchText::lines(name, nameFont, textWidth, 1), nameFont,
                        Qt::white);
        notchText::draw(p, QRectF(tx, ty + nameLine + 1, textWidth, 0), title, subjectFont, white(open ? 0.9 : 0.65));
    };
    b.add(std::move(main));

    // The trailing elements, centred on the header.
    double x = left + inner - trailingWidth;
    for (NotchElement &e : trailingElements) {
        const double w = kind == Trailing::circles ? 26 : trailingWidth;
        e.rect = QRectF(x, top + (headerHeight - trailingHeight) / 2, w, trailingHeight);
        // Multiplied, not set, because a circle may already be dimmed: 0.3 in a row at 0.5 ends at
        // 0.15.
        e.opacity *= rowOpacity;
        b.add(std::move(e));
        x += w + 6;
    }

    double y = top + headerHeight;
    if (open) {
        const double appear = b.motion.value(QStringLiteral("expanded:") + message.id, 1,
                                             NotchMotion::eased(NotchMotion::Curve::easeOut, 0.22, 0.08), b.now, 0.0);
        // From here on the appended elements belong to the expanded part, and the loop at the end
        // fades these alone, leaving the header as it is. The height isn't animated: the row takes
        // its full size at once.
        const int firstExpanded = int(b.scene.elements.size());
        const QFont previewFont = kitFont(12);
        const QStringList preview = notchText::lines(message.preview, previewFont, inner, 3);
        if (!preview.isEmpty()) {
            // The gap belongs to the preview, so an empty one leaves no double space above the
            // buttons.
            y += 10;
            const double ph = notchText::height(int(preview.size()), previewFont);
            b.paint(QRectF(left, y, inner, ph), [=](QPainter &p, const QRectF &r) {
                notchText::draw(p, r, preview, previewFont, white(0.65));
            });
            y += ph;
        }
        y += 10;
        y += NotchActionsRow::layout(b, QPointF(left, y), inner, message) + 10;
        y += NotchQuickReply::layout(b, QPointF(left, y), inner, message);
        for (int i = firstExpanded; i < b.scene.elements.size(); ++i)
            b.scene.elements[i].opacity *= appear;
    }
    const double h = y + padV - o.y();
    const QRectF rowRect(o.x(), o.y(), width, h);
    // The reference may be taken only now, after the row's last append. The placeholder gets its
    // rectangle, opacity and drawing here.
    NotchElement &background = b.scene.elements[backgroundAt];
    background.rect = rowRect;
    background.opacity = rowOpacity;
    const bool lit = open || hovering;
    // The element stays in the list even when the row isn't lit, so the number and order of
    // elements don't depend on hovering here.
    background.paint = [lit](QPainter &p, const QRectF &r, bool) {
        if (!lit)
            return;
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(continuousRoundedRect(r, 12), white(0.08));
    };
    // Covers the whole row with padding and expanded part, unlike the clickable main element,
    // which ends before the trailing one.
    b.scene.rows.append({message.id, rowRect});
    return h;
}

double NotchInboxZero::layout(NotchBuild &b, QPointF o, double width)
{
    const QFont font = kitFont(14, QFont::DemiBold);
    const QString text = tr("That's everything");
    const double textHeight = notchText::height(1, font);
    const double h = 6 + 34 + 8 + textHeight + 6;
    // Distance of the shine's centre from the middle of the line, running from -120 to 120 and
    // staying there, so the band passes once.
    const double sweep = b.motion.value(QStringLiteral("sweep"), 120,
                                        NotchMotion::eased(NotchMotion::Curve::easeInOut, 1.1, 0.2), b.now, -120.0);
    b.paint(QRectF(o.x(), o.y(), width, h), [=](QPainter &p, const QRectF &r) {
        const QRectF tick(r.center().x() - 17, r.top() + 6, 34, 34);
        disc(p, tick, notch::green());
        icon(p, tick, HugeIcon::tick, scaled(16), Qt::white);
        const QRectF line(r.left(), tick.bottom() + 8, r.width(), textHeight);
        notchText::draw(p, line, {text}, font, white(0.7), Qt::AlignHCenter);
        // The shine: the words in full white under a band that crosses them once.
        const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
        // Sized in device pixels to stay sharp: a line of 200 by 18 at a ratio of 2 needs 400 by
        // 36. With the ratio set on the image, the painter below still works in logical units.
        QImage shine((line.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        shine.setDevicePixelRatio(dpr);
        shine.fill(Qt::transparent);
        {
            // The block ends this painter before the image is drawn, since an image shouldn't be
            // used as a source while it is still being painted on.
            QPainter s(&shine);
            notchText::draw(s, QRectF(QPointF(0, 0), line.size()), {text}, font, Qt::white, Qt::AlignHCenter);
            // Keeps the words only as far as the band is opaque. The gradient continues its
            // transparent end colours beyond both stops, so the fill also wipes the words outside
            // the band.
            s.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            const double centre = line.width() / 2 + sweep;
            // The band is 28 to either side of its centre. At the ends of the sweep its near edge
            // is 120 - 28 = 92 from the middle, so words up to 184 wide show no shine at rest.
            QLinearGradient band(centre - 28, 0, centre + 28, 0);
            band.setColorAt(0, Qt::transparent);
            band.setColorAt(0.5, Qt::white);
            band.setColorAt(1, Qt::transparent);
            s.fillRect(QRectF(QPointF(0, 0), line.size()), band);
        }
        p.drawImage(line.topLeft(), shine);
    });
    return h;
}

} // namespace qb
