// A draft kept on this device while the server was away goes up to Drafts
// while its composer is still open; the composer's send or discard then
// leaves Drafts empty, here and on the server, also when the server is away
// at that moment and across restarts, and the message goes once. Against
// the real Dovecot and the SMTP test server, over the store's own cache.

#include "DovecotFixture.h"
#include "SendingFixture.h"

#include "mail/store/FolderListing.h"
#include "mail/store/FolderManagement.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/KeptDrafts.h"
#include "mail/store/SavedDrafts.h"
#include "mail/store/SendQueue.h"
#include "mail/store/SentCopies.h"
#include "mail/store/StoreTuning.h"

#include <QUuid>
#include <gtest/gtest.h>

namespace qb::test {
namespace {

using namespace std::chrono_literals;

class KeptDraftCopiesTest : public WithDovecot<SendingTest> {
protected:
    void SetUp() override
    {
        WithDovecot::SetUp();
        if (HasFatalFailure())
            return;
        const DovecotAccount a = dovecotUser(QStringLiteral("keptcopies"));
        user = a.user;
        other = a.client;
        watcher = openSession(dovecot, user);
        sessions.append(watcher);
    }
    void TearDown() override
    {
        for (const auto &s : std::exchange(sessions, {}))
            runTask(s->close());
        WithDovecot::TearDown();
    }

    MailAccount account() const
    {
        MailAccount a = makeAccount(QStringLiteral("a"), user + QStringLiteral("@example.com"));
        a.server = {QStringLiteral("127.0.0.1"), dovecot.tlsPort(), MailAccount::Security::tls, user};
        a.outgoing = MailAccount::Server{QStringLiteral("127.0.0.1"), s_smtp->port(), MailAccount::Security::tls,
                                         QStringLiteral("ann")};
        return a;
    }
    // The store over the files the last run left, its account signed in
    // (and what it keeps uploaded, as the connection does) when `online`.
    MailStore &start(bool online)
    {
        prefs->setMailAccounts({account()});
        makeStore(true);
        runTask(secrets->write(QStringLiteral("secret"), QStringLiteral("imap-password.a")));
        auto service = std::make_shared<ImapMailService>();
        service->outgoingTimeout = 10s;
        store->sessions().setService(service);
        StoreTuning tuning = store->tuning();
        tuning.undoSendDelay = 0ms;
        store->setTuning(tuning);
        runTask(store->restore(), 20s);
        if (online)
            comeBack();
        return *store;
    }
    void comeBack()
    {
        auto session = openSession(dovecot, user);
        sessions.append(session);
        store->sessions().put(QStringLiteral("a"), session);
        runTask(store->folderManagement().reloadFolders(QStringLiteral("a")), 20s);
        runTask(store->deviceDrafts().upload(), 20s);
        runTask(store->sentCopies().finish(), 20s);
    }
    void goAway() { store->sessions().take(QStringLiteral("a")); }
    // Quit (the listings written) or killed (nothing more written), then started again.
    MailStore &restart(bool online, bool quits = true)
    {
        if (quits) {
            runTask(store->sendQueue().flush(), 20s);
            store->saveToCache();
        }
        runTask(cache->flush());
        store.reset();
        cache.reset();
        prefs.reset();
        defaults = std::make_unique<UserDefaults>(root() + QStringLiteral("/defaults.json"));
        prefs = std::make_unique<MailPreferences>(*defaults);
        return start(online);
    }

    QString folderOf(MailFolder::Role role) const { return store->directory().roleFolder(role, QStringLiteral("a"))->id(); }
    QString drafts() const { return folderOf(MailFolder::Role::drafts); }
    // Lists the folder as the server has it now. A reload asked while a
    // listing of it runs (the one an upload asks for) is only noted and
    // returns at once, its page maybe older than the upload: that listing
    // ends first.
    bool listAfresh(const QString &folderID)
    {
        if (!waitUntil([&] { return !store->folderSyncState().loadingFolders().contains(folderID); }))
            return false;
        return runTask(store->folderListing().reload(folderID), 20s);
    }
    // The subjects of the folder's messages on the server, joined.
    std::string onServer(const QString &folder)
    {
        QStringList out;
        for (const RemoteMessage &m : runTask(watcher->recentMessages(folder, 50)).messages)
            out.append(m.subject);
        out.sort();
        return out.join(QStringLiteral(", ")).toStdString();
    }
    // The subjects the store lists in Drafts, joined.
    std::string inStore()
    {
        QStringList out;
        for (const auto slot : store->storedMessages().inFolder(drafts()))
            out.append(store->storedMessages().at(slot)->subject);
        out.sort();
        return out.join(QStringLiteral(", ")).toStdString();
    }
    qsizetype sentToBob()
    {
        qsizetype n = 0;
        for (const auto &m : receivedBySync().mid(receivedBefore))
            n += m.to.contains(QStringLiteral("bob@example.net")) ? 1 : 0;
        return n;
    }
    void sendAndWait(const Draft &draft)
    {
        store->sendQueue().queue(draft, false);
        ASSERT_TRUE(waitUntil([&] { return store->sendQueue().pending().isEmpty() && store->sendQueue().going().isEmpty(); },
                              20s));
    }

