/*
 * Runs the panel at the top of the screen through its three states: closed, toast and open. The
 * methods that bring content fill `m_alert` or `m_sending` and call `present`, which keeps a
 * visible panel or has `show` place one on a screen. From there the pointer, the timers and the
 * user's actions lead to `expand` or `close`, and `close` drops the content a little later. Each
 * kind of delay has its own handle, which `arm` replaces, and `changed` tells listeners that
 * something is different. Work outside the panel goes through `hooks`, most of which are tested
 * before use because they may be unset.
 */
#include "notch/NotchAlerts.h"

#include "platform/base/Async.h"
#include "platform/base/Logging.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>

namespace qb {

NotchAlerts::NotchAlerts(NotchScheduler *scheduler, QObject *parent) : QObject(parent), m_scheduler(scheduler)
{
    // A scheduler passed in is not owned and has to outlive this object, whose destructor still
    // cancels timers on it.
    if (!m_scheduler) {
        m_ownScheduler = std::make_unique<QtNotchScheduler>();
        m_scheduler = m_ownScheduler.get();
    }
}

NotchAlerts::~NotchAlerts()
{
    *m_alive = false;
    // The zero-delay step started in `show` has no handle here; it notices the end through its
    // weak pointer.
    for (Handle *h : {&m_dismissWork, &m_hoverExitWork, &m_closeWork, &m_doneWork, &m_restWork, &m_sendingWork})
        cancel(*h);
}

// A slot holds one timer, so arming it again replaces the earlier one. `where` points at a member,
// which is why the weak pointer is tested before it is written. The slot is cleared before the
// work runs, so the work may arm the same slot again, and a non-zero slot means a timer is still
// pending.
void NotchAlerts::arm(Handle &slot, double seconds, std::function<void()> work)
{
    cancel(slot);
    // Each timer holds the controller weakly and forgets itself when it runs.
    Handle *where = &slot;
    std::weak_ptr<bool> alive = m_alive;
    slot = m_scheduler->after(seconds, [alive, where, work = std::move(work)] {
        if (alive.expired())
            return;
        *where = 0;
        work();
    });
}

void NotchAlerts::cancel(Handle &slot)
{
    if (slot)
        m_scheduler->cancel(slot);
    slot = 0;
}

// The setters signal real changes only. `close` writes the state directly instead, so that several
// changes go out under one signal.
void NotchAlerts::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit changed();
}

void NotchAlerts::setAlert(NotchAlert alert)
{
    if (m_alert == alert)
        return;
    m_alert = std::move(alert);
    emit changed();
}

void NotchAlerts::setSending(std::optional<NotchSending> sending)
{
    if (m_sending == sending)
        return;
    m_sending = std::move(sending);
    emit changed();
}

void NotchAlerts::setReply(const QString &messageID, const QString &text)
{
    // `value` gives an empty text for an unknown id as well, so `contains` is needed to tell a
    // stored empty reply from none.
    if (m_replies.value(messageID) == text && m_replies.contains(messageID))
        return;
    m_replies.insert(messageID, text);
    emit changed();
}

void NotchAlerts::setTyping(bool typing)
{
    if (m_isTyping == typing)
        return;
    m_isTyping = typing;
    emit changed();
}

// Makes the current content visible for `seconds`. A toast simply gets its time anew, and an open
// panel gets no timer, since the pointer's leaving closes it.
void NotchAlerts::present(double seconds)
{
    // Content that arrives during the celebration takes the panel over: the pending close is
    // dropped and the panel goes back to a toast.
    if (m_isCelebrating) {
        m_isCelebrating = false;
        cancel(m_doneWork);
        if (m_panel)
            m_panel->setAllowsKey(false);
        setState(State::toast);
        dismissAfter(seconds);
        return;
    }
    switch (m_state) {
    case State::toast:
        dismissAfter(seconds);
        return;
    case State::open:
        return;
    case State::closed:
        break;
    }
    const QList<NotchScreen> screens = hooks.screens ? hooks.screens() : QList<NotchScreen>();
    const std::optional<NotchGeometry> geometry =
        NotchGeometry::current(screens, hooks.pointer ? hooks.pointer() : QPointF());
    if (!geometry)
        return;
    // The countdown is handed on and starts once the toast is really shown.
    show(State::toast, *geometry, [this, seconds] { dismissAfter(seconds); });
}

