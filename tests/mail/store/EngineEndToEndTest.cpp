// The whole engine as the window drives it, against the real servers of the
// test set-up: an account added by its address (its settings found in a
// local autoconfiguration document), listed, refreshed, read, starred,
// searched on the server, archived and deleted with undo, mail sent through
// the undo-send window, new mail over IDLE, and a restart from the database
// that finds everything again.

#include "StoreFixture.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/MessageMoves.h"
#include "mail/imap/SessionTestSupport.h"
#include "mail/service/AccountDetector.h"
#include "mail/service/AccountDraft.h"
#include "mail/service/ImapMailService.h"
#include "mail/service/ServiceAddresses.h"
#include "support/servers/SmtpTestServer.h"
#include "mail/store/AccountChanges.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/BodyLoader.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/KeptWrites.h"
#include "mail/store/MailboxRefresh.h"
#include "mail/store/MessageMarks.h"
#include "mail/store/Notices.h"
#include "mail/store/Searches.h"
#include "mail/store/SendQueue.h"
#include "mail/store/ListState.h"
#include "mail/store/StoreDirectory.h"

#include <QHttpServer>
#include <QHttpServerResponse>
#include <QUuid>
#include <gtest/gtest.h>
#include "mail/store/OrderedLists.h"

namespace qb::test {
namespace {

using namespace std::chrono_literals;

// The domain's own autoconfiguration document, served on loopback.
class AutoconfigServer {
public:
    // The handler captures this, so the object must stay where it was built while the server runs.
    // The document is captured by copy. The counter goes up before the domain is compared, so a
    // request for another domain counts too, though it gets a 404.
    AutoconfigServer(const QString &domain, QByteArray document)
    {
        http.route(QStringLiteral("/<arg>/config-v1.1.xml"), [this, domain, document](const QString &asked) {
            ++fetched;
            if (asked != domain)
                return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
            return QHttpServerResponse("text/xml", document);
        });
        // Port 0 lets the system pick a free port. The number kept is the one it chose, and it
        // stays 0 when listening failed, which the test checks before using the address.
        port = http.listen(QHostAddress::LocalHost, 0);
    }
    // Ends in a slash, so callers append a path without adding one.
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port); }

    QHttpServer http;
    quint16 port = 0;
    int fetched = 0;
};

// Fills in a document that offers one IMAP and one SMTP server on loopback, both TLS from the
// first byte and both taking a plain password.
QByteArray autoconfigDocument(const QString &domain, quint16 imapPort, quint16 smtpPort)
{
    // Each arg() call replaces the lowest numbered marker left: both %1 get the domain, then %2
    // the IMAP port and %3 the SMTP port. %EMAILLOCALPART% has no digit after its percent sign, so
    // it passes through untouched for the reader of the document to fill in.
    return QStringLiteral(R"(<?xml version="1.0"?>
<clientConfig version="1.1">
  <emailProvider id="%1">
    <domain>%1</domain>
    <displayName>Test mail</displayName>
    <incomingServer type="imap">
      <hostname>127.0.0.1</hostname>
      <port>%2</port>
      <socketType>SSL</socketType>
      <username>%EMAILLOCALPART%</username>
      <authentication>password-cleartext</authentication>
    </incomingServer>
    <outgoingServer type="smtp">
      <hostname>127.0.0.1</hostname>
      <port>%3</port>
      <socketType>SSL</socketType>
      <username>%EMAILLOCALPART%</username>
      <authentication>password-cleartext</authentication>
    </outgoingServer>
  </emailProvider>
</clientConfig>
)")
        .arg(domain)
        .arg(imapPort)
        .arg(smtpPort)
        .toUtf8();
}

