// The store's shared queries, notices and error line, and the sending
// checks and texts.

#include "StoreFixture.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/DirectoryChanges.h"

#include "mail/model/MailErrors.h"
#include "mail/store/ActionGrouping.h"
#include "mail/model/MailServiceError.h"
#include "mail/store/Notices.h"
#include "mail/store/ScheduledSends.h"
#include "mail/store/SendQueue.h"
#include "mail/store/Sending.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// Runs the text and helper checks against a store that already has the standard accounts "a" and
// "b", so drafts and errors can refer to "a" without further set-up. The two builders vary just
// what the size limits depend on: the draft's contents and the account's server.
class StoreTextsTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        standardAccounts();
    }
    // Builds a draft of account "a" with one attachment per given size, filled with real bytes,
    // because the size checks measure the data itself. The bodies are ASCII throughout these
    // tests, so one character is one byte.
    static Draft draft(QString body, std::optional<QString> html = std::nullopt, QList<qint64> attachments = {})
    {
        Draft d;
        d.accountID = "a";
        d.body = std::move(body);
        d.html = std::move(html);
        for (qint64 size : attachments) {
            OutgoingAttachment a;
            a.filename = "file.bin";
            a.data = QByteArray(size, 'x');
            d.attachments.append(a);
        }
        return d;
    }
    static MailAccount accountAt(const QString &host, MailAccount::Kind kind = MailAccount::Kind::imap)
    {
        MailAccount a = makeAccount("a", "a@example.com", kind);
        a.server.host = host;
        return a;
    }
};

TEST_F(StoreTextsTest, SizeLimitsCountBodiesAndTheEncodedSizeOfAttachments)
{
    // The limit follows the account's mail service, so the same draft can be refused for one
    // account and pass for another.
    const MailAccount gmail = accountAt("imap.gmail.com", MailAccount::Kind::gmail);
    const MailAccount icloud = accountAt("imap.mail.me.com");
    const MailAccount fastmail = accountAt("imap.fastmail.com");
    // Plain bodies: up to the limit passes, one byte more is refused.
    EXPECT_FALSE(checkSendSize(draft(QString(25'000'000, 'a')), gmail));
    // The plain and the HTML body are added up: 24,000,000 + 1,000,001 is one byte over
    // 25,000,000. The sentence rounds to whole megabytes, which is why it gives 25 MB for both the
    // message and the limit.
    const auto refused = checkSendSize(draft(QString(24'000'000, 'a'), QString(1'000'001, 'b')), gmail);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->startsWith("Not sent: with its attachments this message is 25 MB, and Gmail takes up to 25 MB."))
        << refused->toStdString();
    // Just over 20 MB is refused here, while the next line passes the very same size for another
    // service.
    EXPECT_TRUE(checkSendSize(draft(QString(20'000'001, 'a')), icloud));
    EXPECT_FALSE(checkSendSize(draft(QString(20'000'001, 'a')), fastmail));
    EXPECT_FALSE(checkSendSize(draft(QString(30'000'000, 'a')), accountAt("outlook.office365.com")));

    // Attachments count as they travel: 19 MB of raw bytes are about 26 MB
    // encoded, too much for Gmail; 18 MB are not.
    EXPECT_TRUE(checkSendSize(draft("hi", std::nullopt, {19'000'000}), gmail));
    // 18,000,000 bytes become 24,000,000 base64 characters in 315,790 lines, whose line ends add
    // 631,580 more: about 24.63 MB, still under the limit.
    EXPECT_FALSE(checkSendSize(draft("hi", std::nullopt, {18'000'000}), gmail));
    // 57 raw bytes are one full line: 76 characters and CRLF.
    EXPECT_FALSE(checkSendSize(draft(QString(25'000'000 - 78, 'a'), std::nullopt, {57}), gmail));
    // The 57 bytes travel as 78, so the body above brings the total to exactly 25,000,000, and
    // this one, a character longer, to 25,000,001.
    EXPECT_TRUE(checkSendSize(draft(QString(25'000'000 - 77, 'a'), std::nullopt, {57}), gmail));

    // The sizes of all attachments are summed: 3,000,000 bytes are not yet large, but 2,000,000
    // and 1,000,001 together are.
    EXPECT_FALSE(SendQueue::hasLargeAttachments(draft("", std::nullopt, {3'000'000})));
    EXPECT_TRUE(SendQueue::hasLargeAttachments(draft("", std::nullopt, {2'000'000, 1'000'001})));
    EXPECT_FALSE(SendQueue::hasLargeAttachments(draft("")));
}

