// The mail tools over a real store: what the model is shown, what stays
// out of sight (Trash, Spam, other accounts), and the changes made through
// the store's own actions.

#include "AssistantFixture.h"
#include "mail/store/StoreDirectory.h"

#include "mail/model/Snooze.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/MessageMarks.h"
#include "mail/store/SendQueue.h"
#include "mail/store/Snoozes.h"
#include "mail/store/StoredMessages.h"
#include "mail/store/TellPacer.h"

#include <QJsonArray>

using namespace qb;
using namespace qb::test;

// Adds no state of its own. Each test leans on what AssistantTest sets up: add() stores a message
// and returns its id, call() runs one tool by name, and toolbox->scope narrows the tools to a
// single account.
class QuillAIMailToolsTest : public AssistantTest {};

// Each message kept out of the result fails for a different reason: a duplicate Message-ID, the
// Trash, the Spam folder, or a subject that does not match. A failure therefore points at the rule
// that broke.
TEST_F(QuillAIMailToolsTest, SearchShowsVisibleMatchesNewestFirstOnce)
{
    // The number after the UID is the message's age in days, so this one, at 3, has to come after
    // the one aged 1.
    const QString older = add("a", "INBOX", 1, 3, [](MailMessageFields &f) { f.subject = "Invoice March"; });
    const QString newer = add("a", "Archive", 2, 1, [](MailMessageFields &f) { f.subject = "Invoice April"; });
    // The same message in a second folder of the account is shown once.
    add("a", "Sent", 3, 2, [](MailMessageFields &f) {
        f.subject = "Invoice April";
        f.messageID = "<ma.2@example.org>";
    });
    add("a", "Trash", 4, 0, [](MailMessageFields &f) { f.subject = "Invoice deleted"; });
    add("b", "Spam", 5, 0, [](MailMessageFields &f) { f.subject = "Invoice spam"; });
    add("b", "INBOX", 6, 0, [](MailMessageFields &f) { f.subject = "Lunch"; });

    // The padding and the lower case are deliberate: the query still has to match "Invoice".
    const QuillAIOutcome o = call("search_mail", {{"query", "  invoice "}});
    EXPECT_FALSE(o.isError);
    ASSERT_TRUE(o.effect);
    EXPECT_EQ(o.effect->found, (QStringList{newer, older}));
    EXPECT_EQ(o.note, QString("2 found"));
    // Mail text reaches the model inside an email_content block whose id is the toolbox's own
    // fence value. The expected opening is therefore built from toolbox->fence and not from a
    // fixed string.
    EXPECT_TRUE(o.content.startsWith("<email_content id=\"" + toolbox->fence + "\">\nid: " + newer + "\nfrom: Sender 2 <s2@example.org>\n"));
    EXPECT_TRUE(o.content.contains("where: Archive (a@example.com)\nsubject: Invoice April\npreview: "));
    EXPECT_FALSE(o.content.contains("deleted"));

    // An empty result is not an error and carries no effect, yet the note still gives the count.
    const QuillAIOutcome none = call("search_mail", {{"query", "nothing like it"}});
    EXPECT_EQ(none.content, "No messages match \u201cnothing like it\u201d.");
    EXPECT_FALSE(none.effect);
    EXPECT_EQ(none.note, QString("0 found"));

    // Account b does hold a match, but it lies in Spam, so narrowing the scope leaves nothing to
    // show.
    toolbox->scope = "b";
    EXPECT_EQ(call("search_mail", {{"query", "invoice"}}).note, QString("0 found"));
}