// Holds what must outlive a single store: the addresses to put back, the account's id, a second
// session for looking at the server, and the drafts handed back. The helpers read through the
// fixture's store pointer, so after the restart they look at the new store.
class EngineEndToEndTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        if (!dovecot.isRunning())
            GTEST_FAIL() << "Dovecot did not start: " << dovecot.error().toStdString();
        // The service addresses are shared by the whole process, and the test points them at its
        // own loopback server. TearDown puts this copy back so that later tests don't inherit a
        // port nobody listens on.
        savedAddresses = ServiceAddresses::current();
    }
    void TearDown() override
    {
        ServiceAddresses::setCurrent(savedAddresses);
        StoreTest::TearDown();
    }

    // The store as the application makes it: over the mail database, with the
    // real mail service, restored and started.
    MailStore &startStore()
    {
        // The order matters: the service and the hook are in place before restore() and start()
        // run, so whatever those two begin already finds them. Both tasks are run to their end
        // before the store is returned.
        MailStore &s = makeStore(true);
        auto service = std::make_shared<ImapMailService>();
        service->timeout = 10s;
        service->outgoingTimeout = 10s;
        service->makers.imap = ImapMailSession::maker();
        s.sessions().setService(service);
        // Collects drafts the store gives back, which is how the test sees that a cancelled send
        // returns to the writer.
        s.hooks().reopenDraft = [this](const Draft &d) { reopened.append(d); };
        runTask(s.restore(), 20s);
        runTask(s.start(), 30s);
        return s;
    }

    // An empty folderID matches any folder. The walk doesn't stop at a hit, so with two messages
    // of the same subject the later slot wins; pass the folder where a subject may be stored
    // twice.
    std::optional<MailMessage> bySubject(const QString &subject, const QString &folderID = {}) const
    {
        std::optional<MailMessage> found;
        store->storedMessages().forEach([&](MailStore::Slot, const MailMessage &m) {
            if (m->subject == subject && (folderID.isEmpty() || m->folderID == folderID))
                found = m;
        });
        return found;
    }
    // Dereferences the folder without a check, so the account must already have one for this role.
    // The test asserts the four roles it uses before calling this.
    QString folderID(MailFolder::Role role) const { return store->directory().roleFolder(role, accountID)->id(); }
    // Subjects in a folder as the server has them now (a second session of the same user).
    QStringList onServer(const QString &folder)
    {
        // Needs watcher to be open. The subjects are sorted so that comparisons don't depend on
        // the server's order, and at most 50 messages are asked for, so a fuller folder would be
        // cut short.
        QStringList out;
        for (const RemoteMessage &r : runTask(watcher->recentMessages(folder, 50)).messages)
            out.append(r.subject);
        out.sort();
        return out;
    }
    // Every stored message as folder, subject, read state and Message-ID.
    QString snapshot() const
    {
        // Sorted because slots may be filled in another order after a restart. The lines are
        // joined without a trailing newline, so n messages give n - 1 newlines.
        QStringList out;
        store->storedMessages().forEach([&](MailStore::Slot, const MailMessage &m) {
            out.append(QStringLiteral("%1 | %2 | %3 | %4")
                           .arg(m->folderID, m->subject, m->isUnread ? QStringLiteral("unread") : QStringLiteral("read"),
                                m->messageID.value_or(QString())));
        });
        out.sort();
        return out.join(QLatin1Char('\n'));
    }

    // One server shared between tests, which is why the test adds its own user and can expect
    // exact folder contents.
    DovecotServer &dovecot = DovecotServer::shared();
    ServiceAddresses savedAddresses;
    QString accountID;
    std::shared_ptr<ImapMailSession> watcher;
    QList<Draft> reopened;
};

