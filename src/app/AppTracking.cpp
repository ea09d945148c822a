// The tracker of sent mail in the application: where its events are told,
// the store's send path and arriving mail through it, and the window
// frame's activity bell over it.
#include "app/AppInstall.h"

#include "app/AppServices.h"
#include "app/WindowCommands.h"
#include "mail/store/MailStore.h"
#include "mail/store/MailboxRefresh.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/StoredMessages.h"
#include "notch/NotchRecords.h"
#include "system/NewMailAlerts.h"
#include "tracking/MailTracker.h"
#include "ui/activity/ActivityButton.h"
#include "ui/reading/MessageWindows.h"
#include "ui/window/WindowNavigation.h"

#include <QPointer>

namespace qb {

void installTracking(const AppInstall &in, NotificationCenter &center, NewMailAlerts &newMail)
{
    MailTracker &tracker = *in.services.tracker;
    MailStore &store = *in.services.store;
    tracker.setNotificationCenter(&center);
    // Tracking events go where new mail goes: the panel, the notifications, or both.
    tracker.route = [alerts = QPointer<NewMailAlerts>(&newMail)](const MailTracker::Event &e, const MailTracker::Tracked &tracked,
                                                                  bool first) {
        if (!alerts)
            return true;
        NewMailAlerts::Activity activity;
        activity.kind = e.kind == MailTracker::Event::Kind::click     ? NotchActivity::Kind::click
                        : e.kind == MailTracker::Event::Kind::receipt ? NotchActivity::Kind::receipt
                                                                      : NotchActivity::Kind::open;
        activity.from = e.from;
        activity.recipients = tracked.recipients;
        activity.line = MailTracker::eventText(e, tracked, 1);
        return alerts->routeActivity(activity, first);
    };
    store.refreshes().setTracker(&tracker);
    store.hooks().prepareTracking = [weak = QPointer<MailTracker>(&tracker)](
                                        OutgoingMessage message, MailAccount account) -> QCoro::Task<OutgoingMessage> {
        if (!weak)
            co_return message;
        OutgoingMessage out = co_await weak->prepare(std::move(message), std::move(account));
        co_return out;
    };
    store.hooks().noticeReceipts = [weak = QPointer<MailTracker>(&tracker)](const QList<MailMessage> &messages) {
        if (weak)
            weak->noticeReceipts(messages);
    };
    tracker.startPolling();
}

QWidget *makeActivityButton(MailTracker &tracker, MailStore &store, WindowNavigation &navigation, MessageWindows &messages,
                            WindowCommands &windows)
{
    // The store and the message windows outlive the frame's strip that holds the button.
    ActivityModel::Hooks hooks;
    hooks.findSentMessage = [&store](const QString &accountID, const QString &messageID) -> std::optional<QString> {
        const StoredMessages &stored = store.storedMessages();
        for (const StoredMessages::Slot slot : stored.withMessageID(messageID))
            if (stored.isLive(slot) && stored.at(slot).fields().accountID() == accountID)
                return stored.at(slot).id();
        return std::nullopt;
    };
    hooks.openMessage = [&messages](const QString &id) { messages.open({id}); };
    hooks.openTrackingSettings = windows.held().command(&WindowCommands::openSettings, QStringLiteral("activity"));
    auto *button = new ActivityButton(&tracker, std::move(hooks));
    QObject::connect(&navigation, &WindowNavigation::activityRequestChanged, button, &ActivityButton::openPanel);
    // A row finds its sent message again when the stored messages change.
    QObject::connect(&store.storeSignals(), &StoreSignals::messagesTickChanged, button->model(), &ActivityModel::changed);
    return button;
}

} // namespace qb
