/*
 * Opens messages in windows of their own, one window for each set of ids, and keeps what they show
 * in step with the store. MessageWindows finds a controller by a key made from the ids and raises
 * its window if there is one, else makes a new controller. The controller builds the window, fills
 * it from the messages the store still has, and starts a task that loads the bodies, marks the
 * messages read and then loads list headers. Closing a window calls back to MessageWindows, which
 * forgets the controller and deletes it, and the window goes with it.
 */
#include "ui/reading/MessageWindows.h"

#include "mail/store/ActionWrites.h"
#include "mail/store/ListState.h"
#include "mail/store/MailStore.h"
#include "mail/store/BodyLoader.h"
#include "mail/store/OlderMail.h"
#include "mail/store/ReadState.h"
#include "mail/text/MessageDarkModes.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/Palette.h"
#include "ui/kit/KitFont.h"
#include "ui/reading/MeasuredMessagePage.h"
#include "ui/window/MailWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qb {

namespace {

// Stands in for the content when the store holds none of the window's messages. The labels are
// made without a parent; adding them to the layout gives them to the box.
QWidget *notHereAnyMore()
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->addStretch(1);
    const double scale = AppTextSize::current().scale();
    auto *icon = new QLabel;
    // Icon and title grow with the app's text size: at a scale of 1.25 the icon is 50 wide and the
    // title 21.25 points.
    const int side = int(40 * scale);
    icon->setPixmap(IconSet::pixmap(QStringLiteral("mail-01"), QSizeF(side, side),
                                    Palette::tertiaryText.resolve(box), box->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    auto *title = new QLabel(QObject::tr("Not Here Any More"));
    title->setTextFormat(Qt::PlainText);
    QFont f = title->font();
    setKitPointSize(f, 17 * scale);
    f.setBold(true);
    title->setFont(f);
    title->setAlignment(Qt::AlignCenter);
    auto *text = new QLabel(QObject::tr("The message was moved or deleted."));
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    layout->addWidget(title);
    layout->addWidget(text);
    layout->addStretch(1);
    return box;
}

QString escaped(const QString &text)
{
    // A plain body may hold characters that mean something in HTML: "a < b" has to become "a &lt;
    // b" to be shown as typed.
    return text.toHtmlEscaped();
}

// A plain body as a small page that keeps its lines.
QString plainPage(const QString &body)
{
    // pre-wrap keeps line breaks and runs of spaces but still wraps long lines, and break-word
    // splits a word too long for the column. The one arg call fills the template once, so percent
    // signs in the body stay as they are.
    return QStringLiteral("<html><body><div style=\"white-space:pre-wrap;word-break:break-word\">%1</div></body></html>")
        .arg(escaped(body));
}

} // namespace

// ---------------------------------------------------------------------------

MessageWindowController::MessageWindowController(QStringList ids, MailStore &store, SharedViewMakers makers,
                                                 std::function<void(MessageWindowController *)> onClose)
    : m_ids(std::move(ids))
    , m_store(store)
    , m_makers(std::move(makers))
    , m_onClose(std::move(onClose))
{
    // The window is given the undo manager of the store's writes, so undo in this window works on
    // the same history as those writes.
    m_window = new MailWindow(&store.writes().undoManager());
    m_window->undoCommands().setWaitingSends(waitingSendsOf(&store));
    // The controller deletes the window itself, so closing must not do it as well.
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    m_window->setLeastContentSize(QSize(520, 360));
    m_window->resize(760, 640);
    m_window->installEventFilter(this);
    // Cascade from the last visible mail window, else centred.
    MailWindow *previous = nullptr;
    const auto windows = QApplication::topLevelWidgets();
    // Walks the list from its end and skips the new window itself. With the found window's frame
    // at 100, 80 the new one goes to 122, 102.
    for (auto it = windows.crbegin(); it != windows.crend(); ++it)
        if (auto *w = qobject_cast<MailWindow *>(*it); w && w != m_window && w->isVisible()) {
            previous = w;
            break;
        }
    if (previous) {
        m_window->move(previous->frameGeometry().topLeft() + QPoint(22, 22));
    } else if (const QScreen *screen = QApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Half of the 760 by 640 given to resize above; the two have to change together or the
        // window is off centre.
        m_window->move(area.center() - QPoint(380, 320));
    }
    connect(&m_store.storeSignals(), &StoreSignals::messagesTickChanged, this, &MessageWindowController::rebuild);
    rebuild();
    // Nobody waits for this task. It goes on after the constructor returns and checks for itself
    // whether the controller is still there.
    openingWork();
}

MessageWindowController::~MessageWindowController()
{
    delete m_window.data();
}

// Oldest first, with the id deciding between equal dates, so the order stays the same from one
// rebuild to the next. Ids the store no longer has are left out.
QList<MailMessage> MessageWindowController::shownMessages() const
{
    QList<MailMessage> out;
    for (const QString &id : m_ids)
        if (auto m = m_store.message(id))
            out.append(*m);
    std::stable_sort(out.begin(), out.end(), [](const MailMessage &a, const MailMessage &b) {
        if (a->date != b->date)
            return a->date < b->date;
        return a.id() < b.id();
    });
    return out;
}

void MessageWindowController::rebuild()
{
    if (!m_window)
        return;
    const QList<MailMessage> messages = shownMessages();
    QStringList shownIDs;
    // The plus sign marks a loaded body: "a" turns into "a+" when the body arrives, which makes
    // the lists differ and the content be built anew.
    for (const auto &m : messages)
        shownIDs.append(m.id() + (m->isBodyLoaded ? QStringLiteral("+") : QString()));
    // The last message is the newest, so its subject names the window. The title is set before the
    // early return below, so a changed subject gets through even when the content stays.
    const QString title = messages.isEmpty() || messages.last()->subject.isEmpty()
        ? QCoreApplication::translate("Localizable", "Message", "The title of a message's window when it has no subject.")
        : messages.last()->subject;
    m_window->setWindowTitle(title);
    // Without this every tick of the messages would replace the content, and the reader's scroll
    // position with it. The central widget is checked because both lists are empty when the first
    // run finds no messages, and the notice still has to be made.
    if (shownIDs == m_shownIDs && m_window->centralWidget())
        return;
    m_shownIDs = shownIDs;
    QWidget *content = messages.isEmpty() ? notHereAnyMore() : MessageWindows::makeContent(m_makers.get(), messages);
    content->setMinimumSize(520, 360);
    m_window->setCentralWidget(content);
}

QCoro::Task<void> MessageWindowController::openingWork()
{
    // The controller may be deleted while the task is suspended. The ids and the store pointer are
    // therefore kept in the task's own locals, and self is checked after a wait before going on.
    QPointer<MessageWindowController> self(this);
    const QStringList ids = m_ids;
    MailStore *store = &m_store;
    store->reads().readAfterOpen(ids, true);
    co_await store->bodies().loadBodies(ids, true);
    if (!self)
        co_return;
    store->listState().logOpenTime(QStringLiteral("bodies ready"));
    // Comes after the bodies have been waited for; if the controller is deleted while they load,
    // the task ends before this step.
    co_await store->reads().markRead(ids);
    if (!self)
        co_return;
    co_await store->olderMail().loadListHeaders(ids);
}

bool MessageWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close && m_onClose) {
        // The callback is taken out and the member cleared before the call, so a second close
        // event finds none and the controller is not reported twice. The false returned afterwards
        // lets the window handle the close as usual.
        auto onClose = std::move(m_onClose);
        m_onClose = {};
        onClose(this);
        return false;
    }
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------

