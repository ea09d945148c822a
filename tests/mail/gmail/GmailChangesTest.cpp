// Changes of messages as label changes and deletions in batches, whole
// folders marked read or emptied, and labels managed as folders.

#include "GmailTestSupport.h"
#include "mail/model/LabelKeyword.h"

#include <QJsonArray>

using namespace qb;
using namespace qb::test;

namespace {

// Checks that changes made by the app reach Gmail as label changes, batch deletions and label
// requests. The fixture puts messages into the fake mailbox and returns their local numbers; a
// session from listed() then changes them, and a test compares the requests sent with the labels
// left in the mailbox. Local numbers belong to a folder key such as INBOX, SENT or ALL, so a
// message is looked up under the folder it is acted on from. Requests pile up until
// clearRequests(), which is why tests call it before counting.
class GmailChangesTest : public GmailTest {
protected:
    // `count` inbox messages and their local numbers.
    MailSession::UIDs messages(int count, const QStringList &labels = {"INBOX"}, const QString &key = "INBOX")
    {
        QStringList added;
        for (int i = 0; i < count; ++i) {
            FakeGmail::NewMessage m;
            m.labels = labels;
            // One millisecond apart, so the messages have distinct dates and the last one added is
            // the newest.
            m.internalDate = 1700000000000 + i;
            added.append(gmail.addMessage(m));
        }
        // Grows over several calls: made.first() is the first message of the test and made.last()
        // the newest one.
        made += added;
        // Numbers are given out under `key`, which must be the key of the folder the test later
        // passes to the session; for Sent Mail that is SENT and not the default.
        const auto numbers = ids->localIDs("acct", key, added);
        MailSession::UIDs uids;
        // Walks the ids in the order they were added, so that uids[i] and the matching entry of
        // `made` mean the same message.
        for (const QString &id : added)
            uids.append(numbers.value(id));
        return uids;
    }
    QStringList made;
};

} // namespace

TEST_F(GmailChangesTest, FlagsAreLabels)
{
    const auto uids = messages(3, {"INBOX", "UNREAD"});
    auto session = listed();
    // Gmail has no "read" label, so marking as read means removing UNREAD. The three messages
    // share one request.
    runTask(session->setSeen(true, uids, "INBOX"));
    const auto seen = gmail.requests("POST", "messages/batchModify");
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(strings(seen.first().json.value("ids")).size(), 3);
    EXPECT_EQ(strings(seen.first().json.value("removeLabelIds")), QStringList{"UNREAD"});
    // The unused direction is left out of the request and not sent as an empty list.
    EXPECT_FALSE(seen.first().json.contains("addLabelIds"));
    EXPECT_EQ(gmail.labelsOf(made.first()), QStringList{"INBOX"});

    // None of the messages is starred, yet the request is sent: the session does not look at the
    // present labels first.
    runTask(session->setFlagged(false, uids, "INBOX"));
    const auto unflag = gmail.requests("POST", "messages/batchModify").last();
    EXPECT_EQ(strings(unflag.json.value("removeLabelIds")), QStringList{"STARRED"});
    EXPECT_FALSE(unflag.json.contains("addLabelIds"));

    runTask(session->setSeen(false, uids, "INBOX"));
    runTask(session->setFlagged(true, uids, "INBOX"));
    EXPECT_EQ(gmail.labelsOf(made.first()), (QStringList{"INBOX", "UNREAD", "STARRED"}));

    // Numbers the store does not know change nothing and send nothing.
    gmail.clearRequests();
    const MailSession::UIDs unknown{90001, 90002};
    runTask(session->setSeen(true, unknown, "INBOX"));
    EXPECT_EQ(gmail.requests().size(), 0);
    // An unknown folder is an error, while unknown numbers in a known folder are passed over
    // quietly.
    EXPECT_THROW(runTask(session->setSeen(true, uids, "Nowhere")), GmailError);
}

