// The account's folders: the well-known ones, the tree under them, the
// path of each, and creating, renaming, deleting and counting.

#include "mail/graph/GraphHelpers.h"
#include "mail/graph/GraphSession.h"

#include "mail/model/ModifiedUtf7.h"
#include "platform/base/Logging.h"

#include <QJsonDocument>
#include <set>

namespace qb {

namespace {

// Ties Graph's fixed name of a folder to the path and role used here, whatever display name the
// server gives it in the user's language.
struct WellKnown {
    const char *graphName;
    const char *path;
    MailFolder::Role role;
};

// In the order of their sub-request ids.
constexpr WellKnown wellKnownFolders[] = {
    {"inbox", "INBOX", MailFolder::Role::inbox},
    {"sentitems", "Sent Items", MailFolder::Role::sent},
    {"drafts", "Drafts", MailFolder::Role::drafts},
    {"deleteditems", "Deleted Items", MailFolder::Role::trash},
    {"junkemail", "Junk Email", MailFolder::Role::spam},
    {"archive", "Archive", MailFolder::Role::archive},
};

const QString folderFields = QStringLiteral("id,displayName,parentFolderId,childFolderCount");

// A missing count is taken as no children, so such a folder is not asked for any.
bool hasChildren(const GraphFolder &f) { return f.childFolderCount && *f.childFolderCount > 0; }

} // namespace

// Throws for a path that rebuildPaths() hasn't entered in m_folderIDs, so folders() has to run
// before operations that name an existing folder.
QString GraphSession::requireFolder(const QString &path) const
{
    const auto it = m_folderIDs.find(path);
    if (it == m_folderIDs.end())
        throw GraphError::unknownFolder(path);
    return it->second;
}

// The same lookup as requireFolder(), for callers to whom an unknown path is no error.
std::optional<QString> GraphSession::folderID(const QString &path) const
{
    const auto it = m_folderIDs.find(path);
    if (it == m_folderIDs.end())
        return std::nullopt;
    return it->second;
}

// Derives the path of each folder and the map from path to id anew from m_folders and
// m_folderOrder. Both must hold the same ids, since at() throws for one that is in the order but
// not in the map. Call it after any change to either.
void GraphSession::rebuildPaths()
{
    // The path made of display names, which a folder's children build on.
    std::map<QString, QString> namePaths;
    // Climbs the parent links and remembers each result. Fixed paths play no part: a sent folder
    // displayed as "Gesendet" has the path "Sent Items", but its child "Work" gets
    // "Gesendet/Work". A parent that isn't in m_folders, such as the root above the top level,
    // ends the climb and adds nothing.
    std::function<QString(const QString &, int)> namePath = [&](const QString &id, int depth) -> QString {
        if (const auto it = namePaths.find(id); it != namePaths.end())
            return it->second;
        const FolderNode &node = m_folders.at(id);
        QString path = node.component;
        // The depth bound only guards against a loop in the parent links.
        if (node.parentID && m_folders.count(*node.parentID) && depth < 1000)
            path = namePath(*node.parentID, depth + 1) + QLatin1Char('/') + node.component;
        namePaths[id] = path;
        return path;
    };

    std::map<QString, QString> ids;
    // The first folder to claim a path keeps it. A later one gets an empty path, which keeps it
    // out of the map and out of the list that folders() returns.
    const auto claim = [&](const QString &id, const QString &path) {
        FolderNode &node = m_folders.at(id);
        if (ids.count(path)) {
            node.path.clear();
            qCInfo(lcMail).noquote() << "graph: a folder's path is held by another folder; it is left out"
                                     << priv(path);
            return;
        }
        ids[path] = id;
        node.path = path;
    };
    // Fixed paths are claimed in a pass of their own, so that an ordinary folder displayed as
    // "Archive" can't take that path from the well-known one, even if it comes first in the order.
    for (const QString &id : m_folderOrder)
        if (const auto &node = m_folders.at(id); node.fixedPath)
            claim(id, *node.fixedPath);
    for (const QString &id : m_folderOrder)
        if (!m_folders.at(id).fixedPath)
            claim(id, namePath(id, 0));
    // The map is replaced when it is complete, so paths that no longer exist drop out with the old
    // one.
    m_folderIDs = std::move(ids);
}

// Gathers everything from the server in local variables first. If a request throws on the way, the
// maps of the session still describe the folders as they were.
QCoro::Task<QList<RemoteFolder>> GraphSession::folders()
{
    auto self = shared_from_this();
    // 1. The well-known folders and the hidden one, in one batch.
    QStringList urls;
    // The place in this list is the only link between an answer and its folder: 0 to 5 index
    // wellKnownFolders and 6 is the hidden one. A new entry in the table means changing the bounds
    // here and below.
    for (int i = 0; i < 7; ++i) {
        const QString name = i < 6 ? QString::fromLatin1(wellKnownFolders[i].graphName)
                                   : QStringLiteral("recoverableitemsdeletions");
        urls.append(QStringLiteral("/me/mailFolders/") + name + QStringLiteral("?$select=id,displayName"));
    }
    const auto answers = co_await batch<GraphFolder>(numberedGets(urls));
    std::map<QString, int> wellKnownIDs;
    std::set<QString> hidden;
    for (const auto &a : answers) {
        // An account may lack one of these folders. Its answer then has no body and is passed
        // over, and the others still count.
        if (!a.body || a.position < 0 || a.position > 6)
            continue;
        if (a.position == 6)
            hidden.insert(a.body->id);
        else
            wellKnownIDs.emplace(a.body->id, a.position);
    }

    // 2.-3. The top level, then four rounds of children, breadth first.
    QList<GraphFolder> all = co_await getAllPages<GraphFolder>(
        QStringLiteral("me/mailFolders?$top=100&$select=") + folderFields, 1000);
    QList<GraphFolder> parents;
    for (const auto &f : all)
        if (hasChildren(f))
            parents.append(f);
    // With the top level this reaches five levels; deeper folders aren't listed. The loop ends
    // early when a round finds no folder with children.
    for (int round = 0; round < 4 && !parents.isEmpty(); ++round) {
        QList<GraphFolder> children;
        for (const GraphFolder &parent : parents) {
            const QString path = QStringLiteral("me/mailFolders/") + parent.id
                + QStringLiteral("/childFolders?$top=100&$select=") + folderFields;
            const QList<GraphFolder> listed = co_await getAllPages<GraphFolder>(path, 1000);
            children.append(listed);
        }
        all.append(children);
        parents.clear();
        // Just the folders found in this round are parents of the next, so no folder's children
        // are asked for twice.
        for (const auto &f : children)
            if (hasChildren(f))
                parents.append(f);
    }

    // 4.-6. Only now the session's maps change, in one step.
    std::map<QString, FolderNode> nodes;
    QStringList order;
    std::map<QString, QString> displayNames;
    for (const GraphFolder &f : all) {
        // A folder listed twice, for instance because it moved between two requests, is kept once,
        // in its first place.
        if (nodes.count(f.id) || hidden.count(f.id))
            continue;
        FolderNode node;
        node.component = folderPathComponent(f.displayName);
        node.parentID = f.parentFolderId;
        if (const auto it = wellKnownIDs.find(f.id); it != wellKnownIDs.end())
            node.fixedPath = QString::fromLatin1(wellKnownFolders[it->second].path);
        nodes.emplace(f.id, node);
        order.append(f.id);
        // The name as the server gave it is kept for display, because the path component may be a
        // changed form of it.
        displayNames.emplace(f.id, f.displayName);
    }
    // No suspension lies between here and the end, so other coroutines on this thread can't see
    // the new folders with the old paths.
    m_folders = std::move(nodes);
    m_folderOrder = std::move(order);
    rebuildPaths();

    QList<RemoteFolder> result;
    for (const QString &id : m_folderOrder) {
        const FolderNode &node = m_folders.at(id);
        if (node.path.isEmpty())
            continue;
        RemoteFolder folder;
        folder.path = node.path;
        folder.delimiter = QStringLiteral("/");
        if (const auto it = wellKnownIDs.find(id); it != wellKnownIDs.end()) {
            folder.role = wellKnownFolders[it->second].role;
            // Well-known folders are shown under the path from the table and not under the
            // server's display name. Index 0 is the inbox, whose path "INBOX" is shown as "Inbox".
            folder.name = it->second == 0 ? QStringLiteral("Inbox") : node.path;
        } else {
            folder.role = MailFolder::Role::custom;
            folder.name = displayNames.at(id);
        }
        result.append(folder);
    }
    co_return result;
}

// The parent must be known already: for "A/B/C" the folder "A/B" is looked up and "C" created in
// it. An unknown parent throws before any request is sent.
QCoro::Task<void> GraphSession::createFolder(QString path)
{
    auto self = shared_from_this();
    const QStringList components = pathComponents(path);
    const QString name = displayNameOfComponent(components.isEmpty() ? path : components.last());
    std::optional<QString> parentID;
    if (components.size() >= 2)
        parentID = requireFolder(components.mid(0, components.size() - 1).join(QLatin1Char('/')));
    QJsonObject body;
    body.insert(QStringLiteral("displayName"), name);
    const QString collection = parentID ? QStringLiteral("me/mailFolders/") + *parentID + QStringLiteral("/childFolders")
                                        : QStringLiteral("me/mailFolders");
    // After an answer that never came the folder may be there already:
    // looked for by its name before the request goes again.
    ExistingLookup lookup = [weak = weak_from_this(), collection, name]() -> QCoro::Task<std::optional<QByteArray>> {
        auto session = weak.lock();
        if (!session)
            co_return std::nullopt;
        // OData writes a quote inside a string as two, so "O'Brien" becomes "O''Brien". The
        // doubling comes before the encoding, which is there for the address.
        const QString value = encodeQueryText(QString(name).replace(QLatin1Char('\''), QStringLiteral("''")), true);
        const auto page = co_await session->get<GraphList<GraphFolder>>(
            collection + QStringLiteral("?$filter=displayName%20eq%20'") + value + QStringLiteral("'&$select=") + folderFields);
        // The exact comparison keeps a looser match by the server, such as one that ignores case,
        // from passing as the new folder.
        for (const GraphFolder &f : page.value)
            if (f.displayName == name) {
                // Built like the answer to a creation, with the two fields that are read from it
                // below.
                QJsonObject found;
                found.insert(QStringLiteral("id"), f.id);
                found.insert(QStringLiteral("displayName"), f.displayName);
                co_return QJsonDocument(found).toJson(QJsonDocument::Compact);
            }
        co_return std::nullopt;
    };
    const GraphFolder created = co_await post<GraphFolder>(collection, body, std::move(lookup));
    // The lookup can return a folder that the session already knows. Adding it again would put its
    // id into the order twice.
    if (!m_folders.count(created.id)) {
        FolderNode node;
        node.component = folderPathComponent(created.displayName.isEmpty() ? name : created.displayName);
        // Without a parent the new folder is top level, and its path is just its component.
        node.parentID = parentID;
        m_folders.emplace(created.id, node);
        m_folderOrder.append(created.id);
    }
    rebuildPaths();
}

// Only the last component of the new path counts, as nothing is moved: renaming "A/B" to "C/D"
// gives "A/D". A well-known folder keeps its fixed path, while the paths of its children follow
// the new name.
QCoro::Task<void> GraphSession::renameFolder(QString path, QString newPath)
{
    auto self = shared_from_this();
    const QString id = requireFolder(path);
    const QStringList components = pathComponents(newPath);
    const QString name = displayNameOfComponent(components.isEmpty() ? newPath : components.last());
    QJsonObject body;
    body.insert(QStringLiteral("displayName"), name);
    std::optional<QJsonObject> json(body);
    HTTPRequest request = co_await makeRequest("PATCH", QStringLiteral("me/mailFolders/") + id, json, std::nullopt);
    co_await perform(std::move(request));
    // The folder keeps its parent: its path, and those of the folders under
    // it, follow its new name.
    if (const auto it = m_folders.find(id); it != m_folders.end()) {
        // The folder is looked up again after the request because the maps may have changed while
        // it ran. Its descendants need no change of their own, since their paths are derived from
        // this component.
        it->second.component = folderPathComponent(name);
        rebuildPaths();
    }
}

QCoro::Task<void> GraphSession::deleteFolder(QString path)
{
    auto self = shared_from_this();
    const QString id = requireFolder(path);
    HTTPRequest request = co_await makeRequest("DELETE", QStringLiteral("me/mailFolders/") + id, std::nullopt,
                                               std::nullopt);
    // A refused request throws here, before the local folders are touched.
    co_await perform(std::move(request));
    // The folders under it went with it.
    std::set<QString> gone{id};
    // The map is ordered by id and a child may come before its parent, so passes repeat until one
    // adds nothing. Take "m" deleted, with child "z" and grandchild "b": the first pass adds "z",
    // the second "b", and the third ends the loop.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto &[childID, node] : m_folders)
            if (node.parentID && gone.count(*node.parentID) && gone.insert(childID).second)
                grew = true;
    }
    for (const QString &goneID : gone)
        m_folders.erase(goneID);
    // The order must lose the same ids as the map before the rebuild, which looks up every id of
    // the order with at().
    m_folderOrder.removeIf([&](const QString &i) { return gone.count(i) > 0; });
    rebuildPaths();
}