// Works out a fixed frame, large enough for the widest shape: 448 is the 420 of an open message
// plus two ears of 14. For a notch 200 wide and 32 high, centred on 720 at the top, it spans 496
// to 944 and 0 to 472.
QRect NotchAlerts::panelFrame(const NotchGeometry &g)
{
    const QRectF notch = g.notchRect;
    const double width = std::max(notch.width() + 12, 448.0);
    const double height = notch.height() + 440;
    const QRectF frame(notch.center().x() - width / 2, notch.top(), width, height);
    // Outward to whole points.
    const int left = int(std::floor(frame.left()));
    const int top = int(std::floor(frame.top()));
    const int right = int(std::ceil(frame.right()));
    const int bottom = int(std::ceil(frame.bottom()));
    // QRect takes its bottom right corner as inclusive, hence the 1 taken off; the example gives a
    // width of 448, not 449.
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// Keeps the order and the first spelling of each address, and leaves out entries that do not
// parse. `ownAddresses` must already be in lower case, as the key compared with it is.
QList<MailAddress> NotchAlerts::recentPeopleOf(const QStringList &recentRecipients, const QSet<QString> &ownAddresses)
{
    QList<MailAddress> people;
    QSet<QString> seen;
    for (const QString &entry : recentRecipients) {
        const std::optional<MailAddress> address = MailAddress::parse(entry);
        if (!address)
            continue;
        const QString key = address->email.toLower();
        if (ownAddresses.contains(key) || seen.contains(key))
            continue;
        seen.insert(key);
        people.append(*address);
    }
    return people;
}

// Puts the panel in place now and changes the state one turn of the scheduler later. `m_alert` has
// to be set before the call, because it decides which panel is used. Panels are made on first use
// and then kept, and the one in use is taken off the screen when another takes over.
void NotchAlerts::show(State state, const NotchGeometry &geometry, std::function<void()> then)
{
    cancel(m_closeWork);
    cancel(m_doneWork);
    cancel(m_restWork);
    m_confirmed.reset();
    m_isCelebrating = false;
    m_openRow.reset();
    m_geometry = geometry;

    std::unique_ptr<NotchPanel> *slot = m_alert.isDropZone ? &m_dropPanel : geometry.hasNotch ? &m_mainPanel : &m_screenPanel;
    const NotchPanel::Kind kind = m_alert.isDropZone ? NotchPanel::Kind::drop
        : geometry.hasNotch                          ? NotchPanel::Kind::main
                                                     : NotchPanel::Kind::screen;
    if (!*slot && hooks.makePanel)
        *slot = hooks.makePanel(kind);
    if (m_panel && m_panel != slot->get())
        m_panel->orderOut();
    m_panel = slot->get();
    // Keeping the panel out of screen captures is not something X11 or
    // Wayland offer a window: it shows in them.
    if (m_panel) {
        m_panel->setFrame(panelFrame(geometry));
        m_panel->orderFront();
    }
    emit changed();

    const quint64 generation = ++m_generation;
    std::weak_ptr<bool> alive = m_alive;
    // A `close` or another `show` in the meantime raises the generation, and this step then does
    // nothing. Without that, a panel closed at once would come back.
    m_scheduler->after(0, [this, alive, generation, state, then = std::move(then)] {
        if (alive.expired() || m_generation != generation)
            return;
        if (state == State::open && m_panel)
            m_panel->setAllowsKey(true);
        setState(state);
        // The pointer may already be where the panel appeared, and no move would tell; a toast can
        // thus expand here right away.
        refreshHover();
        if (then)
            then();
    });
}

// Closes in two steps: the state changes at once, while the content stays for 0.55 seconds and is
// then cleared. Raising the generation also stops a `show` that has not finished.
void NotchAlerts::close()
{
    if (m_state == State::closed)
        return;
    ++m_generation;
    cancel(m_dismissWork);
    cancel(m_hoverExitWork);
    cancel(m_doneWork);
    cancel(m_restWork);
    // A pointer still in the notch's column would otherwise count as resting there and open the
    // panel again. Closing at 10 on the scheduler's clock makes rests count from 11.
    if (m_geometry && hooks.pointer && m_geometry->columnContains(hooks.pointer()))
        m_restsIgnoredUntil = m_scheduler->now() + 1;
    if (m_panel)
        m_panel->setAllowsKey(false);
    m_isCelebrating = false;
    m_state = State::closed;
    cancel(m_sendingWork);
    m_isTyping = false;
    m_dropTarget.reset();
    emit changed();
    arm(m_closeWork, 0.55, [this] {
        // The timer belongs to a closed panel; `show` cancels it, and `forgetClosedContent` does
        // the part of the clearing that is then still needed.
        if (m_state != State::closed)
            return;
        if (m_panel)
            m_panel->orderOut();
        m_alert = NotchAlert();
        m_confirmed.reset();
        m_sending.reset();
        m_openRow.reset();
        m_replies.clear();
        emit changed();
    });
}

void NotchAlerts::expand()
{
    if (hooks.track)
        hooks.track(QStringLiteral("notch_opened"));
    if (m_panel)
        m_panel->setAllowsKey(true);
    setState(State::open);
}

// Looks at the situation when the time is up, not when it was set. If the panel is hovered or busy
// then, nothing is armed again, and the closing is left to what ends that condition, such as the
// hover's exit.
void NotchAlerts::dismissAfter(double seconds)
{
    arm(m_dismissWork, seconds, [this] {
        if (m_state == State::toast && !m_isHovering && !isPointerOverShape() && !isBusy())
            close();
    });
}

void NotchAlerts::setHovering(bool hovering)
{
    m_isHovering = hovering;
    cancel(m_hoverExitWork);
    if (m_state == State::closed)
        return;
    if (!hovering) {
        // Leaving has 0.4 seconds of grace, and coming back in that time cancels it. A
        // confirmation or a celebration closes by its own timer, so this one stays out of its way.
        arm(m_hoverExitWork, 0.4, [this] {
            if (m_confirmed || m_isCelebrating || isBusy())
                return;
            // The pointer is over the shape after all, so the hover is set again instead of
            // closing under it.
            if (isPointerOverShape()) {
                refreshHover();
                return;
            }
            close();
        });
        return;
    }
    cancel(m_dismissWork);
    // A login code, an activity, a send bar and a confirmation keep their toast form under the
    // pointer; a plain message toast opens.
    if (m_state == State::toast && !m_alert.loginCode && !m_alert.activity && !m_sending && !m_confirmed)
        expand();
}

void NotchAlerts::openRecent(const NotchGeometry &geometry)
{
    if (m_state != State::closed || !hooks.recentMail)
        return;
    std::optional<NotchAlert> recent = hooks.recentMail();
    if (!recent)
        return;
    // The last close may not have cleared its content yet, and its timer is about to be cancelled
    // by `show`.
    forgetClosedContent();
    m_alert = std::move(*recent);
    show(State::open, geometry);
}

// Tells the closing timers to leave the panel alone. A send counts while it waits; once sent or
// failed, its own timer decides.
bool NotchAlerts::isBusy() const
{
    return (m_isDragging && m_alert.isDropZone) || (m_sending && m_sending->stage == NotchSending::Stage::waiting) || m_isTyping || m_isStartingReply;
}

// The ears exist beside a notch, and are assumed while no screen is known. A toast is thus 408
// wide with a notch and 380 without, and an open message 448 or 420.
double NotchAlerts::width(State state) const
{
    const double ear = !m_geometry || m_geometry->hasNotch ? 14 : 0;
    switch (state) {
    case State::closed:
        if (!m_geometry)
            return 212;
        return m_geometry->notchRect.width() + (m_geometry->hasNotch ? 12 : 0);
    case State::toast:
        return 2 * ear + 380;
    case State::open:
        if (m_alert.loginCode || m_alert.activity || (m_sending && !m_sending->replyTo))
            return 2 * ear + 380;
        return 2 * ear + 420;
    }
    return 0;
}

// `point` is relative to the panel, in whose width the shape is centred, with 2 points to spare at
// the sides and below. A shape 408 wide in a panel of 448 takes x from 18 to 430. Until the shape
// has a size, the whole panel counts.
bool NotchAlerts::hitTest(QPointF point, double width) const
{
    if (shapeSize.width() <= 0 || shapeSize.height() <= 0)
        return true;
    const double left = (width - shapeSize.width()) / 2;
    return point.x() >= left - 2 && point.x() <= left + shapeSize.width() + 2 && point.y() <= shapeSize.height() + 2;
}

bool NotchAlerts::isPointerOverShape() const
{
    if (!m_panel || !m_panel->isVisible() || !hooks.pointer)
        return false;
    const QRect frame = m_panel->frame();
    const QPointF p = hooks.pointer();
    if (!QRectF(frame).contains(p))
        return false;
    return hitTest(p - QPointF(frame.topLeft()), frame.width());
}

void NotchAlerts::refreshHover()
{
    if (!m_panel || !hooks.pointer)
        return;
    const bool inside = isPointerOverShape();
    // Passing on changes alone matters: repeating `false` at each move would restart the exit
    // timer and hold the panel open.
    if (inside != m_isHovering)
        setHovering(inside);
}

// The first screen that contains the pointer decides; the others are not tried when its column
// misses.
std::optional<NotchGeometry> NotchAlerts::geometryUnderPointer() const
{
    if (!hooks.screens || !hooks.pointer)
        return std::nullopt;
    const QPointF p = hooks.pointer();
    for (const NotchScreen &s : hooks.screens())
        if (s.frame.contains(p)) {
            NotchGeometry g(s);
            if (g.columnContains(p))
                return g;
            return std::nullopt;
        }
    return std::nullopt;
}

void NotchAlerts::pointerMoved()
{
    if (m_state != State::closed) {
        refreshHover();
        cancel(m_restWork);
        return;
    }
    const bool opens = hooks.opensOnRest && hooks.opensOnRest();
    const std::optional<NotchGeometry> g =
        m_scheduler->now() >= m_restsIgnoredUntil && opens ? geometryUnderPointer() : std::nullopt;
    if (!g) {
        cancel(m_restWork);
        return;
    }
    // Moves inside the column do not restart the wait, so it runs from the entry, not from the
    // last move.
    if (m_restWork)
        return;
    m_restGeometry = g;
    arm(m_restWork, 0.15, [this] {
        if (m_state != State::closed || !m_restGeometry)
            return;
        // The pointer or the screens may have changed during the wait, so the place is worked out
        // again and must be the same.
        const std::optional<NotchGeometry> now = geometryUnderPointer();
        if (now && *now == *m_restGeometry)
            openRecent(*m_restGeometry);
    });
}

void NotchAlerts::spaceOrApplicationChanged()
{
    cancel(m_restWork);
    // Only a list opened by resting on the notch goes away here; alerts for new arrivals stay
    // until their time is up.
    if (m_state != State::closed && m_alert.isRecent && !m_isHovering && !isPointerOverShape() && !isBusy())
        close();
}

// Content joins what is on show, unless the panel is closed or celebrating: then the alert starts
// empty, so old messages do not return with the new one.
void NotchAlerts::startAfresh()
{
    if (m_state == State::closed || m_isCelebrating)
        m_alert = NotchAlert();
    forgetClosedContent();
}

void NotchAlerts::forgetClosedContent()
{
    // A show within the close's clean-up cancels it: what that clean-up
    // would have dropped must not come back with the new content (an old
    // send's bar, whose timers the close already stopped, would stay up).
    if (m_state != State::closed)
        return;
    m_confirmed.reset();
    m_sending.reset();
    m_openRow.reset();
    m_replies.clear();
}

// Adds messages to the alert, except while the drop zone has the panel. The toast lasts 20 seconds
// when the alert carries a login code and 6 otherwise.
void NotchAlerts::showMail(const QList<NotchMessage> &messages)
{
    if (messages.isEmpty() || m_alert.isDropZone)
        return;
    startAfresh();
    m_alert.activity.reset();
    // Keep the reply being written in view once the list grows.
    if (m_state == State::open && !m_alert.isRecent && m_alert.count == 1 && !m_alert.messages.isEmpty()) {
        const QString first = m_alert.messages.first().id;
        if (m_isTyping || (m_sending && m_sending->replyTo == first) || !m_replies.value(first).isEmpty())
            m_openRow = first;
    }
    m_alert.add(messages);
    emit changed();
    present(m_alert.loginCode ? 20 : 6);
}

void NotchAlerts::showLoginCode(const LoginCodeArrival &arrival)
{
    if (m_alert.isDropZone)
        return;
    startAfresh();
    m_alert.activity.reset();
    m_alert.loginCode = arrival;
    emit changed();
    present(20);
}

void NotchAlerts::refreshList(const QHash<QString, QString> &present, const QSet<QString> &folders)
{
    if (m_state == State::closed || m_confirmed || isBusy())
        return;
    QSet<QString> stale;
    // `present` maps message ids to the folder they are in now, and `folders` names the folders it
    // can speak for. A message listed under A is stale when A is among them and the map says B or
    // nothing; with A not among them it is left alone.
    for (const NotchMessage &m : std::as_const(m_alert.messages))
        if (folders.contains(m.folderID) && present.value(m.id) != m.folderID)
            stale.insert(m.id);
    if (stale.isEmpty())
        return;
    // The recent list keeps its rows and marks them read; an alert for new mail loses them, and
    // closes once empty.
    if (m_alert.isRecent) {
        m_alert.markRead(stale);
        emit changed();
        return;
    }
    m_alert.remove(stale);
    emit changed();
    if (m_alert.isEmpty())
        close();
}

void NotchAlerts::showSending(const WaitingSend &send)
{
    // A quick reply being queued makes its own bar in `sendQuickReply`, and a ticket already on
    // show needs no second one.
    if (m_isStartingReply || (m_sending && m_sending->ticket == send.ticket) || m_alert.isDropZone)
        return;
    startAfresh();
    m_alert.activity.reset();
    NotchSending bar;
    bar.ticket = send.ticket;
    bar.recipients = send.recipients;
    bar.began = send.began;
    bar.duration = send.duration;
    startSending(bar);
    // The extra 1.2 seconds match the time `finishSending` leaves the sent stage up.
    present(send.duration + 1.2);
}

// Replaces any earlier bar together with the timers that could close the panel under it. For a
// real send nothing ends the wait here: `finishSending` has to be called with the same ticket.
void NotchAlerts::startSending(NotchSending sending)
{
    cancel(m_sendingWork);
    cancel(m_dismissWork);
    cancel(m_hoverExitWork);
    m_sending = std::move(sending);
    emit changed();
    if (m_sending->replyTo == NotchMessage::exampleID) {
        const QUuid ticket = m_sending->ticket;
        // The example always goes out, and nowhere.
        arm(m_sendingWork, m_sending->duration, [this, ticket] { finishSending(ticket, false); });
    }
}

void NotchAlerts::finishSending(const QUuid &ticket, bool failed)
{
    // An outcome for a send that was undone or replaced no longer matches and is ignored.
    if (!m_sending || m_sending->ticket != ticket)
        return;
    m_sending->stage = failed ? NotchSending::Stage::failed : NotchSending::Stage::sent;
    // The copy goes to `settle`, so the later step does not depend on `m_sending` staying as it
    // is.
    const NotchSending send = *m_sending;
    if (failed && send.replyTo && send.text)
        m_replies.insert(*send.replyTo, *send.text);
    emit changed();
    arm(m_sendingWork, failed ? 2.6 : 1.2, [this, ticket, failed, send] { settle(ticket, failed, send); });
}

// Ends the bar after its last stage was shown. A send that is no reply closes the panel either
// way. A reply that went out marks its message read and takes it from the list, or closes the
// panel when it was the only new message.
void NotchAlerts::settle(const QUuid &ticket, bool failed, const NotchSending &send)
{
    if (!m_sending || m_sending->ticket != ticket)
        return;
    m_sending.reset();
    emit changed();
    if (failed) {
        // A failed reply stays open with its text back in the field.
        if (!send.replyTo)
            close();
        return;
    }
    if (!send.replyTo) {
        close();
        return;
    }
    const auto it = std::find_if(m_alert.messages.cbegin(), m_alert.messages.cend(),
                                 [&](const NotchMessage &m) { return m.id == *send.replyTo; });
    if (it == m_alert.messages.cend()) {
        close();
        return;
    }
    // Copied because removing the row below would leave the iterator pointing at nothing.
    const NotchMessage answered = *it;
    // Answering a message reads it.
    if (!answered.isExample() && answered.isUnread && hooks.onAction)
        hooks.onAction(NotchAction::markRead, answered);
    if (m_alert.isRecent || m_alert.messages.size() > 1) {
        m_openRow.reset();
        m_alert.remove({answered.id});
        emit changed();
        if (m_alert.isEmpty())
            celebrate();
        return;
    }
    close();
}

// Follows the last row of a list being dealt with; the panel closes after 1.8 seconds unless
// `present` brings something new first.
void NotchAlerts::celebrate()
{
    m_isCelebrating = true;
    emit changed();
    arm(m_doneWork, 1.8, [this] { close(); });
}

// Sends the trimmed text kept for the message. The example message gets a bar of 5 seconds that
// ends by itself, while a real one is handed to `onQuickReply` and gets its bar when that answers.
void NotchAlerts::sendQuickReply(const NotchMessage &message)
{
    const QString text = m_replies.value(message.id).trimmed();
    if (text.isEmpty() || m_sending || m_isStartingReply)
        return;
    if (message.isExample()) {
        m_replies.remove(message.id);
        NotchSending bar;
        bar.ticket = QUuid::createUuid();
        const MailAddress &from = message.from;
        bar.recipients = (hooks.contactName ? hooks.contactName(from.email) : std::nullopt)
                             .value_or(from.name.isEmpty() ? from.email : from.name);
        bar.began = Date::now();
        bar.duration = 5;
        bar.replyTo = message.id;
        bar.text = text;
        startSending(bar);
        return;
    }
    if (!hooks.onQuickReply)
        return;
    // Blocks a second send while the first is being queued and counts as busy, so the panel does
    // not close meanwhile.
    m_isStartingReply = true;
    emit changed();
    std::weak_ptr<bool> alive = m_alive;
    // Given to the hook so that it can put the text back later; the panel may be gone by then,
    // hence the weak pointer.
    std::function<void()> restore = [this, alive, id = message.id, text] {
        if (alive.expired())
            return;
        m_replies.insert(id, text);
        emit changed();
    };
    TaskHandle::spawn([this, alive, text, message, restore = std::move(restore),
                       queue = hooks.onQuickReply](CancellationToken) -> QCoro::Task<void> {
        auto asking = queue(text, message, restore);
        const std::optional<WaitingSend> queued = co_await std::move(asking);
        // The wait may outlast this object, so no member is touched before this test.
        if (alive.expired())
            co_return;
        m_isStartingReply = false;
        NotchSending bar;
        bar.replyTo = message.id;
        bar.text = text;
        if (!queued) {
            // Not queued: the text stays, the bar shows it failed.
            m_replies.insert(message.id, text);
            bar.ticket = QUuid::createUuid();
            bar.began = Date::now();
            // `finishSending` works on the current bar alone, so the bar has to be set before it
            // can be marked as failed.
            startSending(bar);
            if (m_sending)
                finishSending(m_sending->ticket, true);
            co_return;
        }
        // The draft is dropped only now that the reply is queued.
        m_replies.remove(message.id);
        m_isTyping = false;
        bar.ticket = queued->ticket;
        bar.recipients = queued->recipients;
        bar.began = queued->began;
        bar.duration = queued->duration;
        startSending(bar);
    });
}

// Works while the send still waits. For a real send the hook takes the ticket back; the example's
// text returns to its field here. A reply leaves the panel open, any other send closes it.
void NotchAlerts::undoSend()
{
    if (!m_sending || m_sending->stage != NotchSending::Stage::waiting)
        return;
    cancel(m_sendingWork);
    const NotchSending send = *m_sending;
    if (send.replyTo != NotchMessage::exampleID) {
        if (hooks.onUndoSend)
            hooks.onUndoSend(send.ticket);
    } else if (send.text) {
        m_replies.insert(NotchMessage::exampleID, *send.text);
    } else {
        m_replies.remove(NotchMessage::exampleID);
    }
    m_sending.reset();
    emit changed();
    if (!send.replyTo)
        close();
}

void NotchAlerts::showActivity(NotchActivity activity)
{
    // An activity does not push aside mail, a code or a send; it shows on a closed panel or in
    // place of another activity.
    if (m_state != State::closed && !(m_alert.activity && !m_sending))
        return;
    startAfresh();
    // Counts the ones it replaced: if the first has 0, the second gets 1 and the third 2. A closed
    // panel starts over, as `startAfresh` has emptied the alert.
    if (m_alert.activity)
        activity.more = m_alert.activity->more + 1;
    m_alert.activity = std::move(activity);
    emit changed();
    present(5);
}

void NotchAlerts::showExample()
{
    NotchMessage m;
    // This id is what the actions test before they call out, so trying the example touches no real
    // mail.
    m.id = NotchMessage::exampleID;
    m.accountTitle = QStringLiteral("Quillbox");
    m.from = {QStringLiteral("Quillbox"), QStringLiteral("hello@quillbox.app")};
    m.subject = tr("New mail looks like this");
    m.preview = tr("Hover over the top panel to read a message, reply, archive or delete it, without leaving what you are doing.");
    m.date = Date::now();
    m.isUnread = true;
    showMail({m});
}

// Shows the outcome for 1.1 seconds and then closes. The other closing timers are dropped so they
// cannot cut it short.
void NotchAlerts::confirm(const NotchConfirmation &confirmation)
{
    cancel(m_dismissWork);
    cancel(m_hoverExitWork);
    m_confirmed = confirmation;
    emit changed();
    arm(m_doneWork, 1.1, [this] { close(); });
}

void NotchAlerts::openLinkChecked(const QUrl &link)
{
    // Mail chooses the link: only the web's two schemes, never another handler.
    const QString scheme = link.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        qCWarning(lcApp) << "notch: a link that is not http or https is not opened";
        return;
    }
    if (hooks.openLink)
        hooks.openLink(link);
}

