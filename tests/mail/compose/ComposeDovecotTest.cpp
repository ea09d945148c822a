// A message written in the composer, end to end: sent through the SMTP test
// server with the account's folders on the real Dovecot.

#include "DovecotFixture.h"
#include "mail/store/FolderManagement.h"
#include "mail/store/StoreTuning.h"
#include "SendingFixture.h"
#include "mail/store/AccountSessions.h"

#include "app/mail/LibraryMail.h"
#include "mail/compose/ComposeModel.h"
#include "mail/store/SendQueue.h"
#include "mail/store/SentCopies.h"

namespace qb::test {
namespace {

class ComposeDovecotTest : public WithDovecot<SendingTest> {};

TEST_F(ComposeDovecotTest, AWrittenMessageArrivesOnceWithItsThreadingAndLeavesOneCopyInSentOnTheServer)
{
    MailStore &s = sendingStore();
    DovecotAccount user = dovecotUser(QStringLiteral("composer"));
    s.sessions().put(QStringLiteral("a"), user.session);
    runTask(s.folderManagement().reloadFolders(QStringLiteral("a")));
    StoreTuning t = s.tuning();
    t.undoSendDelay = 300ms;
    s.setTuning(t);

    Draft d = draftTo(QStringLiteral("Bob <bob@example.com>"), QStringLiteral("Quarterly plans"));
    d.inReplyTo = QStringLiteral("<q1@example.com>");
    d.references = {QStringLiteral("<q0@example.com>"), QStringLiteral("<q1@example.com>")};
    d.html = QStringLiteral("<p>Body of Quarterly plans</p>");
    d.attachments.append(OutgoingAttachment{QUuid::createUuid(), QStringLiteral("figures.csv"), QStringLiteral("text/csv"),
                                            "q,value\n1,10\n", {}});
    ComposeModel model(d, false, true);
    model.planeFlight = 20ms;
    model.sentMoment = 20ms;
    model.send(LibraryMail(&s).compose);
    ASSERT_TRUE(waitUntil([&] { return model.isSent() && s.sendQueue().pending().isEmpty() && s.sendQueue().going().isEmpty(); }, 30s));

    // Nothing waits or goes: whatever went out was acknowledged, so is in.
    const auto arrived = receivedBySync().mid(receivedBefore);
    ASSERT_EQ(arrived.size(), 1);
    EXPECT_TRUE(arrived[0].data.contains("References: <q0@example.com> <q1@example.com>"));
    EXPECT_TRUE(arrived[0].data.contains("figures.csv"));

    const auto watcher = openSession(dovecot, user.user);
    QList<RemoteMessage> sent;
    ASSERT_TRUE(waitUntil([&] {
        sent = runTask(watcher->recentMessages(QStringLiteral("Sent"), 50)).messages;
        return !sent.isEmpty();
    }, 20s));
    // No copy owed any more: none is being filed, none will be again.
    ASSERT_TRUE(waitUntil([&] { return s.sentCopies().copies().isEmpty(); }));
    sent = runTask(watcher->recentMessages(QStringLiteral("Sent"), 50)).messages;
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].subject, u"Quarterly plans");
    ASSERT_TRUE(sent[0].messageID);
    EXPECT_TRUE(arrived[0].data.contains("Message-ID: " + sent[0].messageID->toUtf8()));
    runTask(watcher->close());
}

} // namespace
} // namespace qb::test