TEST_F(StoreTextsTest, RepliedInboxMessagesAreTheAccountsInboxCopiesOfWhatTheReplyAnswers)
{
    // The inner function captures the id by value because it is called after the outer one has
    // returned. It replaces the Message-ID that makeMessage() would derive from folder and uid.
    const auto withID = [](QString id) { return [id](MailMessageFields &f) { f.messageID = id; }; };
    const QList<MailMessage> messages{makeMessage("a/INBOX", 1, "a", 0, withID("<x@y>")),
                                      makeMessage("a/Archive", 2, "a", 0, withID("<x@y>")),
                                      makeMessage("b/INBOX", 3, "b", 0, withID("<x@y>")),
                                      makeMessage("a/INBOX", 4, "a", 0, withID("<ref@y>")),
                                      makeMessage("a/INBOX", 5, "a", 0, withID("<other@y>"))};
    Draft d = draft("Thanks");
    // A draft that answers nothing matches no message.
    EXPECT_TRUE(store->sending().repliedInboxMessages(d, messages).isEmpty());
    d.inReplyTo = "<x@y>";
    // Both the In-Reply-To id and the references count, and an empty reference adds nothing.
    // Message 2 is left out for its folder, 3 for its account and 5 for its id.
    d.references = {"", "<ref@y>"};
    EXPECT_EQ(store->sending().repliedInboxMessages(d, messages), (QStringList{"a/INBOX|1", "a/INBOX|4"}));
}

TEST_F(StoreTextsTest, WaitingText)
{
    // An empty draft has no subject, so the sentence has to fall back to the placeholder title.
    ScheduledSend send(Draft(), Date::now());
    EXPECT_EQ(ScheduledSends::stillWaitingText(send),
              QString("\u201c(No Subject)\u201d hasn't been sent yet. It's waiting in Scheduled, and Quillbox keeps trying."));

}

TEST_F(StoreTextsTest, ScheduledRowsImportantSendersInboxFoldersAndAssistantMatches)
{
    ScheduledSend send(Draft(), Date::now());
    send.draft.accountID = "a";
    // One entry holding two addresses separated by a semicolon, as a user may type them; the row
    // has to split it into two recipients.
    send.draft.to = {"Ann Example <ann@example.com>; bo@example.com"};
    send.draft.attachments.append(OutgoingAttachment{});
    const MailMessage row = MailStore::scheduledListing(send);
    EXPECT_TRUE(row.id().startsWith("scheduled|"));
    EXPECT_EQ(row->folderID, "scheduled");
    // A scheduled row shows whom the message goes to, so the first recipient stands in the
    // sender's place.
    EXPECT_EQ(row->from->email, "ann@example.com");
    EXPECT_EQ(row->to.size(), 2);
    // The row only flags that there are attachments and leaves the list empty, so the listing
    // doesn't carry them.
    EXPECT_TRUE(row->hasAttachments);
    EXPECT_TRUE(row->attachments.isEmpty());
    // With nobody to show, the sender's place is taken by a fixed text instead of being left
    // empty.
    send.draft.to.clear();
    EXPECT_EQ(MailStore::scheduledListing(send)->from->name, "No Recipients");

    const MailFolder inbox = makeFolder("d/INBOX", "d", MailFolder::Role::inbox, "INBOX", QString("."));
    // Each folder after the first two fails one condition: "INBOXES" shares the prefix but has no
    // delimiter after it, "INBOX.Archive" has a role of its own, and account "e" has no inbox.
    // "inbox.projects" counts because case is ignored.
    const QList<MailFolder> folders{inbox, makeFolder("d/p", "d", MailFolder::Role::custom, "INBOX.Projects", QString(".")),
                                    makeFolder("d/q", "d", MailFolder::Role::custom, "inbox.projects", QString(".")),
                                    makeFolder("d/r", "d", MailFolder::Role::custom, "INBOXES", QString(".")),
                                    makeFolder("d/s", "d", MailFolder::Role::archive, "INBOX.Archive", QString(".")),
                                    makeFolder("e/p", "e", MailFolder::Role::custom, "INBOX.Projects", QString("."))};
    EXPECT_EQ(foldersInsideInboxes(folders), (QSet<QString>{"d/p", "d/q"}));

    const MailMessage m = makeMessage("a/INBOX", 1, "a", 0, [](MailMessageFields &f) {
        f.from = MailAddress("Carla Diaz", "carla@example.com");
        f.body = "The quarterly figures are attached.";
    });
    // A blank query matches nothing, rather than everything.
    EXPECT_FALSE(store->messageMatches(m, "   "));
    EXPECT_TRUE(store->messageMatches(m, "from:carla"));
    EXPECT_TRUE(store->messageMatches(m, "quarterly figures"));   // found in the body
    // All parts of a query must hold: "quarterly" is in the body, but the sender is Carla, not
    // Ann.
    EXPECT_FALSE(store->messageMatches(m, "from:ann quarterly"));
}