// Uses the code when there is one and the link otherwise. The confirmation on show blocks a second
// press, and the example skips the clipboard and the browser.
void NotchAlerts::copyCode()
{
    if (m_confirmed || !m_alert.loginCode)
        return;
    const LoginCodeArrival arrival = *m_alert.loginCode;
    m_usedCodes.insert(arrival.id);
    const bool example = arrival.id == NotchMessage::exampleID;
    if (arrival.code.code) {
        if (!example && hooks.copyText)
            hooks.copyText(*arrival.code.code);
        confirm(NotchConfirmation::copied());
        return;
    }
    if (arrival.code.link) {
        if (!example)
            openLinkChecked(*arrival.code.link);
        close();
    }
}

void NotchAlerts::copyCodeOf(const NotchMessage &message)
{
    if (m_confirmed || !hooks.codeOf)
        return;
    const std::optional<QString> code = hooks.codeOf(message.id);
    if (!code)
        return;
    m_usedCodes.insert(message.id);
    if (!message.isExample() && hooks.copyText)
        hooks.copyText(*code);
    confirm(NotchConfirmation::copied());
}

// Has the hook type the code into the focused field and shows how that went. A missing hook counts
// as not allowed.
void NotchAlerts::fillCode()
{
    if (m_confirmed || !m_alert.loginCode || !m_alert.loginCode->code.code)
        return;
    const LoginCodeArrival arrival = *m_alert.loginCode;
    m_usedCodes.insert(arrival.id);
    if (arrival.id == NotchMessage::exampleID) {
        confirm(NotchConfirmation::filled());
        return;
    }
    const FillOutcome outcome = hooks.fillFocusedField ? hooks.fillFocusedField(*arrival.code.code)
                                                       : FillOutcome::notAllowed;
    switch (outcome) {
    case FillOutcome::filled:
        confirm(NotchConfirmation::filled());
        return;
    case FillOutcome::copied:
        // Typing isn't possible here: the code is on the clipboard to paste.
        confirm(NotchConfirmation::copied());
        return;
    case FillOutcome::notAllowed:
        // No accessibility permission to ask for here: the X server takes no typed keys.
        showFillFailed(tr("This desktop doesn't let %1 type into other apps").arg(hooks.appName));
        return;
    case FillOutcome::noField:
        showFillFailed(tr("Click the code field first"));
        return;
    }
}

