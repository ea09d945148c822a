/*
 * Turns the controller's state into a springing black shape with painted content, and turns
 * pointer, keyboard and drag events back into calls on the controller. Nearly all of it goes
 * through build(), which lays the scene out anew from the controller, so painting, hit tests,
 * tooltips and drops each work on a fresh layout rather than a stored one. The controller's change
 * signal runs refresh(), which compares the new scene with the last one to start fade-outs, places
 * the real text field, reshapes the window and asks for a repaint. While motion runs, each paint
 * starts a single-shot timer for the next frame. The motion values are shared and mutable, so even
 * the const queries touch animation state.
 */
#include "ui/notch/NotchAlertView.h"

#include "ui/kit/DroppedFiles.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Motion.h"
#include "ui/kit/PlainText.h"
#include "platform/x11/WindowStates.h"
#include "ui/notch/NotchViews.h"

#include <QDragEnterEvent>
#include <algorithm>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolTip>

namespace qb {

namespace {

double notchHeightOf(const NotchAlerts &a)
{
    return a.geometry() ? a.geometry()->notchRect.height() : 24;
}

// Reads as no notch while there is no geometry; refresh() depends on that, since it asks for the
// outline even when build() returned an empty layout.
bool hasNotchOf(const NotchAlerts &a)
{
    return a.geometry() && a.geometry()->hasNotch;
}

} // namespace

// What was on show last, and what is fading out of it.
struct NotchAlertView::Leaving {
    // One group fading out under one motion key. The elements are copies, because the scene they
    // came from is replaced as soon as the ghost is made.
    struct Ghost {
        QString key;
        NotchMotion::Timing fade;
        QList<NotchElement> elements;
    };
    // Empty until the first noteShown(), so the first scene on show leaves no ghosts.
    std::optional<NotchAlerts::State> state;
    NotchScene scene;
    QList<Ghost> ghosts;
    // Counts up for each ghost, giving keys such as "leaving:1" and "rowOut:2", so a new fade does
    // not pick up the value of an earlier one.
    quint64 serial = 0;
};

// One computed frame. `target` is where the shape will settle and `shown` is where its springs
// have it now: the outline is painted on `shown`, while drops and shapeRect() go by `target`.
struct NotchAlertView::Layout {
    NotchScene scene;
    QRectF target;
    QRectF shown;
    NotchShape outline;
    double contentOpacity = 1;
    double shapeOpacity = 1;
};

NotchAlertView::NotchAlertView(NotchAlerts *alerts, NotchViewContext context, QWidget *parent)
    : QWidget(parent), m_alerts(alerts), m_context(std::move(context)), m_reply(new QLineEdit(this)),
      m_frames(new QTimer(this)), m_leaving(std::make_unique<Leaving>())
{
    // Without tracking, move events come only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setAcceptDrops(true);
    setAttribute(Qt::WA_TranslucentBackground);
    // About 60 frames a second. Single-shot, so repainting ends by itself once paintEvent() finds
    // no motion running.
    m_frames->setInterval(16);
    m_frames->setSingleShot(true);
    connect(m_frames, &QTimer::timeout, this, [this] { update(); });

    m_reply->setFrame(false);
    m_reply->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette pal = m_reply->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, Qt::white);
    pal.setColor(QPalette::PlaceholderText, notchText::white(0.4));
    pal.setColor(QPalette::Highlight, QColor(8, 145, 178));
    pal.setColor(QPalette::HighlightedText, Qt::white);
    m_reply->setPalette(pal);
    m_reply->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    m_reply->hide();
    m_reply->installEventFilter(this);
    // textEdited comes from the user's typing and not from setText(), so the text
    // placeReplyField() writes is not sent back to the controller.
    connect(m_reply, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_alerts && m_replyFor)
            m_alerts->setReply(m_replyFor->id, text);
    });
    if (m_alerts)
        connect(m_alerts, &NotchAlerts::changed, this, &NotchAlertView::refresh);
}

NotchAlertView::~NotchAlertView() = default;

double NotchAlertView::now() const
{
    if (m_context.clock)
        return m_context.clock();
    // Seconds from a monotonic timer started on first use and shared by every view, so a change of
    // the wall clock does not disturb the animations.
    static QElapsedTimer steady = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return steady.nsecsElapsed() / 1e9;
}