// Fills a mail database first, waits for its index, and only then builds a store and toolbox on
// top of it. The same messages go into the database and the store, apart from the one removed from
// the store to leave the index ahead of it.
TEST_F(QuillAIMailToolsTest, SearchGoesThroughTheFullTextIndexNewestFirst)
{
    // The mail database as the application keeps it: listings, then the index built over them.
    QList<MailMessage> inbox, trash;
    // Ages run from 31 to 42 days, so a lower UID is newer and inbox[0] leads the results. UIDs 1
    // to 11 match "invoice"; UID 12 is the lone "Lunch".
    for (quint32 uid = 1; uid <= 12; ++uid)
        inbox.append(makeMessage("a/INBOX", uid, "a", 30 + uid, [&](MailMessageFields &f) {
            f.subject = uid == 12 ? "Lunch" : QString("Invoice %1").arg(uid);
            f.messageID = QString("<in%1@example.org>").arg(uid);
        }));
    // Newer matches than any visible one, more than a first page of candidates holds.
    for (quint32 uid = 1; uid <= 450; ++uid)
        trash.append(makeMessage("a/Trash", uid, "a", uid / 100.0, [&](MailMessageFields &f) {
            f.subject = QString("Invoice reminder %1").arg(uid);
            f.messageID = QString("<tr%1@example.org>").arg(uid);
        }));
    {
        MailCache writing(root() + "/Mail", false);
        writing.saveFolders("a", store->directory().folders().mid(0, 6));
        for (const auto &[id, list] : {std::pair{QString("a/INBOX"), inbox}, std::pair{QString("a/Trash"), trash}}) {
            MailCache::Folder listing;
            listing.uidValidity = 1;
            listing.total = list.size();
            listing.messages = list;
            writing.saveListing(listing, id, "a");
        }
        // Listings are written through a queue. It has to drain before this cache goes out of
        // scope and a second one opens the same directory, or the index could be built over a
        // partial database.
        writing.waitForQueue();
    }
    cache = std::make_unique<MailCache>(root() + "/Mail", true);
    // The index is not ready as soon as the cache opens, so the test waits for it and stops here
    // if it does not arrive. The searches below would otherwise say nothing about the index.
    ASSERT_TRUE(waitUntil([&] { return cache->searchIndexReady(); }, 20s));
    store = std::make_unique<MailStore>(secrets, prefs.get(), &notifier, cache.get());
    store->tells().setQuietWindow(0);
    standardAccounts();
    put(inbox + trash);
    // A message the index still names but the store no longer holds is skipped.
    store->changeMessages({}, [&](StoredMessages &table) { table.remove(*table.slotOf(inbox[10].id())); });
    // The fixture's earlier toolbox was not built on this store, so a new one is needed before any
    // call.
    toolbox = std::make_shared<QuillAIToolbox>(LibraryMail(store.get()).assistant, prefs.get());

    // With a limit of 3, the hidden Trash matches must not use up the limit: three visible
    // messages still come back.
    const QuillAIOutcome o = call("search_mail", {{"query", "invoice"}, {"limit", 3}});
    ASSERT_TRUE(o.effect) << o.content.toStdString();
    EXPECT_EQ(o.effect->found, (QStringList{inbox[0].id(), inbox[1].id(), inbox[2].id()}));
    const QuillAIOutcome all = call("search_mail", {{"query", "invoice"}, {"limit", 40}});
    ASSERT_TRUE(all.effect);
    // Eleven Inbox subjects contain "Invoice" and one of those messages was removed, which leaves
    // 10, from inbox[0] to inbox[9].
    EXPECT_EQ(all.effect->found.size(), 10);
    EXPECT_EQ(all.effect->found.first(), inbox[0].id());
    EXPECT_EQ(all.effect->found.last(), inbox[9].id());
    EXPECT_EQ(call("search_mail", {{"query", "lunch"}}).effect->found, QStringList{inbox[11].id()});
    // All 450 messages with this word are in the Trash, so the index has plenty of hits and the
    // tool still reports none.
    EXPECT_EQ(call("search_mail", {{"query", "reminder"}}).note, QString("0 found"));
}