void NotchAlerts::showFillFailed(const QString &why)
{
    cancel(m_dismissWork);
    const NotchConfirmation failed = NotchConfirmation::fillFailed(why);
    if (m_confirmed != failed) {
        m_confirmed = failed;
        emit changed();
    }
    arm(m_doneWork, 2.8, [this] {
        if (!m_confirmed || m_confirmed->kind != NotchConfirmation::Kind::fillFailed)
            return;
        m_confirmed.reset();
        emit changed();
        dismissAfter(20);
    });
}

void NotchAlerts::openInbox()
{
    if (!m_alert.messages.isEmpty()) {
        const NotchMessage &first = m_alert.messages.first();
        // Without a message id the hook gets just the folder of the first message.
        if (!first.isExample() && hooks.onOpen)
            hooks.onOpen(std::nullopt, first.folderID);
    }
    close();
}

// Passes the action on first, then shows it. An action without a done title closes at once, a
// single new message is confirmed and closes, and in a longer or recent list the row goes after
// 0.7 seconds while the rest stays.
void NotchAlerts::perform(NotchAction action, const NotchMessage &message)
{
    if (m_confirmed)
        return;
    if (!message.isExample() && hooks.onAction)
        hooks.onAction(action, message);
    if (!notch::doneTitle(action)) {
        close();
        return;
    }
    if (!m_alert.isRecent && m_alert.messages.size() < 2) {
        confirm(NotchConfirmation::done(action, message.id));
        return;
    }
    const NotchConfirmation done = NotchConfirmation::done(action, message.id);
    m_confirmed = done;
    emit changed();
    arm(m_doneWork, 0.7, [this, done] {
        // Another confirmation may have taken its place, and then this row is not the one to
        // remove.
        if (m_confirmed != done)
            return;
        m_confirmed.reset();
        m_alert.remove({done.messageID});
        emit changed();
        if (m_alert.isEmpty())
            celebrate();
    });
}