TEST_F(StoreTextsTest, ListingHelpers)
{
    const QList<MailMessage> listed{makeMessage("a/INBOX", 1, "a", 0, [](auto &f) { f.snippet = "Hi"; }),
                                    makeMessage("a/INBOX", 2, "a", 0, [](auto &f) { f.isBodyLoaded = true; }),
                                    makeMessage("a/INBOX", 3, "a"), makeMessage("a/INBOX", 4, "a")};
    // Message 1 already has a snippet, 2 has its body, and 4 is named in the set to leave out, so
    // only 3 still needs a preview.
    EXPECT_EQ(ids(needingPreviews(listed, {"a/INBOX|4"})), QStringList{"a/INBOX|3"});
    const QList<RemoteMessage> remote{makeRemote(1, "one"), makeRemote(2, "two")};
    // No set means no filter, while an empty set lets nothing through; mixing the two up would
    // turn "keep all" into "keep none".
    EXPECT_EQ(listedWithUIDs(remote, std::nullopt).size(), 2);
    EXPECT_TRUE(listedWithUIDs(remote, QSet<quint32>{}).isEmpty());
    EXPECT_EQ(listedWithUIDs(remote, QSet<quint32>{2}).front().uid, 2u);
}

TEST_F(StoreTextsTest, UndoStepsOfALocalMoveLeadBackToEachSource)
{
    const MailMessage one = makeMessage("a/INBOX", 1, "a");
    // The Message-ID is cleared to show that a message without one still gets its undo entry, with
    // that part empty.
    const MailMessage two = makeMessage("a/Work", 2, "a", 0, [](auto &f) { f.messageID.reset(); });
    const auto steps = localMoveSteps({{"a/INBOX", {one}}, {"a/Work", {two}}}, "a/Archive");
    ASSERT_EQ(steps.size(), 2);
    // Each step runs from the destination back to one source folder, and its entry keeps the id
    // the message had there before the move.
    EXPECT_EQ(steps[0], (store::MoveStep{"a/Archive", "a/INBOX", {{"a/INBOX|1", "a", "<a/INBOX.1@example.com>"}}}));
    EXPECT_EQ(steps[1], (store::MoveStep{"a/Archive", "a/Work", {{"a/Work|2", "a", std::nullopt}}}));
    EXPECT_TRUE(localMoveSteps({}, "a/Archive").isEmpty());
}

// The ids a move carries are the caller's own texts only when they name its
// messages in their order; the undo steps made with them are those made
// from the messages alone.
TEST_F(StoreTextsTest, AMovesIdsAreTheGivenOnesOnlyWhenTheyNameItsMessagesInOrder)
{
    // The two inbox messages are split by one from another folder, so the grouping by folder has
    // to bring 1 and 3 together while the id list stays in the order given.
    const QList<MailMessage> moving{makeMessage("a/INBOX", 1, "a"), makeMessage("a/Work", 2, "a"),
                                    makeMessage("a/INBOX", 3, "a", 0, [](auto &f) { f.messageID.reset(); })};
    // The cases below each depart from this list in one way, such as order, length or a single id.
    const QStringList inOrder{"a/INBOX|1", "a/Work|2", "a/INBOX|3"};
    const struct {
        const char *name;
        QStringList given;
        bool shared;
    } cases[] = {
        {"in order", inOrder, true},
        {"none given", {}, false},
        {"reordered", {"a/Work|2", "a/INBOX|1", "a/INBOX|3"}, false},
        {"one short", {"a/INBOX|1", "a/Work|2"}, false},
        {"one other", {"a/INBOX|1", "a/Work|2", "a/INBOX|4"}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList ids = idTextsOf(moving, c.given);
        // The texts must be right whether or not the caller's were used. It stops the test on a
        // mismatch, so the loop below compares lists known to be complete.
        ASSERT_EQ(ids, inOrder);
        // QString copies share their data, so equal pointers mean the caller's own text was taken
        // and not an equal new one. The given list is used whole or not at all: in "reordered" the
        // third id is in its right place, yet must not be shared. value() also covers the short
        // list, giving an empty string past its end.
        for (qsizetype i = 0; i < ids.size(); ++i)
            EXPECT_EQ(ids[i].constData() == c.given.value(i).constData(), c.shared) << i;
        EXPECT_EQ(localMoveSteps(moving, ids, "a/Archive"), localMoveSteps(byFolderInOrder(moving), "a/Archive"));
    }
}

TEST_F(StoreTextsTest, ErrorsAreShownOnlyWhenTheyWillNotPass)
{
    MailStore &s = *store;
    QList<MailStore::ErrorReport> reports;
    s.hooks().onErrorReport = [&](const MailStore::ErrorReport &r) { reports.append(r); };

    // A cancelled action is the user's or the program's own doing, so it leaves neither an error
    // line nor a report.
    s.notices().showError("Couldn't load older messages", CancelledError(), QString("a"), "loadOlder");
    EXPECT_FALSE(s.notices().lastError());
    EXPECT_TRUE(reports.isEmpty());

    s.notices().showError("Couldn't load older messages", MailServiceError::timedOut(), QString("a"), "loadOlder");
    EXPECT_FALSE(s.notices().lastError());
    EXPECT_TRUE(reports.isEmpty());   // passing trouble is not even reported

    const MailServiceError refused = MailServiceError::signInRefused("Wrong password");
    // A refused sign-in won't go away by itself, so it is shown, as the action's text, a colon and
    // the described error.
    s.notices().showError("Couldn't load older messages", refused, QString("a"), "loadOlder");
    EXPECT_EQ(*s.notices().lastError(), "Couldn't load older messages: " + describeMailError(refused));
    EXPECT_EQ(s.notices().lastErrorKind(), MailStore::ErrorKind::problem);
    // Exactly one report also proves that the two earlier errors added none.
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports.front().shown);
    // The caller passed only the id "a"; the report carries the account looked up from it.
    EXPECT_EQ(reports.front().account->id, "a");
    // An error without an account is shown as well, and replaces the line before it.
    s.notices().showError("Couldn't save the reply to Drafts", refused, std::nullopt, "saveReply");
    EXPECT_TRUE(s.notices().lastError()->startsWith("Couldn't save the reply to Drafts: "));
}

