#include "ui/reading/DetailPane.h"

#include "platform/base/StartTask.h"
#include "settings/PreferencesStore.h"
#include "mail/store/MailStore.h"
#include "mail/store/OrderedLists.h"
#include "mail/store/ListState.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/BodyLoader.h"
#include "mail/store/GmailLabels.h"
#include "mail/text/MessageDarkModes.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"
#include "mail/store/ScheduledSends.h"
#include "ui/later/ScheduledSendView.h"
#include "ui/menus/RowMenu.h"
#include "mail/text/RemoteContentChoices.h"
#include "ui/reading/DetailSubjectBar.h"
#include "ui/reading/MessageWindows.h"
#include "ui/reading/SelectionSummary.h"
#include "ui/reading/SingleMessageView.h"
#include "ui/web/MessagePages.h"
#include "ui/web/MessageWebViewPool.h"
#include "ui/window/RowPlaces.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QVariantAnimation>
#include <cmath>
#include <algorithm>
#include <QTimer>
#include <QVBoxLayout>

namespace qb {

DetailShown DetailShown::of(MailStore &store)
{
    if (const auto send = store.scheduledSendOfSelection())
        return {QStringLiteral("scheduled ") + send->id.toString(QUuid::WithoutBraces).toUpper(), std::nullopt};
    if (const auto conversation = store.listState().selectedConversation())
        return {QStringLiteral("read ") + conversation->id, conversation->id};
    if (const auto message = store.selectedMessage())
        return {QStringLiteral("read ") + message.value().id(), message.value().id()};
    if (store.listState().selection().size() < 2)
        return {QStringLiteral("none"), std::nullopt};
    return {QStringLiteral("several"), std::nullopt};
}

MessageDetail::MessageDetail(MailStore *store, DetailHooks hooks, SharedViewMakers makers, QWidget *parent)
    : QWidget(parent), m_store(store), m_hooks(std::move(hooks)), m_makers(std::move(makers)),
      m_reading(requiredReading(m_makers.get())), m_refreshTimer(new QTimer(this)), m_readAheadTimer(new QTimer(this))
{
    m_refreshTimer->setSingleShot(true);
    m_refreshTimer->setInterval(0);
    connect(m_refreshTimer, &QTimer::timeout, this, [this] {
        m_yields = false;
        m_pending = false;
        refresh();
    });
    m_readAheadTimer->setSingleShot(true);
    m_readAheadTimer->setInterval(kReadAheadDelay);
    connect(m_readAheadTimer, &QTimer::timeout, this, [this] { startTask(readAhead(++m_readAheadRun)); });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setAutoFillBackground(true);
    if (m_store) {
        m_seenRelocation = m_store->listState().lastRelocated();
        connect(&m_store->storeSignals(), &StoreSignals::changed, this, [this](MailStore::Property p) {
            using P = MailStore::Property;
            if (p == P::selection) {
                // A selection moved on by a move: the item shown has gone.
                const auto relocated = m_store->listState().lastRelocated();
                if (relocated != m_seenRelocation) {
                    m_seenRelocation = relocated;
                    m_yields = true;
                }
                selectionChanged();
            }
            if (p == P::selection || p == P::selectedMailbox || p == P::groupsConversations || p == P::scheduledSends
                || p == P::folders)
                scheduleRefresh();
        });
        connect(&m_store->storeSignals(), &StoreSignals::messagesTickChanged, this, [this] { scheduleRefresh(); });
        if (m_store->preferences())
            connect(m_store->preferences(), &PreferencesStore::settingChanged, this, [this](const QString &name) {
                // The empty page is the assistant or not: made again.
                if (name == QLatin1String("usesAI") && !m_shown.readingID && m_shown.key != QLatin1String("several")) {
                    m_shown = {};
                    scheduleRefresh();
                }
            });
        connect(&m_store->storeSignals(), &StoreSignals::readingTickChanged, this, [this] { scheduleRefresh(); });
    }
    refresh();
    selectionChanged();
}

MessageDetail::~MessageDetail() = default;

void MessageDetail::scheduleRefresh()
{
    // Many changes in one turn of the loop are drawn once.
    if (m_pending) {
        if (m_yields && !m_refreshTimer->isActive())
            m_refreshTimer->start();
        return;
    }
    m_pending = true;
    if (m_yields) {
        m_refreshTimer->start();
        return;
    }
    QTimer::singleShot(0, this, [this] {
        // Overtaken by a move since: the timer makes the page.
        if (m_yields || !m_pending)
            return;
        m_pending = false;
        refresh();
    });
}

void MessageDetail::selectionChanged()
{
    if (!m_store)
        return;
    // A new selection cancels the read-ahead of the old one.
    ++m_readAheadRun;
    m_readAheadTimer->start();
    // One message opened on its own: its body is fetched with the user
    // waiting; a conversation's view fetches its own.
    const QSet<QString> &selection = m_store->listState().selection();
    std::optional<QString> single;
    if (selection.size() == 1 && !m_store->listState().selectedConversation())
        single = *selection.begin();
    if (single == m_loadingFor)
        return;
    m_loadingFor = single;
    if (single)
        startTask(m_store->bodies().loadBodies({*single}, true));
}

void MessageDetail::refresh()
{
    setGround(this, ChoiceColors::cardColor());
    if (!m_store)
        return;
    const DetailShown shown = DetailShown::of(*m_store);
    if (m_page && shown == m_shown) {
        placeToolbar();
        if (shown.key.startsWith(QLatin1String("scheduled "))) {
            // The same scheduled message with news (a failed try, a new
            // time, a hand-over to the server begun or ended): its card is
            // made again in place, without a move.
            const auto *card = qobject_cast<ScheduledSendView *>(m_page.data());
            const auto send = m_store->scheduledSendOfSelection();
            if (!card || !send || (card->item() == *send && card->isGoing() == m_store->scheduler().isGoing(send->id)))
                return;
            QWidget *next = makePage(shown);
            layout()->replaceWidget(m_page, next);
            keepKeys(m_page, next);
            m_page->hide();
            m_page->deleteLater();
            m_page = next;
            return;
        }
        if (!shown.key.startsWith(QLatin1String("read ")))
            return;
        // The same item: its page stays and follows changes in place. Only
        // a single message that became a conversation gets a new page.
        const auto conversation = m_store->listState().selectedConversation();
        const bool nowSeveral = conversation && conversation->messages.size() > 1;
        if (auto *card = qobject_cast<SingleMessageView *>(m_page.data())) {
            if (!nowSeveral || !m_makers || !m_makers->conversationView || !m_conversation.isEmpty()) {
                if (const auto m = m_store->readingMessage(card->messageID()))
                    card->setMessage(*m);
                return;
            }
        } else if (conversation && !m_conversation.isEmpty()) {
            // The conversation view follows the store by itself.
            return;
        }
    }
    m_shown = shown;
    placeToolbar();
    m_motion.arrive(shown.readingID, [this](const QString &id) { return rowOf(id); });
    QWidget *next = makePage(shown);
    const bool replaces = !m_page.isNull();
    if (m_page)
        animateLeaving(m_page);
    if (m_page) {
        layout()->replaceWidget(m_page, next);
        keepKeys(m_page, next);
        m_page->hide();
        m_page->deleteLater();
    } else {
        layout()->addWidget(next);
    }
    m_page = next;
    if (replaces)
        animateArrival(next);
}

void MessageDetail::keepKeys(QWidget *old, QWidget *next)
{
    // Hiding the page that has the keyboard would hand it on down the
    // window's focus chain, which wraps round to the side rail: keys pressed
    // in the message being read go on to the one shown in its place.
    if (!old->isAncestorOf(QApplication::focusWidget()))
        return;
    if (isVisible())
        next->show();
    next->setFocus(Qt::OtherFocusReason);
}

void MessageDetail::animateArrival(QWidget *page)
{
    PreferencesStore *prefs = m_store ? m_store->preferences() : nullptr;
    const MessageTransition style = MotionSettings::current().reducesAnimations() || !prefs
                                        ? MessageTransition::none
                                        : prefs->messageTransition();
    if (m_arrival)
        m_arrival->stop();
    if (m_motion.durationMs(style) == 0 || !isVisible())
        return;
    // Placed first, then moved from its start back to its place: pushed, it
    // comes 16 points from the direction of the move and fades in; slid, a
    // whole page.
    layout()->activate();
    const bool slides = style == MessageTransition::slide;
    const QRect home = page->geometry();
    const double from = slides ? m_motion.direction * home.height() : m_motion.pushArrivalOffset(true);
    QPointer<QWidget> cover;
    if (!slides) {
        cover = new QWidget(this);
        cover->setAttribute(Qt::WA_TransparentForMouseEvents);
        cover->setAutoFillBackground(true);
        QPalette pal = cover->palette();
        pal.setColor(QPalette::Window, ChoiceColors::cardColor().resolve(this));
        cover->setPalette(pal);
        cover->setGeometry(home);
        auto *fade = new QGraphicsOpacityEffect(cover);
        cover->setGraphicsEffect(fade);
        cover->show();
        cover->raise();
        if (m_leaving)
            m_leaving->raise();
    }
    auto *move = new QVariantAnimation(page);
    move->setStartValue(from);
    move->setEndValue(0.0);
    move->setDuration(slides ? 260 : 200);
    if (slides) {
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(QPointF(0.4, 0), QPointF(0.2, 1), QPointF(1, 1));
        move->setEasingCurve(curve);
    } else {
        move->setEasingCurve(QEasingCurve::OutCubic);
    }
    QPointer<QWidget> moved(page);
    connect(move, &QVariantAnimation::valueChanged, page, [this, moved, cover, home, from](const QVariant &v) {
        const double offset = v.toDouble();
        // Where the layout puts the page now (it may have moved since).
        const int at = moved ? layout()->indexOf(moved) : -1;
        const QRect place = at >= 0 ? layout()->itemAt(at)->geometry() : home;
        if (moved)
            moved->move(place.x(), place.y() + int(std::lround(offset)));
        if (cover) {
            cover->setGeometry(place.translated(0, int(std::lround(offset))));
            if (auto *fade = qobject_cast<QGraphicsOpacityEffect *>(cover->graphicsEffect()))
                fade->setOpacity(from == 0 ? 0 : std::abs(offset / from));
        }
    });
    // Ended or stopped by the next arrival: the cover goes either way.
    // Both also run while this view is taken down with the animation in it,
    // when its layout is already gone.
    connect(move, &QObject::destroyed, this, [this, cover] {
        delete cover.data();
        if (QLayout *l = layout())
            l->invalidate();
    });
    // The last step placed the page by the layout of that moment; the bars
    // above may have changed size since, so it is laid out again at once.
    connect(move, &QAbstractAnimation::finished, this, [this] {
        if (QLayout *l = layout()) {
            l->invalidate();
            l->activate();
        }
    });
    m_arrival = move;
    move->start(QAbstractAnimation::DeleteWhenStopped);
}

void MessageDetail::placeToolbar()
{
    // A conversation answers its last message the user did not send.
    QStringList ids;
    std::optional<QString> target;
    if (m_store && !m_store->scheduledSendOfSelection()) {
        if (const auto conversation = m_store->listState().selectedConversation()) {
            ids = m_store->listState().selection().values();
            target = replyTarget(*m_store, *conversation);
        } else if (const auto message = m_store->selectedMessage()) {
            ids = {message->id()};
            target = message->id();
        }
    }
    std::sort(ids.begin(), ids.end());
    // A scheduled send gets only the close bar, and only with a close action.
    const bool closes = m_store && m_hooks.close && m_store->scheduledSendOfSelection();
    if (closes && !m_closeBar) {
        m_closeBar = new CloseBar(m_hooks.close, this);
        static_cast<QVBoxLayout *>(layout())->insertWidget(0, m_closeBar);
    } else if (!closes && m_closeBar) {
        m_closeBar->hide();
        m_closeBar->deleteLater();
        m_closeBar = nullptr;
    }
    if (m_toolbar && m_toolbar->ids() == ids && m_toolbar->replyTarget() == target)
        return;
    if (m_toolbar) {
        m_toolbar->hide();
        m_toolbar->deleteLater();
        m_toolbar = nullptr;
    }
    if (ids.isEmpty())
        return;
    m_toolbar = new MessageToolbar(m_store, ids, target, m_hooks, m_makers, this);
    static_cast<QVBoxLayout *>(layout())->insertWidget(0, m_toolbar);
}

std::optional<int> MessageDetail::rowOf(const QString &id)
{
    // Only asked when the shown item changes, and only while moves animate.
    PreferencesStore *prefs = m_store ? m_store->preferences() : nullptr;
    if (!prefs || prefs->messageTransition() == MessageTransition::none || MotionSettings::current().reducesAnimations())
        return std::nullopt;
    // The list beside the pane knows its rows: asked first, it answers
    // without the store making its lists again after a change.
    if (QWidget *top = window(); top && top != this)
        if (const RowPlaces *list = RowPlaces::in(top))
            if (const int place = list->placeOf(id); place >= 0)
                return place;
    const Mailbox mailbox = m_store->listState().selectedMailbox();
    // The lists are the store's own, shared: read through const, since a
    // write access would copy a list of every conversation first. The
    // conversations are the ones the list shows; while its first grouping
    // is under way it shows the visible messages.
    int row = 0;
    if (m_store->listState().groupsConversations()) {
        if (const std::optional<QList<Conversation>> conversations = m_store->lists().groupedConversations(mailbox)) {
            for (const Conversation &c : *conversations) {
                if (c.id == id || std::any_of(c.messages.cbegin(), c.messages.cend(), [&](const MailMessage &m) { return m.id() == id; }))
                    return row;
                ++row;
            }
            return std::nullopt;
        }
    }
    const QList<MailMessage> visible = m_store->lists().visibleMessages(mailbox);
    for (const MailMessage &m : visible) {
        if (m.id() == id)
            return row;
        ++row;
    }
    return std::nullopt;
}

void MessageDetail::animateLeaving(QWidget *old)
{
    PreferencesStore *prefs = m_store ? m_store->preferences() : nullptr;
    const MessageTransition style = MotionSettings::current().reducesAnimations() || !prefs
                                        ? MessageTransition::none
                                        : prefs->messageTransition();
    const int duration = m_motion.durationMs(style);
    if (duration == 0 || !isVisible() || !old->isVisible())
        return;
    delete m_leaving;
    // A picture of the old page leaves over the new one: pushed, it fades
    // and moves 8 points back; slid, it moves a whole page out.
    auto *picture = new QLabel(this);
    picture->setTextFormat(Qt::PlainText);
    picture->setPixmap(old->grab());
    picture->setGeometry(old->geometry());
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    picture->show();
    picture->raise();
    m_leaving = picture;
    m_motion.height = old->height();
    const QPoint from = old->pos();
    const bool slides = style == MessageTransition::slide;
    const QPoint to = from + QPoint(0, int(slides ? m_motion.slideOffset(1) : m_motion.pushOutOffset(1)));
    auto *group = new QParallelAnimationGroup(picture);
    auto *move = new QPropertyAnimation(picture, "pos", group);
    move->setStartValue(from);
    move->setEndValue(to);
    move->setDuration(slides ? duration : 100);
    move->setEasingCurve(slides ? QEasingCurve(QEasingCurve::OutCubic) : QEasingCurve(QEasingCurve::InQuad));
    if (!slides) {
        auto *fade = new QGraphicsOpacityEffect(picture);
        picture->setGraphicsEffect(fade);
        auto *opacity = new QPropertyAnimation(fade, "opacity", group);
        opacity->setStartValue(1.0);
        opacity->setEndValue(0.0);
        opacity->setDuration(100);
    }
    connect(group, &QAbstractAnimation::finished, picture, &QObject::deleteLater);
    group->start();
}

QCoro::Task<void> MessageDetail::readAhead(quint64 run)
{
    QPointer<MessageDetail> self(this);
    QPointer<MailStore> store = m_store;
    if (!store)
        co_return;
    const QSet<QString> selection = store->listState().selection();
    // The message below the selection, prepared so that moving down shows
    // it at once.
    if (const auto next = store->listState().messageAfterSelection(1); next && (*next)->isBodyLoaded && (*next)->html) {
        PreferencesStore *prefs = store->preferences();
        const QString html = *(*next)->html;
        const QString id = next->id();
        const bool blocks = prefs ? prefs->blocksTrackers() : true;
        const bool allows = (prefs && prefs->loadsImages((*next)->from->email)) || m_reading.remoteContent->allows(id);
        const bool darkens = schemeOf(this) == ColorScheme::dark;
        const MailHTML::DarkMode mode = m_reading.darkModes->effectiveMode(id);
        const MessagePage page = co_await MessagePages::prepare(html, id, html.toUtf8().size(), blocks, darkens, mode, allows);
        if (!self || run != m_readAheadRun)
            co_return;
        MessageWebViewPool::shared().prepare(page.key, page.page, allows);
        m_readAheadID = id;
    }
    if (store && self && run == m_readAheadRun)
        co_await store->gmailLabels().load(selection.values(), false);
}

QWidget *MessageDetail::makePage(const DetailShown &shown)
{
    m_conversation.clear();
    if (shown.key.startsWith(QLatin1String("scheduled "))) {
        if (const auto send = m_store->scheduledSendOfSelection()) {
            // Edit opens the draft taken out of the schedule as a message
            // not saved yet, as a send given back does.
            QPointer<MailStore> store = m_store;
            return new ScheduledSendView(&m_store->scheduler(), &m_store->directory(), *send, [store](const Draft &draft) {
                if (store && store->hooks().reopenDraft)
                    store->hooks().reopenDraft(draft);
            });
        }
    }
    if (shown.readingID) {
        const auto conversation = m_store->listState().selectedConversation();
        if (conversation && conversation->messages.size() > 1) {
            m_conversation = conversation->messages;
            if (m_makers && m_makers->conversationView)
                if (QWidget *view = m_makers->conversationView(*conversation))
                    return view;
            // No conversation view: the selected message, else the latest, alone.
            std::optional<MailMessage> shownMessage;
            for (const MailMessage &m : conversation->messages)
                if (m_store->listState().selection().contains(m.id()))
                    shownMessage = m;
            if (!shownMessage)
                shownMessage = conversation->messages.last();
            if (const auto fresh = m_store->readingMessage(shownMessage->id())) {
                if (!(*fresh)->isBodyLoaded)
                    startTask(m_store->bodies().loadBodies({fresh->id()}, true));
                return new SingleMessageView(m_store, *fresh, m_makers);
            }
        }
        if (const auto message = m_store->readingMessage(*shown.readingID))
            return new SingleMessageView(m_store, *message, m_makers);
    }
    if (shown.key == QLatin1String("several"))
        return new SelectionSummary(m_store, m_hooks.fillLabels);
    // Nothing to read: the assistant, while AI is in use.
    PreferencesStore *prefs = m_store->preferences();
    if (m_makers && m_makers->assistant && (!prefs || prefs->usesAI()))
        if (QWidget *assistant = m_makers->assistant())
            return assistant;
    return new NoMessageView;
}

} // namespace qb