TEST_F(GmailChangesTest, ManyMessagesGoInBatchesOfAThousandAndStopAtAFailure)
{
    // 2500 messages make batches of 1000, 1000 and 500.
    const auto uids = messages(2500);
    auto session = listed();
    runTask(session->setFlagged(true, uids, "INBOX"));
    auto batches = gmail.requests("POST", "messages/batchModify");
    ASSERT_EQ(batches.size(), 3);
    EXPECT_EQ(batches.at(0).json.value("ids").toArray().size(), 1000);
    EXPECT_EQ(batches.at(1).json.value("ids").toArray().size(), 1000);
    EXPECT_EQ(batches.at(2).json.value("ids").toArray().size(), 500);

    gmail.clearRequests();
    // The scripted answers are used in order: the first batch succeeds, the second fails with 400,
    // and the count of two shows that the third was never sent.
    gmail.script("POST", "messages/batchModify", FakeGmail::Answer{204, {}, {}});
    gmail.script("POST", "messages/batchModify", FakeGmail::error(400, "Invalid label"));
    EXPECT_THROW(runTask(session->setFlagged(false, uids, "INBOX")), GmailError);
    EXPECT_EQ(gmail.count("POST", "messages/batchModify"), 2);

    gmail.clearRequests();
    // Deletion is split in the same way, and the inbox count of zero shows that the last, partial
    // batch went out too.
    runTask(session->deletePermanently(uids, "INBOX"));
    batches = gmail.requests("POST", "messages/batchDelete");
    ASSERT_EQ(batches.size(), 3);
    EXPECT_EQ(batches.at(2).json.value("ids").toArray().size(), 500);
    EXPECT_EQ(gmail.messageCount("INBOX"), 0);
}

TEST_F(GmailChangesTest, MovesRelabel)
{
    const auto inInbox = messages(1);
    auto session = listed();
    // All Mail stands for having no folder label, so archiving only takes INBOX away and adds
    // nothing.
    runTask(session->move(inInbox, "INBOX", "[Gmail]/All Mail"));
    ASSERT_EQ(gmail.count("POST", "messages/batchModify"), 1);
    auto change = gmail.requests("POST", "messages/batchModify").last();
    EXPECT_EQ(strings(change.json.value("removeLabelIds")), QStringList{"INBOX"});
    EXPECT_FALSE(change.json.contains("addLabelIds"));

    // The message has left the inbox, so it needs its number under ALL for the next move.
    const MailSession::UIDs fromAll{uidOf(made.first(), "ALL")};
    // Leaving All Mail removes no label, as there is none to remove; INBOX was already gone.
    runTask(session->move(fromAll, "[Gmail]/All Mail", "[Gmail]/Trash"));
    ASSERT_EQ(gmail.count("POST", "messages/batchModify"), 2);
    change = gmail.requests("POST", "messages/batchModify").last();
    EXPECT_EQ(strings(change.json.value("addLabelIds")), QStringList{"TRASH"});
    EXPECT_FALSE(change.json.contains("removeLabelIds"));
    EXPECT_EQ(gmail.labelsOf(made.first()), QStringList{"TRASH"});

    gmail.clearRequests();
    // The target is checked before the source label is touched; otherwise a mistyped folder could
    // archive the message by accident.
    EXPECT_EQ(expectThrow<GmailError>([&] { runTask(session->move(inInbox, "INBOX", "Nowhere")); }),
              GmailError::unknownFolder("Nowhere"));
    EXPECT_EQ(gmail.requests().size(), 0);
}