TEST_F(StoreTextsTest, NoticesDismissOnlyThemselvesAndSavedAttachmentsRevealTheirPlace)
{
    MailStore &s = *store;
    s.notices().savedAttachmentsNotice(QUrl::fromLocalFile("/home/u/Downloads"), 3);
    // Copied, not referenced, because the next notice takes its place and the old id is needed
    // further down.
    const auto first = *s.notices().notice();
    EXPECT_EQ(first.text, "3 attachments saved to Downloads");
    EXPECT_EQ(first.duration, 6);
    EXPECT_EQ(first.reveals, QUrl::fromLocalFile("/home/u/Downloads"));
    EXPECT_TRUE(first.actionTitle);
    // For a single file the address is the file itself, so the text has to name the folder around
    // it, "Documents", and not "report.pdf".
    s.notices().savedAttachmentsNotice(QUrl::fromLocalFile("/home/u/Documents/report.pdf"), 1);
    EXPECT_EQ(s.notices().notice()->text, "Saved to Documents");
    // Dismissing goes by id: the older one no longer matches, so the newer notice stays up.
    s.notices().dismissNotice(first.id);   // an older toast's timer
    EXPECT_TRUE(s.notices().notice());
    s.notices().dismissNotice(s.notices().notice()->id);
    EXPECT_FALSE(s.notices().notice());
}

TEST_F(StoreTextsTest, MissingRoleFolderSentencesNameTheAccountsInOrder)
{
    MailStore &s = *store;
    QList<MailAccount> accounts{makeAccount("w", "w@x"), makeAccount("h", "h@x"), makeAccount("c", "c@x")};
    accounts[0].name = "Work";
    accounts[1].name = "Home";
    accounts[2].name = "Club";
    // A label of only spaces counts as none, so the sentences below use the name "Club".
    accounts[2].label = "   ";
    // With a single account there is nothing to tell apart, so the sentence says "This account"
    // instead of its name.
    s.directoryChanges().setAccounts({accounts[0]});
    EXPECT_EQ(s.directory().missingRoleFolderText(MailFolder::Role::archive, {"w"}), "This account has no Archive folder.");
    s.directoryChanges().setAccounts(accounts);
    EXPECT_EQ(s.directory().missingRoleFolderText(MailFolder::Role::spam, {"w"}), "Work has no Spam folder.");
    // The names come out alphabetically, not in the order asked for or stored, the verb turns
    // plural, and the unknown id "gone" is passed over.
    EXPECT_EQ(s.directory().missingRoleFolderText(MailFolder::Role::trash, {"w", "h", "c", "gone"}),
              "Club, Home and Work have no Trash folder.");
    EXPECT_EQ(s.directory().missingRoleFolderText(MailFolder::Role::inbox, {"w", "h"}), "Home and Work have no Archive folder.");
}

} // namespace
