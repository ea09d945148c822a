/*
 * Reads mail from the SQLite database and the account and label settings from UserDefaults, and
 * narrows both to what the user lets AI apps see. The narrowing runs in one chain:
 * allowedAccounts() picks the accounts, folders() drops Spam and Trash, and allowedFolders() joins
 * the two into the set that message(), messages(), search(), allMessages() and thread() check
 * against. Queries go through rows(), which turns a database failure into an empty result.
 * storedMessage() and body() make no such check, so their callers must. Lists are sorted newest
 * first before a limit cuts them.
 */
#include "mcp/MCPMail.h"

#include "mail/database/StoredMessageDecoder.h"
#include "mail/model/MailSearchQuery.h"
#include "mail/store/ConversationThreads.h"
#include "mcp/MCPFolder.h"
#include "mcp/MCPSafety.h"
#include "platform/base/HTMLToText.h"
#include "platform/base/Json.h"
#include "platform/userdefaults/UserDefaults.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <sqlite3.h>

namespace qb {

namespace {

// One sentence covers a message that does not exist and one that is withheld, so the agent cannot
// tell the two apart.
QString problemText(MCPMailProblem::Kind kind, const QString &id)
{
    switch (kind) {
    case MCPMailProblem::Kind::unknownMessage:
        return QStringLiteral("No message ") + id
            + QStringLiteral(" the AI may read (it may be in Spam or Trash, or in an account not allowed).");
    case MCPMailProblem::Kind::unknownFolder:
        return QStringLiteral("No folder ") + id + QStringLiteral(" the AI may use.");
    case MCPMailProblem::Kind::noMail:
        return QStringLiteral("Quillbox has no mail on this computer yet: open Quillbox and add an account.");
    }
    return {};
}

UserDefaults &freshDefaults()
{
    auto &d = UserDefaults::standard();
    // Reloaded before each read, so that a change to the allowed accounts counts from the next
    // call on, without a restart of the server.
    d.reload();
    return d;
}

// None for a missing key, for malformed JSON and for anything but an array or object; callers
// still test which of the two they got.
std::optional<QJsonValue> storedJson(const QString &key)
{
    const auto bytes = freshDefaults().data(key);
    if (!bytes)
        return std::nullopt;
    QJsonParseError err{};
    const auto doc = QJsonDocument::fromJson(*bytes, &err);
    if (err.error != QJsonParseError::NoError)
        return std::nullopt;
    if (doc.isArray())
        return QJsonValue(doc.array());
    if (doc.isObject())
        return QJsonValue(doc.object());
    return std::nullopt;
}

// The one place that keeps Spam and Trash out: folders() applies it, and folder() and
// allowedFolders() are built on folders().
bool isReadableRole(MailFolder::Role role)
{
    return role != MailFolder::Role::spam && role != MailFolder::Role::trash;
}

} // namespace

MCPMailProblem::MCPMailProblem(Kind kind, const QString &id) : Error(problemText(kind, id)), m_kind(kind) {}

QString MCPMail::databasePath()
{
    return MCPFolder::dataRoot() + QStringLiteral("/Mail/mail.sqlite");
}

MCPMail::MCPMail() : MCPMail(databasePath()) {}

MCPMail::MCPMail(const QString &path)
{
    // Tested before opening, so that a missing file gives the noMail sentence rather than a
    // database failure.
    if (!QFileInfo(path).isFile())
        throw MCPMailProblem(MCPMailProblem::Kind::noMail);
    m_database = std::make_unique<MailDatabase>(path, true);
}

MCPMail::~MCPMail() = default;

// Returns the first column of each row, leaving out NULL and empty values. When a step throws, the
// rows gathered so far are dropped too, so a result is never a partial one. `failed` is set to
// true on an error but never reset to false: the caller gives it its starting value.
std::vector<QByteArray> MCPMail::rows(const QString &sql, const std::optional<QString> &value, bool *failed) const
{
    std::vector<QByteArray> out;
    try {
        MailDatabase::Values values;
        if (value)
            values.append(*value);
        auto st = m_database->prepare(sql, values);
        while (st.step()) {
            // SQLite leaves a column's type undefined once its value has been converted, so the
            // NULL test comes before bytes().
            if (sqlite3_column_type(st.handle(), 0) == SQLITE_NULL)
                continue;
            if (auto b = st.bytes(0); b && !b->isEmpty())
                out.push_back(*b);
        }
    } catch (const Error &) {
        if (failed)
            *failed = true;
        return {};
    }
    return out;
}

// Stable, so messages of the same date keep the order they came in.
void MCPMail::sortNewestFirst(QList<MailMessage> &messages)
{
    std::stable_sort(messages.begin(), messages.end(),
                     [](const MailMessage &a, const MailMessage &b) { return a->date > b->date; });
}

// Accounts in stored order. Without an mcpAccounts setting they are all allowed; with an empty
// list there, none is.
QList<MailAccount> MCPMail::allowedAccounts() const
{
    QList<MailAccount> all;
    if (const auto value = storedJson(QStringLiteral("mailAccounts")); value && value->isArray()) {
        try {
            for (const auto &e : value->toArray())
                all.append(json::decode<MailAccount>(e));
        } catch (const Error &) {
            // One account that does not decode empties the whole list: with three stored and the
            // second unreadable, no account is allowed, not even the first.
            all.clear();
        }
    }
    const auto allowed = freshDefaults().stringArray(QStringLiteral("mcpAccounts"));
    if (!allowed)
        return all;
    QList<MailAccount> out;
    for (const auto &a : all)
        if (allowed->contains(a.id))
            out.append(a);
    return out;
}

// Does not ask whether the account is allowed; the callers here pass ids from allowedAccounts(). A
// folder that does not decode is skipped and the rest are kept.
QList<MailFolder> MCPMail::folders(const QString &accountID) const
{
    QList<MailFolder> out;
    for (const auto &bytes : rows(QStringLiteral("SELECT json FROM folders WHERE account = ? ORDER BY position"), accountID)) {
        try {
            auto f = MailFolder::fromJson(json::parseObject(bytes));
            if (isReadableRole(f.role))
                out.append(std::move(f));
        } catch (const Error &) {
        }
    }
    return out;
}

// Each call reads the settings again and runs one query per account, so methods that test many
// messages take the result once, before their loop. The hash has no fixed order.
QHash<QString, MailFolder> MCPMail::allowedFolders() const
{
    QHash<QString, MailFolder> out;
    for (const auto &account : allowedAccounts())
        for (const auto &f : folders(account.id))
            out.insert(f.id(), f);
    return out;
}

// Searches the same folders as allowedFolders() but stops at the first match.
std::optional<MailFolder> MCPMail::folder(const QString &id) const
{
    for (const auto &account : allowedAccounts())
        for (const auto &f : folders(account.id))
            if (f.id() == id)
                return f;
    return std::nullopt;
}

// Throws unknownFolder for a folder outside the allowed set. All its rows are decoded and sorted
// before the cut, as the newest are not known earlier; rows that do not decode are left out.
QList<MailMessage> MCPMail::messages(const QString &folderID, qsizetype limit) const
{
    if (!allowedFolders().contains(folderID))
        throw MCPMailProblem(MCPMailProblem::Kind::unknownFolder, folderID);
    QList<MailMessage> out;
    for (const auto &bytes : rows(QStringLiteral("SELECT json FROM messages WHERE folder = ?"), folderID))
        if (auto m = decodeStoredMessage(bytes))
            out.append(std::move(*m));
    sortNewestFirst(out);
    // mid() takes a length of -1 to mean "to the end", so a negative limit is raised to 0 and
    // gives an empty list, not the whole one.
    if (out.size() > limit)
        out = out.mid(0, std::max<qsizetype>(0, limit));
    return out;
}

// Merges the newest 500 messages of each allowed inbox, so an unread message further back than
// that in its inbox is not found.
QList<MailMessage> MCPMail::recentInboxMessages(qsizetype limit, bool unreadOnly) const
{
    QList<MailMessage> out;
    for (const auto &f : allowedFolders()) {
        if (f.role != MailFolder::Role::inbox)
            continue;
        // messages() reads the settings again: a folder disallowed since the loop began throws
        // here and is skipped, and the other inboxes still count.
        try {
            out += messages(f.id(), 500);
        } catch (const Error &) {
        }
    }
    // Filtered before the cut, so that the limit counts unread messages and read ones do not use
    // it up.
    if (unreadOnly)
        out.removeIf([](const MailMessage &m) { return !m->isUnread; });
    sortNewestFirst(out);
    if (out.size() > limit)
        out = out.mid(0, std::max<qsizetype>(0, limit));
    return out;
}

// Looks in the whole table, whatever the folder. message() and search() test the folder of what
// they get from here.
std::optional<MailMessage> MCPMail::storedMessage(const QString &id) const
{
    const auto found = rows(QStringLiteral("SELECT json FROM messages WHERE id = ?"), id);
    for (const auto &bytes : found)
        if (auto m = decodeStoredMessage(bytes))
            return m;
    return std::nullopt;
}

MailMessage MCPMail::message(const QString &id) const
{
    if (auto m = storedMessage(id); m && allowedFolders().contains((*m)->folderID))
        return *m;
    throw MCPMailProblem(MCPMailProblem::Kind::unknownMessage, id);
}

// Bodies are keyed by folder and uid: folder "F" and uid 42 give "F|42". A message without a uid
// has no such key, hence no body.
std::optional<RemoteBody> MCPMail::body(const MailMessage &message) const
{
    if (!message->uid)
        return std::nullopt;
    const QString key = message->folderID + QLatin1Char('|') + QString::number(*message->uid);
    for (const auto &bytes : rows(QStringLiteral("SELECT json FROM bodies WHERE id = ?"), key)) {
        try {
            return RemoteBody::fromJson(json::parseObject(bytes));
        } catch (const Error &) {
        }
    }
    return std::nullopt;
}

// Prefers the plain text unless it is blank, then turns the HTML into text. None means that there
// is no stored body or that it has neither part; the HTML route can still return an empty string.
std::optional<QString> MCPMail::bodyText(const MailMessage &message) const
{
    const auto b = body(message);
    if (!b)
        return std::nullopt;
    if (b->text && !b->text->trimmed().isEmpty())
        return *b->text;
    // Hidden parts go before the flattening: afterwards the markup that hid them is gone and their
    // words would read like visible ones.
    if (b->html)
        return flatTextFromHTML(MCPSafety::stripHiddenHTML(*b->html));
    return std::nullopt;
}

// Asks the full-text index first and falls back to testing every stored message with
// parsed.matches(). An index query that succeeds with no hits is an answer, not a reason to fall
// back.
QList<MailMessage> MCPMail::search(const QString &query, const std::optional<QString> &folderID,
                                   const std::optional<QString> &accountID, qsizetype limit) const
{
    const auto parsed = MailSearchQuery::parse(query);
    const auto match = parsed.ftsText(false);
    const auto allowed = allowedFolders();
    QList<MailMessage> candidates;
    // Starts as true when the query has no full-text form, which leads straight to the scan below;
    // otherwise rows() sets it if the index query fails.
    bool failed = !match.has_value();
    if (match) {
        // Takes the 400 newest hits from all folders; the folder and account filters come after.
        const auto ids = rows(QStringLiteral("SELECT d.id FROM search JOIN search_docs d ON d.doc = search.rowid "
                                             "WHERE search MATCH ? ORDER BY d.stamp DESC LIMIT 400"),
                              *match, &failed);
        if (!failed)
            for (const auto &id : ids)
                if (auto m = storedMessage(QString::fromUtf8(id)))
                    candidates.append(std::move(*m));
    }
    if (failed) {
        candidates.clear();
        for (const auto &bytes : rows(QStringLiteral("SELECT json FROM messages"), std::nullopt))
            if (auto m = decodeStoredMessage(bytes); m && allowed.contains((*m)->folderID) && parsed.matches(*m))
                candidates.append(std::move(*m));
    }
    // Index hits come through storedMessage(), which checks no folder, so this step is what keeps
    // Spam, Trash and disallowed accounts out of them.
    candidates.removeIf([&](const MailMessage &m) {
        return !allowed.contains(m->folderID) || (folderID && m->folderID != *folderID)
            || (accountID && m.accountID() != *accountID);
    });
    sortNewestFirst(candidates);
    if (candidates.size() > limit)
        candidates = candidates.mid(0, std::max<qsizetype>(0, limit));
    return candidates;
}

// Has no limit and decodes the whole table. Unlike messages(), it gives an empty list for a folder
// that is not allowed instead of throwing.
QList<MailMessage> MCPMail::allMessages(const std::optional<QString> &folderID,
                                        const std::optional<QString> &accountID) const
{
    const auto allowed = allowedFolders();
    QList<MailMessage> out;
    for (const auto &bytes : rows(QStringLiteral("SELECT json FROM messages"), std::nullopt))
        if (auto m = decodeStoredMessage(bytes); m && allowed.contains((*m)->folderID)
            && (!folderID || (*m)->folderID == *folderID) && (!accountID || m->accountID() == *accountID))
            out.append(std::move(*m));
    sortNewestFirst(out);
    return out;
}

// Builds conversations from the newest 2,000 messages of each allowed folder of the same account,
// drafts left out, and returns the one holding `id`. Throws unknownMessage through message() when
// the id may not be read.
QList<MailMessage> MCPMail::thread(const QString &id) const
{
    const auto wanted = message(id);
    QList<MailMessage> pool;
    for (const auto &f : allowedFolders()) {
        if (f.accountID() != wanted.accountID() || f.role == MailFolder::Role::drafts)
            continue;
        try {
            pool += messages(f.id(), 2000);
        } catch (const Error &) {
        }
    }
    // Lower-cased, so that two spellings of one address make one entry.
    QSet<QString> own;
    for (const auto &a : allowedAccounts())
        if (a.id == wanted.accountID())
            for (const auto &addr : a.ownAddresses())
                own.insert(addr.email.toLower());
    // One message per Message-ID, as threading expects.
    QSet<QString> seenIDs;
    QList<MailMessage> unique;
    for (const auto &m : pool) {
        if (m->messageID && seenIDs.contains(*m->messageID))
            continue;
        if (m->messageID)
            seenIDs.insert(*m->messageID);
        unique.append(m);
    }
    QHash<QString, MailMessage> byID;
    for (const auto &m : unique)
        byID.insert(m.id(), m);
    for (const auto &members : conversationThreads(unique, own)) {
        if (!members.contains(id))
            continue;
        QList<MailMessage> out;
        for (const auto &mid : members)
            out.append(byID.value(mid, wanted));
        return out;
    }
    // Reached when no conversation holds the id, as for a draft, whose folder the pool leaves out,
    // or a message older than its folder's newest 2,000.
    return {wanted};
}

// Names the account only when two or more are allowed: "Inbox" alone, but "Inbox (Work)" beside a
// second account. A folder outside the allowed set gives back its id.
QString MCPMail::folderTitle(const QString &folderID) const
{
    const auto allowed = allowedFolders();
    const auto it = allowed.constFind(folderID);
    if (it == allowed.constEnd())
        return folderID;
    const auto accounts = allowedAccounts();
    const QString title = it->title();
    if (accounts.size() < 2)
        return title;
    // The id stands in when the account is not in the list, which can happen because folders and
    // accounts come from separate reads of the settings.
    QString name = it->accountID();
    for (const auto &a : accounts)
        if (a.id == it->accountID()) {
            name = a.displayName();
            break;
        }
    return title + QStringLiteral(" (") + name + QLatin1Char(')');
}

QList<MailLabel> MCPMail::labels() const
{
    QList<MailLabel> out;
    if (const auto value = storedJson(QStringLiteral("mailLabels")); value && value->isArray())
        for (const auto &e : value->toArray()) {
            // Caught for each label, so one that does not decode costs only itself, unlike in
            // allowedAccounts().
            try {
                out.append(json::decode<MailLabel>(e));
            } catch (const Error &) {
            }
        }
    return out;
}

namespace {

// Maps "account|message" keys to label ids. Entries that are not strings are dropped, and a value
// that is not an array gives an empty list.
std::map<QString, QStringList> assignments()
{
    std::map<QString, QStringList> out;
    const auto value = storedJson(QStringLiteral("mailLabelAssignments"));
    if (!value || !value->isObject())
        return out;
    const auto o = value->toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        QStringList ids;
        for (const auto &e : it.value().toArray())
            if (e.isString())
                ids.append(e.toString());
        out.emplace(it.key(), ids);
    }
    return out;
}

} // namespace