// A query that starts with label: selects by label and not by text. The second Inbox message
// carries no label and has to stay out.
TEST_F(QuillAIMailToolsTest, SearchThroughALabelListsItsMessages)
{
    const QString id = add("a", "INBOX", 1, 1, [](MailMessageFields &f) { f.subject = "Trip plans"; });
    add("a", "INBOX", 2, 2);
    const MailLabel travel = store->labels().addLabel("Travel", MailLabel::Tint::blue);
    store->marks().addLabel(travel.id, {id}, true, false);
    // Neither the surrounding spaces nor the upper case keep the query from finding the label
    // "Travel".
    const QuillAIOutcome all = call("search_mail", {{"query", "  LABEL:travel "}});
    ASSERT_TRUE(all.effect);
    EXPECT_EQ(all.effect->found, QStringList{id});
    // Words after the label narrow the search within it. "Trip plans" does not contain "lunch",
    // and the reply speaks of "there" to tell an empty label search from an empty search of all
    // mail.
    EXPECT_EQ(call("search_mail", {{"query", "label:Travel lunch"}}).content, "No messages there match.");
}

// Thirty messages aged 0.1 to 3 days, with the even UIDs unread, let each filter be checked by
// count alone.
TEST_F(QuillAIMailToolsTest, ListMailLimitsAndCountsTheRest)
{
    for (quint32 uid = 1; uid <= 30; ++uid)
        add("a", "INBOX", uid, uid / 10.0, [&](MailMessageFields &f) { f.isUnread = uid % 2 == 0; });
    const QuillAIOutcome inbox = call("list_mail", {{"mailbox", "inbox"}});
    // No limit is given, so the default of 25 applies, and the remaining 30 - 25 = 5 are reported
    // at the end of the content.
    EXPECT_EQ(inbox.note, QString("25 messages"));
    EXPECT_TRUE(inbox.content.endsWith("\">\n(5 more not listed.)"));
    EXPECT_EQ(call("list_mail", {{"mailbox", "unread"}, {"limit", 60}}).note, QString("15 messages"));
    EXPECT_EQ(call("list_mail", {{"mailbox", "important"}}).note, QString("25 messages"));
    // UID 15 is 1.5 days or 36 hours old and falls inside the 37 hours; UID 16, at 38.4 hours,
    // falls outside. That leaves 15.
    EXPECT_EQ(call("list_mail", {{"mailbox", "inbox"}, {"since_hours", 37}, {"limit", 60}}).note, QString("15 messages"));
    // Zero hours means no time limit, not an empty window, so all 30 are listed.
    EXPECT_EQ(call("list_mail", {{"mailbox", "inbox"}, {"since_hours", 0}, {"limit", 60}}).note, QString("30 messages"));
    // A Trash folder_id gets the answer for a folder that does not exist, so the reply does not
    // reveal that it is there.
    EXPECT_EQ(call("list_mail", {{"mailbox", "folder"}, {"folder_id", "a/Trash"}}).content,
              "No folder with that folder_id: use list_folders.");
    EXPECT_EQ(call("list_mail", {{"mailbox", "label"}, {"label", " Nope "}}).content,
              "No label \u201cNope\u201d: list_folders names them.");
    EXPECT_EQ(call("list_mail", {{"mailbox", "sent"}}).content, "Nothing there.");
}