void NotchAlerts::tapRow(const NotchMessage &message)
{
    // The first tap unfolds a row; a second tap on the same row opens the message and closes the
    // panel.
    if (m_openRow == message.id) {
        if (!message.isExample() && hooks.onOpen)
            hooks.onOpen(message.id, message.folderID);
        close();
        return;
    }
    m_openRow = message.id;
    emit changed();
}

// Notes the drag even when no zone opens, since `isBusy` reads it. The zone needs a closed panel,
// a drop hook, a pointer inside the band and a list of people, which may be empty but not absent.
void NotchAlerts::dragMoved(QPointF point)
{
    m_isDragging = true;
    if (m_state != State::closed || !hooks.onDrop || !hooks.screens)
        return;
    const QList<NotchScreen> screens = hooks.screens();
    const auto screen = std::find_if(screens.cbegin(), screens.cend(),
                                     [&](const NotchScreen &s) { return s.frame.contains(point); });
    if (screen == screens.cend())
        return;
    const NotchGeometry geometry(*screen);
    // A band 460 points wide on the notch, from its top to 130 points below it.
    const QRectF notch = geometry.notchRect;
    const QRectF catchArea(notch.center().x() - 230, notch.top(), 460, notch.height() + 130);
    if (!catchArea.contains(point) || !hooks.people)
        return;
    const std::optional<QList<MailAddress>> people = hooks.people();
    if (!people)
        return;
    qCInfo(lcSurface) << "notch: a file came under the notch, the drop zone opens";
    recentPeople = people->mid(0, 3);
    forgetClosedContent();
    NotchAlert zone;
    zone.isDropZone = true;
    // Set before `show`, which picks the drop panel by it.
    setAlert(zone);
    show(State::open, geometry);
}