NotchAlertView::Content NotchAlertView::content(NotchAlerts::State state, const NotchAlert &alert,
                                                const std::optional<NotchSending> &sending)
{
    if (state == NotchAlerts::State::closed)
        return Content::nothing;
    // A send that answers a message does not take over the panel: it falls through to what the
    // alert itself holds.
    if (sending && !sending->replyTo)
        return Content::sendingView;
    if (alert.isDropZone)
        return Content::dropZone;
    if (alert.activity)
        return Content::activity;
    if (alert.loginCode)
        return Content::code;
    if (!alert.messages.isEmpty()) {
        if (state == NotchAlerts::State::toast)
            return Content::toastRow;
        // One message that is not from the recent list gets the card. A count of 3, or a recent
        // alert with a count of 1, gets the list.
        return alert.count != 1 || alert.isRecent ? Content::messageList : Content::messageCard;
    }
    // With no mail, a toast has nothing to say, while the open panel shows the empty inbox.
    return state == NotchAlerts::State::toast ? Content::nothing : Content::inboxZero;
}

NotchShape NotchAlertView::shape(NotchAlerts::State state, bool hasNotch)
{
    if (state == NotchAlerts::State::closed)
        return hasNotch ? NotchShape{6, 12, true} : NotchShape{0, 16, false};
    return hasNotch ? NotchShape{14, 22, true} : NotchShape{0, 22, false};
}

// With a notch 32 high, the open state gives 16 + 14 = 30 at the sides, 32 + 10 = 42 above and 16
// below; a toast, or an open login code, gives 40 above and 14 below. Without a notch the top
// radius is 0 and the sides are 16. Closed has no insets.
QMarginsF NotchAlertView::padding(NotchAlerts::State state, bool hasNotch, double notchHeight, bool showsCode)
{
    const double side = 16 + shape(state, hasNotch).topRadius;
    if (state == NotchAlerts::State::toast || (state == NotchAlerts::State::open && showsCode))
        return QMarginsF(side, notchHeight + 8, side, 14);
    if (state == NotchAlerts::State::open)
        return QMarginsF(side, notchHeight + 10, side, 16);
    return {};
}