// The two bodies sit on either side of the 12000 character limit, at 12000 and 12001, so an
// off-by-one in the cut shows up in one of them.
TEST_F(QuillAIMailToolsTest, ReadMessageCutsLongBodiesAndHidesTrash)
{
    const QString exact = add("a", "INBOX", 1, 1, [](MailMessageFields &f) { f.body = QString(12000, 'x'); });
    const QString over = add("a", "INBOX", 2, 1, [](MailMessageFields &f) {
        f.body = QString(12001, 'y');
        // An empty subject still gets its own line, which the check for "\nsubject: \n" relies on.
        f.subject.clear();
        f.cc = {MailAddress("", "c@example.org")};
    });
    const QString trashed = add("a", "Trash", 3, 1);
    const QuillAIOutcome whole = call("read_message", {{"id", exact}});
    EXPECT_TRUE(whole.content.contains("\n\n" + QString(12000, 'x') + "\n</email_content"));
    const QuillAIOutcome cut = call("read_message", {{"id", over}});
    EXPECT_TRUE(cut.content.contains(QString(12000, 'y') + "\n[\u2026the rest left out]\n</email_content"));
    EXPECT_TRUE(cut.content.contains("\ncc: c@example.org\n"));
    EXPECT_TRUE(cut.content.contains("\nsubject: \n"));
    // A message in the Trash, an unknown id and an id that is not a string give the same whole
    // outcome. The model cannot tell a hidden message from one that does not exist.
    for (const QJsonValue &id : {QJsonValue(trashed), QJsonValue("unknown"), QJsonValue(3)})
        EXPECT_EQ(call("read_message", {{"id", id}}), QuillAIToolbox::noSuchMessage());
    toolbox->scope = "b";
    EXPECT_EQ(call("read_message", {{"id", exact}}), QuillAIToolbox::noSuchMessage());
}

// Builds one chain of 15 replies that alternates between INBOX and Sent, so the thread has to be
// gathered across folders. Ages fall from 19 to 5 days, which makes UID 15 the newest.
TEST_F(QuillAIMailToolsTest, ReadThreadFollowsRepliesAndKeepsTheTwelveNewest)
{
    QStringList ids;
    for (quint32 uid = 1; uid <= 15; ++uid)
        ids.append(add("a", uid % 2 ? "INBOX" : "Sent", uid, 20 - uid, [&](MailMessageFields &f) {
            f.subject = uid == 1 ? "Plans" : "Re: Plans";
            // Each reply names the default Message-ID of the UID before it; the first message has
            // no parent.
            f.inReplyTo = uid == 1 ? std::optional<QString>() : QString("<ma.%1@example.org>").arg(uid - 1);
            f.body = QString("Part %1 ").arg(uid) + QString(5000, 'z');
        }));
    add("a", "INBOX", 40, 0, [](MailMessageFields &f) { f.subject = "Other"; });
    // ids[3] is UID 4, the oldest of the twelve newest (4 to 15). Starting there requires
    // following the chain forward as well as back.
    const QuillAIOutcome o = call("read_thread", {{"id", ids[3]}});
    EXPECT_FALSE(o.isError);
    // Twelve messages have eleven separators between them.
    EXPECT_EQ(o.content.count("\n\n-----\n\n"), 11);
    EXPECT_FALSE(o.content.contains("Part 3 "));
    EXPECT_LT(o.content.indexOf("Part 4 "), o.content.indexOf("Part 15 "));
    // Each body is a little over 5000 characters. That is well below the read_message limit, yet
    // all twelve are cut: a thread allows less per message.
    EXPECT_EQ(o.content.count("[\u2026the rest left out]"), 12);
    EXPECT_FALSE(o.content.contains("subject: Other"));
}

TEST_F(QuillAIMailToolsTest, ReadThreadWithoutBodiesOrServerGivesEveryMessageWithItsPreview)
{
    // No account has a session and nothing is in the database: the bodies
    // cannot be loaded, and the thread is still read from what is stored.
    QStringList ids;
    for (quint32 uid = 1; uid <= 4; ++uid)
        ids.append(add("a", uid % 2 ? "INBOX" : "Sent", uid, 10 - uid, [&](MailMessageFields &f) {
            f.subject = uid == 1 ? "Budget" : "Re: Budget";
            f.inReplyTo = uid == 1 ? std::optional<QString>() : QString("<ma.%1@example.org>").arg(uid - 1);
            // The body is marked as not loaded and is also emptied, so the only text left to show
            // is the preview set below.
            f.isBodyLoaded = false;
            f.body.clear();
            f.snippet = QString("Preview %1").arg(uid);
        }));
    const QuillAIOutcome o = call("read_thread", {{"id", ids[1]}});
    EXPECT_FALSE(o.isError) << o.content.toStdString();
    EXPECT_EQ(o.content.count("\n\n-----\n\n"), 3) << o.content.toStdString();
    for (quint32 uid = 1; uid <= 4; ++uid)
        EXPECT_TRUE(o.content.contains(QString("id: ") + ids[int(uid) - 1] + "\n")) << uid;
    // The previews come oldest first, the same order as a thread with loaded bodies.
    EXPECT_LT(o.content.indexOf("Preview 1"), o.content.indexOf("Preview 4"));
}