void NotchAlerts::dragEnded()
{
    m_isDragging = false;
    if (!m_alert.isDropZone || m_state == State::closed)
        return;
    // The drop itself may still arrive after the button is up.
    arm(m_doneWork, 0.6, [this] {
        // The alert may have been replaced during the wait, and then it is not this timer's to
        // close.
        if (m_alert.isDropZone)
            close();
    });
}

void NotchAlerts::setDropTarget(const DropTarget &target, bool isOver)
{
    qCInfo(lcApp).noquote() << QStringLiteral("notch: drop target %1 %2")
                                   .arg(target.person.isEmpty() ? QStringLiteral("zone") : QStringLiteral("person"),
                                        isOver ? QStringLiteral("entered") : QStringLiteral("left"));
    // Entering one target can be reported before leaving the last. Going from A to B, the late
    // leave of A finds B set and changes nothing.
    if (isOver) {
        if (m_dropTarget != target) {
            m_dropTarget = target;
            emit changed();
        }
    } else if (m_dropTarget == target) {
        m_dropTarget.reset();
        emit changed();
    }
}

void NotchAlerts::dropFiles(const QList<QUrl> &files, const std::optional<MailAddress> &person)
{
    qCInfo(lcApp).noquote() << QStringLiteral("notch: %1 file(s) dropped%2")
                                   .arg(files.size())
                                   .arg(person ? QStringLiteral(" on a person") : QString());
    if (m_dropTarget) {
        m_dropTarget.reset();
        emit changed();
    }
    // An empty drop leaves the panel open, for the timer of `dragEnded` to close.
    if (files.isEmpty())
        return;
    if (hooks.onDrop)
        hooks.onDrop(files, person);
    close();
}

// While typing, the hover's exit timer finds the panel busy and gives up. Reporting the exit again
// here arms it anew, so a panel the pointer has left still closes.
void NotchAlerts::stopTyping()
{
    setTyping(false);
    if (!m_isHovering && !isPointerOverShape())
        setHovering(false);
}

} // namespace qb