// Unknown paths are left out of the result instead of failing the call, and so are folders whose
// answer has no body.
QCoro::Task<std::map<QString, FolderCounts>> GraphSession::counts(QStringList paths)
{
    auto self = shared_from_this();
    // Positions in the answers refer to this list and not to the paths passed in. With "A", "X",
    // "B" and "X" unknown, position 1 is "B".
    QList<std::pair<QString, QString>> pairs;
    for (const QString &path : paths)
        if (const auto it = m_folderIDs.find(path); it != m_folderIDs.end())
            pairs.append({path, it->second});
    QStringList urls;
    for (const auto &pair : pairs)
        urls.append(QStringLiteral("/me/mailFolders/") + pair.second
                    + QStringLiteral("?$select=id,totalItemCount,unreadItemCount"));
    std::map<QString, FolderCounts> result;
    if (urls.isEmpty())
        co_return result;
    const auto answers = co_await batch<GraphFolder>(numberedGets(urls));
    for (const auto &a : answers) {
        if (!a.body || a.position < 0 || a.position >= pairs.size())
            continue;
        FolderCounts c;
        // A count missing from an answer is reported as 0.
        c.total = a.body->totalItemCount.value_or(0);
        c.unread = a.body->unreadItemCount.value_or(0);
        result[pairs.at(a.position).first] = c;
    }
    co_return result;
}

// Takes a Graph id and not a path. The list holds the total first and the unread count second, and
// callers depend on that order.
QCoro::Task<QList<qint64>> GraphSession::folderCounts(QString folderID)
{
    const GraphFolder folder = co_await get<GraphFolder>(
        QStringLiteral("me/mailFolders/") + folderID + QStringLiteral("?$select=id,displayName,totalItemCount,unreadItemCount"));
    co_return QList<qint64>{folder.totalItemCount.value_or(0), folder.unreadItemCount.value_or(0)};
}

} // namespace qb