// The user's own labels come first, in the order of labels() rather than of assignment; an
// assigned id with no label left is passed over. Gmail's labels follow.
QStringList MCPMail::labelNames(const MailMessage &message) const
{
    // Account "A" and Message-ID "M1" give "A|M1"; a message without a Message-ID uses its own id.
    // labelCounts() relies on the account standing before the first bar.
    const QString key = message.accountID() + QLatin1Char('|') + message->messageID.value_or(message.id());
    const auto all = assignments();
    const auto it = all.find(key);
    const QStringList assigned = it == all.end() ? QStringList() : it->second;
    QStringList local;
    for (const auto &l : labels())
        if (assigned.contains(l.id))
            local.append(l.name);
    QStringList out = local;
    if (message->gmailLabels)
        for (const auto &entry : *message->gmailLabels) {
            const auto parts = entry.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            // Gmail's nested labels are cut to their last part, "Work/Clients" to "Clients", and
            // left out when a label of the user's has that name in either letter case. An entry
            // made only of slashes has no parts and stays whole.
            const QString name = parts.isEmpty() ? entry : parts.last();
            const bool clash = std::any_of(local.begin(), local.end(), [&](const QString &l) {
                return l.compare(name, Qt::CaseInsensitive) == 0;
            });
            if (!clash)
                out.append(name);
        }
    return out;
}

// Counts by label id, not name, from the stored assignments alone, without looking up the
// messages. Assignments [x, y] and [x] give x 2 and y 1; a label without any is absent from the
// map.
std::map<QString, qsizetype> MCPMail::labelCounts() const
{
    QSet<QString> ids;
    for (const auto &a : allowedAccounts())
        ids.insert(a.id);
    std::map<QString, qsizetype> out;
    for (const auto &[key, labelIDs] : assignments()) {
        const auto bar = key.indexOf(QLatin1Char('|'));
        // "A|M1" belongs to account "A"; a key without a bar is taken as the account id itself.
        if (!ids.contains(bar < 0 ? key : key.left(bar)))
            continue;
        for (const auto &l : labelIDs)
            ++out[l];
    }
    return out;
}

} // namespace qb
