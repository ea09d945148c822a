/*
 * Posts notifications to a NotificationServer and keeps a record of them, so that they can be
 * replaced, withdrawn, listed and answered. A task started by add asks the delegate how to present
 * the request and the server what it supports, records the notification in m_entries and m_order,
 * and then sends it. The server's id comes last: until then serverID is 0, and a replacement or
 * withdrawal in that gap is settled when the id arrives. Clicks and closings are matched by that
 * id.
 */
#include "platform/notifications/NotificationCenter.h"

#include "platform/base/Async.h"
#include "platform/base/Logging.h"
#include "platform/base/Text.h"
#include "platform/notifications/NotificationServer.h"

#include <QFile>
#include <QUrl>

namespace qb {

namespace {

// The service shows body text with a little markup when it says so: text
// from mail must reach it as text.
QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// Each line as one line shows it: a sender's direction marks never turn
// the subject after them around, nor does a subject the snippet.
QString shownLines(const QString &text)
{
    QStringList lines = text.split(u'\n');
    for (QString &line : lines)
        line = text::shownInLine(line);
    return lines.join(u'\n');
}

} // namespace

// Tasks hold weak copies of m_alive, which expire with this object, so a resumed task can tell
// whether its members still exist. A null server is accepted: permission is then denied and post
// shows nothing.
NotificationCenter::NotificationCenter(NotificationServer *server, Identity identity, QObject *parent)
    : QObject(parent), m_server(server), m_identity(std::move(identity)),
      m_alive(std::make_shared<NotificationCenter *>(this))
{
    if (m_server) {
        connect(m_server, &NotificationServer::actionInvoked, this, &NotificationCenter::onActionInvoked);
        connect(m_server, &NotificationServer::closed, this, [this](quint32 id, quint32) { onClosed(id); });
    }
}

NotificationCenter::~NotificationCenter()
{
    // The pictures of notifications still on show go with the program.
    for (const Entry &e : std::as_const(m_entries))
        deleteAttachments(e.notification.request.content);
}

NotificationPermission NotificationCenter::permission() const
{
    return m_server && m_server->isAvailable() ? NotificationPermission::granted : NotificationPermission::denied;
}

void NotificationCenter::add(NotificationRequest request)
{
    // Counted before the task is spawned, so a request is pending from the moment of the call.
    ++m_pendingPosts;
    TaskHandle::spawn([this, alive = std::weak_ptr<NotificationCenter *>(m_alive),
                       request = std::move(request)](CancellationToken) -> QCoro::Task<void> {
        if (alive.expired())
            co_return;
        co_await post(request);
        if (!alive.expired())
            --m_pendingPosts;
    });
}

QCoro::Task<void> NotificationCenter::post(NotificationRequest request)
{
    // Lives in the coroutine's own frame, so it can still be checked when `this` is gone.
    const std::weak_ptr<NotificationCenter *> alive = m_alive;
    DeliveredNotification notification{request, Date::now()};
    // These hold when there is no delegate; a delegate's answer replaces the whole set.
    PresentationOptions options = PresentationOption::banner | PresentationOption::list | PresentationOption::sound;
    if (m_delegate) {
        auto asking = m_delegate->willPresent(notification);
        options = co_await std::move(asking);
        if (alive.expired())
            co_return;
    }
    // Shown nowhere: not delivered at all.
    if (!(options & (PresentationOption::banner | PresentationOption::list)) || !m_server) {
        // No entry will hold this request, so forget will not get to delete its files later.
        deleteAttachments(request.content);
        co_return;
    }
    auto asking = m_server->capabilities();
    const QStringList caps = co_await std::move(asking);
    if (alive.expired() || !m_server) {
        deleteAttachments(request.content);
        co_return;
    }

    const NotificationContent &c = request.content;
    ServerNotification n;
    n.appName = m_identity.appName;
    n.appIcon = m_identity.appIcon;
    // Not escaped, unlike the body: the notification standard allows markup in the body only.
    n.summary = text::shownInLine(c.title);
    const QString subtitle = text::shownInLine(c.subtitle);
    const QString shownBody = shownLines(c.body);
    QString body = subtitle.isEmpty() ? shownBody : (shownBody.isEmpty() ? subtitle : subtitle + u'\n' + shownBody);
    // A service that could not say what it reads may still read markup:
    // only one that said it reads none gets the text as it is.
    const bool plainBodies = !caps.isEmpty() && !caps.contains(QStringLiteral("body-markup"));
    // A capability list of just "body" passes the text unchanged; one with "body-markup", or an
    // empty list, gets it escaped.
    n.body = plainBodies ? body : escaped(body);
    if (caps.contains(QStringLiteral("actions")))
        n.actions = {QStringLiteral("default"), tr("Open")};
    if (!m_identity.desktopEntry.isEmpty())
        n.hints.insert(QStringLiteral("desktop-entry"), m_identity.desktopEntry);
    if (!c.category.isEmpty())
        n.hints.insert(QStringLiteral("category"), c.category);
    // Both the request and the presentation options must ask for sound; otherwise the server is
    // told to stay silent rather than left to its own default.
    if (c.sound && (options & PresentationOption::sound)) {
        if (c.sound->kind == NotificationSound::Kind::file)
            n.hints.insert(QStringLiteral("sound-file"), c.sound->file);
        else
            n.hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-email"));
    } else {
        n.hints.insert(QStringLiteral("suppress-sound"), true);
    }
    for (const NotificationAttachment &a : c.attachments)
        if (!a.file.isEmpty()) {
            // The hint carries a single picture, so the first attachment with a file wins.
            n.hints.insert(QStringLiteral("image-path"), QUrl::fromLocalFile(a.file).toString());
            break;
        }

    // The same identifier replaces what is on show under it.
    QString identifier = request.identifier;
    if (auto it = m_entries.find(identifier); it != m_entries.end()) {
        // Still 0 if the earlier post is waiting for its id. The server then shows a second
        // notification, and the earlier post closes its own when it resumes.
        n.replacesID = it->serverID;
        // An equal list means that the new request uses the same files, which must outlive the old
        // entry.
        if (it->notification.request.content.attachments != c.attachments)
            deleteAttachments(it->notification.request.content);
        m_entries.erase(it);
        m_order.removeAll(identifier);
    }
    Entry entry;
    entry.notification = notification;
    // Tells this post from a later one under the same identifier: if two posts get generations 1
    // and 2, the first resumes, finds 2 in the entry and knows it was replaced.
    entry.generation = ++m_generation;
    const quint64 generation = entry.generation;
    // Recorded before sending, so that a removal or replacement can find the entry while its id is
    // on the way.
    m_entries.insert(identifier, entry);
    m_order.append(identifier);

    auto sending = m_server->notify(n);
    const std::optional<quint32> id = co_await std::move(sending);
    if (alive.expired())
        co_return;
    auto it = m_entries.find(identifier);
    if (it == m_entries.end() || it->generation != generation) {
        // Replaced meanwhile by a post that did not know this one's id yet.
        if (id && m_server && (it == m_entries.end() || it->serverID != *id))
            m_server->close(*id);
        co_return;
    }
    // The server gave no id. As `delivered` was not emitted for this post, the entry goes without
    // notificationGone.
    if (!id) {
        deleteAttachments(request.content);
        m_entries.erase(it);
        m_order.removeAll(identifier);
        co_return;
    }
    it->serverID = *id;
    // A removal came while the id was on the way; the close it had to put off happens now, and
    // `delivered` is not emitted.
    if (it->withdrawn) {
        m_server->close(*id);
        forget(identifier, false);
        co_return;
    }
    emit delivered(identifier);
}

QList<DeliveredNotification> NotificationCenter::deliveredNotifications() const
{
    QList<DeliveredNotification> out;
    for (const QString &id : m_order) {
        // Relies on m_order and m_entries holding the same identifiers; code that changes one must
        // change the other.
        const Entry &e = m_entries[id];
        if (!e.withdrawn)
            out.append(e.notification);
    }
    return out;
}

void NotificationCenter::removeDeliveredNotifications(const QStringList &identifiers)
{
    for (const QString &identifier : identifiers) {
        auto it = m_entries.find(identifier);
        if (it == m_entries.end())
            continue;
        if (it->serverID == 0) {
            // The service has not answered yet: it closes once it does.
            it->withdrawn = true;
            continue;
        }
        if (m_server)
            m_server->close(it->serverID);
        forget(identifier, false);
    }
}

void NotificationCenter::forget(const QString &identifier, bool closeOnServer)
{
    auto it = m_entries.find(identifier);
    // Either a removal here or the server's closed signal may come first; the later one finds no
    // entry, so notificationGone is emitted once.
    if (it == m_entries.end())
        return;
    if (closeOnServer && m_server && it->serverID)
        m_server->close(it->serverID);
    deleteAttachments(it->notification.request.content);
    m_entries.erase(it);
    m_order.removeAll(identifier);
    emit notificationGone(identifier);
}

void NotificationCenter::onActionInvoked(quint32 id, const QString &key)
{
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        // Id 0 is refused because it would match entries that are still waiting for theirs.
        if (it->serverID != id || id == 0)
            continue;
        // Holds a copy of the notification, since the entry may be gone by the time the delegate
        // gets the response.
        NotificationResponse response{it->notification, key};
        emit responded(response);
        if (!m_delegate)
            return;
        TaskHandle::spawn([this, alive = std::weak_ptr<NotificationCenter *>(m_alive),
                           response = std::move(response)](CancellationToken) -> QCoro::Task<void> {
            if (alive.expired() || !m_delegate)
                co_return;
            co_await m_delegate->didReceive(response);
        });
        return;
    }
}

void NotificationCenter::onClosed(quint32 id)
{
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        if (it->serverID == id && id != 0) {
            // Copied, because forget erases the entry that owns this key and uses the identifier
            // afterwards.
            const QString identifier = it.key();
            forget(identifier, false);
            return;
        }
}

void NotificationCenter::deleteAttachments(const NotificationContent &content)
{
    for (const NotificationAttachment &a : content.attachments)
        if (!a.file.isEmpty())
            QFile::remove(a.file);
}

} // namespace qb
