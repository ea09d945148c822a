#pragma once

// The store against the real Dovecot: each account is a Dovecot user of its
// own, with a second client of the same user for changes made elsewhere.

#include "StoreFixture.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/StoreDirectory.h"

#include "mail/imap/SessionTestSupport.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <utility>

namespace qb::test {

struct DovecotAccount {
    QString user;
    std::shared_ptr<imap::ImapServer> client;   // another client of the same user
    std::shared_ptr<ImapMailSession> session;   // the user's session, the store's once it is an account
    QList<quint32> uids;                        // of the messages put in its INBOX
};

// `Base` (a StoreTest) against the shared Dovecot: the test fails when the
// server did not start, and the sessions its users opened close after it.
// A subclass's SetUp goes on only when `HasFatalFailure()` is false.
template<typename Base = StoreTest>
class WithDovecot : public Base {
protected:
    DovecotServer &dovecot = DovecotServer::shared();

    void SetUp() override
    {
        Base::SetUp();
        if (!dovecot.isRunning())
            GTEST_FAIL() << "Dovecot did not start: " << dovecot.error().toStdString();
    }
    void TearDown() override
    {
        for (const auto &session : std::exchange(m_opened, {}))
            runTask(session->close());
        Base::TearDown();
    }

    // A fresh user named after `name`, its INBOX holding `inbox`, with a
    // session of its own that closes after the test.
    DovecotAccount dovecotUser(const QString &name, const QList<QByteArray> &inbox = {})
    {
        DovecotAccount a;
        a.user = dovecot.addUser(name);
        a.client = otherClient(dovecot, a.user);
        if (!inbox.isEmpty())
            a.uids = appendAll(*a.client, QStringLiteral("INBOX"), inbox);
        a.session = openSession(dovecot, a.user);
        m_opened.append(a.session);
        return a;
    }
    // The same user as the store's account `id` ("<user>@<domain>"), added
    // to the settings' and the store's accounts, with its session set. The
    // store must be made; the account's folders are the test's.
    DovecotAccount dovecotAccount(const QString &id, const QString &name, const QList<QByteArray> &inbox = {},
                                  const QString &domain = QStringLiteral("example.org"))
    {
        DovecotAccount a = dovecotUser(name, inbox);
        QList<MailAccount> accounts = this->store->directory().accounts();
        accounts.append(makeAccount(id, a.user + QLatin1Char('@') + domain));
        this->prefs->setMailAccounts(accounts);
        this->store->directoryChanges().setAccounts(accounts);
        this->store->sessions().put(id, a.session);
        return a;
    }

    // A made store whose account "a" ("<user>@example.com") is a fresh user
    // named after `name`, its folders as the server lists them; `before`
    // runs on the account's session before that listing.
    DovecotAccount listedAccount(const QString &name, const std::function<void(ImapMailSession &)> &before = {})
    {
        this->makeStore();
        DovecotAccount a = dovecotAccount(QStringLiteral("a"), name, {}, QStringLiteral("example.com"));
        if (before)
            before(*a.session);
        runTask(this->store->folderManagement().reloadFolders(QStringLiteral("a")));
        return a;
    }

private:
    QList<std::shared_ptr<ImapMailSession>> m_opened;
};

} // namespace qb::test
