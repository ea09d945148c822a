/*
 * Turns mails and to-dos into reminder drafts and saves these as tasks in the desktop's task list
 * or, where no such service runs, as the app's own to-dos. The links written into drafts name a
 * message, and messageLink() reads them back. Calls to the desktop's store run on one worker
 * thread through a Backend shared with the queued work, while the to-do collection is touched on
 * the GUI thread. So the coroutines hop to the worker and back, and look after each hop whether
 * the objects they still need are alive. moveTodos() carries to-dos kept earlier into the store
 * once it can be used.
 */
#include "organizer/MessageReminders.h"

#include "mail/model/MailMessage.h"
#include "mail/text/ContactNames.h"
#include "organizer/LocalCollection.h"
#include "platform/base/Logging.h"
#include "platform/base/SerialWorker.h"
#include "platform/base/Text.h"
#include "platform/calendarstore/ReminderStore.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUuid>
#include <atomic>
#include <chrono>

namespace qb {

namespace {

QString remindersTr(const char *text)
{
    return QCoreApplication::translate("MessageReminders", text);
}

// Every value fully percent-encoded: Message-IDs hold "+", "&" and "=",
// which other readers of the link would take apart.
QUrl makeLink(const QString &scheme, const QList<std::pair<const char *, QString>> &items)
{
    QStringList parts;
    // A Message-ID "a+b@x" under "mid" becomes "mid=a%2Bb%40x", so "&" and "=" in the finished
    // query are separators and nothing else.
    for (const auto &[name, value] : items)
        parts.append(QString::fromLatin1(name) + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value)));
    QUrl url;
    url.setScheme(scheme);
    // messageLink() accepts a link by this host and the scheme, so the host must be the same in
    // both places.
    url.setHost(QStringLiteral("message"));
    url.setQuery(parts.join(QLatin1Char('&')), QUrl::StrictMode);
    return url;
}

