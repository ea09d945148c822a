// The top panel in the application: its hooks into the mail, the windows
// and the desktop, and what routes new mail, codes and sends between it and
// the notifications.
#include "app/AppInstall.h"

#include "app/AppServices.h"
#include "app/WindowCommands.h"
#include "app/Links.h"
#include "platform/base/StartTask.h"
#include "mail/store/MessageActions.h"
#include "core/AppLock.h"
#include "mail/codes/LoginCodeArrival.h"
#include "mail/compose/DraftChecks.h"
#include "mail/store/DraftMaking.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/ListState.h"
#include "mail/store/MailStore.h"
#include "mail/store/OrderedLists.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/SendQueue.h"
#include "mail/store/StoreHooks.h"
#include "mail/text/ContactNames.h"
#include "notch/NotchAlerts.h"
#include "platform/desktop/DoNotDisturb.h"
#include "platform/desktop/SessionScreen.h"
#include "platform/x11/X11DesktopWatch.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11DragWatcher.h"
#include "platform/x11/X11FieldFiller.h"
#include "mail/settings/MailPreferences.h"
#include "system/NewMailAlerts.h"
#include "system/SystemMailNotifier.h"
#include "telemetry/AnalyticsEvents.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SenderBadge.h"
#include "ui/notch/NotchPanelWindow.h"
#include "ui/quickreply/QuickReplyModel.h"
#include "ui/window/ViewMakers.h"

#include <QClipboard>
#include <QCursor>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace qb {

