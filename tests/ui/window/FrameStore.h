#pragma once

// The frame's real store filled for its message commands: accounts with
// the folders mail is filed into, each over a scripted session, and
// messages.

#include "FrameFakes.h"
#include "StoreFixture.h"

#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoredMessages.h"

namespace qb::test {

// A scripted session that notes the accounts whose counts are asked.
class CountedSession : public FakeSession {
public:
    CountedSession(QString accountID, std::shared_ptr<QStringList> asked)
        : m_accountID(std::move(accountID)), m_asked(std::move(asked))
    {
    }
    QCoro::Task<std::map<QString, FolderCounts>> counts(QStringList) override
    {
        m_asked->append(m_accountID);
        co_return {};
    }

private:
    QString m_accountID;
    // Shared: the store may keep the session past the fixture.
    std::shared_ptr<QStringList> m_asked;
};

class FrameStore {
public:
    explicit FrameStore(MailStore &store) : m_store(store) {}

    // An account with an inbox ("inbox-" + id), Spam and Snoozed folders,
    // an Archive unless `archives` is false and a Trash unless `trash` is.
    void addAccount(const QString &id, bool archives = true, bool trash = true)
    {
        // Joins the store's accounts; one already there keeps its place.
        QList<MailAccount> accounts = m_store.directory().accounts();
        if (!m_store.directory().account(id))
            accounts.append(hostedAccount(id, id + "@example.com"));
        QList<MailFolder> added{MailFolder("inbox-" + id, id, "INBOX", MailFolder::Role::inbox, "INBOX"),
                                MailFolder("spam-" + id, id, "Spam", MailFolder::Role::spam, "Spam"),
                                MailFolder("snoozed-" + id, id, "Snoozed", MailFolder::Role::custom, "Snoozed")};
        if (trash)
            added << MailFolder("trash-" + id, id, "Trash", MailFolder::Role::trash, "Trash");
        if (archives)
            added << MailFolder("archive-" + id, id, "Archive", MailFolder::Role::archive, "Archive");
        QList<MailFolder> folders = m_store.directory().folders();
        for (const MailFolder &f : added)
            if (!m_store.directory().folder(f.id()))
                folders.append(f);
        m_store.directoryChanges().setAccounts(accounts);
        m_store.directoryChanges().setFolders(folders);
        m_store.sessions().put(id, std::make_shared<CountedSession>(id, m_countsAsked));
    }
    // A message in the account's folder of that kind ("inbox", "trash"),
    // Message-ID "<id@example.com>", from Ann unless `from` is given.
    void put(const QString &id, const QString &accountID, bool unread, bool flagged,
             const QString &folder = QStringLiteral("inbox"), std::optional<MailAddress> from = std::nullopt)
    {
        MailMessageFields f(id, accountID);
        f.folderID = folder + "-" + accountID;
        f.uid = ++m_uid;
        f.subject = "Subject " + id;
        f.from = from.value_or(MailAddress("Ann Example", "ann@example.com"));
        f.date = Date::now();
        f.messageID = "<" + id + "@example.com>";
        f.isUnread = unread;
        f.isFlagged = flagged;
        const MailMessage m(std::move(f));
        m_store.changeMessages({}, [&](StoredMessages &t) { t.append(m); });
    }
    // The stored message's folder; empty when the store no longer holds it.
    QString folderOf(const QString &id) const
    {
        const auto m = m_store.message(id);
        return m ? (*m)->folderID : QString();
    }
    bool isUnread(const QString &id) const
    {
        const auto m = m_store.message(id);
        return m && (*m)->isUnread;
    }
    bool isFlagged(const QString &id) const
    {
        const auto m = m_store.message(id);
        return m && (*m)->isFlagged;
    }

    // The accounts whose folder counts were asked of their session, in turn.
    const QStringList &countsAsked() const { return *m_countsAsked; }

private:
    MailStore &m_store;
    quint32 m_uid = 0;
    std::shared_ptr<QStringList> m_countsAsked = std::make_shared<QStringList>();
};

} // namespace qb::test
