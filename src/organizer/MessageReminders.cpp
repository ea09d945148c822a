#include "organizer/MessageReminders.h"

#include "mail/model/Mailbox.h"
#include "mail/store/ListShown.h"
#include "mail/store/ListState.h"
#include "mail/store/Notices.h"
#include "mail/store/StoredMessages.h"
#include "mail/text/ContactNames.h"
#include "organizer/LocalCollection.h"
#include "platform/base/Logging.h"
#include "platform/base/Text.h"

#include <QCoreApplication>

namespace qb::MessageReminders {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("MessageReminders", text);
}

// Every value fully percent-encoded: Message-IDs hold "+", "&" and "=",
// which other readers of the link would take apart.
QUrl makeLink(const QString &scheme, const QList<std::pair<const char *, QString>> &items)
{
    QStringList parts;
    for (const auto &[name, value] : items)
        parts.append(QString::fromLatin1(name) + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value)));
    QUrl url;
    url.setScheme(scheme);
    url.setHost(QStringLiteral("message"));
    url.setQuery(parts.join(QLatin1Char('&')), QUrl::StrictMode);
    return url;
}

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

std::optional<QUrl> link(const MailMessage &message, const QString &scheme)
{
    if (scheme.isEmpty())
        return std::nullopt;
    QList<std::pair<const char *, QString>> items{{"account", message.accountID()}, {"id", message.id()}};
    if (message->messageID)
        items.append({"mid", *message->messageID});
    return makeLink(scheme, items);
}

std::optional<QUrl> shareLink(const MailMessage &message, const QString &scheme)
{
    if (scheme.isEmpty())
        return std::nullopt;
    if (message->messageID && !message->messageID->isEmpty())
        return makeLink(scheme, {{"mid", *message->messageID}});
    return link(message, scheme);
}

std::optional<QUrl> link(const TodoItem::MessageLink &l, const QString &scheme)
{
    if (scheme.isEmpty())
        return std::nullopt;
    QList<std::pair<const char *, QString>> items{{"account", l.accountID}, {"id", l.appID}};
    if (l.messageID)
        items.append({"mid", *l.messageID});
    return makeLink(scheme, items);
}

QString senderName(const MailMessage &message)
{
    const MailAddress &from = message->from;
    if (const auto known = ContactNames::name(from.email.toLower()); known && !known->isEmpty())
        return *known;
    if (!from.name.isEmpty())
        return from.name;
    return from.email;
}

ReminderDraft draft(const MailMessage &message, const std::optional<QString> &noteGiven, const QString &scheme)
{
    const QString note = text::trimmedWhitespaceAndNewlines(noteGiven.value_or(QString()));
    const QString subject = text::trimmedWhitespaceAndNewlines(message->subject);
    const QString sender = senderName(message);
    ReminderDraft d;
    QStringList lines;
    if (!note.isEmpty()) {
        const qsizetype brk = note.indexOf(QLatin1Char('\n'));
        d.title = brk < 0 ? note : note.left(brk);
        if (brk >= 0) {
            const QString rest = text::trimmedWhitespaceAndNewlines(note.mid(brk + 1));
            if (!rest.isEmpty())
                lines.append(rest);
        }
    } else {
        d.title = !subject.isEmpty() ? subject : tr("Reply to %1").arg(sender);
    }
    lines.append(tr("From: %1").arg(sender));
    if (!subject.isEmpty() && subject != d.title)
        lines.append(tr("Subject: %1").arg(subject));
    d.link = link(message, scheme);
    if (const auto share = shareLink(message, scheme))
        lines.append(share->toString(QUrl::FullyEncoded));
    d.notes = lines.join(QLatin1Char('\n'));
    TodoItem::MessageLink kept;
    kept.accountID = message.accountID();
    kept.messageID = message->messageID;
    kept.appID = message.id();
    kept.subject = subject;
    kept.from = sender;
    d.message = kept;
    return d;
}

ReminderDraft draft(const TodoItem &todo, const QString &scheme)
{
    ReminderDraft d;
    QStringList lines;
    if (!todo.notes.isEmpty())
        lines.append(todo.notes);
    if (todo.message) {
        lines.append(tr("From: %1").arg(todo.message->from));
        d.link = link(*todo.message, scheme);
        if (!scheme.isEmpty()) {
            const auto &l = *todo.message;
            const QUrl share = l.messageID && !l.messageID->isEmpty() ? makeLink(scheme, {{"mid", *l.messageID}}) : *d.link;
            lines.append(share.toString(QUrl::FullyEncoded));
        }
        d.message = todo.message;
    }
    d.title = todo.title;
    d.notes = lines.join(QLatin1Char('\n'));
    d.dueAt = todo.dueAt;
    return d;
}

std::optional<TodoItem::MessageLink> messageLink(const QUrl &url, const QString &scheme)
{
    if (scheme.isEmpty() || url.scheme().toLower() != scheme.toLower()
        || url.host(QUrl::FullyDecoded).toLower() != QLatin1String("message"))
        return std::nullopt;
    // An item written without "=" has no value.
    QList<std::pair<QString, QString>> valued;
    for (const QString &part : url.query(QUrl::FullyEncoded).split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        valued.append({QUrl::fromPercentEncoding(part.left(eq).toLatin1()),
                       QUrl::fromPercentEncoding(part.mid(eq + 1).toLatin1())});
    }
    const auto id = firstValue(valued, QStringLiteral("id"));
    const auto mid = firstValue(valued, QStringLiteral("mid"));
    TodoItem::MessageLink l;
    if (id)
        l.appID = *id;
    else if (mid)
        l.appID = *mid;
    else
        return std::nullopt;
    if (mid)
        l.messageID = mid;
    else if (l.appID.contains(QLatin1Char('@')))
        l.messageID = l.appID;
    l.accountID = firstValue(valued, QStringLiteral("account")).value_or(QString());
    return l;
}

QString listTitle()
{
    return tr("To-dos");
}

QString add(const ReminderDraft &draft, LocalCollection<TodoItem> &todos, Date now)
{
    TodoItem t = TodoItem::make(now);
    t.title = draft.title;
    t.notes = draft.notes;
    t.message = draft.message;
    t.dueAt = draft.dueAt;
    todos.put(t);
    qCInfo(lcApp).noquote() << "reminders: added one";
    return listTitle();
}

void openLinkedMessage(const LinkedMessageStore &store, const TodoItem::MessageLink &l)
{
    auto found = l.findMessage(store.stored, store.directory);
    if (!found && l.messageID && !l.messageID->isEmpty()) {
        // Any account: the copy the link was made from may be gone while
        // another account holds the same message.
        const StoredMessages &stored = store.stored;
        for (const auto slot : stored.withMessageID(*l.messageID))
            if (stored.at(slot)->messageID == l.messageID) {
                found = stored.at(slot);
                break;
            }
    }
    if (!found) {
        Notices::Notice notice;
        notice.text = tr("That message isn't in your mailboxes any more.");
        notice.kind = Notices::Notice::Kind::done;
        store.notices.setNotice(notice);
        return;
    }
    const QString id = found->id();
    for (const auto list = store.lists.orderedMessages(store.list.selectedMailbox()); const MailMessage &m : list)
        if (m.id() == id) {
            store.list.openMessage(id);
            return;
        }
    store.list.selectMailbox(Mailbox::folder((*found)->folderID));
    if (store.stored.contains(id))
        store.list.openMessage(id);
}

} // namespace qb::MessageReminders