namespace {

// A reply typed in the top panel, queued behind the undo window as the quick
// reply under a message is; none when it can't go.
QCoro::Task<std::optional<NotchAlerts::WaitingSend>> queuePanelReply(QPointer<MailStore> store, QString text,
                                                                      QString messageID, std::function<void()> restore)
{
    if (!store)
        co_return std::nullopt;
    auto making = store->drafting().makeDraft(Draft::Kind::reply, messageID);
    const std::optional<Draft> made = co_await std::move(making);
    if (!store || !made)
        co_return std::nullopt;
    const QuickReplyModel::Content content{text, std::nullopt};
    const Draft reply = QuickReplyModel::composed(*made, content, {});
    if (Compose::sendProblem(reply, store->directory().account(reply.accountID)))
        co_return std::nullopt;
    Draft sendable;
    try {
        sendable = Compose::sendable(reply);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
    sendable.savedAs.reset();
    const QUuid ticket = store->sendQueue().queue(sendable, false, std::nullopt, std::move(restore));
    const std::optional<WaitingSend> waiting = store->sendQueue().waitingSend(ticket);
    if (!waiting)
        co_return NotchAlerts::WaitingSend{ticket, QString(), Date::now(), 0};
    co_return NotchAlerts::WaitingSend{waiting->ticket, waiting->recipients, waiting->began, waiting->duration};
}

// What resting the pointer on the closed top panel shows.
std::optional<NotchAlert> recentMailAlert(MailStore &store, PreferencesStore &preferences)
{
    // The newest of All Inboxes as the list already holds them: no pass of our own.
    const QList<MailMessage> newest = store.lists().orderedMessages(Mailbox::allInboxes());
    const bool unreadOnly = preferences.notchRecentMail() == NotchRecentMail::unread;
    NotchAlert alert;
    alert.isRecent = true;
    alert.isUnreadOnly = unreadOnly;
    const qsizetype wanted = unreadOnly ? alert.limit : 3;
    for (const MailMessage &m : newest) {
        if (alert.messages.size() >= wanted)
            break;
        if (unreadOnly && !m->isUnread)
            continue;
        const std::optional<MailAccount> account = store.directory().account(m.accountID());
        alert.messages.append({m.id(), m->folderID, account ? account->displayName() : QString(), m->from, m->subject,
                               m->displaySnippet(), m->date, m->isUnread});
    }
    if (unreadOnly) {
        const qsizetype unread = store.mailboxCounts().unreadCount(Mailbox::allInboxes());
        alert.count = int(std::max<qsizetype>(unread, alert.messages.size()));
        if (alert.messages.isEmpty() && preferences.notchStaysClosedWhenAllRead())
            return std::nullopt;
    } else {
        alert.count = int(alert.messages.size());
    }
    const QList<store::LoginCodeArrival> codes =
        store::LoginCodeArrival::recent(store.folderSyncState().loginCodeArrivals(), Date::now());
    if (!codes.isEmpty())
        alert.loginCode = codes.first();
    return alert;
}

} // namespace

void installNotch(const AppInstall &in, const NotchParts &parts)
{
    // The windows as a closure holds them: none once the state went.
    const WindowCommands::Held windows = in.windows.held();
    const QPointer<MailStore> store(in.services.store.get());
    NotchAlerts::Hooks &h = parts.notch.hooks;
    h.track = [analytics = in.services.analytics](const QString &event) { analytics::trackNamed(*analytics, event, {}); };
    h.screens = [] {
        QList<NotchScreen> out;
        for (QScreen *s : QGuiApplication::screens())
            out.append({QRectF(s->geometry()), QRectF(s->availableGeometry()), 0});
        return out;
    };
    h.pointer = [] { return QPointF(QCursor::pos()); };
    h.copyText = [](const QString &text) {
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    };
    h.openLink = [](const QUrl &link) { QDesktopServices::openUrl(link); };
    NotchAlerts *notch = &parts.notch;
    MailPreferences *settings = in.services.preferences.get();
    h.buttons = [settings] { return settings->notchButtons(); };
    NotchViewContext views;
    views.hasAppState = true;
    views.returnSendsQuickReply = [settings] { return settings->returnSendsQuickReply(); };
    views.listShowsAvatars = [settings] { return settings->listShowsAvatars(); };
    views.accentColor = [] { return ChoiceColors::accentColor(); };
    views.appName = in.services.config.name;
    views.fillCode = [notch] { notch->fillCode(); };
    // The makers are the state's; the panel's windows go with the services' panel, before them.
    const ViewMakers *makers = &in.makers;
    views.paintPicture = [windows, makers](QPainter &p, const QRectF &square, const MailAddress &address) {
        SenderBadge::Look look;
        look.scheme = ColorScheme::dark;
        look.drawsAvatars = true;
        if (windows)
            look.pictures = makers->contactPicture;
        SenderBadge::paint(p, square, address, look);
    };
    h.makePanel = [notch, views](NotchPanel::Kind) { return std::make_unique<NotchPanelWindow>(notch, views); };
    // A click on the panel, and on mail's notifications, opens what it
    // names: its message as the application's links do, else its folder in
    // the main window.
    const auto openAnnounced = [windows, store](const std::optional<QString> &messageID, const QString &folderID) {
        if (!windows)
            return;
        if (messageID) {
            windows->openMessageLink({std::nullopt, QString(), *messageID});
            return;
        }
        windows->showScreen(Screen::mail);
        windows->presentMainWindow();
        if (store)
            store->listState().selectMailbox(Mailbox::folder(folderID));
    };
    h.onOpen = openAnnounced;
    parts.notifier.onOpen = openAnnounced;
    parts.notifier.onOpenActivity = windows.command(&WindowCommands::showActivity);
    h.onAction = [windows, store](NotchAction action, const NotchMessage &message) {
        if (!windows || !store)
            return;
        const MessageActions &actions = store->actions();
        const QStringList ids{message.id};
        switch (action) {
        case NotchAction::reply:
            windows->openMessageLink({std::nullopt, QString(), message.id});
            startTask(windows->composeFor(Draft::Kind::reply, message.id));
            break;
        case NotchAction::markRead:
            startTask(actions.mark(MessageMark::read, true, ids));
            break;
        case NotchAction::archive:
            startTask(actions.perform(MessageAction::archive, ids));
            break;
        case NotchAction::trash:
            startTask(actions.perform(MessageAction::delete_, ids));
            break;
        }
    };
    h.onShowApp = windows.command(&WindowCommands::presentMainWindow);
    h.onOpenActivity = windows.command(&WindowCommands::showActivity);
    h.opensOnRest = [settings] {
        return settings->newMailAlertStyle() != NewMailAlertStyle::notifications && settings->notchShowsRecentMail();
    };
    h.codeOf = [windows, store](const QString &messageID) -> std::optional<QString> {
        if (!windows || !store)
            return std::nullopt;
        for (const store::LoginCodeArrival &arrival : store->folderSyncState().loginCodeArrivals())
            if (arrival.id == messageID)
                return arrival.code.code;
        return std::nullopt;
    };
    h.recentMail = [windows, store, settings]() -> std::optional<NotchAlert> {
        if (!windows || !store)
            return std::nullopt;
        return recentMailAlert(*store, *settings);
    };
    h.onDrop = [windows](const QList<QUrl> &files, const std::optional<MailAddress> &person) {
        if (!windows)
            return;
        QStringList paths;
        for (const QUrl &url : files)
            if (url.isLocalFile())
                paths.append(url.toLocalFile());
        if (!paths.isEmpty())
            startTask(windows->composeFilesTo(person, paths));
    };
    NewMailAlerts *alerts = &parts.alerts;
    AppLock *lock = in.services.lock.get();
    alerts->isAppLocked = [lock] { return lock->isLocked(); };
    PreferencesStore *prefs = settings;
    alerts->style = [prefs] { return prefs->newMailAlertStyle(); };
    alerts->playsSounds = [prefs] { return prefs->playsSounds(); };
    alerts->announcesLoginCodes = [prefs] { return prefs->announcesLoginCodes(); };
    alerts->doNotDisturb = std::make_shared<DoNotDisturb>(QDBusConnection::sessionBus());
    startTask(alerts->refreshFocus());
    // Another user in front or a locked screen sends new mail to the notifications.
    auto sessionScreen = std::make_shared<SessionScreen>(QDBusConnection::sessionBus(), QDBusConnection::systemBus());
    startTask(sessionScreen->refresh());
    std::shared_ptr<X11Display> x11;
    if (!X11Display::sessionIsWayland())
        x11 = std::make_shared<X11Display>();
    alerts->screenReason = [sessionScreen, x11]() -> std::optional<QString> {
        QList<QRect> screens;
        for (QScreen *s : QGuiApplication::screens())
            screens.append(s->geometry());
        const qsizetype main = QGuiApplication::screens().indexOf(QGuiApplication::primaryScreen());
        return NewMailAlerts::screenReasonOf(sessionScreen->reason(), screens, main, x11 && x11->screensAsleep());
    };

    // The desktop around the panel: typing codes, drags, the pointer, the active program.
    h.appName = in.services.config.name;
    std::shared_ptr<FocusedFieldFiller> filler = makeFocusedFieldFiller(h.copyText);
    h.fillFocusedField = [filler](const QString &text) { return filler->fill(text); };
    // The people written to last, from the kept list of recent recipients
    // (never a pass over the messages).
    h.people = [windows, store, settings]() -> std::optional<QList<MailAddress>> {
        if (!windows || !store || store->directory().accounts().isEmpty())
            return std::nullopt;
        return NotchAlerts::recentPeopleOf(settings->recentRecipients(), store->directory().ownAddresses());
    };
    // Sends behind their undo window show in the panel's sending bar.
    const QPointer<NewMailAlerts> sending(alerts);
    store->hooks().onSendWaiting = [sending](const WaitingSend &send) {
        if (sending)
            sending->showSending(send.ticket, send.recipients, send.began, send.duration);
    };
    store->hooks().onSendSettled = [panel = QPointer<NotchAlerts>(notch)](const QUuid &ticket) {
        if (panel)
            panel->finishSending(ticket, false);
    };
    // A reply typed in the panel is queued as the quick reply under a message is.
    h.onQuickReply = [windows, store](QString text, NotchMessage message, std::function<void()> restore) {
        return queuePanelReply(windows ? store : QPointer<MailStore>(), std::move(text), message.id, std::move(restore));
    };
    h.contactName = [](const QString &address) { return ContactNames::name(address); };
    h.onUndoSend = [windows, store](const QUuid &ticket) {
        if (windows && store)
            store->sendQueue().cancel(ticket);
    };
    if (X11Display::sessionIsWayland())
        return;   // no program sees drags or the pointer over others there
    // X11 reports device pixels; the panel works in Qt's.
    const auto logical = [](QPointF p) { return p / qApp->devicePixelRatio(); };
    auto *drags = new X11DragWatcher({}, &in.owner);
    drags->onDragMoved = [notch, logical](QPointF p) { notch->dragMoved(logical(p)); };
    drags->onDragEnded = [notch] { notch->dragEnded(); };
    drags->start();
    auto *pointer = new X11PointerMonitor({}, &in.owner);
    QObject::connect(pointer, &X11PointerMonitor::moved, notch, [notch] { notch->pointerMoved(); });
    pointer->start();
    auto *active = new X11ActiveWindow({}, &in.owner);
    QObject::connect(active, &X11ActiveWindow::activated, notch, [notch] { notch->spaceOrApplicationChanged(); });
    active->start();
}

} // namespace qb