    QString user;
    std::shared_ptr<imap::ImapServer> other;
    std::shared_ptr<ImapMailSession> watcher;
    QList<std::shared_ptr<ImapMailSession>> sessions;
};

struct Ending {
    const char *name;
    bool sends;          // else discarded
    bool away;           // the server away at that moment
    bool restartBetween; // killed while typing after the upload
};

TEST_F(KeptDraftCopiesTest, AKeptDraftThatWentUpWhileItsComposerWasOpenLeavesDraftsWithItsSendOrDiscard)
{
    const Ending endings[] = {
        {"uploaded, then sent", true, false, false},
        {"uploaded, then discarded", false, false, false},
        {"uploaded, then sent while the server was away", true, true, false},
        {"uploaded, then discarded while the server was away", false, true, false},
        {"uploaded, a restart while typing, then sent", true, false, true},
        {"uploaded, a restart while typing, then discarded", false, false, true},
    };
    int round = 0;
    start(false);
    for (const Ending &e : endings) {
        SCOPED_TRACE(e.name);
        const QString subject = QStringLiteral("Plans %1").arg(++round);
        const qsizetype bobBefore = sentToBob();
        MailStore *s = &restart(false);

        // Saved while the server is away: kept on this device, and the
        // composer holds its kept reference.
        Draft draft = draftTo(QStringLiteral("bob@example.net"), subject);
        Draft composer = runTask(s->savedDrafts().saveDraft(draft));
        ASSERT_TRUE(composer.savedAs && composer.savedAs->folderID.startsWith(u"kept:"));
        // The account comes back and the kept draft goes up, its composer still open.
        comeBack();
        ASSERT_EQ(onServer(QStringLiteral("Drafts")), subject.toStdString());
        ASSERT_TRUE(listAfresh(drafts()));
        ASSERT_EQ(inStore(), subject.toStdString());

        if (e.restartBetween) {
            const QUuid typing = QUuid::createUuid();
            composer.body = QStringLiteral("Typed on after it went up");
            s->deviceDrafts().keepTyped(typing, composer);
            s = &restart(false, false);
            // The composer comes back as it was typed, and once the account
            // is back what went up is replaced, not doubled.
            const QList<QUuid> interrupted = s->deviceDrafts().takeInterrupted();
            ASSERT_EQ(interrupted.size(), 1);
            const auto back = s->deviceDrafts().composerDraft(interrupted.first());
            ASSERT_TRUE(back);
            composer = *back;
            EXPECT_EQ(composer.body, QStringLiteral("Typed on after it went up"));
            comeBack();
            EXPECT_EQ(onServer(QStringLiteral("Drafts")), subject.toStdString());
        }

        if (e.away)
            goAway();
        if (e.sends)
            sendAndWait(composer);
        else
            runTask(s->savedDrafts().discardSavedDraft(composer));
        EXPECT_EQ(inStore(), "");
        if (e.away) {
            // Still there until the server is back, but never shown again.
            EXPECT_EQ(onServer(QStringLiteral("Drafts")), subject.toStdString());
            s = &restart(false);
            EXPECT_EQ(inStore(), "");
            comeBack();
        }
        EXPECT_EQ(onServer(QStringLiteral("Drafts")), "");

        s = &restart(true);
        ASSERT_TRUE(listAfresh(drafts()));
        EXPECT_EQ(inStore(), "");
        EXPECT_EQ(onServer(QStringLiteral("Drafts")), "");
        EXPECT_TRUE(s->deviceDrafts().drafts().isEmpty());
        EXPECT_TRUE(s->deviceDrafts().left().isEmpty());
        EXPECT_EQ(sentToBob() - bobBefore, e.sends ? 1 : 0);
        if (e.sends) {
            EXPECT_NE(onServer(QStringLiteral("Sent")).find(subject.toStdString()), std::string::npos);
        }
        // What a failed round left does not fail the next.
        if (HasFailure())
            runTask(watcher->deleteAll(QStringLiteral("Drafts")));
    }
}

TEST_F(KeptDraftCopiesTest, AStartDeletesADraftsCopyOfAMessageThatWentAndNoOtherDraft)
{
    // What a send killed before it let go of its draft leaves: the copy in
    // Drafts under the Message-ID the message went with.
    appendAll(*other, QStringLiteral("Drafts"),
              {plainMessage("Went", "went@example.com"), plainMessage("Still writing", "writing@example.com")});
    appendAll(*other, QStringLiteral("Sent"), {plainMessage("Went", "went@example.com")});
    start(true);
    for (const MailFolder::Role role : {MailFolder::Role::drafts, MailFolder::Role::sent})
        ASSERT_TRUE(listAfresh(folderOf(role)));
    restart(true);
    EXPECT_EQ(onServer(QStringLiteral("Drafts")), "Still writing");
    EXPECT_EQ(inStore(), "Still writing");
    EXPECT_EQ(onServer(QStringLiteral("Sent")), "Went");
}

} // namespace
} // namespace qb::test
