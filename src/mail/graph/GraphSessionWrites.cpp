// Changes to messages, always as batches: read and flag states, moves,
// labels as categories, deletions, and whole folders marked read or emptied.

#include "mail/graph/GraphHelpers.h"
#include "mail/graph/GraphSession.h"

#include "mail/model/LabelKeyword.h"

#include <QSet>

namespace qb {

namespace {

// Every change here becomes a list of numbered sub-requests handed to batchChanges. Most of the
// methods supply only a small maker that turns one remote ID into one request; changeMessages
// looks up the folder and the IDs, runs the maker for each message and numbers the results. Labels
// need a message's present categories first, so setKeywords reads them in one batch and writes
// them back in another. Changes to a whole folder take their IDs from listings instead of UIDs,
// and repeat until a listing brings no ID that was not handled before.
GraphBatchRequest subRequest(qsizetype position, const char *method, const QString &url,
                             std::optional<QJsonObject> body = std::nullopt)
{
    return GraphBatchRequest{QString::number(position), QString::fromLatin1(method), url, std::move(body)};
}

QString messageURL(const QString &id) { return QStringLiteral("/me/messages/") + id; }

// A plain DELETE may only move the message to Deleted Items; this one
// removes it for good.
GraphBatchRequest permanentDeletion(qsizetype position, const QString &id)
{
    return subRequest(position, "POST", messageURL(id) + QStringLiteral("/permanentDelete"));
}

} // namespace

// The UIDs are translated to remote IDs through remoteIDsOf, and when that yields none the call
// ends without sending anything. The folder is required before that, so an unknown folder is dealt
// with by requireFolder even for an empty set of UIDs.
QCoro::Task<void> GraphSession::changeMessages(UIDs uids, QString folder,
                                               std::function<GraphBatchRequest(const QString &)> make)
{
    auto self = shared_from_this();
    const QString folderID = requireFolder(folder);
    const auto known = remoteIDsOf(folderID, uids);
    if (known.isEmpty())
        co_return;
    QList<GraphBatchRequest> requests;
    for (auto it = known.begin(); it != known.end(); ++it) {
        GraphBatchRequest r = make(it.value());
        // The makers number their requests 0, so the real number is set here from the list's size:
        // three messages get "0", "1" and "2". Left alone, the requests of a batch would share one
        // id and their answers could not be told apart.
        r.id = QString::number(requests.size());
        requests.append(std::move(r));
    }
    co_await batchChanges(std::move(requests));
}

QCoro::Task<void> GraphSession::setSeen(bool seen, UIDs uids, QString folder)
{
    std::function<GraphBatchRequest(const QString &)> make = [seen](const QString &id) {
        QJsonObject body;
        body.insert(QStringLiteral("isRead"), seen);
        return subRequest(0, "PATCH", messageURL(id), body);
    };
    co_await changeMessages(std::move(uids), std::move(folder), std::move(make));
}

QCoro::Task<void> GraphSession::setFlagged(bool flagged, UIDs uids, QString folder)
{
    std::function<GraphBatchRequest(const QString &)> make = [flagged](const QString &id) {
        QJsonObject flag;
        flag.insert(QStringLiteral("flagStatus"), flagged ? QStringLiteral("flagged") : QStringLiteral("notFlagged"));
        QJsonObject body;
        body.insert(QStringLiteral("flag"), flag);
        return subRequest(0, "PATCH", messageURL(id), body);
    };
    co_await changeMessages(std::move(uids), std::move(folder), std::move(make));
}

QCoro::Task<void> GraphSession::deletePermanently(UIDs uids, QString folder)
{
    std::function<GraphBatchRequest(const QString &)> make = [](const QString &id) { return permanentDeletion(0, id); };
    co_await changeMessages(std::move(uids), std::move(folder), std::move(make));
}

// Takes the destination as a remote ID already looked up, while the source is still a folder name
// that changeMessages resolves; move() does the lookup for callers that have two names.
QCoro::Task<void> GraphSession::moveMessages(UIDs uids, QString from, QString destinationID)
{
    std::function<GraphBatchRequest(const QString &)> make = [destinationID](const QString &id) {
        QJsonObject body;
        body.insert(QStringLiteral("destinationId"), destinationID);
        return subRequest(0, "POST", messageURL(id) + QStringLiteral("/move"), body);
    };
    co_await changeMessages(std::move(uids), std::move(from), std::move(make));
}

QCoro::Task<void> GraphSession::move(UIDs uids, QString from, QString to)
{
    auto self = shared_from_this();
    const QString destination = requireFolder(to);
    co_await moveMessages(std::move(uids), std::move(from), destination);
}

QCoro::Task<void> GraphSession::setKeywords(std::set<QString> keywords, bool add, UIDs uids, QString folder)
{
    auto self = shared_from_this();
    QStringList names;
    for (const QString &keyword : keywords)
        if (const auto name = labelNameFromKeyword(keyword))
            names.append(*name);
    // Keywords that stand for no label are dropped above; when none is left, the call ends before
    // the folder is even looked up.
    if (names.isEmpty() || uids.isEmpty())
        co_return;
    const QString folderID = requireFolder(folder);
    const auto known = remoteIDsOf(folderID, uids);
    // The order of this list ties the two batches together: the answer at position 2 belongs to
    // ids.at(2), since the URLs are built in the same order.
    const QStringList ids = known.values();
    if (ids.isEmpty())
        co_return;

    QStringList urls;
    for (const QString &id : ids)
        urls.append(messageURL(id) + QStringLiteral("?$select=id,categories"));
    const auto answers = co_await batch<GraphMessage>(numberedGets(urls));
    QList<GraphBatchRequest> writes;
    std::optional<GraphError> unread;
    for (const auto &a : answers) {
        // The position comes from the answer, so it is checked before it is used as an index into
        // ids.
        if (a.position < 0 || a.position >= ids.size())
            continue;
        if (!a.body) {
            // A message that is gone needs no label; any other refusal is
            // reported once the others are written.
            if (a.status != 404 && !unread)
                unread = GraphError::status(a.status, a.message.value_or(QStringLiteral("HTTP %1").arg(a.status)));
            continue;
        }
        // The PATCH carries the whole list of categories, not a difference, which is why the
        // present ones had to be read: sending only the new names would drop the others. A message
        // without the field counts as having none.
        QJsonObject body;
        body.insert(QStringLiteral("categories"),
                    QJsonArray::fromStringList(updatedCategories(a.body->categories.value_or(QStringList()), names, add)));
        writes.append(subRequest(writes.size(), "PATCH", messageURL(ids.at(a.position)), body));
    }
    if (!writes.isEmpty())
        co_await batchChanges(std::move(writes));
    // Only the first refused read is kept, and it is thrown after the writes so that one
    // unreadable message does not hold back the rest. If the writes themselves throw, that error
    // is the one the caller sees.
    if (unread)
        throw *unread;
}

// The listing is the path and query after the folder's ID. Only the method "DELETE" is told apart,
// and it ignores the body; any other value sends the body as a PATCH.
QCoro::Task<void> GraphSession::changeWholeFolder(QString folder, QString listing, QJsonObject body, QByteArray method)
{
    auto self = shared_from_this();
    const QString folderID = requireFolder(folder);
    const QString path = QStringLiteral("me/mailFolders/") + folderID + listing;
    // Listed and changed 5,000 at a time until a listing brings nothing new;
    // messages already changed are not sent again while the listing catches up.
    QSet<QString> handled;
    while (true) {
        const QList<GraphMessage> listed = co_await getAllPages<GraphMessage>(path, 5000);
        QList<GraphBatchRequest> requests;
        for (const GraphMessage &m : listed) {
            if (handled.contains(m.id))
                continue;
            // Noted before the batch is sent, so an ID is tried once per call. This is also what
            // ends the loop: a listing that still shows only handled messages yields no requests.
            handled.insert(m.id);
            const QString url = messageURL(m.id);
            if (method == "DELETE")
                requests.append(permanentDeletion(requests.size(), m.id));
            else
                requests.append(subRequest(requests.size(), "PATCH", url, body));
        }
        if (requests.isEmpty())
            co_return;
        co_await batchChanges(std::move(requests));
    }
}

QCoro::Task<void> GraphSession::markAllSeen(QString folder)
{
    QJsonObject body;
    body.insert(QStringLiteral("isRead"), true);
    // The filter makes changed messages drop out of later listings, so each round reaches the ones
    // still unread.
    const QString listing = QStringLiteral("/messages?$filter=isRead eq false&$select=id&$top=500");
    co_await changeWholeFolder(std::move(folder), listing, body, "PATCH");
}

QCoro::Task<void> GraphSession::deleteAll(QString folder)
{
    // No filter is needed, as deleted messages leave the listing by themselves.
    const QString listing = QStringLiteral("/messages?$select=id&$top=500");
    co_await changeWholeFolder(std::move(folder), listing, QJsonObject(), "DELETE");
}

} // namespace qb