NotchAlertView::Layout NotchAlertView::build() const
{
    Layout l;
    // The empty layout makes callers fall through by themselves: no element is found, no row is
    // hit, and paintEvent() stops at the empty `shown`.
    if (!m_alerts || !m_alerts->geometry())
        return l;
    NotchAlerts &a = *m_alerts;
    const double t = now();
    // Read again for each layout, so a changed setting takes effect without rebuilding the view.
    m_motion.reduced = m_context.reducesAnimations ? m_context.reducesAnimations()
                                                   : MotionSettings::current().reducesAnimations();
    const NotchAlerts::State state = a.state();
    const bool notched = hasNotchOf(a);
    const double notchHeight = notchHeightOf(a);
    const NotchAlert &alert = a.alert();
    const Content what = content(state, alert, a.sending());
    const QMarginsF pad = padding(state, notched, notchHeight, alert.loginCode.has_value());
    const double width = a.width(state);
    // Content is placed by the settled width, not the springing one, so text does not reflow while
    // the shape moves. In a view 600 wide, a state 400 wide starts at 100, and side insets of 30
    // leave 340 for the content.
    const double left = (this->width() - width) / 2;
    const QPointF origin(left + pad.left(), pad.top());
    const double inner = width - pad.left() - pad.right();

    // The layout functions below add their elements to l.scene through `b` and return the height
    // they used.
    NotchBuild b{a, m_context, m_motion, t, l.scene, m_hoverRow, m_reply->hasFocus()};
    double h = 0;
    // content() picks a case only after checking that its data is there, which is why the cases
    // may dereference the send, activity and code and take the first message. A change to its
    // order or tests has to keep that.
    switch (what) {
    case Content::nothing:
        break;
    case Content::sendingView:
        h = NotchSendingView::layout(b, origin, inner, *a.sending());
        break;
    case Content::dropZone:
        h = NotchDropZone::layout(b, origin, inner);
        break;
    case Content::activity:
        h = NotchActivityRow::layout(b, origin, inner, *alert.activity);
        break;
    case Content::code:
        h = NotchCodeView::layout(b, origin, inner, *alert.loginCode);
        break;
    case Content::toastRow:
        h = NotchToastRow::layout(b, origin, inner, alert.messages.first(), alert.count - 1);
        break;
    case Content::messageList:
        h = NotchMessageList::layout(b, origin, inner, alert);
        break;
    case Content::messageCard:
        h = NotchMessageCard::layout(b, origin, inner, alert.messages.first());
        break;
    case Content::inboxZero:
        h = NotchInboxZero::layout(b, origin, inner);
        break;
    }
    const bool hasContent = state != NotchAlerts::State::closed;
    // Any state but closed counts as having content, even when the content is nothing. A toast
    // under a notch 32 high with content 44 high is 40 + 44 + 14 = 98; with no content it is still
    // 54. The result is never lower than the notch.
    const double height = hasContent ? std::max(notchHeight, pad.top() + h + pad.bottom()) : notchHeight;
    l.target = QRectF(left, 0, width, std::ceil(height));

    // The shape springs to its size: stiffer when shrinking back onto the notch.
    const NotchMotion::Timing spring = state == NotchAlerts::State::closed ? NotchMotion::spring(0.34, 0.92)
                                                                           : NotchMotion::spring(0.42, 0.78);
    const NotchShape target = shape(state, notched);
    // These keys are the same in all states, so a state change gives the shape's springs new
    // targets instead of beginning separate ones.
    const double w = m_motion.value(QStringLiteral("shape:w"), l.target.width(), spring, t);
    const double sh = m_motion.value(QStringLiteral("shape:h"), l.target.height(), spring, t);
    l.outline = {m_motion.value(QStringLiteral("shape:top"), target.topRadius, spring, t),
                 m_motion.value(QStringLiteral("shape:bottom"), target.bottomRadius, spring, t), notched};
    l.shown = QRectF((this->width() - w) / 2, 0, w, sh);
    // With a notch the shape stays opaque when closed; without one it fades to nothing.
    l.shapeOpacity = m_motion.value(QStringLiteral("shape:opacity"), notched || hasContent ? 1 : 0, spring, t);
    // The key holds the state's number, so each state has its own fade-in from 0.
    l.contentOpacity = hasContent ? m_motion.value(QStringLiteral("content:%1").arg(int(state)), 1,
                                                   NotchMotion::eased(NotchMotion::Curve::easeOut, 0.22, 0.12), t, 0.0)
                                  : 0;
    return l;
}

QRectF NotchAlertView::shapeRect() const
{
    return build().target;
}

QStringList NotchAlertView::elementNames() const
{
    QStringList out;
    // The loop binds to a member of the temporary layout, which keeps the whole temporary alive
    // until the loop ends. Going through a function that returns a reference would not.
    for (const NotchElement &e : build().scene.elements)
        if (e.clickable())
            out << e.name;
    return out;
}

bool NotchAlertView::isElementEnabled(const QString &name) const
{
    // find() gives a pointer into l.scene, so the layout has to stay in a local for as long as the
    // element is used.
    const Layout l = build();
    const NotchElement *e = l.scene.find(name);
    return e && e->clickable() && e->enabled;
}

QString NotchAlertView::tooltip(const QString &name) const
{
    const Layout l = build();
    const NotchElement *e = l.scene.find(name);
    return e ? e->tooltip : QString();
}

bool NotchAlertView::press(const QString &name)
{
    const Layout l = build();
    const NotchElement *e = l.scene.find(name);
    if (!e || !e->clickable() || !e->enabled)
        return false;
    const auto action = e->action;
    action();
    return true;
}

void NotchAlertView::hoverRow(const std::optional<QString> &messageID)
{
    // Move events come in a stream; only a change of row is worth a new layout.
    if (m_hoverRow == messageID)
        return;
    m_hoverRow = messageID;
    refresh();
}

