// A message that went keeps its copy in Sent across starts, over the real
// Dovecot and the SMTP test server, when a copy in Drafts carries its
// Message-ID (a kept draft uploaded at the start after a killed run does)
// and that copy is discarded or sent again. Each start restores the same
// mail database; a kill drops the store without its orderly save.

#include "DovecotFixture.h"
#include "SendingFixture.h"
#include "mail/store/MailboxRefresh.h"
#include "mail/store/SavedDrafts.h"
#include "mail/store/SendQueue.h"
#include "mail/store/SentCopies.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/StoredMessages.h"

#include <QDir>

namespace qb::test {
namespace {

class SentAfterKillDovecotTest : public WithDovecot<SendingTest> {
protected:
    const QString sentID = QStringLiteral("a/Sent");
    const QString draftsID = QStringLiteral("a/Drafts");

    // A start over the database the last run left, on a fresh connection.
    MailStore &startAgain()
    {
        store.reset();
        cache.reset();
        MailAccount a = makeAccount(QStringLiteral("a"), QStringLiteral("ann@example.com"));
        a.outgoing = MailAccount::Server{QStringLiteral("127.0.0.1"), s_smtp->port(), MailAccount::Security::tls,
                                         QStringLiteral("ann")};
        prefs->setMailAccounts({a});
        MailStore &s = makeStore(true);
        runTask(secrets->write(QStringLiteral("secret"), QStringLiteral("imap-password.a")));
        s.directoryChanges().setAccounts(prefs->mailAccounts());
        s.sessions().put(QStringLiteral("a"), openSession(dovecot, user));
        auto service = std::make_shared<ImapMailService>();
        service->outgoingTimeout = std::chrono::seconds(10);
        s.sessions().setService(service);
        StoreTuning tuning = s.tuning();
        tuning.undoSendDelay = std::chrono::milliseconds(0);
        s.setTuning(tuning);
        runTask(s.restore());
        if (s.directory().folderIndex().folders().isEmpty())
            s.directoryChanges().setFolders({makeFolder(QStringLiteral("a/INBOX"), QStringLiteral("a"), MailFolder::Role::inbox),
                                             makeFolder(sentID, QStringLiteral("a"), MailFolder::Role::sent),
                                             makeFolder(draftsID, QStringLiteral("a"), MailFolder::Role::drafts)});
        return s;
    }
    // The subjects held in the folder, sorted and joined.
    QString subjectsIn(const QString &folderID) const
    {
        QStringList out;
        for (const auto slot : store->storedMessages().inFolder(folderID))
            out.append(store->storedMessages().at(slot)->subject);
        out.sort();
        return out.join(u", ");
    }
    // Killed once what it changed was written by the debounced save.
    void killAfterItsSave()
    {
        waitPastClock(ClockKind::Continuous, 1100ms);
        waitPastPostedEvents();
        cache->waitForQueue();
    }

    QString user;
};

TEST_F(SentAfterKillDovecotTest, ACopyInDraftsOfAMessageThatWentLeavesItsSentCopyInTheListAcrossStarts)
{
    struct Case {
        const char *name;
        bool sendsAgain;   // sent again from Drafts, else discarded there
    };
    const Case cases[] = {{"discarded", false}, {"sent again", true}};
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        // Sent: the message that went, then a newer one above it; Drafts:
        // a copy under the Message-ID it went with.
        const QByteArray went = "went." + QByteArray::number(n) + "@example.com";
        const DovecotAccount a = dovecotUser(QStringLiteral("draftofsent%1").arg(n));
        appendAll(*a.client, QStringLiteral("Sent"),
                  {plainMessage("Gone out", went), plainMessage("Newer", "newer." + QByteArray::number(n) + "@example.org")});
        const QList<quint32> inDrafts = appendAll(*a.client, QStringLiteral("Drafts"), {plainMessage("Gone out", went)});
        user = a.user;
        store.reset();
        cache.reset();
        QDir(root() + QStringLiteral("/Mail")).removeRecursively();
        MailStore *s = &startAgain();
        runTask(s->refreshes().loadMailbox(Mailbox::folder(sentID)));
        runTask(s->refreshes().loadMailbox(Mailbox::folder(draftsID)));
        ASSERT_EQ(subjectsIn(sentID), u"Gone out, Newer");
        ASSERT_EQ(subjectsIn(draftsID), u"Gone out");

        Draft d = draftTo(QStringLiteral("bob@example.com"), QStringLiteral("Gone out"));
        d.savedAs = SavedDraft{draftsID, inDrafts.first(), u'<' + QString::fromLatin1(went) + u'>'};
        QString sentNow = QStringLiteral("Gone out, Newer");
        if (c.sendsAgain) {
            s->sendQueue().queue(d, true);
            sentNow = QStringLiteral("Gone out, Gone out, Newer");
            // Its copy went under a Message-ID of its own.
            const auto newCopyListed = [&] {
                for (const auto slot : store->storedMessages().inFolder(sentID)) {
                    const MailMessage &m = store->storedMessages().at(slot);
                    if (m->uid && m->subject == u"Gone out" && m->messageID != d.savedAs->messageID)
                        return s->sentCopies().copies().isEmpty();
                }
                return false;
            };
            ASSERT_TRUE(waitUntil(newCopyListed, 20s)) << subjectsIn(sentID).toStdString();
        } else {
            runTask(s->savedDrafts().discardSavedDraft(d));
        }
        EXPECT_EQ(subjectsIn(sentID), sentNow);
        EXPECT_TRUE(subjectsIn(draftsID).isEmpty());
        killAfterItsSave();

        // Two starts after the killed run, each opening Sent.
        for (int start = 1; start <= 2; ++start) {
            SCOPED_TRACE(start);
            s = &startAgain();
            runTask(s->refreshes().loadMailbox(Mailbox::folder(sentID)));
            EXPECT_EQ(subjectsIn(sentID), sentNow);
            s->saveToCache();
            cache->waitForQueue();
        }
    }
}

} // namespace
} // namespace qb::test