TEST_F(QuillAIMailToolsTest, ListFoldersLeavesOutSpamAndTrash)
{
    const QuillAIOutcome o = call("list_folders", {});
    EXPECT_TRUE(o.content.startsWith("User a <a@example.com>\n  - Inbox [inbox] folder_id: a/INBOX\n"));
    EXPECT_FALSE(o.content.contains("Spam"));
    EXPECT_TRUE(o.content.endsWith("\n\nLabels: none yet"));
    // With the scope on account b, even the names and ids of account a's folders are left out.
    toolbox->scope = "b";
    EXPECT_FALSE(call("list_folders", {}).content.contains("a/INBOX"));
}

// Goes from a star with undo, through arguments that are refused, to a label created on demand and
// a delete that waits for the user. All of it runs on one store, so later checks also show that
// the refused calls left nothing behind.
TEST_F(QuillAIMailToolsTest, UpdateStarsThroughTheStoreWithUndo)
{
    const QString one = add("a", "INBOX", 1, 1);
    const QString two = add("a", "INBOX", 2, 1);
    // One unknown id among valid ones does not stop the change. It is counted in the reply and the
    // other two messages are starred.
    const QuillAIOutcome o = call("update_messages", {{"ids", QJsonArray{one, "gone", two}}, {"action", "star"}});
    EXPECT_FALSE(o.isError);
    EXPECT_EQ(o.content, "Done: Starred 2 messages. 1 of the ids were not found and left alone. The user can undo it.");
    ASSERT_TRUE(o.effect);
    EXPECT_EQ(o.effect->kind, QuillAIEffect::Kind::change);
    EXPECT_TRUE(store->message(one)->fields().isFlagged);
    ASSERT_TRUE(o.effect->undo);
    // The effect's undo text has to equal the undo manager's current action name, which ties the
    // chat's undo to the step the store just recorded.
    EXPECT_EQ(*o.effect->undo, store->writes().undoManager().undoActionName());
    store->writes().undoManager().undo();
    // The flag is polled for, so the test does not depend on the undo being complete when undo()
    // returns.
    EXPECT_TRUE(waitUntil([&] { return !store->message(one)->fields().isFlagged; }));

    // Action names are matched by case, so "Archive" is not accepted for "archive".
    EXPECT_EQ(call("update_messages", {{"ids", QJsonArray{one}}, {"action", "Archive"}}).content, "Unknown action.");
    EXPECT_EQ(call("update_messages", {{"ids", QJsonArray{one}}, {"action", "move"}, {"folder_id", "a/Spam"}}).content,
              "No folder with that folder_id: use list_folders.");
    // Removing a label does not create it. The count of one label further down would fail if this
    // call had added "Nope".
    EXPECT_EQ(call("update_messages", {{"ids", QJsonArray{one}}, {"action", "unlabel"}, {"label", "Nope"}}).content,
              "There is no label \u201cNope\u201d.");
    // Adding an unknown label does create it, with the spaces trimmed from its name.
    const QuillAIOutcome labelled = call("update_messages", {{"ids", QJsonArray{one}}, {"action", "label"}, {"label", " Receipts "}});
    EXPECT_EQ(labelled.content, "Done: Labelled 1 message Receipts. The user can undo it.");
    ASSERT_EQ(store->labels().labels().size(), 1);
    EXPECT_EQ(store->labels().labels().first().tint, MailLabel::Tint::blue);
    // A delete only asks: the card lists each message once, and nothing moves.
    const QuillAIOutcome asked = call("update_messages", {{"ids", QJsonArray{one, one, "gone"}}, {"action", "delete"}});
    EXPECT_FALSE(asked.isError);
    ASSERT_TRUE(asked.effect);
    EXPECT_EQ(asked.effect->kind, QuillAIEffect::Kind::trash);
    EXPECT_EQ(asked.effect->found, QStringList{one});
    EXPECT_EQ(asked.effect->text, "Moved 1 message to the Trash");
    EXPECT_TRUE(asked.content.startsWith("Not done yet: a card in the chat lists the 1 message and asks the user"));
    EXPECT_TRUE(asked.content.endsWith(" 1 of the ids were not found and left alone."));
    // The effect's text already says "Moved", but that is the wording for after the user agrees;
    // the message is still in its Inbox.
    EXPECT_EQ(store->message(one)->fields().folderID, "a/INBOX");
    toolbox->scope = "b";
    // When none of the ids is visible in the scope, the outcome is the plain "no such message" and
    // no card is made.
    EXPECT_EQ(call("update_messages", {{"ids", QJsonArray{one}}, {"action", "delete"}}), QuillAIToolbox::noSuchMessage());
}

