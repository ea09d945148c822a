// Sending one message on its own, over a real directory, notices, copies
// owed to Sent, held replies and moves, with the Drafts folder, the listing
// and the rest of the store side scripted: a send the
// server refused leaves nothing behind, a send it took runs the caller's
// word first and then the bookkeeping, and the drafts hidden while a send
// waits come back exactly once.

#include "KeptFollowUps.h"
#include "SendingFixture.h"
#include "SmallOwners.h"
#include "StoredMoves.h"

#include "mail/model/MailServiceError.h"
#include "mail/store/BackgroundTasks.h"
#include "mail/store/DraftCopies.h"
#include "mail/store/HeldReplies.h"
#include "mail/store/ListingAsks.h"
#include "mail/store/Sending.h"
#include "mail/store/StoreGround.h"
#include "mail/store/SentCopies.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoredMessages.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

// The fixture is itself the scripted side: it implements the four interfaces for drafts, reloads,
// transmitting and message changes, and hands itself to Sending in their place. Notices, Sent
// copies, follow-ups, held replies and moves are real owners over one StoreDirectory, so a test
// can check the bookkeeping where it ends up.
class SendingOwnerTest : public StoreTest,
                         public DraftCopies,
                         public FolderReloads,
                         public SendTransmitters,
                         public MessageCommits {
protected:
    StoredMessages messages;
    HeardTells tells;
    StoreTuning tuning;
    store::StoreHooks hooks;
    QList<MailFolder> folders;
    MailAccount account = makeAccount(QStringLiteral("a"), QStringLiteral("ann@example.com"));
    std::shared_ptr<OutboxSession> session = std::make_shared<OutboxSession>();
    // What happened, in order.
    QStringList events;
    QList<OutgoingMessage> transmitted;
    // While this holds a text, transmitting throws it as a send failure; reset, the message is
    // taken and recorded.
    std::optional<QString> refusal;
    QList<Draft> discarded;
    QStringList reloaded;
    BackgroundTasks background;
    QStringList reported;   // the operations of the error reports
    std::unique_ptr<StoreDirectory> directory;
    std::unique_ptr<ShownNotices> shown;
    Relisted relisted;   // the Sent folder listed again once an owed copy went in
    std::unique_ptr<SentCopies> sentCopies;
    std::unique_ptr<KeptFollowUps> followUps;
    std::unique_ptr<MadeDrafts> made;
    std::unique_ptr<HeldReplies> replies;   // one held under the message replied to
    std::unique_ptr<ChosenMailbox> chosen;
    std::unique_ptr<StoredMoves> moves;     // files the mail a sent reply answers
    QHash<QString, Date> sendingCopies;     // the local Sent copies shown meanwhile
    // Declared last so that it is destroyed first: it is built over the owners, the fields and the
    // fixture above.
    std::unique_ptr<Sending> sending;

    QCoro::Task<void> discardSavedDraft(Draft draft) override
    {
        discarded.append(draft);
        co_return;
    }
    QCoro::Task<Draft> saveDraft(Draft draft) override { co_return draft; }
    QCoro::Task<MailFolder> draftsFolder(MailAccount, std::shared_ptr<MailSession>) override
    {
        co_return makeFolder("a/Drafts", "a", MailFolder::Role::drafts);
    }
    QCoro::Task<bool> reload(QString folderID, bool, bool, std::function<void()>) override
    {
        // Notes the folder and reports success at once; the flags and the callback are ignored, so
        // nothing is really listed.
        reloaded.append(folderID);
        co_return true;
    }
    SendTransmit transmitter() override
    {
        return [this](OutgoingMessage message, MailAccount, QString) -> QCoro::Task<void> {
            // Noted before the refusal is thrown, so a refused attempt still counts as one
            // "transmit" among the events.
            events.append("transmit");
            if (refusal)
                throw MailServiceError::sendFailed(*refusal);
            transmitted.append(message);
            co_return;
        };
    }
    // What was done before the change: the held replies ended, the sending copy kept.
    void changeMessages(store::ChangeHints, const MessageCommits::Change &change) override
    {
        // The text is put together before the change runs, so it describes the state the change
        // finds. With no held reply left and a sending copy present it reads "change after the
        // replies after the sending copy".
        events.append(QStringLiteral("change") + (replies->all().isEmpty() ? " after the replies" : "")
                      + (sendingCopies.isEmpty() ? "" : " after the sending copy"));
        change(messages);
    }
    void removeStored(const QSet<QString> &ids) override { messages.removeIDs(ids); }

    void SetUp() override
    {
        StoreTest::SetUp();
        folders = {makeFolder("a/INBOX", "a", MailFolder::Role::inbox), makeFolder("a/Sent", "a", MailFolder::Role::sent),
                   makeFolder("a/Drafts", "a", MailFolder::Role::drafts), makeFolder("a/Archive", "a", MailFolder::Role::archive)};
        directory = std::make_unique<StoreDirectory>(prefs.get());
        directory->setAccounts({account});
        directory->setFolders(folders);
        directory->putSession("a", session);
        // Account "b" is not in the account list but has a session too, so a message of "b" is not
        // passed over merely for want of one.
        directory->putSession("b", session);
        // From here on the order follows the references: the notices need the directory, the
        // owners below need the notices, and Sending, built last, needs them all.
        shown = std::make_unique<ShownNotices>(*directory);
        shown->hooks.onErrorReport = [this](const store::ErrorReport &report) { reported.append(report.operation); };
        sentCopies = std::make_unique<SentCopies>(*directory, shown->owner, nullptr, relisted.owner);
        followUps = std::make_unique<KeptFollowUps>(*directory, shown->owner, hooks);
        made = std::make_unique<MadeDrafts>(*directory, messages);
        replies = std::make_unique<HeldReplies>(tells.storeSignals, messages, *directory, made->owner,
                                                shown->owner);
        chosen = std::make_unique<ChosenMailbox>(*directory, Mailbox::folder("a/INBOX"), messages);
        moves = std::make_unique<StoredMoves>(*directory, *shown, chosen->owner, messages, background, tuning);
        // The moves' listing state stands for the store's one.
        sending = std::make_unique<Sending>(
            *this, *this, StoreGround{background, *directory, messages, moves->listing, tuning, shown->owner, moves->underway}, hooks,
            SendingPeers{*sentCopies, followUps->owner, moves->owner, *replies, *this}, SendingListing{*this, sendingCopies});
    }

    // A draft that gives every piece of bookkeeping something to do: a recipient to remember, a
    // message answered whose held reply must end, a saved copy to discard and a reminder to
    // record.
    Draft reply() const
    {
        Draft d = plainDraft("a", "Re: Plan");
        d.kind = Draft::Kind::reply;
        d.to = {"Bob <bob@example.com>"};
        d.inReplyTo = "<plan@example.com>";
        d.savedAs = SavedDraft{"a/Drafts", 7, std::nullopt};
        // Taken from the clock at each call, so two calls can give drafts that differ here.
        // Compare single fields such as savedAs, not whole drafts.
        d.remindIfNoReply = Date::now().addingSeconds(600);
        return d;
    }

    qsizetype inFolder(const QString &folderID) const { return qsizetype(messages.inFolder(folderID).size()); }
};