TEST_F(EngineEndToEndTest, AnAccountAddedByItsAddressReadsFilesSendsWatchesAndSurvivesARestart)
{
    // ---- the servers: a fresh Dovecot user with mail waiting, and SMTP signing in as the same user ----
    const QString user = dovecot.addUser(QStringLiteral("e2e"));
    const QString password = DovecotServer::password(user);
    // Stands in for another mail program: what it appends reaches the store through the server
    // alone.
    auto other = otherClient(dovecot, user);
    appendAll(*other, QStringLiteral("INBOX"),
              {plainMessage("Agenda", "agenda@e2e.test", "Items for Thursday.\r\n"),
               plainMessage("Invoice", "invoice@e2e.test"), plainMessage("Old news", "old@e2e.test")});
    // Takes the same user name and password as Dovecot, because the account is added with a single
    // password for reading and sending.
    SmtpTestServer smtp(QJsonObject{{"mode", "tls"}, {"users", QJsonObject{{user, password}}}});
    QString smtpError;
    ASSERT_TRUE(smtp.start(&smtpError)) << smtpError.toStdString();

    const QString domain = QStringLiteral("e2e.test");
    const QString address = user + QLatin1Char('@') + domain;
    // Built after the SMTP server has started, since the document carries that server's real port.
    AutoconfigServer web(domain, autoconfigDocument(domain, dovecot.tlsPort(), smtp.port()));
    ASSERT_NE(web.port, 0);
    ServiceAddresses addresses;
    // {domain} is left in as a placeholder. With e2e.test put in its place the path becomes
    // /e2e.test/config-v1.1.xml, which the route above answers. The provider database points at
    // loopback as well, so neither lookup leaves the machine.
    addresses.domainDocuments = {web.base() + QStringLiteral("{domain}/config-v1.1.xml")};
    addresses.providerDatabase = web.base() + QStringLiteral("providers/");
    ServiceAddresses::setCurrent(addresses);

    // ---- adding the account by its address, as the account sheet does ----
    MailStore &s = startStore();
    EXPECT_TRUE(s.directory().accounts().isEmpty());
    AccountDetector detector;
    detector.confirmations = std::make_shared<HostConfirmations>();
    // No DNS here: the domain has no records, so its own document is the best source.
    detector.lookups.mailExchangers = [](QString, CancellationToken) -> QCoro::Task<QList<AccountDetection::MailExchange>> {
        co_return {};
    };
    detector.lookups.serviceRecords = [](QString, CancellationToken) -> QCoro::Task<QList<AccountDetection::ServiceRecord>> {
        co_return {};
    };
    const auto detection = runTask(detector.detect(address, domain), 20s);
    ASSERT_TRUE(detection);
    EXPECT_EQ(detection->source, AccountDetection::Source::domainConfig);
    EXPECT_GE(web.fetched, 1);
    AccountDraft sheet;
    sheet.address = address;
    sheet.name = QStringLiteral("Erin Example");
    sheet.apply(*detection);
    ASSERT_TRUE(sheet.isComplete());
    const MailAccount account = sheet.makeAccount(QUuid::createUuid().toString(QUuid::WithoutBraces));
    // Both ports belong to servers started for the test, so matching them shows that the settings
    // travelled from the document through detection and the sheet into the account.
    EXPECT_EQ(account.server.port, dovecot.tlsPort());
    ASSERT_TRUE(account.outgoing);
    EXPECT_EQ(account.outgoing->port, smtp.port());
    runTask(s.accountChanges().addAccount(account, password, true), 30s);
    // Set before the role checks and the folderID() helper, which look folders up by this id.
    accountID = account.id;
    ASSERT_EQ(s.accountChanges().addedAccount(), accountID);
    ASSERT_TRUE(s.directory().roleFolder(MailFolder::Role::inbox, accountID));
    ASSERT_TRUE(s.directory().roleFolder(MailFolder::Role::sent, accountID));
    ASSERT_TRUE(s.directory().roleFolder(MailFolder::Role::archive, accountID));
    ASSERT_TRUE(s.directory().roleFolder(MailFolder::Role::trash, accountID));
    const QString inbox = folderID(MailFolder::Role::inbox);
    EXPECT_EQ(s.listState().selectedMailbox(), Mailbox::folder(inbox));
    // Waits for one of the three messages; the two checks after it don't wait, so they rely on the
    // three being listed together.
    ASSERT_TRUE(waitUntil([&] { return bySubject("Old news", inbox).has_value(); }, 20s));
    EXPECT_TRUE(bySubject("Agenda", inbox));
    EXPECT_TRUE(bySubject("Invoice", inbox));
    // The watch has to be up before the later steps, where new mail must arrive without a refresh
    // being asked for.
    ASSERT_TRUE(waitUntil([&] { return s.inboxWatches().watching().contains(accountID); }, 20s));
    // Opened here because onServer() and the flag check below go through it. Being a session of
    // its own, it shows what the server holds and not what the store believes.
    watcher = openSession(dovecot, user);

    // ---- refreshing a folder the watch doesn't cover ----
    const QString archive = folderID(MailFolder::Role::archive);
    appendAll(*other, QStringLiteral("Archive"), {plainMessage("Filed elsewhere", "filed@e2e.test")});
    runTask(s.refreshes().refresh(Mailbox::folder(archive)), 20s);
    ASSERT_TRUE(waitUntil([&] { return bySubject("Filed elsewhere", archive).has_value(); }, 20s));

    // ---- reading a message ----
    const QString agenda = bySubject("Agenda", inbox)->id();
    runTask(s.bodies().loadBody(agenda), 20s);
    ASSERT_TRUE(s.message(agenda));
    EXPECT_TRUE(s.message(agenda).value()->body.contains(QStringLiteral("Items for Thursday."))) <<
        s.message(agenda).value()->body.toStdString();

    // ---- starring, and finding a word of the body on the server ----
    runTask(s.marks().setFlagged(true, {agenda}, true), 20s);
    EXPECT_TRUE(s.message(agenda).value()->isFlagged);
    // Also false when the message isn't found, so a lost message fails the check just as a missing
    // star does.
    const auto flaggedOnServer = [&] {
        for (const RemoteMessage &r : runTask(watcher->recentMessages(QStringLiteral("INBOX"), 50)).messages)
            if (r.subject == u"Agenda")
                return r.isFlagged;
        return false;
    };
    EXPECT_TRUE(flaggedOnServer());
    // The callback may run more than once, so ids are appended. Comparing with a list of one then
    // also catches the same message being reported twice. The searched word is in the body given
    // to Agenda and in none of the subjects so far.
    QStringList found;
    const int failures = runTask(s.search().searchEverywhere(QStringLiteral("Thursday"), std::nullopt, std::nullopt,
                                                    [&](const QStringList &ids) { found.append(ids); }),
                                 20s);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(found, QStringList{agenda});

    // ---- archiving, and taking it back ----
    runTask(s.moves().archive({bySubject("Invoice", inbox)->id()}), 20s);
    EXPECT_FALSE(bySubject("Invoice", inbox));
    EXPECT_EQ(onServer(QStringLiteral("Archive")), (QStringList{"Filed elsewhere", "Invoice"}));
    EXPECT_EQ(s.writes().undoManager().undoActionName(), QStringLiteral("Archive"));
    // undo() gives back no task to run to its end, so its effect is waited for, first on the
    // server and then in the store.
    s.writes().undoManager().undo();
    ASSERT_TRUE(waitUntil([&] { return onServer(QStringLiteral("INBOX")).contains(QStringLiteral("Invoice")); }, 20s));
    // The second session hears of the expunge in its own time.
    EXPECT_TRUE(waitUntil([&] { return onServer(QStringLiteral("Archive")) == QStringList{"Filed elsewhere"}; }, 10s));
    // Looked up by subject, not by the earlier id: a message moved back into an IMAP folder gets a
    // new UID there.
    EXPECT_TRUE(waitUntil([&] { return bySubject("Invoice", inbox).has_value(); }, 10s));

    // ---- deleting, and taking it back ----
    runTask(s.moves().deleteMessages({bySubject("Old news", inbox)->id()}), 20s);
    EXPECT_FALSE(bySubject("Old news", inbox));
    EXPECT_EQ(onServer(QStringLiteral("Trash")), QStringList{"Old news"});
    s.writes().undoManager().undo();
    ASSERT_TRUE(waitUntil([&] { return onServer(QStringLiteral("INBOX")).contains(QStringLiteral("Old news")); }, 20s));
    EXPECT_TRUE(waitUntil([&] { return onServer(QStringLiteral("Trash")).isEmpty(); }, 10s));
    EXPECT_TRUE(waitUntil([&] { return bySubject("Old news", inbox).has_value(); }, 10s));

    // ---- sending through the undo-send window ----
    StoreTuning tuning = s.tuning();
    // The window must outlast the steps up to the check that nothing has arrived. If it ran out
    // sooner, the first draft could leave before that check and the second before it is cancelled.
    tuning.undoSendDelay = 1500ms;
    s.setTuning(tuning);
    Draft draft;
    draft.accountID = accountID;
    draft.to = {QStringLiteral("Bob <bob@example.net>")};
    draft.subject = QStringLiteral("Lunch on Friday?");
    draft.body = QStringLiteral("Shall we meet at noon?");
    Draft regretted = draft;
    regretted.subject = QStringLiteral("Never mind");
    // Later checks count from here: waiting for one more than this number, then skipping this
    // many, leaves just what this step sent.
    const qsizetype arrivedBefore = smtp.messages().size();
    s.sendQueue().queue(draft, false);
    const QUuid undone = s.sendQueue().queue(regretted, false);
    EXPECT_EQ(s.sendQueue().pending().size(), 2);
    // The draft is expected back through the reopenDraft hook by the time cancel() returns, as the
    // next check doesn't wait.
    EXPECT_TRUE(s.sendQueue().cancel(undone));
    ASSERT_EQ(reopened.size(), 1);
    EXPECT_EQ(reopened[0].subject, regretted.subject);
    EXPECT_EQ(smtp.messages().size(), arrivedBefore);   // nothing leaves inside the window
    ASSERT_TRUE(smtp.waitForMessages(int(arrivedBefore) + 1, 20s));
    // The SMTP server having the message doesn't mean the queue is done with it. Waiting until
    // nothing is pending or going comes before looking at the Sent folder.
    ASSERT_TRUE(waitUntil([&] { return s.sendQueue().pending().isEmpty() && s.sendQueue().going().isEmpty(); }, 20s));
    const auto arrived = smtp.messages().mid(arrivedBefore);
    // One message, not two: the cancelled draft never reached the server.
    ASSERT_EQ(arrived.size(), 1);
    // The sign-in name is the bare local part, as the document asked for, while the sender is the
    // full address.
    EXPECT_EQ(arrived[0].user, user);
    EXPECT_EQ(arrived[0].from, address);
    EXPECT_EQ(arrived[0].to, QStringList{"bob@example.net"});
    EXPECT_TRUE(arrived[0].data.contains("Subject: Lunch on Friday?"));
    EXPECT_TRUE(arrived[0].data.contains("Shall we meet at noon?"));
    // Exact equality, so a second copy filed in Sent would fail here too.
    EXPECT_EQ(onServer(QStringLiteral("Sent")), QStringList{"Lunch on Friday?"});
    const QString sent = folderID(MailFolder::Role::sent);
    EXPECT_TRUE(bySubject("Lunch on Friday?", sent));
    EXPECT_TRUE(s.lists().orderedMessages(Mailbox::folder(sent)).size() == 1);

    // ---- new mail over IDLE from a second client ----
    appendAll(*other, QStringLiteral("INBOX"), {plainMessage("Pushed to us", "pushed@e2e.test")});
    ASSERT_TRUE(waitUntil([&] { return bySubject("Pushed to us", inbox).has_value(); }, 20s));
    // Shows that the watch itself rang for the inbox, and that the message wasn't merely picked up
    // by some other listing.
    EXPECT_TRUE(s.inboxWatches().rangAt().contains(inbox));

    // No error and no write still waiting means the store has settled, so the snapshot below can
    // be compared after the restart.
    EXPECT_FALSE(s.notices().lastError()) << s.notices().lastError().value_or(QString()).toStdString();
    EXPECT_TRUE(s.keptWriteQueue().writes().isEmpty());
    const QString before = snapshot();
    const QList<MailFolder> foldersBefore = s.directory().folders();
    // Five newlines are six messages: Agenda, Invoice, Old news and Pushed to us in the inbox,
    // Filed elsewhere in Archive, and the sent one in Sent.
    ASSERT_EQ(before.count(QLatin1Char('\n')), 5) << before.toStdString();

    // ---- quitting and starting again over the same files ----
    // As the application quits: sends still waiting go, the listings are written.
    runTask(s.sendQueue().flush(), 10s);
    s.saveToCache();
    // Taken before the store goes, since it is reached through the store. The shared pointer keeps
    // the service, with its timeouts and session maker, for the next store.
    const std::shared_ptr<ImapMailService> service = s.sessions().service();
    // From here on s refers to a destroyed store, so the rest uses again. The preferences are
    // built on a reference to the defaults, so they go before the defaults are replaced below.
    store.reset();
    cache.reset();
    prefs.reset();
    defaults = std::make_unique<UserDefaults>(root() + QStringLiteral("/defaults.json"));
    prefs = std::make_unique<MailPreferences>(*defaults);
    // startStore() isn't used here because it would also sign in. Restoring and starting apart
    // lets the checks in between see what the files alone bring back.
    MailStore &again = makeStore(true);
    again.sessions().setService(service);
    runTask(again.restore(), 20s);
    ASSERT_EQ(again.directory().accounts().size(), 1);
    EXPECT_EQ(again.directory().accounts()[0].address, address);
    EXPECT_EQ(again.directory().folders(), foldersBefore);
    EXPECT_EQ(snapshot().toStdString(), before.toStdString());
    // The body read before comes from the database, with no server asked.
    runTask(again.bodies().loadBodies({agenda}), 10s);
    EXPECT_TRUE(again.message(agenda).value()->body.contains(QStringLiteral("Items for Thursday.")));

    // And it signs in again with the kept password and lists what came meanwhile.
    appendAll(*other, QStringLiteral("INBOX"), {plainMessage("While we were away", "away@e2e.test")});
    // The message was appended before this call, so it arrived while the new store had not been
    // started and has to be found by listing, not by a watch already running.
    runTask(again.start(), 30s);
    EXPECT_EQ(again.folderSyncState().status().value(accountID).kind, MailStore::AccountStatus::Kind::ready)
        << again.folderSyncState().status().value(accountID).message.toStdString();
    EXPECT_TRUE(waitUntil([&] { return bySubject("While we were away", inbox).has_value(); }, 20s));
    runTask(again.accountChanges().removeAccount(accountID), 10s);
}

} // namespace
} // namespace qb::test