// Tries seven actions on one message while the app is locked, then checks the store itself, so a
// change made behind an error reply would still be caught.
TEST_F(QuillAIMailToolsTest, ALockedAppChangesNothing)
{
    // The lock comes before makeStore(), so the new store works under it from the start. The
    // accounts and the toolbox then have to be set up again for that store.
    lockApp();
    makeStore();
    standardAccounts();
    toolbox = std::make_shared<QuillAIToolbox>(LibraryMail(store.get()).assistant, prefs.get());
    const QString id = add("a", "INBOX", 1, 1, [](MailMessageFields &f) { f.isUnread = true; });
    const QString later = QDateTime::currentDateTimeUtc().addDays(2).toString(Qt::ISODate);
    // The arguments are ones the tool could act on, such as a snooze two days ahead and a move to
    // an existing folder. The refusal can then be put down to the lock.
    const QJsonObject asks[] = {
        {{"action", "mark_read"}}, {{"action", "star"}}, {{"action", "label"}, {"label", "Receipts"}},
        {{"action", "snooze"}, {"until", later}}, {{"action", "archive"}}, {{"action", "move"}, {"folder_id", "a/Sent"}},
        {{"action", "delete"}},
    };
    for (QJsonObject ask : asks) {
        ask.insert("ids", QJsonArray{id});
        const QuillAIOutcome o = call("update_messages", ask);
        EXPECT_TRUE(o.isError) << ask["action"].toString().toStdString();
        EXPECT_EQ(o.content, "Quillbox is locked, so nothing was changed. Tell the user to unlock it first.");
        EXPECT_FALSE(o.effect);
    }
    const auto m = store->message(id);
    ASSERT_TRUE(m);
    const MailMessageFields &f = m->fields();
    EXPECT_TRUE(f.isUnread);
    EXPECT_FALSE(f.isFlagged);
    EXPECT_EQ(f.folderID, "a/INBOX");
    // The label request named "Receipts", which an unlocked app creates on demand, so an empty
    // list shows the refusal came before that step.
    EXPECT_TRUE(store->labels().labels().isEmpty());
    EXPECT_TRUE(store->snoozing().records().isEmpty());
}