MessageWindows::MessageWindows(MailStore &store, SharedViewMakers makers, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_makers(std::move(makers))
{
    // Every window shows messages: said now, not when one opens.
    requiredReading(m_makers.get());
}

MessageWindows::~MessageWindows()
{
    // The map is emptied before the controllers are deleted, so a lookup made while they go cannot
    // return one that is half gone.
    const auto controllers = m_controllers.values();
    m_controllers.clear();
    qDeleteAll(controllers);
}

// The ids come by value, so sorting leaves the caller's order alone. Both b, a and a, b give
// "a\nb" and so share one window.
QString MessageWindows::windowKey(QStringList ids)
{
    std::sort(ids.begin(), ids.end());
    return ids.join(QLatin1Char('\n'));
}

MessageWindowController *MessageWindows::controller(const QStringList &ids) const
{
    return m_controllers.value(windowKey(ids));
}

void MessageWindows::open(const QStringList &ids)
{
    if (ids.isEmpty())
        return;
    const QString key = windowKey(ids);
    if (auto *existing = m_controllers.value(key)) {
        existing->window()->show();
        existing->window()->raise();
        existing->window()->activateWindow();
        return;
    }
    // The callback lives in the controller, so it watches this object through a weak pointer
    // instead of relying on it still being there.
    QPointer<MessageWindows> self(this);
    auto *controller = new MessageWindowController(ids, m_store, m_makers, [self](MessageWindowController *closing) {
        if (!self)
            return;
        // Searched by controller rather than by key; erase returns the next entry, so the iterator
        // moves on by itself only when nothing was removed. Once the entry is gone, opening the
        // same ids makes a new window.
        for (auto it = self->m_controllers.begin(); it != self->m_controllers.end();) {
            if (it.value() == closing)
                it = self->m_controllers.erase(it);
            else
                ++it;
        }
        // The callback runs inside the controller's own event filter, which still has to return,
        // so the controller is deleted later.
        closing->deleteLater();
    });
    m_controllers.insert(key, controller);
    controller->window()->show();
    controller->window()->raise();
    controller->window()->activateWindow();
}

QWidget *MessageWindows::makeContent(const ViewMakers *makers, const QList<MailMessage> &messages)
{
    // A maker supplied by the application replaces the whole built-in content below.
    if (makers && makers->messageWindow)
        return makers->messageWindow(messages);
    const ReadingServices reading = requiredReading(makers);
    auto *area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(10);
    const double scale = AppTextSize::current().scale();
    const bool dark = schemeOf(area) == ColorScheme::dark;
    for (const MailMessage &m : messages) {
        auto *subject = new QLabel(m->subject.isEmpty() ? QObject::tr("(No Subject)") : m->subject);
        subject->setTextFormat(Qt::PlainText);
        QFont f = subject->font();
        setKitPointSize(f, 16 * scale);
        f.setBold(true);
        subject->setFont(f);
        subject->setWordWrap(true);
        auto *from = new QLabel((m->from->name.isEmpty() ? m->from->email : m->from->name) + QStringLiteral("  ·  ")
                               + m->date.toDateTime().toLocalTime().toString(QStringLiteral("d MMM yyyy, HH:mm")));
        from->setTextFormat(Qt::PlainText);
        from->setStyleSheet(QStringLiteral("color:%1").arg(Palette::secondaryText.resolve(area).name()));
        layout->addWidget(subject);
        layout->addWidget(from);
        // Only a placeholder: when the body arrives, the controller's rebuild sees the changed
        // list and makes this content again with the page.
        if (!m->isBodyLoaded) {
            auto *loading = new QLabel(QObject::tr("Loading…"));
            loading->setTextFormat(Qt::PlainText);
            layout->addWidget(loading);
            continue;
        }
        MeasuredMessagePage::Options o;
        // A message without HTML goes through plainPage, so both kinds are shown by the same page
        // view.
        o.html = m->html.value_or(plainPage(m->body));
        o.messageID = m.id();
        o.darkens = dark;
        o.darkMode = reading.darkModes->effectiveMode(m.id());
        o.textScale = scale;
        o.keeps = keepingOf(makers ? makers->keep : KeepFromMessage(), m.id());
        layout->addWidget(new MeasuredMessagePage(o));
    }
    // Takes up the spare height, so that a few short messages stay at the top instead of being
    // spread over the window.
    layout->addStretch(1);
    area->setWidget(column);
    return area;
}

} // namespace qb