// Brings all that hangs on the layout in line with the controller: the ghosts, the text field, the
// window mask and the next paint. Without a controller the layout is empty and the field is
// hidden.
void NotchAlertView::refresh()
{
    const Layout l = build();
    if (m_alerts)
        noteShown(l.scene, m_alerts->state());
    placeReplyField(l.scene);
    // The mask covers both where the shape is now and where it is going, so a growing shape has
    // room ahead of it and a shrinking one is not cut off at once.
    updateMask(l.target.united(l.shown),
               m_alerts ? shape(m_alerts->state(), hasNotchOf(*m_alerts)).path(l.target) : QPainterPath());
    update();
}

std::optional<NotchMessage> NotchAlertView::replyMessage() const
{
    return m_replyFor;
}

void NotchAlertView::placeReplyField(const NotchScene &scene)
{
    if (!m_alerts || !scene.replyField || !scene.replyMessage || m_alerts->state() != NotchAlerts::State::open) {
        m_replyFor.reset();
        // Giving up focus sends FocusOut through eventFilter(), which tells the controller that
        // typing has stopped.
        if (m_reply->hasFocus())
            m_reply->clearFocus();
        m_reply->hide();
        return;
    }
    const bool other = !m_replyFor || m_replyFor->id != scene.replyMessage->id;
    m_replyFor = scene.replyMessage;
    m_reply->setFont(kitFont(12));
    m_reply->setGeometry(scene.replyField->toRect());
    m_reply->setPlaceholderText(NotchQuickReply::prompt(*m_alerts, *m_replyFor));
    // Drafts live in the controller by message id, so each message gets its own text back when the
    // field moves to it.
    const QString text = m_alerts->replies().value(m_replyFor->id);
    // setText() moves the cursor to the end and drops the undo history. Skipping it when nothing
    // differs lets a refresh in the middle of typing leave the cursor alone.
    if (other || m_reply->text() != text)
        m_reply->setText(text);
    m_reply->show();
}

void NotchAlertView::updateMask(const QRectF &shape, const QPainterPath &outline)
{
    // Only the shape takes the pointer: elsewhere the big transparent panel
    // lets clicks through to the windows below (the X11 shape extension).
    QWidget *top = window();
    if (!m_shapesWindow || top == this)
        return;
    // Two pixels of margin at the sides and below, none above, as the shape sits on the top edge:
    // (100, 0) sized 400 x 98 becomes (98, 0) sized 404 x 100. The result is then moved into the
    // top window's coordinates.
    const QRect r = shape.toAlignedRect().adjusted(-2, 0, 2, 2);
    QRegion region(QRect(mapTo(top, r.topLeft()), r.size()));
    // With no compositor the clear corners would show black: the window
    // takes the outline the shape settles on (its motion is not seen there).
    static const bool composites = desktopComposites();
    if (!composites && !outline.isEmpty())
        region = QRegion(outline.translated(QPointF(mapTo(top, QPoint(0, 0)))).toFillPolygon().toPolygon(), Qt::WindingFill);
    // Refreshes are frequent and setting a mask goes to the window system, so an unchanged region
    // is not set again.
    if (top->mask() != region)
        top->setMask(region);
}