TEST_F(QuillAIMailToolsTest, RefusedSnoozesAreReportedNotCountedAsDone)
{
    // Neither message can be found again on a server: one has no UID, the
    // other no Message-ID.
    const QString local = add("a", "INBOX", 1, 1, [](MailMessageFields &f) { f.uid.reset(); });
    const QString bare = add("a", "INBOX", 2, 1, [](MailMessageFields &f) { f.messageID.reset(); });
    const QString later = QDateTime::currentDateTimeUtc().addDays(2).toString(Qt::ISODate);
    // The date is valid, so the failure comes from the messages. With both refused the outcome is
    // an error without an effect, not a "Done" for 0 messages.
    const QuillAIOutcome o = call("update_messages", {{"ids", QJsonArray{local, bare}}, {"action", "snooze"}, {"until", later}});
    EXPECT_TRUE(o.isError);
    EXPECT_FALSE(o.effect);
    EXPECT_TRUE(o.content.startsWith("None of the messages could be snoozed"));
    EXPECT_TRUE(store->snoozing().records().isEmpty());
    // This date parses but lies in the past, so the reply is about the argument and not about the
    // message that cannot be snoozed.
    EXPECT_EQ(call("update_messages", {{"ids", QJsonArray{local}}, {"action", "snooze"}, {"until", "2001-01-01T00:00:00Z"}}).content,
              "Give until as a future date and time, ISO 8601 with the time zone.");
}

// Covers a new email, a reply and the choice of sending account. Each result is a draft in the
// effect, and the send queue is checked to be empty after the first.
TEST_F(QuillAIMailToolsTest, ComposeMakesCardsAndNeverSends)
{
    const QString received = add("a", "INBOX", 1, 1, [](MailMessageFields &f) {
        f.to = {MailAddress("", "a@example.com")};
        f.subject = "Dinner";
    });
    // Neither attachment name can be matched to a file the tool may use. The email is still
    // drafted, and the reply names both, so a path such as /etc/passwd is not read from disk.
    const QuillAIOutcome fresh = call("compose_email", {{"body", "  Hello there \n"}, {"to", QJsonArray{"x@example.org"}},
                                                        {"subject", "Hi"}, {"attachments", QJsonArray{"f2", "/etc/passwd"}}});
    EXPECT_FALSE(fresh.isError);
    ASSERT_TRUE(fresh.effect);
    EXPECT_EQ(fresh.effect->kind, QuillAIEffect::Kind::draft);
    EXPECT_EQ(fresh.effect->text, "Hello there");
    EXPECT_TRUE(fresh.effect->draft.body.startsWith("Hello there"));
    EXPECT_TRUE(fresh.content.startsWith("The email is on screen for the user, to x@example.org, subject \u201cHi\u201d. "
                                         "Not found, so not attached: f2, /etc/passwd. It has NOT been sent"));
    EXPECT_TRUE(store->sendQueue().pending().isEmpty());

    const QuillAIOutcome reply = call("compose_email", {{"body", "Yes"}, {"reply_to_id", received}, {"reply_all", "true"},
                                                        {"forward_id", "ignored"}});
    ASSERT_TRUE(reply.effect);
    EXPECT_EQ(reply.effect->draft.kind, Draft::Kind::reply);
    EXPECT_EQ(reply.effect->draft.to, QStringList{"Sender 1 <s1@example.org>"});

    toolbox->scope = "b";
    const QuillAIOutcome scoped = call("compose_email", {{"body", "Hi"}});
    ASSERT_TRUE(scoped.effect);
    EXPECT_EQ(scoped.effect->draft.accountID, "b");
    // An explicit from_account wins over the scope and is matched without regard to case.
    EXPECT_EQ(call("compose_email", {{"body", "Hi"}, {"from_account", "A@EXAMPLE.com"}}).effect->draft.accountID, "a");
    EXPECT_EQ(call("compose_email", {{"body", "Yes"}, {"reply_to_id", received}}), QuillAIToolbox::noSuchMessage());
    // The blank body is reported even though the message replied to is outside the scope, so the
    // text is checked before the message is looked up.
    EXPECT_EQ(call("compose_email", {{"body", " \n "}, {"reply_to_id", received}}).content, "Write the email's text in body.");
}