// Sends the same reply twice, first refused and then taken. The first half proves that nothing is
// written before the server's word, the second that all of it is written afterwards and in order.
TEST_F(SendingOwnerTest, ARefusedSendLeavesNoSentCopyNoRecipientsNoReminderAndKeepsTheSavedDraft)
{
    // A reply held under the message replied to.
    messages.append(makeMessage("a/INBOX", 1, "a", 0, [](MailMessageFields &f) { f.messageID = "<plan@example.com>"; }));
    // The reply is held under the id of the message stored above, its folder and UID joined as
    // "a/INBOX|1".
    runTask(replies->keep(QStringLiteral("Sounds good"), std::nullopt, {}, false, QStringLiteral("a/INBOX|1")));
    ASSERT_EQ(replies->all().size(), 1);
    refusal = "5.7.1 relaying denied";
    bool sent = false;
    // The refusal must come out of send itself, and the callback must not have run by then.
    EXPECT_THROW(runTask(sending->send(reply(), false, [&] { sent = true; })), MailServiceError);
    EXPECT_FALSE(sent);
    // A single event means that no message change was committed, not even one that was taken back
    // later.
    EXPECT_EQ(events, QStringList{"transmit"});
    EXPECT_EQ(replies->all().size(), 1);
    EXPECT_TRUE(sendingCopies.isEmpty());
    EXPECT_EQ(inFolder("a/Sent"), 0);
    EXPECT_TRUE(prefs->recentRecipients().isEmpty());
    EXPECT_TRUE(followUps->owner.records().isEmpty());
    EXPECT_TRUE(discarded.isEmpty());
    EXPECT_TRUE(session->appended.isEmpty());
    EXPECT_TRUE(reloaded.isEmpty());

    // Taken the second time: the caller hears first, then the bookkeeping follows.
    refusal.reset();
    // Drops the first attempt's "transmit", so that the order checked below is that of the second
    // attempt alone.
    events.clear();
    runTask(sending->send(reply(), false, [&] {
        sent = true;
        // Looks at the state while the callback runs: the held reply must still be there and no
        // sending copy yet. Otherwise the other text is recorded and the comparison of the events
        // fails.
        events.append(replies->all().isEmpty() || !sendingCopies.isEmpty() ? "when sent, too late" : "when sent");
    }, QStringLiteral("<kept@example.com>")));
    ASSERT_TRUE(sent);
    // The first three events settle the order; changes that follow them, such as those for the
    // copy owed to Sent, are left open.
    EXPECT_EQ(events.mid(0, 3),
              (QStringList{"transmit", "when sent", "change after the replies after the sending copy"}));
    ASSERT_EQ(transmitted.size(), 1);
    // The Message-ID given to send must turn up unchanged in the transmitted message, the local
    // Sent copy and the follow-up record, since it is what ties the three together.
    EXPECT_EQ(transmitted[0].messageID, u"<kept@example.com>");
    ASSERT_EQ(inFolder("a/Sent"), 1);
    EXPECT_EQ(messages.at(messages.inFolder("a/Sent").front())->messageID, QStringLiteral("<kept@example.com>"));
    EXPECT_EQ(prefs->recentRecipients(), QStringList{"Bob <bob@example.com>"});
    ASSERT_EQ(followUps->owner.records().size(), 1);
    EXPECT_EQ(followUps->owner.records()[0].messageID, QStringLiteral("<kept@example.com>"));
    ASSERT_EQ(discarded.size(), 1);
    EXPECT_EQ(discarded[0].savedAs, reply().savedAs);
    ASSERT_EQ(session->appended.size(), 1);
    EXPECT_EQ(session->appended[0].folder, u"Sent");
    // The reload may come after send has returned, so it is waited for rather than checked at
    // once.
    EXPECT_TRUE(waitUntil([&] { return !reloaded.isEmpty(); }, 2s));
    EXPECT_EQ(reloaded, QStringList{"a/Sent"});
}