TEST_F(GmailChangesTest, SentMailAndDraftsKeepTheLabelsGmailGivesThem)
{
    const QString work = gmail.addLabel("Work");
    // Three sent messages, one for each outcome: sent[0] to Trash, sent[1] under a label and
    // sent[2] archived.
    const auto sent = messages(3, {"SENT"}, "SENT");
    auto session = listed();
    // Deleted from Sent Mail: into Trash, and still a sent message.
    runTask(session->move({sent[0]}, "[Gmail]/Sent Mail", "[Gmail]/Trash"));
    auto change = gmail.requests("POST", "messages/batchModify").last();
    EXPECT_EQ(strings(change.json.value("addLabelIds")), QStringList{"TRASH"});
    EXPECT_FALSE(change.json.contains("removeLabelIds"));
    EXPECT_EQ(gmail.labelsOf(made[0]), (QStringList{"SENT", "TRASH"}));
    // Filed under a label, it stays in Sent Mail too; archived, nothing changes.
    runTask(session->move({sent[1]}, "[Gmail]/Sent Mail", "Work"));
    EXPECT_EQ(gmail.labelsOf(made[1]), (QStringList{"SENT", work}));
    gmail.clearRequests();
    runTask(session->move({sent[2]}, "[Gmail]/Sent Mail", "[Gmail]/All Mail"));
    // SENT cannot be taken away and All Mail adds nothing, so the change is empty and no request
    // is made.
    EXPECT_EQ(gmail.requests().size(), 0);
    EXPECT_EQ(gmail.labelsOf(made[2]), QStringList{"SENT"});

    // A draft thrown away goes to Trash still a draft: Gmail's drafts.delete
    // would destroy it behind the Undo.
    FakeGmail::NewMessage note;
    note.subject = "Half written";
    // Two drafts with the same content, so that one can go to Trash and the other under a label
    // without the first move affecting the second.
    const QString draft = gmail.addDraft(note);
    const QString kept = gmail.addDraft(note);
    runTask(session->move({uidOf(draft, "DRAFT")}, "[Gmail]/Drafts", "[Gmail]/Trash"));
    EXPECT_EQ(gmail.labelsOf(draft), (QStringList{"DRAFT", "TRASH"}));
    // The draft entries must both survive, besides the label: a draft whose entry was gone could
    // not be edited as one again.
    EXPECT_EQ(gmail.draftCount(), 2);
    // The trailing * matches any draft id, so no draft may have been deleted by any path of this
    // kind.
    EXPECT_EQ(gmail.requests("DELETE", "drafts/*").size(), 0);
    // Filed under a label, a draft stays a draft.
    runTask(session->move({uidOf(kept, "DRAFT")}, "[Gmail]/Drafts", "Work"));
    EXPECT_EQ(gmail.labelsOf(kept), (QStringList{"DRAFT", work}));
    EXPECT_EQ(gmail.draftCount(), 2);
}