bool NotchAlertView::eventFilter(QObject *watched, QEvent *event)
{
    // Only the reply field's events are of interest, and only while there is a controller to tell.
    if (watched != m_reply || !m_alerts)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn:
        m_alerts->setTyping(true);
        update();
        break;
    case QEvent::FocusOut:
        m_alerts->stopTyping();
        update();
        break;
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (!m_replyFor)
            break;
        // A copy, because the calls below may make the controller emit changed, and refresh()
        // would then reset or replace m_replyFor.
        const NotchMessage message = *m_replyFor;
        if (key->key() == Qt::Key_Escape) {
            // Discards what was typed.
            m_alerts->setReply(message.id, QString());
            // clear() emits no textEdited, so the draft has to be emptied separately, and first: a
            // refresh while the draft still held text would write it back into the field.
            m_reply->clear();
            m_reply->clearFocus();
            m_alerts->stopTyping();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            const bool command = key->modifiers() & Qt::ControlModifier;
            // Ctrl+Return is the send button's shortcut only while Return itself does not send.
            if (command ? !m_context.returnSends() : m_context.returnSends())
                m_alerts->sendQuickReply(message);
            // Return is consumed whether or not it sent: with returnSends() false, plain Return
            // does nothing and does not reach the field.
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void NotchAlertView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The shape is centred in the view, so a new width moves the field and the mask as well.
    refresh();
}

// Compares the scene with the one noted before and turns what has gone into ghosts. Both refresh()
// and paintEvent() call it; a second call with the same state and rows adds none, because the
// first has already stored them.
void NotchAlertView::noteShown(const NotchScene &scene, NotchAlerts::State state)
{
    Leaving &lv = *m_leaving;
    const auto painted = [](const NotchScene &from, const std::function<bool(const NotchElement &)> &keep) {
        QList<NotchElement> out;
        for (const NotchElement &e : from.elements) {
            if (!e.paint || !keep(e))
                continue;
            NotchElement ghost = e;
            ghost.action = nullptr; // a fading piece takes no clicks
            out.append(std::move(ghost));
        }
        return out;
    };
    // Leaving the open panel for a toast makes one ghost of the whole old content. Leaving closed
    // makes none, as closed has no content to fade.
    if (lv.state && *lv.state != state && *lv.state != NotchAlerts::State::closed) {
        // The content of the state left fades out quickly, easing in.
        QList<NotchElement> all = painted(lv.scene, [](const NotchElement &) { return true; });
        if (!all.isEmpty())
            lv.ghosts.append({QStringLiteral("leaving:%1").arg(++lv.serial),
                              NotchMotion::eased(NotchMotion::Curve::easeIn, 0.1), std::move(all)});
    } else if (lv.state && *lv.state == state && state != NotchAlerts::State::closed && !scene.rows.isEmpty()) {
        // A row gone from the list fades where it stood.
        for (const auto &[id, rect] : std::as_const(lv.scene.rows)) {
            // Rows are matched by id, so one that merely moved up is not taken for gone. From a,
            // b, c to a, c only b fades.
            const bool stays = std::any_of(scene.rows.cbegin(), scene.rows.cend(),
                                           [&id = id](const auto &row) { return row.first == id; });
            if (stays)
                continue;
            // The row's pieces are found by position: every painted element whose centre lay
            // inside the row's old rectangle goes along with it.
            QList<NotchElement> row = painted(lv.scene, [&rect = rect](const NotchElement &e) {
                return rect.contains(e.rect.center());
            });
            if (!row.isEmpty())
                lv.ghosts.append({QStringLiteral("rowOut:%1").arg(++lv.serial),
                                  NotchMotion::eased(NotchMotion::Curve::easeOut, 0.2), std::move(row)});
        }
    }
    // The fades start now, not at the next frame.
    for (const Leaving::Ghost &g : std::as_const(lv.ghosts))
        m_motion.value(g.key, 0, g.fade, now(), 1.0);
    // Stored last, since the comparisons above need the previous state and scene.
    lv.state = state;
    lv.scene = scene;
}

// Also the place where finished ghosts are dropped. That is possible in a const method because
// constness stops at the m_leaving pointer.
QList<std::pair<QString, double>> NotchAlertView::leavingElements() const
{
    QList<std::pair<QString, double>> out;
    const double t = now();
    QList<Leaving::Ghost> &ghosts = m_leaving->ghosts;
    for (qsizetype i = 0; i < ghosts.size();) {
        const Leaving::Ghost &g = ghosts[i];
        const double fade = m_motion.value(g.key, 0, g.fade, t, 1.0);
        if (fade <= 0.001) {
            // Removal ends the life of `g` and slides the next ghost into index i, hence the
            // immediate continue without a step.
            ghosts.removeAt(i);
            continue;
        }
        // One entry per element in ghost order; paintEvent() counts on that order to find where
        // each group begins.
        for (const NotchElement &e : g.elements)
            out.append({e.name, fade * e.opacity});
        ++i;
    }
    return out;
}

void NotchAlertView::paintEvent(QPaintEvent *)
{
    if (!m_alerts)
        return;
    const Layout l = build();
    // The order matters: this call makes ghosts of what has just left, the next drops those that
    // are done, and only then does the drawing walk the list, so both describe the same ghosts.
    noteShown(l.scene, m_alerts->state());
    const QList<std::pair<QString, double>> fading = leavingElements();
    m_motion.prune();
    // The controller gets the settled size, not the one in motion, and gets it even when nothing
    // is drawn.
    m_alerts->shapeSize = l.target.size();
    if (l.shown.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath outline = l.outline.path(l.shown);
    p.setOpacity(std::clamp(l.shapeOpacity, 0.0, 1.0));
    p.fillPath(outline, Qt::black);
    // Content is laid out for the settled size, so while the shape is still growing the clip keeps
    // it from spilling over the edge.
    p.setClipPath(outline);
    qsizetype at = 0;
    for (const Leaving::Ghost &g : std::as_const(m_leaving->ghosts)) {
        const double fade = at < fading.size() ? fading[at].second : 0;
        for (const NotchElement &e : g.elements) {
            p.save();
            p.setOpacity(std::clamp(fade * e.opacity, 0.0, 1.0));
            e.paint(p, e.rect, false);
            p.restore();
        }
        // Steps to the next group's first entry: groups of 3 and 2 elements begin at 0 and 3.
        at += g.elements.size();
    }
    if (l.contentOpacity > 0) {
        for (const NotchElement &e : l.scene.elements) {
            if (!e.paint)
                continue;
            p.save();
            p.setOpacity(std::clamp(l.contentOpacity * e.opacity, 0.0, 1.0));
            // The check for an empty name keeps elements without a name from looking pressed when
            // nothing is.
            const bool pressed = e.enabled && !m_pressed.isEmpty() && e.name == m_pressed;
            if (pressed && e.press == NotchElement::Press::shrink) {
                // Scales about the element's centre: the origin moves there, the scale applies,
                // and the origin moves back. Scaling alone would pull the element towards the
                // view's top left corner.
                p.translate(e.rect.center());
                p.scale(NotchPressStyle::scale(true), NotchPressStyle::scale(true));
                p.translate(-e.rect.center());
            }
            // An element with the button style gets the pressed flag and draws that look itself;
            // the shrinking kind has been scaled already.
            e.paint(p, e.rect, pressed && e.press == NotchElement::Press::button);
            p.restore();
        }
    }
    // Keeps the frames coming: the timer's update() leads back here until no motion is left.
    if (m_motion.isRunning(now()))
        m_frames->start();
}

void NotchAlertView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_alerts)
        return;
    const bool inside = m_alerts->hitTest(event->position(), width());
    // The controller hears of the pointer only when it crosses the shape's edge, not on each move.
    if (inside != m_inside) {
        m_inside = inside;
        m_alerts->setHovering(inside);
    }
    std::optional<QString> row;
    for (const auto &[id, rect] : build().scene.rows)
        if (rect.contains(event->position()))
            row = id;
    hoverRow(row);
}