// The hook has three kinds of answer: nullopt when the contact book cannot answer, which falls
// back to counting stored mail; a list of people; and an empty list, which is final.
TEST_F(QuillAIMailToolsTest, FindContactAsksTheContactBookWhileItCanAnswer)
{
    add("a", "INBOX", 1, 1, [](MailMessageFields &f) { f.from = MailAddress("Ann Lee", "ann@lee.org"); });
    std::optional<QList<QuillAIPerson>> answer;
    QStringList askedWords;
    std::optional<QString> askedAccount;
    // The lambda holds references to the test's locals. Assigning to answer changes what the next
    // call gets, and the hook must not be called after this test returns.
    toolbox->host.findPeople = [&](const QStringList &words, const std::optional<QString> &account) {
        askedWords = words;
        askedAccount = account;
        return answer;
    };
    toolbox->scope = QStringLiteral("a");
    // Not built yet: the stored mail is counted as before.
    EXPECT_TRUE(call("find_contact", {{"name", "Ann LEE"}}).content.startsWith("Ann Lee <ann@lee.org>: 1 messages, last "));
    // The name reaches the hook lowercased and split into words, along with the account in scope.
    EXPECT_EQ(askedWords, QStringList({"ann", "lee"}));
    EXPECT_EQ(askedAccount, QStringLiteral("a"));
    // The first person has no name and no date: the address stands in for the name, and the line
    // still has its "last" part.
    answer = QList<QuillAIPerson>{{"", "ann@lee.org", 40, std::nullopt}, {"Ann Other", "ao@x.org", 2, Date(0)}};
    const QStringList lines = call("find_contact", {{"name", "ann"}}).content.split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("ann@lee.org <ann@lee.org>: 40 messages, last "));
    EXPECT_TRUE(lines[1].startsWith("Ann Other <ao@x.org>: 2 messages, last "));
    // Ann Lee's message is still in the store, so this reply shows that an empty answer does not
    // fall back to counting mail.
    answer = QList<QuillAIPerson>{};
    EXPECT_EQ(call("find_contact", {{"name", "ann"}}).content, "Nobody by that name in the mail here.");
}

TEST_F(QuillAIMailToolsTest, FindContactCountsVisibleMailAndOpenMessageShowsIt)
{
    for (quint32 uid = 1; uid <= 3; ++uid)
        add("a", "INBOX", uid, uid, [](MailMessageFields &f) { f.from = MailAddress("Ann Lee", "ann@lee.org"); });
    for (quint32 uid = 4; uid <= 5; ++uid)
        add("a", "Sent", uid, uid, [](MailMessageFields &f) {
            f.from = MailAddress("", "a@example.com");
            f.cc = {MailAddress("", "ANN@lee.org")};
        });
    add("a", "Trash", 6, 0, [](MailMessageFields &f) { f.from = MailAddress("Ann Lee", "ann@lee.org"); });
    const QuillAIOutcome o = call("find_contact", {{"name", "ann lee"}});
    EXPECT_TRUE(o.content.startsWith("Ann Lee <ann@lee.org>: 5 messages, last "));
    EXPECT_EQ(call("find_contact", {{"name", "example"}}).content, "Nobody by that name in the mail here.");
    EXPECT_EQ(call("find_contact", {{"name", "  "}}).content, "Say whose address to find.");

    QString shown;
    // The tool shows a message through this hook, and capturing the id proves that the right one
    // was passed on.
    toolbox->host.showMessage = [&](const QString &id) { shown = id; };
    const QString id = add("a", "INBOX", 9, 0);
    EXPECT_EQ(call("open_message", {{"id", id}}).content, "It is on screen in the main window.");
    EXPECT_EQ(shown, id);
    // Opening follows the same visibility rule as reading: a message in Spam is answered as if it
    // did not exist.
    const QString spam = add("a", "Spam", 10, 0);
    EXPECT_EQ(call("open_message", {{"id", spam}}), QuillAIToolbox::noSuchMessage());
}