// Once the server has taken the message, trouble with the Sent copy must not look like a failed
// send, or the person might send it a second time.
TEST_F(SendingOwnerTest, ASentCopyTheServerWouldNotKeepIsToldAndTheSendStillCounts)
{
    session->appendFailure = "over quota";
    bool sent = false;
    // An error thrown here would fail the test: send has to return normally although the append
    // was refused.
    runTask(sending->send(reply(), false, [&] { sent = true; }));
    EXPECT_TRUE(sent);
    EXPECT_EQ(inFolder("a/Sent"), 1);   // the local copy shows
    // Refused for good: on the error line and reported, and the copy is no longer owed.
    ASSERT_TRUE(shown->owner.lastError());
    EXPECT_TRUE(shown->owner.lastError()->startsWith("Sent, but couldn't keep a copy in Sent: "))
        << shown->owner.lastError()->toStdString();
    EXPECT_EQ(reported, QStringList{"send(_:tracks:whenSent:)"});
    EXPECT_TRUE(sentCopies->copies().isEmpty());
}

// Four stored messages tell the conditions apart: number 1 fits, 2 is already outside the inbox, 3
// belongs to another account and 4 has another Message-ID.
TEST_F(SendingOwnerTest, OnlyARepliesInboxCopiesInItsOwnAccountAreFiled)
{
    const auto withID = [](QString id) { return [id](MailMessageFields &f) { f.messageID = id; }; };
    const QList<MailMessage> stored = {makeMessage("a/INBOX", 1, "a", 0, withID("<plan@example.com>")),
                                       makeMessage("a/Archive", 2, "a", 0, withID("<plan@example.com>")),
                                       makeMessage("b/INBOX", 3, "b", 0, withID("<plan@example.com>")),
                                       makeMessage("a/INBOX", 4, "a", 0, withID("<other@example.com>"))};
    // Gives message 3 a real inbox, so that it is passed over for its account and not for lack of
    // a folder.
    folders.append(makeFolder("b/INBOX", "b", MailFolder::Role::inbox));
    directory->setFolders(folders);

    struct Case {
        const char *name;
        Draft::Kind kind;
        QStringList filed;   // the stored messages that went to Archive
    };
    const QList<Case> cases = {
        {"reply", Draft::Kind::reply, {"a/INBOX|1"}},
        {"reply all", Draft::Kind::replyAll, {"a/INBOX|1"}},
        {"forward", Draft::Kind::forward, {}},
        {"new message", Draft::Kind::newMessage, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have moved message 1, so the rows are put back as they were.
        messages.clear();
        for (const MailMessage &m : stored)
            messages.append(m);
        Draft d = reply();
        d.kind = c.kind;
        runTask(sending->fileRepliedMessages(d));
        QStringList filed;
        // Finds each row under the id it had before the case ran and counts it as filed when its
        // folder has changed since.
        for (const MailMessage &m : stored)
            if (const auto now = messages.find(m.id()); now && (*now)->folderID != m->folderID)
                filed.append(m.id());
        EXPECT_EQ(filed, c.filed);
        // Message 2 is in Archive from the start, so a reply makes two there and a forward leaves
        // one.
        EXPECT_EQ(inFolder("a/Archive"), 1 + c.filed.size());
        EXPECT_EQ(inFolder("b/INBOX"), 1);
    }
}

// Hiding goes by Message-ID and reaches beyond the Drafts folder; restoring has to allow for rows
// that a listing brought back in the meantime.
TEST_F(SendingOwnerTest, HiddenDraftCopiesComeBackOnceAndOnlyWhereTheyWentMissing)
{
    const auto withID = [](QString id) { return [id](MailMessageFields &f) { f.messageID = id; }; };
    messages.append(makeMessage("a/Drafts", 7, "a", 0, withID("<draft@example.com>")));
    messages.append(makeMessage("a/Archive", 9, "a", 0, withID("<draft@example.com>")));   // the same draft filed
    messages.append(makeMessage("a/Drafts", 8, "a", 0, withID("<another@example.com>")));
    const QList<MailMessage> hidden = sending->hideSavedCopies(reply());
    // UIDs 7 and 9 share the saved draft's Message-ID and are both hidden; UID 8 in Drafts has
    // another one and stays.
    ASSERT_EQ(hidden.size(), 2);
    EXPECT_EQ(inFolder("a/Drafts"), 1);
    EXPECT_EQ(inFolder("a/Archive"), 0);
    // One came back meanwhile (a listing); the other is put back, neither twice.
    messages.append(hidden[1]);
    sending->restoreHidden(hidden);
    // Whichever of the two came back early, the totals are the same: Drafts goes from one to two
    // and Archive holds one, where a doubled row would add to either.
    EXPECT_EQ(inFolder("a/Drafts"), 2);
    EXPECT_EQ(inFolder("a/Archive"), 1);
    // A draft saved outside Drafts hides nothing.
    Draft elsewhere = reply();
    elsewhere.savedAs = SavedDraft{"a/Archive", 9, std::nullopt};
    EXPECT_TRUE(sending->hideSavedCopies(elsewhere).isEmpty());
    EXPECT_EQ(inFolder("a/Archive"), 1);
}

} // namespace
} // namespace qb::test