void NotchAlertView::leaveEvent(QEvent *)
{
    hoverRow(std::nullopt);
    // The pointer can leave the view without a last move outside the shape, so hovering is ended
    // here too.
    if (m_alerts && m_inside) {
        m_inside = false;
        m_alerts->setHovering(false);
    }
}

bool NotchAlertView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const Layout l = build();
        const NotchElement *e = l.scene.at(help->pos());
        // With the element's rectangle given, Qt hides the tip as soon as the pointer leaves that
        // element.
        if (e && !e->tooltip.isEmpty())
            QToolTip::showText(help->globalPos(), plainToolTip(e->tooltip), this, e->rect.toAlignedRect());
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void NotchAlertView::mousePressEvent(QMouseEvent *event)
{
    if (!m_alerts || event->button() != Qt::LeftButton)
        return;
    const Layout l = build();
    const NotchElement *e = l.scene.at(event->position());
    // Remembers the name, not the element: the scene is built anew before the release, and a
    // pointer into this one would not last.
    m_pressed = e && e->enabled ? e->name : QString();
    // A press outside the field ends typing, by way of the FocusOut handling in eventFilter().
    if (m_reply->hasFocus() && !m_reply->geometry().contains(event->position().toPoint()))
        m_reply->clearFocus();
    update();
}

