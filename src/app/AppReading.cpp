#include "app/AppReading.h"

#include "app/AppInstall.h"
#include "app/AppOrganizer.h"
#include "app/AppServices.h"
#include "app/Links.h"
#include "app/WindowCommands.h"
#include "app/mail/LibraryMail.h"
#include "platform/base/StartTask.h"
#include "mail/settings/MailPreferences.h"
#include "mail/store/MailStore.h"
#include "mail/store/DraftMaking.h"
#include "mail/store/Notices.h"
#include "platform/base/Logging.h"
#include "ui/conversation/AttachmentStrip.h"
#include "ui/conversation/CardInvitation.h"
#include "ui/conversation/ConversationView.h"
#include "ui/reading/DetailPane.h"
#include "ui/quickreply/QuickReplyModel.h"
#include "ui/reading/MessageActionButtons.h"
#include "ui/reading/MessageWindows.h"
#include "ui/reading/PrintMessages.h"
#include "ui/reading/RawSourceWindow.h"
#include "ui/reading/SingleMessageView.h"
#include "ui/reading/UnsubscribeButton.h"
#include "ui/window/ViewMakers.h"
#include "ui/web/MessageContextActions.h"
#include "ui/web/MessageWebViewPool.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QCoreApplication>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <functional>

namespace qb::AppReading {

namespace {

bool &poolStarted()
{
    static bool started = false;
    return started;
}

// Calls `then` a moment after the window's first exposure has been
// painted, or once `longest` has passed without one (a window kept off
// screen); never after `context` or the window is gone.
class AfterFirstPaint : public QObject {
public:
    AfterFirstPaint(QObject *context, QWindow *window, std::function<void()> then, int longest)
        : QObject(context), m_window(window), m_then(std::move(then))
    {
        window->installEventFilter(this);
        m_longest.setSingleShot(true);
        connect(&m_longest, &QTimer::timeout, this, &AfterFirstPaint::done);
        m_longest.start(longest);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The exposure is painted as it is handled, after this filter.
        // A moment later, so that what came while it painted (input, the
        // list's first rows) is taken before.
        if (watched == m_window && event->type() == QEvent::Expose && m_window->isExposed())
            QTimer::singleShot(100, this, &AfterFirstPaint::done);
        return false;
    }

private:
    void done()
    {
        if (m_done)
            return;
        m_done = true;
        if (m_window)
            m_window->removeEventFilter(this);
        m_then();
        deleteLater();
    }