// What was deleted from Sent Mail or Drafts comes back out of Trash by
// losing TRASH alone; other mail is refused there before any change.
TEST_F(GmailChangesTest, SentMailAndDraftsTakeBackOnlyTheirOwn)
{
    const auto sent = messages(2, {"SENT"}, "SENT");
    FakeGmail::NewMessage note;
    note.subject = "Half written";
    const QString draft = gmail.addDraft(note);
    auto session = listed();
    runTask(session->move({sent[0]}, "[Gmail]/Sent Mail", "[Gmail]/Trash"));
    runTask(session->move({uidOf(draft, "DRAFT")}, "[Gmail]/Drafts", "[Gmail]/Trash"));

    // `key` is the folder key under which the message's number is looked up, and belongs to
    // `from`.
    struct Case {
        const char *name;
        QString message;
        const char *from;
        const char *key;
        const char *to;
        QStringList after;
    };
    // The first two cases start with TRASH next to SENT or DRAFT and lose TRASH. In the third the
    // message already has SENT, so it ends as it began.
    const QList<Case> cases{
        {"a sent message back from Trash", made[0], "[Gmail]/Trash", "TRASH", "[Gmail]/Sent Mail", {"SENT"}},
        {"a draft back from Trash", draft, "[Gmail]/Trash", "TRASH", "[Gmail]/Drafts", {"DRAFT"}},
        {"a sent message out of All Mail", made[1], "[Gmail]/All Mail", "ALL", "[Gmail]/Sent Mail", {"SENT"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gmail.clearRequests();
        runTask(session->move({uidOf(c.message, c.key)}, c.from, c.to));
        EXPECT_EQ(gmail.labelsOf(c.message), c.after);
        // Holds for no requests as well as for several; what matters is that SENT and DRAFT are
        // never sent as labels to add.
        for (const auto &change : gmail.requests("POST", "messages/batchModify"))
            EXPECT_FALSE(change.json.contains("addLabelIds"));
    }
    EXPECT_EQ(gmail.draftCount(), 1);

    // A message Gmail never sent or kept as a draft has no place there.
    const auto inbox = messages(1);
    const QString received = made.last();
    // section('/', -1) takes the part after the last slash, so the expected error names "Sent
    // Mail" and not "[Gmail]/Sent Mail".
    for (const QString &folder : {QStringLiteral("[Gmail]/Sent Mail"), QStringLiteral("[Gmail]/Drafts")}) {
        SCOPED_TRACE(folder.toStdString());
        gmail.clearRequests();
        EXPECT_EQ(expectThrow<GmailError>([&] { runTask(session->move(inbox, "INBOX", folder)); }),
                  GmailError::keptByGmail(folder.section('/', -1)));
        EXPECT_EQ(gmail.count("POST", "messages/batchModify"), 0);
        EXPECT_EQ(gmail.labelsOf(received), QStringList{"INBOX"});
    }
}

TEST_F(GmailChangesTest, AppLabelsTravelAsHiddenGmailLabels)
{
    const auto uids = messages(2);
    auto session = listed();
    // One app label and one keyword that is none. Just one Gmail label may be created below, so
    // $Forwarded must be left out without failing the call.
    const std::set<QString> work{labelKeyword("Work"), QStringLiteral("$Forwarded")};
    runTask(session->setKeywords(work, true, uids, "INBOX"));
    const auto created = gmail.requests("POST", "labels");
    ASSERT_EQ(created.size(), 1);
    EXPECT_EQ(created.first().json.value("name").toString(), "Quillbox/Work");
    // Hidden in both of Gmail's lists, in contrast to the labels made by createFolder(), which are
    // shown.
    EXPECT_EQ(created.first().json.value("labelListVisibility").toString(), "labelHide");
    EXPECT_EQ(created.first().json.value("messageListVisibility").toString(), "hide");
    EXPECT_TRUE(gmail.labelNames().contains("Quillbox/Work"));

    // The second time the label is known, in any letter case.
    runTask(session->setKeywords(work, true, uids, "INBOX"));
    EXPECT_EQ(gmail.count("POST", "labels"), 1);

    // The listing reads it back as the keyword, not as a Gmail label.
    const auto page = runTask(session->recentMessages("INBOX", 10));
    // Comparing with the one keyword also shows that $Forwarded was not stored anywhere.
    EXPECT_EQ(page.messages.first().keywords, QStringList{labelKeyword("Work")});
    EXPECT_TRUE(page.messages.first().gmailLabels->isEmpty());

    runTask(session->setKeywords(work, false, uids, "INBOX"));
    EXPECT_EQ(gmail.labelsOf(made.first()), QStringList{"INBOX"});

    // Removing a label Gmail never had sends nothing.
    gmail.clearRequests();
    // Removing must not create the label first just to take it off again.
    const std::set<QString> never{labelKeyword("Never"), QStringLiteral("NotALabel")};
    runTask(session->setKeywords(never, false, uids, "INBOX"));
    EXPECT_EQ(gmail.requests().size(), 0);
}

TEST_F(GmailChangesTest, GmailLabelsAreAddedAndRemoved)
{
    const QString travel = gmail.addLabel("Travel");
    const auto uids = messages(1);
    auto session = listed();
    // The messages are named by their local numbers here, and the list of ids passed beside them
    // stays empty.
    const QStringList noIDs;
    runTask(session->setGmailLabel("Travel", true, uids, noIDs, "INBOX"));
    EXPECT_EQ(gmail.labelsOf(made.first()), (QStringList{"INBOX", travel}));
    runTask(session->setGmailLabel("Travel", false, uids, noIDs, "INBOX"));
    EXPECT_EQ(gmail.labelsOf(made.first()), QStringList{"INBOX"});
    // All Mail is a folder of the app without a Gmail label behind it, so it cannot be put on a
    // message.
    EXPECT_EQ(expectThrow<GmailError>([&] { runTask(session->setGmailLabel("[Gmail]/All Mail", true, uids, noIDs, "INBOX")); }),
              GmailError::unknownFolder("[Gmail]/All Mail"));
}

// Marking a folder read goes on past 5,000 messages until all are read.
TEST_F(GmailChangesTest, MarkAllReadReadsEveryMessage)
{
    // 6200 unread messages at 500 a page take 13 listings, and at 1000 a batch 7 changes.
    messages(6200, {"INBOX", "UNREAD"});
    // Already read, so the is:unread query must leave them out; they would not change the counts
    // of requests, but need no change.
    messages(3, {"INBOX"});
    auto session = listed();
    gmail.clearRequests();
    runTask(session->markAllSeen("INBOX"));
    EXPECT_EQ(gmail.messageCount("UNREAD"), 0);
    const auto lists = gmail.requests("GET", "messages");
    ASSERT_EQ(lists.size(), 13);
    EXPECT_EQ(lists.first().item("q"), "is:unread");
    EXPECT_EQ(lists.first().item("maxResults"), "500");
    EXPECT_EQ(lists.first().item("labelIds"), "INBOX");
    EXPECT_EQ(gmail.count("POST", "messages/batchModify"), 7);

    gmail.clearRequests();
    // With nothing unread, one listing finds that out and no batch with an empty id list is sent.
    runTask(session->markAllSeen("INBOX"));
    EXPECT_EQ(gmail.count("GET", "messages"), 1);
    EXPECT_EQ(gmail.count("POST", "messages/batchModify"), 0);
}

// Only Trash and Spam are emptied for good, and wholly.
TEST_F(GmailChangesTest, EmptyingDeletesAllOfTrashOrSpamAndNothingElse)
{
    // 5300 messages make six batches of at most 1000, the last one holding 300.
    messages(5300, {"TRASH"}, "TRASH");
    const QString keep = gmail.addLabel("Keep");
    // They carry a label of their own as well as INBOX, so two of the folders refused below really
    // hold mail that could be lost.
    messages(2, {"INBOX", keep});
    auto session = listed();
    gmail.clearRequests();
    // The refusal comes before any listing, so not even the ids of these messages are collected.
    for (const QString folder : {"[Gmail]/All Mail", "INBOX", "Keep"}) {
        EXPECT_EQ(expectThrow<GmailError>([&] { runTask(session->deleteAll(folder)); }), GmailError::cannotEmpty(folder));
    }
    EXPECT_EQ(gmail.requests().size(), 0);

    runTask(session->deleteAll("[Gmail]/Trash"));
    EXPECT_EQ(gmail.messageCount("TRASH"), 0);
    EXPECT_EQ(gmail.messageCount("INBOX"), 2);
    EXPECT_EQ(gmail.count("POST", "messages/batchDelete"), 6);
    EXPECT_EQ(gmail.requests("GET", "messages").first().item("labelIds"), "TRASH");
    // No search narrows the listing: read and unread messages alike are to go.
    EXPECT_TRUE(gmail.requests("GET", "messages").first().item("q").isEmpty());

    gmail.clearRequests();
    // Spam is allowed but empty here: one listing and no delete request.
    runTask(session->deleteAll("[Gmail]/Spam"));
    EXPECT_EQ(gmail.count("GET", "messages"), 1);
    EXPECT_EQ(gmail.count("POST", "messages/batchDelete"), 0);
}

TEST_F(GmailChangesTest, LabelsAreCreatedRenamedAndDeletedAsFolders)
{
    gmail.addLabel("Old");
    auto session = listed();
    runTask(session->createFolder("Projects/2025"));
    const auto create = gmail.requests("POST", "labels").first();
    EXPECT_EQ(create.json.value("labelListVisibility").toString(), "labelShow");
    EXPECT_EQ(create.json.value("messageListVisibility").toString(), "show");
    EXPECT_TRUE(gmail.labelNames().contains("Projects/2025"));
    // Usable as a folder only after the next folder listing.
    EXPECT_THROW(runTask(session->deleteFolder("Projects/2025")), GmailError);

    // The session still knows the label as "Old" afterwards, since its folder names change with
    // the next listing. The later calls therefore keep using the old name.
    runTask(session->renameFolder("Old", "New"));
    const auto rename = gmail.requests("PATCH", "labels/*");
    ASSERT_EQ(rename.size(), 1);
    // Comparing the whole body makes sure that a rename sends the name alone and leaves the
    // visibility settings as they are.
    EXPECT_EQ(rename.first().json, (QJsonObject{{"name", "New"}}));
    EXPECT_TRUE(gmail.labelNames().contains("New"));

    // A name Gmail refuses stays Google's answer.
    const auto taken = expectThrow<GmailError>([&] { runTask(session->renameFolder("Old", "Projects/2025")); });
    EXPECT_EQ(taken, GmailError::status(409, "Label name exists or conflicts"));

    // "Old" still leads to the same label id, so this deletes the label that Gmail now calls
    // "New".
    runTask(session->deleteFolder("Old")); // answered 204 without a body
    EXPECT_FALSE(gmail.labelNames().contains("New"));

    gmail.clearRequests();
    // All Mail has no label to rename or delete, so both calls must fail without a request.
    EXPECT_THROW(runTask(session->renameFolder("[Gmail]/All Mail", "x")), GmailError);
    EXPECT_THROW(runTask(session->deleteFolder("[Gmail]/All Mail")), GmailError);
    EXPECT_EQ(gmail.requests().size(), 0);
}
