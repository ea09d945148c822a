/*
 * Stands in for a mail server in store tests: it takes folder changes and message writes, keeps a
 * record of them and throws the errors a test has scripted. Folder creates, renames and deletes
 * change the list that folders() gives next, so a store that reloads sees its own changes. Message
 * writes change no mailbox state here; they only add to the records. Flag, keyword and label
 * writes are recorded before a scripted error is thrown, whereas folder changes and folder-wide
 * writes that fail leave no record.
 */
#pragma once

#include "StoreFixture.h"
#include "mail/model/MailServiceError.h"
#include "mail/store/StoreDirectory.h"

#include <QSet>

namespace qb::test {

// A scripted session that takes server writes like a server would: its
// folder list follows creates, renames and deletes; every write is
// recorded; failures are scripted per folder path or keyword.
class WritesSession : public FakeSession {
public:
    // Compared as a whole, so a test can check writes, their order and their UIDs against one
    // expected list.
    struct KeywordWrite {
        QString keyword;
        bool add = false;
        QList<quint32> uids;
        QString folder;
        bool operator==(const KeywordWrite &) const = default;
    };

    // Stays in force until the test resets it, so repeated loads keep failing.
    std::optional<MailServiceError> foldersFailure;
    // Covers renames and deletes; creating a folder does not look at it.
    std::optional<MailServiceError> folderChangeFailure;
    QList<QPair<QString, QString>> renames;
    QStringList deletedFolders;
    QList<KeywordWrite> keywordWrites;
    QSet<QString> failingKeywords;
    QStringList markedSeen;
    // A folder without an entry gives no value, meaning the server doesn't tell. An entry with no
    // UIDs says that nothing is unread.
    std::map<QString, UIDs> unseen;                    // folder path -> its unread UIDs, where the server tells
    QStringList emptied;
    QHash<QString, MailServiceError> folderFailures;   // folder path -> failure of folder-wide writes
    struct FlagWrite {
        bool on = false;
        QList<quint32> uids;
        QString folder;
        bool operator==(const FlagWrite &) const = default;
    };
    QList<FlagWrite> flagWrites;                       // stars
    QList<FlagWrite> seenWrites;                       // read marks
    // Each star write takes one from the front: with two errors here, the third write succeeds.
    QList<std::exception_ptr> flagFailures;            // thrown by the next star writes, in turn
    struct LabelWrite {
        QString label;
        bool add = false;
        QList<quint32> uids;
        QStringList messageIDs;
        QString folder;
        bool operator==(const LabelWrite &) const = default;
    };
    QList<LabelWrite> labelWrites;
    QHash<QString, MailServiceError> labelFailures;    // folder path -> failure of Gmail label writes

    QCoro::Task<QList<RemoteFolder>> folders() override
    {
        if (foldersFailure)
            throw *foldersFailure;
        QList<RemoteFolder> listed = folderList;   // a member would be moved out
        co_return listed;
    }
    QCoro::Task<void> createFolder(QString path) override
    {
        // The base session goes first, so an error from it leaves the list as it was.
        co_await FakeSession::createFolder(path);
        // The name is the last part of the path: "Work/Plans" is listed as "Plans".
        folderList.append(RemoteFolder{path, path.section(QLatin1Char('/'), -1), MailFolder::Role::custom, QString("/")});
    }
    QCoro::Task<void> renameFolder(QString path, QString newPath) override
    {
        if (folderChangeFailure)
            throw *folderChangeFailure;
        renames.append({path, newPath});
        for (RemoteFolder &f : folderList)
            if (f.path == path) {
                f.path = newPath;
                // Cut at the folder's own delimiter, with a slash where it has none: with a dot,
                // "INBOX.Old" becomes "Old".
                f.name = newPath.section(f.delimiter.value_or(QStringLiteral("/")), -1);
            }
        co_return;
    }
    QCoro::Task<void> deleteFolder(QString path) override
    {
        if (folderChangeFailure)
            throw *folderChangeFailure;
        deletedFolders.append(path);
        folderList.removeIf([&](const RemoteFolder &f) { return f.path == path; });
        co_return;
    }
    QCoro::Task<void> setKeywords(std::set<QString> keywords, bool add, UIDs uids, QString folder) override
    {
        // The set is walked in sorted order and stops at the first refusal. For a, b and c with b
        // failing, a and b are recorded and c is not tried.
        for (const QString &k : keywords) {
            keywordWrites.append({k, add, uids, folder});
            if (failingKeywords.contains(k))
                throw MailServiceError::sendFailed(QStringLiteral("keyword refused"));
        }
        co_return;
    }
    QCoro::Task<std::optional<UIDs>> unreadUIDs(QString folder) override
    {
        const auto it = unseen.find(folder);
        co_return it == unseen.end() ? std::nullopt : std::optional<UIDs>(it->second);
    }
    QCoro::Task<void> setSeen(bool seen, UIDs uids, QString folder) override
    {
        seenWrites.append({seen, uids, folder});
        co_return;
    }
    QCoro::Task<void> markAllSeen(QString folder) override
    {
        // Looked up by folder and not used up, so the same folder fails on every call while others
        // go through.
        if (folderFailures.contains(folder))
            throw *folderFailures.constFind(folder);
        markedSeen.append(folder);
        co_return;
    }
    QCoro::Task<void> deleteAll(QString folder) override
    {
        if (folderFailures.contains(folder))
            throw *folderFailures.constFind(folder);
        emptied.append(folder);
        co_return;
    }

    QCoro::Task<void> setFlagged(bool on, UIDs uids, QString folder) override
    {
        flagWrites.append({on, uids, folder});
        if (!flagFailures.isEmpty())
            std::rethrow_exception(flagFailures.takeFirst());
        co_return;
    }
    QCoro::Task<void> setGmailLabel(QString label, bool add, UIDs uids, QStringList messageIDs, QString folder) override
    {
        labelWrites.append({label, add, uids, messageIDs, folder});
        // Thrown after the record is made, so a test can see which label write was tried and
        // refused.
        if (labelFailures.contains(folder))
            throw *labelFailures.constFind(folder);
        co_return;
    }

    // Serves the folders a store holds for `accountID` as the server's list.
    void listFoldersOf(const MailStore &store, const QString &accountID)
    {
        // Replaces the list with a copy taken now; later folder changes in the store don't reach
        // it.
        folderList.clear();
        for (const MailFolder &f : store.directory().folders())
            if (f.accountID() == accountID)
                folderList.append(RemoteFolder{f.path, f.serverName, f.role, f.delimiter});
    }
};

} // namespace qb::test