    QPointer<QWindow> m_window;
    std::function<void()> m_then;
    QTimer m_longest;
    bool m_done = false;
};

} // namespace

QCoro::Task<void> composeStored(WindowCommands &commands, MailStore &stored, QString id, StoredDraft which)
{
    const WindowCommands::Held windows = commands.held();
    QPointer<MailStore> store(&stored);
    std::optional<Draft> draft;
    switch (which) {
    case StoredDraft::continuing: {
        auto made = co_await store->drafting().draftFromMessage(id);
        draft = std::move(made);
        break;
    }
    case StoredDraft::sendingAgain: {
        auto made = co_await store->drafting().sendAgainDraft(id);
        draft = std::move(made);
        break;
    }
    case StoredDraft::asOriginal: {
        auto made = co_await store->drafting().forwardAsOriginalDraft(id);
        draft = std::move(made);
        break;
    }
    }
    // No draft (a message gone meanwhile, no account): no composer.
    if (windows && draft)
        windows->compose(*draft, false);
}

void copyMessageLink(const MailStore &store, const QString &scheme, WindowCommands &windows, const QString &messageID)
{
    const auto message = store.message(messageID);
    if (!message)
        return;
    const auto link = messageLinkFor(*message, scheme);
    if (!link)
        return;
    auto *data = new QMimeData;
    data->setUrls({*link});
    data->setText(link->toString(QUrl::FullyEncoded));
    QGuiApplication::clipboard()->setMimeData(data);
    windows.showNotice(QCoreApplication::translate("AppState", "Link copied"), WindowCommands::NoticeKind::done);
}

void install(const AppInstall &in, AppOrganizer &organizer)
{
    // The windows as a closure holds them; the store and the organiser go after the views.
    const WindowCommands::Held windows = in.windows.held();
    MailStore *store = in.services.store.get();
    const auto compose = [windows](Draft::Kind kind, const QString &id) {
        if (windows)
            startTask(windows->composeFor(kind, id));
    };
    const auto notAvailable = [windows](const QString &what) {
        if (windows)
            windows->tellNotAvailable(what);
    };
    // What is kept from a message's page becomes a note, template or reminder.
    const KeepFromMessage keep = [organizer = QPointer<AppOrganizer>(&organizer)](const QString &text, Keepsake what,
                                                                                 const QString &messageID) {
        if (organizer)
            organizer->keep(text, what, messageID.isEmpty() ? std::nullopt : std::optional<QString>(messageID));
    };
    ConversationHooks hooks;
    hooks.compose = compose;
    hooks.keep = keep;
    hooks.notAvailable = notAvailable;
    const auto stored = [windows, store](StoredDraft which) {
        return [windows, store, which](const QString &id) {
            if (windows)
                startTask(composeStored(*windows, *store, id, which));
        };
    };
    hooks.continueEditing = stored(StoredDraft::continuing);
    hooks.sendAgain = stored(StoredDraft::sendingAgain);
    hooks.forwardAsOriginal = stored(StoredDraft::asOriginal);
    hooks.copyLink = [windows, store, scheme = in.services.config.urlScheme](const QString &id) {
        if (windows)
            copyMessageLink(*store, scheme, *windows, id);
    };
    hooks.print = [windows, store](const QString &id) {
        if (windows)
            startTask(printMessages(QPointer<MailStore>(store), QStringList{id}));
    };
    // The message's own buttons beside a quick reply.
    MessageButtonHooks bar;
    bar.compose = [compose](Draft::Kind kind, QString id) { compose(kind, id); };
    bar.notAvailable = notAvailable;
    bar.openMovePalette = [windows](const QStringList &ids) {
        if (windows)
            windows->openMovePalette(ids);
    };
    bar.labelItems = in.makers.labelItems;
    in.quickReplyHooks->messageButtons = [bar, store = QPointer<MailStore>(store),
                                          preferences = in.services.preferences.get()](const MailMessage &message,
                                                                                       QWidget *parent) -> QWidget * {
        if (!store)
            return nullptr;
        auto *buttons = new QuickReplyButtons(new QuickReplyButtonsModel(*store, *preferences, message, bar), parent);
        buttons->model()->setParent(buttons);
        return buttons;
    };

    // A message's one-click unsubscribe goes out only through the checked poster.
    if (store)
        UnsubscribePost::install(store->hooks());

    // The views hold the makers that hold these makers: weakly, then. The
    // conversation's views are handed the store's parts made for them.
    std::weak_ptr<const ViewMakers> shared = in.heldMakers;
    ViewMakers &makers = in.makers;
    const ConversationMail mail = in.mail.conversation;
    makers.keep = keep;
    // The one translator, for the single message and the conversation's cards alike.
    makers.translation = in.services.translation();
    makers.conversationView = [hooks, shared, mail](const Conversation &conversation) -> QWidget * {
        return new ConversationView(mail, conversation, hooks, shared.lock());
    };
    makers.attachments = [keep, shared, mail](const MailMessage &message) -> QWidget * {
        // An invitation's card goes under the files, as in a conversation's cards.
        const SharedViewMakers held = shared.lock();
        auto *strip = new AttachmentStrip(mail, message, false, Qt::AlignLeft, keep, AttachmentOpening::hooksOf(held.get()));
        QWidget *invitation = CardInvitation::applies(message) ? CardInvitation::make(mail, message, held.get()) : nullptr;
        if (!invitation)
            return strip;
        auto *both = new QWidget;
        auto *column = new QVBoxLayout(both);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        column->addWidget(strip);
        column->addWidget(invitation);
        return both;
    };
    // A message on its own is the reading pane's card, over the store.
    makers.messageWindow = [hooks, shared, mail,
                            store = QPointer<MailStore>(store)](const QList<MailMessage> &messages) -> QWidget * {
        if (messages.size() == 1)
            return new SingleMessageView(store, messages.constFirst(), shared.lock());
        return new ConversationView(mail, messages, hooks, shared.lock());
    };
}

void startWebEngine()
{
    MessageWebViewPool::profile();
}

void warmWebViews(QObject *context, QWidget *window)
{
    const auto start = [] {
        poolStarted() = true;
        MessageWebViewPool::shared().replenish();
    };
    // The first web view's process starts up on the cores the window's
    // first paint runs on, and would take turns of them with it: it waits
    // until that paint is done.
    QWindow *handle = window && window->isVisible() ? window->windowHandle() : nullptr;
    if (handle && !handle->isExposed())
        new AfterFirstPaint(context, handle, start, 2000);
    else
        QTimer::singleShot(0, context, start);
}

void releaseWebViews()
{
    if (!poolStarted())
        return;
    MessageWebViewPool::shared().drain();
}

QCoro::Task<void> showRawSource(QPointer<MailStore> store, QString messageID)
{
    if (!store)
        co_return;
    const auto message = store->message(messageID);
    const QString subject = message ? (*message)->subject : QString();
    const std::optional<QString> text = co_await store->rawMessage(messageID);
    if (!store)
        co_return;
    if (!text) {
        qCInfo(lcApp) << "app: the raw source of a message could not be fetched";
        MailStore::Notice notice;
        notice.text = QCoreApplication::translate("Localizable", "Couldn't load the message source");
        notice.kind = MailStore::Notice::Kind::failed;
        store->notices().setNotice(notice);
        co_return;
    }
    RawSourceWindows::shared().open(*text, messageID, subject);
}

QCoro::Task<void> printMessages(QPointer<MailStore> store, QStringList messageIDs)
{
    if (!store || messageIDs.isEmpty())
        co_return;
    QWidget *over = QApplication::activeWindow();
    MailStore *target = store.data();
    const bool oneMessage = messageIDs.size() == 1;
    co_await printMessagesOf({&target->bodies(), &target->storedMessages(), target->preferences(), &target->notices(),
                              &target->storeSignals()},
                             messageIDs, oneMessage, over);
}

} // namespace qb::AppReading
