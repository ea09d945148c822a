/*
 * Scripts the mail session and builds the stores that the sending tests work with. One SMTP server
 * serves the whole suite: it starts before the first test, and SetUp stops a test that has no
 * server and notes how many messages are already in, so that a test can look past them. A store is
 * then made over the test's preferences and secrets and wired to accounts, folders, the scripted
 * session and the real service. The session records what the store asks of it, or throws the
 * failure a test has switched on.
 */
#include "SendingFixture.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/StoreHooks.h"
#include "mail/model/SignInHelp.h"
#include "mail/store/DirectoryChanges.h"

#include "mail/model/MailServiceError.h"
#include "platform/network/HTTPClient.h"

namespace qb::test {

QCoro::Task<std::optional<MailSession::UID>> OutboxSession::append(OutgoingMessage message, QString folder, bool asDraft)
{
    // Both failure switches are tested before anything is recorded, so a failed append leaves no
    // entry in appended. With both set, the network trouble wins.
    if (appendOffline)
        throw MailServiceError::unreachable(QStringLiteral("imap.test"), 993, MailServiceError::Unreachable::refused);
    if (appendFailure)
        throw MailServiceError::sendFailed(*appendFailure);
    appended.append({message, folder, asDraft});
    if (!tellsUIDs)
        co_return std::nullopt;
    // Counts up from 100: the first append is told 100, the next one 101.
    co_return nextUID++;
}

QCoro::Task<void> OutboxSession::deletePermanently(UIDs uids, QString folder)
{
    if (deleteOffline)
        throw MailServiceError::unreachable(QStringLiteral("imap.test"), 993, MailServiceError::Unreachable::refused);
    deletedForGood.append({uids, folder});
    co_return;
}

QCoro::Task<QList<RemoteMessage>> OutboxSession::foundByMessageID(QString messageID, QString folder)
{
    // Recorded before the offline test, so a look-up that fails still shows here, while a failed
    // deletion leaves no entry.
    lookedUp.append(messageID + QStringLiteral(" @ ") + folder);
    if (deleteOffline)
        throw MailServiceError::unreachable(QStringLiteral("imap.test"), 993, MailServiceError::Unreachable::refused);
    co_return byMessageID.value(messageID);
}

void SendingTest::SetUpTestSuite()
{
    auto *server = new SmtpTestServer(QJsonObject{{"mode", "tls"}, {"users", QJsonObject{{"ann", "secret"}}}});
    QString error;
    if (!server->start(&error)) {
        s_error = error;
        // s_smtp stays null on this path; SetUp then fails every test with the text kept in
        // s_error.
        delete server;
        return;
    }
    s_smtp = server;
}

void SendingTest::TearDownTestSuite()
{
    delete s_smtp;
    s_smtp = nullptr;
}

void SendingTest::SetUp()
{
    StoreTest::SetUp();
    ASSERT_TRUE(s_smtp) << s_error.toStdString();
    receivedBefore = s_smtp->messages().size();
}

MailStore &SendingTest::sendingStore(bool withCache)
{
    MailAccount a = makeAccount(QStringLiteral("a"), QStringLiteral("ann@example.com"));
    a.server = {QStringLiteral("127.0.0.1"), 993, MailAccount::Security::tls, QStringLiteral("ann")};
    a.outgoing = MailAccount::Server{QStringLiteral("127.0.0.1"), s_smtp->port(), MailAccount::Security::tls,
                                     QStringLiteral("ann")};
    // Must come before wireSending, which reads the accounts back from these preferences.
    prefs->setMailAccounts({a});
    makeStore(withCache);
    runTask(secrets->write(QStringLiteral("secret"), QStringLiteral("imap-password.a")));
    wireSending(*store, session);
    store->hooks().reopenDraft = [this](const Draft &d) { reopened.append(d); };
    store->hooks().onSound = [this](SoundEvent e) { sounds.append(e); };
    return *store;
}

void SendingTest::wireSending(MailStore &s, const std::shared_ptr<OutboxSession> &outbox)
{
    s.directoryChanges().setAccounts(prefs->mailAccounts());
    s.directoryChanges().setFolders({makeFolder(QStringLiteral("a/INBOX"), QStringLiteral("a"), MailFolder::Role::inbox),
                                     makeFolder(QStringLiteral("a/Sent"), QStringLiteral("a"), MailFolder::Role::sent),
                                     makeFolder(QStringLiteral("a/Drafts"), QStringLiteral("a"), MailFolder::Role::drafts)});
    s.sessions().put(QStringLiteral("a"), outbox);
    auto service = std::make_shared<ImapMailService>();
    service->outgoingTimeout = std::chrono::seconds(10);
    s.sessions().setService(service);
    StoreTuning tuning = s.tuning();
    // No undo delay, so a queued send goes as soon as the event loop runs. A test that needs a
    // send to wait sets a longer delay after this.
    tuning.undoSendDelay = std::chrono::milliseconds(0);
    s.setTuning(tuning);
}

Draft SendingTest::draftTo(const QString &to, const QString &subject)
{
    Draft d;
    d.accountID = QStringLiteral("a");
    d.to = {to};
    d.subject = subject;
    d.body = QStringLiteral("Body of ") + subject;
    return d;
}

} // namespace qb::test