void NotchAlertView::mouseReleaseEvent(QMouseEvent *event)
{
    // Cleared before any test, so the pressed look ends wherever the button is released.
    const QString pressed = std::exchange(m_pressed, QString());
    update();
    if (!m_alerts || pressed.isEmpty())
        return;
    const Layout l = build();
    const NotchElement *e = l.scene.at(event->position());
    // Acts only when the release is on the element that was pressed and it is still enabled;
    // sliding off before letting go cancels the click.
    if (e && e->name == pressed && e->enabled) {
        const auto action = e->action;
        action();
    }
}

std::optional<NotchAlerts::DropTarget> NotchAlertView::dropTargetAt(QPointF point) const
{
    if (!m_alerts || !m_alerts->geometry())
        return std::nullopt;
    const Layout l = build();
    // People are tried before the shape as a whole, since a person's spot inside the outline would
    // otherwise count as the zone.
    for (const auto &[person, rect] : l.scene.people)
        if (rect.contains(point))
            return NotchAlerts::DropTarget{person.email};
    // Any other point in the settled outline counts as the zone, whatever is on show. Whether
    // files may be dropped there is for dropAt() and dropEvent() to decide by isDropZone.
    if (l.outline.path(l.target).contains(point))
        return NotchAlerts::DropTarget::zone();
    return std::nullopt;
}

void NotchAlertView::dragMovedTo(QPointF point)
{
    if (!m_alerts)
        return;
    const std::optional<NotchAlerts::DropTarget> target = dropTargetAt(point);
    // Tells the controller only about changes. Going from one person to another switches the first
    // off, then the second on.
    if (target == m_dragTarget)
        return;
    if (m_dragTarget)
        m_alerts->setDropTarget(*m_dragTarget, false);
    m_dragTarget = target;
    if (target)
        m_alerts->setDropTarget(*target, true);
}

// Switches off the current target, if there is one; a repeated call does nothing.
void NotchAlertView::dragLeft()
{
    if (m_alerts && m_dragTarget)
        m_alerts->setDropTarget(*m_dragTarget, false);
    m_dragTarget.reset();
}

bool NotchAlertView::dropAt(QPointF point, const QList<QUrl> &files)
{
    if (!m_alerts)
        return false;
    const std::optional<NotchAlerts::DropTarget> target = dropTargetAt(point);
    m_dragTarget.reset();
    if (!target)
        return false;
    std::optional<MailAddress> person;
    // An empty person stands for the zone. Otherwise the target carries just the address, and the
    // full entry is looked up among the recent people.
    if (!target->person.isEmpty()) {
        for (const MailAddress &p : m_alerts->recentPeople)
            if (p.email == target->person)
                person = p;
    } else if (!m_alerts->alert().isDropZone) {
        // Mail on show is no place to drop files.
        return false;
    }
    m_alerts->dropFiles(files, person);
    return true;
}

void NotchAlertView::dragEnterEvent(QDragEnterEvent *event)
{
    // A drag without URLs, such as selected text, is turned away here.
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    dragMovedTo(event->position());
}

void NotchAlertView::dragMoveEvent(QDragMoveEvent *event)
{
    dragMovedTo(event->position());
    // Accepted even over no target, so the drag can go on to one; the drop itself is judged in
    // dropEvent().
    event->acceptProposedAction();
}

void NotchAlertView::dragLeaveEvent(QDragLeaveEvent *)
{
    dragLeft();
}

void NotchAlertView::dropEvent(QDropEvent *event)
{
    if (!m_alerts) {
        event->ignore();
        return;
    }
    const QPointF point = event->position();
    const std::optional<NotchAlerts::DropTarget> target = dropTargetAt(point);
    // The same rule as in dropAt(), applied beforehand so that a drop with no place to go is
    // refused before it is accepted, and the highlighted target is switched off.
    if (!target || (target->person.isEmpty() && !m_alerts->alert().isDropZone)) {
        dragLeft();
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Only file items give files; the list reaches the controller once, in drop order.
    QPointer<NotchAlertView> self(this);
    // The files may arrive after this handler has returned. The callback therefore holds a guarded
    // pointer and a copy of the point, and dropAt() looks the target up again in case the panel
    // has changed by then.
    DroppedFiles::loadDroppedFiles(event->mimeData(), false, [self, point](const QList<QUrl> &files) {
        if (self)
            self->dropAt(point, files);
    });
}

} // namespace qb