// The first item of the name decides. If its value is longer than 1000 UTF-16 units the answer is
// none, even when a later item of that name is short.
std::optional<QString> firstValue(const QList<std::pair<QString, QString>> &items, const QString &name)
{
    for (const auto &[key, value] : items) {
        if (key != name)
            continue;
        if (value.size() > 1000)
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

} // namespace

// Names the message by account and id, as this app knows it, and by Message-ID when there is one.
// No link without a scheme.
std::optional<QUrl> MessageReminders::link(const MailMessage &message, const QString &scheme)
{
    if (scheme.isEmpty())
        return std::nullopt;
    QList<std::pair<const char *, QString>> items{{"account", message.accountID()}, {"id", message.id()}};
    if (message->messageID)
        items.append({"mid", *message->messageID});
    return makeLink(scheme, items);
}

// The Message-ID is the same in every recipient's copy, so a link with it alone doesn't depend on
// this app's accounts. A message without one falls back to the full link.
std::optional<QUrl> MessageReminders::shareLink(const MailMessage &message, const QString &scheme)
{
    if (scheme.isEmpty())
        return std::nullopt;
    if (message->messageID && !message->messageID->isEmpty())
        return makeLink(scheme, {{"mid", *message->messageID}});
    return link(message, scheme);
}

// Writes the same keys as the link made from a message, so messageLink() reads both alike.
std::optional<QUrl> MessageReminders::link(const TodoItem::MessageLink &l, const QString &scheme)
{
    if (scheme.isEmpty())
        return std::nullopt;
    QList<std::pair<const char *, QString>> items{{"account", l.accountID}, {"id", l.appID}};
    if (l.messageID)
        items.append({"mid", *l.messageID});
    return makeLink(scheme, items);
}

QString MessageReminders::senderName(const MailMessage &message)
{
    const MailAddress &from = message->from;
    // Looked up by the lower-case address. The order is the known contact name, the name in the
    // mail, then the bare address.
    if (const auto known = ContactNames::name(from.email.toLower()); known && !known->isEmpty())
        return *known;
    if (!from.name.isEmpty())
        return from.name;
    return from.email;
}

ReminderDraft MessageReminders::draft(const MailMessage &message, const std::optional<QString> &noteGiven, const QString &scheme)
{
    const QString note = text::trimmedWhitespaceAndNewlines(noteGiven.value_or(QString()));
    const QString subject = text::trimmedWhitespaceAndNewlines(message->subject);
    const QString sender = senderName(message);
    ReminderDraft d;
    QStringList lines;
    if (!note.isEmpty()) {
        // The note's first line becomes the title and the rest opens the notes. "Call Ann\nabout
        // the invoice" gives the title "Call Ann", then the lines "about the invoice", "From:
        // ...", "Subject: ..." and the share link.
        const qsizetype brk = note.indexOf(QLatin1Char('\n'));
        d.title = brk < 0 ? note : note.left(brk);
        if (brk >= 0) {
            const QString rest = text::trimmedWhitespaceAndNewlines(note.mid(brk + 1));
            if (!rest.isEmpty())
                lines.append(rest);
        }
    } else {
        d.title = !subject.isEmpty() ? subject : remindersTr("Reply to %1").arg(sender);
    }
    lines.append(remindersTr("From: %1").arg(sender));
    // Without a note the subject is already the title, so it isn't said twice.
    if (!subject.isEmpty() && subject != d.title)
        lines.append(remindersTr("Subject: %1").arg(subject));
    // The draft's own link is the full one; the text of the notes gets the share link, which may
    // be read elsewhere.
    d.link = link(message, scheme);
    if (const auto share = shareLink(message, scheme))
        lines.append(share->toString(QUrl::FullyEncoded));
    d.notes = lines.join(QLatin1Char('\n'));
    // Kept beside the links, so that a to-do made from this draft can build its link anew under
    // whatever scheme is given then.
    TodoItem::MessageLink kept;
    kept.accountID = message.accountID();
    kept.messageID = message->messageID;
    kept.appID = message.id();
    kept.subject = subject;
    kept.from = sender;
    d.message = kept;
    return d;
}

ReminderDraft MessageReminders::draft(const TodoItem &todo, const QString &scheme)
{
    ReminderDraft d;
    QStringList lines;
    if (!todo.notes.isEmpty())
        lines.append(todo.notes);
    if (todo.message) {
        lines.append(remindersTr("From: %1").arg(todo.message->from));
        d.link = link(*todo.message, scheme);
        if (!scheme.isEmpty()) {
            const auto &l = *todo.message;
            // Dereferencing d.link holds because link() gives none just for an empty scheme, which
            // the condition above rules out.
            const QUrl share = l.messageID && !l.messageID->isEmpty() ? makeLink(scheme, {{"mid", *l.messageID}}) : *d.link;
            lines.append(share.toString(QUrl::FullyEncoded));
        }
        d.message = todo.message;
    }
    d.title = todo.title;
    d.notes = lines.join(QLatin1Char('\n'));
    d.dueAt = todo.dueAt;
    // A to-do whose reminder was already given must not ring again as a task. keepAsTodo() does
    // the reverse and sets remindedAt when alarms are off.
    d.alarms = !todo.remindedAt.has_value();
    return d;
}

std::optional<TodoItem::MessageLink> MessageReminders::messageLink(const QUrl &url, const QString &scheme)
{
    if (scheme.isEmpty() || url.scheme().toLower() != scheme.toLower()
        || url.host(QUrl::FullyDecoded).toLower() != QLatin1String("message"))
        return std::nullopt;
    // An item written without "=" has no value.
    QList<std::pair<QString, QString>> valued;
    // Split while still encoded: a "%26" inside a value becomes "&" after the split and can't cut
    // the value in two.
    for (const QString &part : url.query(QUrl::FullyEncoded).split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        // fromPercentEncoding() leaves "+" as it is, rather than making it a space, which
        // Message-IDs need.
        valued.append({QUrl::fromPercentEncoding(part.left(eq).toLatin1()),
                       QUrl::fromPercentEncoding(part.mid(eq + 1).toLatin1())});
    }
    const auto id = firstValue(valued, QStringLiteral("id"));
    const auto mid = firstValue(valued, QStringLiteral("mid"));
    TodoItem::MessageLink l;
    // A share link holds no id, so its Message-ID stands in: "mid=a%40x" gives "a@x" as both appID
    // and messageID, and an empty account.
    if (id)
        l.appID = *id;
    else if (mid)
        l.appID = *mid;
    else
        return std::nullopt;
    // Without "mid", an id holding "@" is taken for a Message-ID as well; other ids leave
    // messageID unset.
    if (mid)
        l.messageID = mid;
    else if (l.appID.contains(QLatin1Char('@')))
        l.messageID = l.appID;
    l.accountID = firstValue(valued, QStringLiteral("account")).value_or(QString());
    return l;
}

QString MessageReminders::listTitle()
{
    return remindersTr("To-dos");
}

QString MessageReminders::keepAsTodo(const ReminderDraft &draft, LocalCollection<TodoItem> &todos, Date now)
{
    TodoItem t = TodoItem::make(now);
    t.title = draft.title;
    t.notes = draft.notes;
    t.message = draft.message;
    t.dueAt = draft.dueAt;
    // With a due time but no alarm wanted, the to-do is marked as reminded from the start. Without
    // a due time there is nothing to mark.
    if (t.dueAt && !draft.alarms)
        t.remindedAt = now;
    todos.put(t);
    qCInfo(lcApp).noquote() << "reminders: added one";
    return listTitle();
}

// ---- the desktop's task lists ----

namespace {

// The store's refusals as the user is told them; its other failures as
// they are.
template<typename F>
auto remindersCall(F call)
{
    try {
        // A Failure thrown inside the call isn't a ReminderStoreError and passes through
        // unchanged, so calls may throw their own.
        return call();
    } catch (const ReminderStoreError &e) {
        if (e.kind() == ReminderStoreError::Kind::refused)
            throw MessageReminders::Failure(MessageReminders::Failure::Kind::denied);
        if (e.kind() == ReminderStoreError::Kind::noList)
            throw MessageReminders::Failure(MessageReminders::Failure::Kind::noList);
        throw;
    }
}

// Comes before the default list is asked for, so a refusal is told as denied access and not as a
// missing list. Blocks on the service, hence for the reminders' thread.
void requireAccess(ReminderStore &store)
{
    if (store.authorization() == ReminderStore::Authorization::fullAccess)
        return;
    // Asking shows nothing here: the service is reached again.
    if (!store.requestFullAccess())
        throw MessageReminders::Failure(MessageReminders::Failure::Kind::denied);
}

// The UID of the task a to-do moves into: the same for every save of it.
QString taskUID(const TodoItem &todo)
{
    // A version 5 UUID follows from the namespace and the name alone, so one to-do id gives one
    // UID at every start. Another namespace would make a repeated move add a second task instead
    // of replacing the first.
    static const QUuid space(QStringLiteral("{3f0b6a8e-52c4-4d1e-8e77-91a2c5d0b4f6}"));
    return QUuid::createUuidV5(space, todo.id).toString(QUuid::WithoutBraces);
}

StoreReminder storeReminder(const ReminderDraft &draft)
{
    StoreReminder r;
    r.title = draft.title;
    r.notes = draft.notes;
    r.url = draft.link;
    r.dueAt = draft.dueAt;
    // An alarm needs a time to ring at, so a draft without a due time gets none whatever its
    // alarms flag says.
    r.alarm = draft.dueAt.has_value() && draft.alarms;
    return r;
}

} // namespace

// The first text is for the user, the second for the log. Every kind other than denied gets the
// words for the missing list.
MessageReminders::Failure::Failure(Kind kind)
    : Error(kind == Kind::denied
                ? remindersTr("Task list access is off. Let Quillbox reach Evolution Data Server in your desktop's app permissions.")
                : remindersTr("There's no task list to add the reminder to. Set one up in Evolution or Endeavour first."),
            kind == Kind::denied ? QStringLiteral("reminders: access denied") : QStringLiteral("reminders: no default task list")),
      m_kind(kind)
{
}

// The store, touched only on the reminders' thread. Where no task-list
// service ran, it is looked for again a while later: the desktop may start
// one.
struct MessageReminders::Backend {
    // After a failed try at 0 s, a call at 29 s gets null at once and one at 30 s looks again. A
    // store once opened is kept and not looked for any more.
    static constexpr std::chrono::seconds retryAfter{30};
    OpenStore open;
    std::unique_ptr<ReminderStore> store;
    std::atomic<ReminderStore *> live{nullptr}; // the store, for stopping its calls from the GUI thread
    std::atomic<bool> closing{false};           // no store is opened any more
    std::optional<std::chrono::steady_clock::time_point> tried;

    ReminderStore *get()
    {
        const auto now = std::chrono::steady_clock::now();
        // While closing this returns what is there, perhaps null, so callers have to test the
        // pointer each time.
        if (store || closing || (tried && now - *tried < retryAfter))
            return store.get();
        // Noted before opening, so the wait counts from the start of a try, and a slow failure
        // doesn't lengthen it.
        tried = now;
        QString why;
        store = open ? open() : ReminderStore::open(&why);
        // Published once the store is fully made, since the destructor reads it from the other
        // thread.
        live = store.get();
        if (store)
            qCInfo(lcApp).noquote() << "reminders: the desktop's task lists of" << store->name();
        else
            qCInfo(lcApp).noquote() << "reminders: no task list service, so reminders stay the app's own to-dos"
                                    << (why.isEmpty() ? QString() : QStringLiteral("(") + why + QStringLiteral(")"));
        return store.get();
    }
};

// The backend is shared because queued work holds it too and may outlast this object. The store
// isn't opened here but by the first call that needs it.
MessageReminders::MessageReminders(OpenStore openStore, QObject *parent)
    : QObject(parent), m_backend(std::make_shared<Backend>()), m_worker(std::make_unique<SerialWorker>(QStringLiteral("reminders")))
{
    m_backend->open = std::move(openStore);
}

MessageReminders::~MessageReminders()
{
    // A call under way ends now rather than hold the quit; the store goes
    // on the thread that used it, after what is queued.
    m_backend->closing = true;
    // The pointer stays valid through stopCalls(): the store is destroyed by the task posted below
    // and nowhere else, so that post has to come after this.
    if (ReminderStore *store = m_backend->live.load())
        store->stopCalls();
    m_worker->post([backend = m_backend] {
        // Cleared before the store goes, so live never points to a destroyed one.
        backend->live = nullptr;
        backend->store.reset();
    });
    m_worker.reset();
}

QCoro::Task<MessageReminders::Destination> MessageReminders::destination()
{
    // Work for the other thread captures the backend and not this object, which may be gone before
    // the work runs.
    auto backend = m_backend;
    auto find = [backend] {
        Destination out;
        ReminderStore *store = backend->get();
        if (!store) {
            out.listTitle = listTitle();
            return out;
        }
        out.desktop = true;
        // A refusal or a missing list becomes the problem text instead of an exception. The caller
        // can then tell "no service" (desktop false) from "service there but unusable" (desktop
        // true with a problem).
        try {
            remindersCall([&] {
                requireAccess(*store);
                const auto list = store->defaultList();
                if (!list)
                    throw Failure(Failure::Kind::noList);
                out.listTitle = list->title;
            });
        } catch (const Error &e) {
            out.problem = e.userMessage();
        }
        return out;
    };
    Destination found = co_await m_worker->run(std::move(find));
    co_return found;
}

QCoro::Task<void> MessageReminders::requestAccess()
{
    auto backend = m_backend;
    auto ask = [backend] {
        // Does nothing without a service. Unlike destination(), it doesn't catch a refusal.
        if (ReminderStore *store = backend->get())
            remindersCall([&] { requireAccess(*store); });
    };
    co_await m_worker->run(std::move(ask));
}

// Takes the draft and uid by value, as a coroutine's reference parameters could dangle once it is
// suspended.
QCoro::Task<QString> MessageReminders::addToStore(ReminderDraft draft, QString uid)
{
    auto backend = m_backend;
    StoreReminder reminder = storeReminder(draft);
    reminder.uid = std::move(uid);
    auto save = [backend, reminder = std::move(reminder)]() -> std::optional<QString> {
        ReminderStore *store = backend->get();
        // No value means that no store could be reached, which is told apart from a store that
        // refused: that one throws.
        if (!store)
            return std::nullopt;
        return remindersCall([&] {
            requireAccess(*store);
            // Asked for at every save, so a default list changed on the desktop counts at once,
            // and the title returned is that of the list written to.
            const auto list = store->defaultList();
            if (!list)
                throw Failure(Failure::Kind::noList);
            store->save(reminder, list->id);
            return list->title;
        });
    };
    // Nothing after this wait touches a member, so no check is needed that the object still lives.
    const std::optional<QString> title = co_await m_worker->run(std::move(save));
    if (!title)
        throw ReminderStoreError(ReminderStoreError::Kind::failed, remindersTr("The task list can't be reached."),
                                 QStringLiteral("reminders: the task list service is gone"));
    qCInfo(lcApp).noquote() << "reminders: added one";
    co_return *title;
}

QCoro::Task<QString> MessageReminders::add(ReminderDraft draft, LocalCollection<TodoItem> &todos, Date now)
{
    // Both objects may be destroyed while the worker is busy. The reference to the to-dos can't
    // tell, so guarded pointers are tested before either is used again.
    QPointer<MessageReminders> self(this);
    QPointer<LocalCollectionBase> kept(&todos);
    auto backend = m_backend;
    auto look = [backend] { return backend->get() != nullptr; };
    const bool desktop = co_await m_worker->run(std::move(look));
    if (!self || !kept)
        throw CancelledError();
    // The app's own to-dos stand in just where there is no service. With denied access or no list,
    // addToStore() throws and nothing is kept here.
    if (!desktop) {
        const QString title = keepAsTodo(draft, todos, now);
        co_return title;
    }
    const QString title = co_await addToStore(std::move(draft));
    co_return title;
}

QCoro::Task<int> MessageReminders::moveTodos(LocalCollection<TodoItem> &todos, QString scheme)
{
    // Nothing to move: the desktop's service isn't even looked for.
    if (m_moving || todos.items().isEmpty())
        co_return 0;
    m_moving = true;
    QPointer<MessageReminders> self(this);
    QPointer<LocalCollectionBase> kept(&todos);
    // Lowers the flag on every way out, exceptions included; otherwise one failed run would block
    // all later moves. The pointer is guarded because the object may go first.
    struct Done {
        QPointer<MessageReminders> self;
        ~Done()
        {
            if (self)
                self->m_moving = false;
        }
    } done{self};
    auto backend = m_backend;
    auto ready = [backend] {
        ReminderStore *store = backend->get();
        // Looks at the access without asking for it: a move never requests permission, it just
        // ends with 0 and leaves the to-dos in place.
        return store && store->authorization() == ReminderStore::Authorization::fullAccess;
    };
    const bool canMove = co_await m_worker->run(std::move(ready));
    if (!self || !kept || !canMove)
        co_return 0;
    int moved = 0;
    // A copy to walk over, since the loop removes items and other code may change the list during
    // the waits.
    const QList<TodoItem> items = todos.items();
    for (const TodoItem &listed : items) {
        // As it is now: sync may have changed or taken it meanwhile.
        const auto t = todos.item(listed.id);
        if (!t)
            continue;
        // Finished to-dos are dropped without becoming tasks and aren't counted in the result.
        if (t->isDone) {
            todos.remove(t->id);
            continue;
        }
        bool added = true;
        try {
            // Saved again after a move cut short, the task replaces itself.
            (void)co_await addToStore(draft(*t, scheme), taskUID(*t));
        } catch (const Error &e) {
            qCInfo(lcApp).noquote() << "reminders: a to-do stays, its move failed:" << e.detail();
            added = false;
        } catch (const std::exception &) {
            qCInfo(lcApp).noquote() << "reminders: a to-do stays, its move failed";
            added = false;
        }
        if (!self || !kept)
            co_return moved;
        // The first failure ends the run and the rest wait for a later call. With one done, one
        // that moves and one that fails, the result is 1 and just the failed one stays.
        if (!added)
            co_return moved;
        // Removed after the task is saved, not before, so a break between the two leaves the to-do
        // in both places rather than in neither. The next run then replaces the task by its UID.
        todos.remove(t->id);
        // Each move is kept as it lands: a quit half way moves none twice.
        todos.saveNow();
        ++moved;
    }
    // Also writes the removal of finished to-dos that came after the last move, rather than leave
    // it to the delayed save.
    todos.saveNow();
    qCInfo(lcApp).noquote() << QStringLiteral("reminders: %1 to-dos moved from the app").arg(moved);
    co_return moved;
}

} // namespace qb
