// Creating server folders, and the Move To choices with their hints.

#include "mail/store/MailStore.h"

#include "mail/model/MailServiceError.h"
#include "mail/model/ModifiedUtf7.h"
#include "mail/store/SearchFolding.h"
#include "mail/store/SortKeys.h"
#include "platform/base/Text.h"

#include <climits>

namespace qb {

namespace {

QStringList foldedWordsOf(const QString &text)
{
    QStringList words;
    QString word;
    for (QChar c : foldForSearch(text) + QLatin1Char(' ')) {
        if (c.isSpace()) {
            if (!word.isEmpty())
                words.append(word);
            word.clear();
        } else {
            word.append(c);
        }
    }
    return words;
}

// The folder a create made, from the listing after it: the one at the path
// asked for; else, as a server that keeps the user's folders under a prefix
// (the "INBOX." of Courier and Cyrus) puts a top-level name there, a folder
// the listing before did not show whose path is that path after a prefix
// ending in its delimiter, the one nearest the top. A folder shown before
// was there already, so it is never taken for the new one.
std::optional<MailFolder> createdFolder(const QList<MailFolder> &listed, const QString &path,
                                        const QSet<QString> &pathsBefore)
{
    for (const MailFolder &f : listed)
        if (f.path == path)
            return f;
    std::optional<MailFolder> best;
    for (const MailFolder &f : listed) {
        if (pathsBefore.contains(f.path) || !f.delimiter || f.delimiter->isEmpty() || f.path.size() <= path.size()
            || !f.path.endsWith(path))
            continue;
        if (!QStringView(f.path).first(f.path.size() - path.size()).endsWith(*f.delimiter))
            continue;
        if (!best || f.path.size() < best->path.size())
            best = f;
    }
    return best;
}

} // namespace

QString MailStore::checkFolderName(const QString &name, const QString &accountID) const
{
    const QString trimmed = qb::text::trimmedWhitespaceAndNewlines(name);
    QString delimiter = QStringLiteral("/");
    for (const MailFolder &f : m_folders.ofAccount(accountID))
        if (f.delimiter && !f.delimiter->isEmpty()) {
            delimiter = *f.delimiter;
            break;
        }
    if (trimmed.isEmpty() || trimmed.contains(delimiter))
        throw MailServiceError::invalidFolderName();
    return trimmed;
}

QCoro::Task<std::optional<QString>> MailStore::createFolder(QString name, std::optional<MailFolder> parent,
                                                            QString accountID, bool select)
{
    const QString checked = checkFolderName(name, accountID);
    auto session = m_sessions.session(accountID);
    if (!session)
        throw MailServiceError::notSignedIn();
    QString path = encodeModifiedUTF7(checked);
    if (parent)
        path = parent->path + (parent->delimiter && !parent->delimiter->isEmpty() ? *parent->delimiter : QStringLiteral("/"))
            + path;
    QSet<QString> pathsBefore;
    for (const MailFolder &f : m_folders.ofAccount(accountID))
        pathsBefore.insert(f.path);
    QPointer<MailStore> self(this);
    co_await session->createFolder(path);
    if (!self)
        co_return std::nullopt;
    co_await reloadFolders(accountID);
    if (!self)
        co_return std::nullopt;
    const std::optional<MailFolder> created = createdFolder(m_folders.ofAccount(accountID), path, pathsBefore);
    if (!created)
        co_return std::nullopt;
    if (select)
        selectMailbox(Mailbox::folder(created->id()));
    co_return created->id();
}

QPair<QList<MailFolder>, QList<MailFolder>> MailStore::moveFolders(const QString &accountID) const
{
    QList<MailFolder> shown, hidden;
    const auto hiddenIDs = m_preferences ? m_preferences->hiddenMoveFolders() : PreferencesStore::StringSet();
    for (const MailFolder &f : accountFolders(accountID))
        (hiddenIDs.count(f.id()) ? hidden : shown).append(f);
    return {shown, hidden};
}

namespace {

std::optional<QString> usualMoveFolder(const QList<MailMessage> &messages, const PreferencesStore *preferences)
{
    QSet<QString> senders;
    for (const MailMessage &m : messages)
        senders.insert(m->from.email.toLower());
    if (senders.size() != 1 || !preferences)
        return std::nullopt;
    const auto map = preferences->senderMoveFolders();
    auto it = map.find(*senders.cbegin());
    return it == map.end() ? std::nullopt : std::make_optional(it->second);
}

QHash<QString, int> moveRanks(const QList<MailMessage> &messages, const PreferencesStore *preferences)
{
    QHash<QString, int> ranks;
    if (preferences) {
        const QStringList recent = preferences->recentMoveFolders();
        for (qsizetype i = 0; i < recent.size(); ++i)
            ranks.insert(recent[i], int(i) + 1);
    }
    if (const auto usual = usualMoveFolder(messages, preferences))
        ranks.insert(*usual, 0);
    return ranks;
}

} // namespace

QList<MailFolder> MailStore::moveFolderChoices(const QStringList &ids, const QString &text, bool acrossAccounts) const
{
    const QStringList words = foldedWordsOf(text);
    QList<MailMessage> messages;
    QSet<QString> own;
    for (const QString &id : ids)
        if (const MailMessage *m = m_messages.find(id)) {
            messages.append(*m);
            own.insert(m->accountID());
        }
    QList<MailAccount> targets;
    for (const MailAccount &a : m_accounts)
        if (own.contains(a.id))
            targets.append(a);
    if (acrossAccounts)
        for (const MailAccount &a : activeAccounts()) {
            if (own.contains(a.id))
                continue;
            auto session = m_sessions.session(a.id);
            if (session && session->canAppendRaw())
                targets.append(a);
        }
    QList<MailFolder> kept;
    for (const MailAccount &a : targets) {
        const auto [shown, hidden] = moveFolders(a.id);
        for (const MailFolder &f : shown + hidden) {
            bool everyHere = false;
            bool anyOfAccount = false;
            for (const MailMessage &m : messages)
                if (m.accountID() == a.id) {
                    everyHere = anyOfAccount ? everyHere && m->folderID == f.id() : m->folderID == f.id();
                    anyOfAccount = true;
                }
            if (anyOfAccount && everyHere)
                continue;
            const QString folded = foldForSearch(f.displayPath() + QLatin1Char(' ') + (own.contains(a.id) ? QString() : a.displayName()));
            if (std::all_of(words.begin(), words.end(), [&](const QString &w) { return folded.contains(w); }))
                kept.append(f);
        }
    }
    const QHash<QString, int> ranks = moveRanks(messages, m_preferences.data());
    std::stable_sort(kept.begin(), kept.end(), [&](const MailFolder &x, const MailFolder &y) {
        const int rx = ranks.value(x.id(), INT_MAX), ry = ranks.value(y.id(), INT_MAX);
        return rx < ry;
    });
    return kept;
}

QList<QPair<MailFolder, MailStore::MoveHint>> MailStore::moveSuggestions(const QStringList &ids, int limit) const
{
    const QList<MailFolder> choices = moveFolderChoices(ids, QString(), true);
    QList<MailMessage> messages;
    for (const QString &id : ids)
        if (const MailMessage *m = m_messages.find(id))
            messages.append(*m);
    const auto usual = usualMoveFolder(messages, m_preferences.data());
    const QStringList recent = m_preferences ? m_preferences->recentMoveFolders() : QStringList();
    QList<QPair<MailFolder, MoveHint>> out;
    for (const MailFolder &f : choices) {
        if (usual && f.id() == *usual)
            out.append({f, MoveHint::usual});
        else if (recent.contains(f.id()))
            out.append({f, MoveHint::recent});
        else
            break;
    }
    return out.mid(0, limit);
}

std::optional<MailStore::MoveHint> MailStore::hintForFolder(const MailFolder &folder, const QStringList &ids) const
{
    QList<MailMessage> messages;
    for (const QString &id : ids)
        if (const MailMessage *m = m_messages.find(id))
            messages.append(*m);
    if (const auto usual = usualMoveFolder(messages, m_preferences.data()); usual && *usual == folder.id())
        return MoveHint::usual;
    if (m_preferences && m_preferences->recentMoveFolders().contains(folder.id()))
        return MoveHint::recent;
    return std::nullopt;
}

void MailStore::moveHints(const QStringList &ids, const QString &folderID)
{
    if (!m_preferences)
        return;
    QStringList recent{folderID};
    for (const QString &id : m_preferences->recentMoveFolders())
        if (id != folderID)
            recent.append(id);
    m_preferences->setRecentMoveFolders(recent.mid(0, 10));
    auto senders = m_preferences->senderMoveFolders();
    for (const QString &id : ids)
        if (const MailMessage *m = m_messages.find(id))
            senders[(*m)->from.email.toLower()] = folderID;
    while (senders.size() > 500)
        senders.erase(senders.begin());
    m_preferences->setSenderMoveFolders(senders);
}

} // namespace qb
