// Drafts made from stored mail (new, reply, reply to all, forward with the
// message's attachments) and the replies drafted for new mail.

#include "BodySession.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/StoreDirectory.h"

#include "mail/model/MailErrors.h"
#include "mail/model/MailServiceError.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/DraftMaking.h"
#include "mail/store/Notices.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/ReplyDrafts.h"
#include "mail/store/ListState.h"
#include "mail/store/SmartInbox.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// Bodies and attachments as BodySession serves them, plus failures per
// attachment section, lookups by Message-ID and a record of appends.
class ReplySession : public BodySession {
public:
    // Keyed by section alone, so whichever message first asks for that section meets the failure.
    QHash<QString, std::exception_ptr> attachmentFailures;   // section -> failure of its first fetch
    QHash<QString, QList<RemoteMessage>> byMessageID;
    // One entry per lookup, "<Message-ID> @ <folder>", added whether or not the lookup finds
    // anything, so a test can count lookups as well as see them.
    QStringList lookedUp;
    QList<OutgoingMessage> appended;
    quint32 nextUID = 500;

    // The throw happens inside the coroutine, so the failure reaches the caller when it awaits the
    // task. take() removes the entry, so a second fetch of the same section goes on to BodySession
    // and its attachmentData.
    QCoro::Task<QByteArray> attachment(MailAttachment a, UID uid, QString path,
                                       std::shared_ptr<AttachmentDownload> into) override
    {
        if (auto failure = attachmentFailures.take(a.section))
            std::rethrow_exception(failure);
        co_return co_await BodySession::attachment(a, uid, path, into);
    }
    QCoro::Task<QList<RemoteMessage>> foundByMessageID(QString messageID, QString folder) override
    {
        // The folder is recorded but plays no part in the answer: an ID without an entry in
        // byMessageID gives an empty list.
        lookedUp.append(messageID + " @ " + folder);
        co_return byMessageID.value(messageID);
    }
    QCoro::Task<std::optional<UID>> append(OutgoingMessage message, QString, bool) override
    {
        // Folder and flag are ignored; the message is kept whole for the test to examine. The UIDs
        // handed back run 500, 501 and so on.
        appended.append(message);
        co_return nextUID++;
    }
};

MailAttachment attachmentAt(const QString &section, const QString &name)
{
    MailAttachment a;
    a.section = section;
    a.filename = name;
    a.mimeType = "application/pdf";
    // Matches the three bytes the tests serve for a file, such as "2.." for section 2.
    a.size = 3;
    return a;
}

class RepliesTest : public StoreTest {
protected:
    // Call this first in a test: it makes the accounts and hands the session to the store. The
    // session serves account "a" alone, so mail whose body or files must be fetched belongs in a
    // folder of "a".
    MailStore &repliesStore()
    {
        standardAccounts();
        store->sessions().put("a", session);
        store->writes().writePacer().persistDelays = {};
        return *store;
    }
    MailMessage withAttachments(quint32 uid)
    {
        const MailMessage m = makeMessage("a/INBOX", uid, "a", 0, [](MailMessageFields &f) {
            f.body = "See attached";
            f.isBodyLoaded = true;
            f.hasAttachments = true;
            f.attachments = {attachmentAt("2", "one.pdf"), attachmentAt("3", "two.pdf"), attachmentAt("4", "three.pdf")};
        });
        // The session's keys use the server's folder path, "INBOX|8|2" for UID 8, not the store's
        // folder ID "a/INBOX". The bytes start with their section, which shows whether a file got
        // its own data.
        for (const char *section : {"2", "3", "4"})
            session->attachmentData.insert("INBOX|" + QString::number(uid) + "|" + section, QByteArray(section) + "..");
        put({m});
        return m;
    }
    static QStringList names(const QList<OutgoingAttachment> &attachments)
    {
        QStringList out;
        for (const OutgoingAttachment &a : attachments)
            out.append(a.filename);
        return out;
    }
    // Shared with the store, so a test can still script failures and read the records after the
    // store has begun to use it. Each test has a new fixture and so starts with an empty session.
    std::shared_ptr<ReplySession> session = std::make_shared<ReplySession>();
};

// Goes through the sources of a draft's account from the strongest to the weakest, then the two
// cases that yield no draft at all. The steps build on each other: the selected mailbox and the
// default account stay set for the checks that follow.
TEST_F(RepliesTest, ANewDraftTakesTheGivenAccountElseTheViewsElseTheDefaultOne)
{
    MailStore &s = repliesStore();
    // Stored under "b" because "a" is what the fallback gives further down; an answer of "b"
    // therefore has to come from the message.
    put({makeMessage("b/INBOX", 4, "b")});
    // A new draft of a stored message is a bare draft of that message's account.
    const auto ofMessage = runTask(s.drafting().makeDraft(Draft::Kind::newMessage, QString("b/INBOX|4")));
    ASSERT_TRUE(ofMessage);
    EXPECT_EQ(ofMessage->accountID, "b");
    EXPECT_TRUE(ofMessage->to.isEmpty());
    EXPECT_TRUE(ofMessage->subject.isEmpty());
    EXPECT_FALSE(ofMessage->inReplyTo);

    // A reply without a message still gives a draft, here for the account passed in.
    EXPECT_EQ(runTask(s.drafting().makeDraft(Draft::Kind::reply, std::nullopt, s.directory().account("b")))->accountID, "b");
    s.listState().selectMailbox(Mailbox::folder("b/Sent"));
    EXPECT_EQ(runTask(s.drafting().makeDraft(Draft::Kind::reply))->accountID, "b");
    // All Inboxes belongs to no single account, so the view stops deciding and the default
    // account, or else the first one, takes over.
    s.listState().selectMailbox(Mailbox::allInboxes());
    EXPECT_EQ(runTask(s.drafting().makeDraft(Draft::Kind::newMessage))->accountID, "a")
        << "no default among two accounts: the first, not none";
    prefs->setDefaultSendingAccountID(QString("b"));
    EXPECT_EQ(runTask(s.drafting().makeDraft(Draft::Kind::newMessage))->accountID, "b");

    // An unknown message ID gives no draft, even though the default account "b" could have
    // supplied a blank one.
    EXPECT_FALSE(runTask(s.drafting().makeDraft(Draft::Kind::reply, QString("a/INBOX|999"))));
    // The preference still names "b" here, but with no accounts left there is nothing to send
    // from.
    s.directoryChanges().setAccounts({});
    EXPECT_FALSE(runTask(s.drafting().makeDraft(Draft::Kind::newMessage)));
}

TEST_F(RepliesTest, RepliesQuoteTheLoadedBodyAndFollowTheSignatureSetting)
{
    MailStore &s = repliesStore();
    MailAccount a = *s.directory().account("a");
    a.signature = "Signed A";
    MailAccount b = *s.directory().account("b");
    // setAccounts takes the whole list, so "b" is passed along unchanged next to the edited copy
    // of "a".
    s.directoryChanges().setAccounts({a, b});
    put({makeMessage("a/INBOX", 5, "a", 0, [](MailMessageFields &f) {
        f.cc = {MailAddress("", "carl@example.com")};
    })});
    RemoteBody body;
    body.text = "Are we on for Friday?";
    // The text is put on the session only, so finding it quoted below shows that making the draft
    // fetched the body first.
    session->stored["INBOX"].insert(5, body);

    const auto reply = runTask(s.drafting().makeDraft(Draft::Kind::reply, QString("a/INBOX|5")));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->kind, Draft::Kind::reply);
    EXPECT_EQ(reply->to, QStringList{"Ann Example <ann@example.com>"});
    EXPECT_TRUE(reply->cc.isEmpty());
    EXPECT_TRUE(reply->body.contains("> Are we on for Friday?")) << reply->body.toStdString();
    // The two line breaks leave room to type above the signature, and the quote comes after it.
    EXPECT_TRUE(reply->body.startsWith("\n\nSigned A"));

    // Takes effect with the next draft from the same store. Without a signature the two line
    // breaks are followed directly by the quote's "On ..." line.
    prefs->setAddsSignature(false);
    const auto all = runTask(s.drafting().makeDraft(Draft::Kind::replyAll, QString("a/INBOX|5")));
    EXPECT_EQ(all->cc, QStringList{"carl@example.com"});
    EXPECT_TRUE(all->body.startsWith("\n\nOn ")) << all->body.toStdString();
    EXPECT_FALSE(runTask(s.drafting().makeDraft(Draft::Kind::forward, QString("a/INBOX|5")))->body.contains("Signed A"));
}

TEST_F(RepliesTest, AForwardLeavesOutAttachmentsThatFailAndNamesThem)
{
    MailStore &s = repliesStore();
    withAttachments(8);
    // Section 3, two.pdf, fails in each case, between two files that load, so the forward has to
    // carry on after a failure. A cancelled fetch drops the file too but shows no banner.
    const struct {
        const char *name;
        std::exception_ptr failure;
        QStringList kept;
        std::optional<QString> banner;
    } cases[] = {
        {"network trouble", BodySession::dropped(), {"one.pdf", "three.pdf"}, QString("Couldn't include two.pdf")},
        {"refused", BodySession::permanent(), {"one.pdf", "three.pdf"}, QString("Couldn't include two.pdf")},
        {"cancelled", std::make_exception_ptr(CancelledError()), {"one.pdf", "three.pdf"}, std::nullopt},
    };
    for (const auto &c : cases) {
        // Cleared on each pass, or the banner of "refused" would still stand when "cancelled"
        // expects none.
        s.notices().setLastError(std::nullopt);
        // Set again on each pass because the first fetch uses it up. A second try within one draft
        // would get the file and no longer match c.kept.
        session->attachmentFailures.insert("3", c.failure);
        const auto draft = runTask(s.drafting().makeDraft(Draft::Kind::forward, QString("a/INBOX|8")));
        ASSERT_TRUE(draft) << c.name;
        EXPECT_EQ(draft->subject, "Fwd: Subject 8") << c.name;
        EXPECT_EQ(names(draft->attachments), c.kept) << c.name;
        EXPECT_EQ(draft->attachments.first().data, "2..") << c.name;
        EXPECT_EQ(s.notices().lastError(), c.banner) << c.name;
        if (c.banner) {
            EXPECT_EQ(s.notices().lastErrorKind(), MailStore::ErrorKind::problem);
        }
    }
    // None of these failures sets off a search by Message-ID; that is for a message the server no
    // longer finds, as in AMessageThatMovedOnTheServerIsFoundOnceForAllItsAttachments.
    EXPECT_TRUE(session->lookedUp.isEmpty());
}

TEST_F(RepliesTest, ASavedDraftAndSendAgainKeepTheMessagesFiles)
{
    MailStore &s = repliesStore();
    // The same UID 9 is used in both folders, so the data is kept apart by folder: "Drafts|9|2"
    // beside "Sent|9|2".
    for (const QString &folder : {QStringLiteral("Drafts"), QStringLiteral("Sent")}) {
        put({makeMessage("a/" + folder, 9, "a", 0, [](MailMessageFields &f) {
            f.from = MailAddress("Me", "A@Example.com");
            f.body = "See attached";
            f.isBodyLoaded = true;
            f.hasAttachments = true;
            f.attachments = {attachmentAt("2", "one.pdf"), attachmentAt("3", "two.pdf")};
        })});
        for (const char *section : {"2", "3"})
            session->attachmentData.insert(folder + "|9|" + section, QByteArray(section) + "..");
    }
    const auto saved = runTask(s.drafting().draftFromMessage("a/Drafts|9"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(names(saved->attachments), QStringList({"one.pdf", "two.pdf"}));
    EXPECT_EQ(saved->attachments.last().data, "3..");
    const auto again = runTask(s.drafting().sendAgainDraft("a/Sent|9"));
    ASSERT_TRUE(again);
    EXPECT_EQ(names(again->attachments), QStringList({"one.pdf", "two.pdf"}));
}

TEST_F(RepliesTest, AMessageThatMovedOnTheServerIsFoundOnceForAllItsAttachments)
{
    MailStore &s = repliesStore();
    const MailMessage m = withAttachments(8);
    // The server renumbered it: the old UID finds nothing, 80 holds it.
    session->attachmentData.clear();
    for (const char *section : {"2", "3", "4"})
        session->attachmentData.insert(QString("INBOX|80|") + section, QByteArray(section) + "..");
    // Only the first file is told that the message is gone. Sections 3 and 4 have no data under
    // UID 8 either, so they load only if the UID found for the first file, 80, is used for them as
    // well.
    session->attachmentFailures.insert("2", std::make_exception_ptr(MailServiceError::messageNotFound()));
    session->byMessageID.insert(*m->messageID, {makeRemote(80, m->subject)});

    const QList<OutgoingAttachment> got = runTask(s.drafting().outgoingAttachments(m.id()));
    EXPECT_EQ(names(got), (QStringList{"one.pdf", "two.pdf", "three.pdf"}));
    EXPECT_EQ(got[1].data, "3..");
    // Three files, one lookup: a search per attachment would leave further entries here.
    EXPECT_EQ(session->lookedUp, QStringList{*m->messageID + " @ INBOX"});
    EXPECT_FALSE(s.notices().lastError());
    EXPECT_TRUE(runTask(s.drafting().outgoingAttachments("a/INBOX|999")).isEmpty());
}

class DraftedRepliesTest : public RepliesTest {
protected:
    // The smart inbox is off, so the question test on the message itself decides who gets a reply.
    // Tests that want its marks to decide turn it on afterwards.
    MailStore &draftingStore()
    {
        MailStore &s = repliesStore();
        prefs->setDraftsRepliesWithAI(true);
        prefs->setSmartInbox(false);
        s.hooks().writesReply = [this](MailMessage m) -> QCoro::Task<std::optional<QString>> {
            // Noted before the answer is given, so a test can wait for the writer to be asked even
            // when no draft will follow.
            asked.append(m.id());
            const std::optional<QString> copy = answer;   // co_return of a member would move it out
            co_return copy;
        };
        return s;
    }
    // A question from a person to account "a", in its inbox.
    MailMessage question(quint32 uid, const QString &folder = "a/INBOX")
    {
        // The server holds the body too: the store may have let it go meanwhile.
        RemoteBody body;
        body.text = "Can you make it on Friday?";
        // Drops the account from the folder ID: "a/INBOX" becomes "INBOX" and "a/Archive" becomes
        // "Archive", the paths the session is asked for.
        session->stored[folder.section('/', 1)].insert(uid, body);
        // The message is returned but not stored; the caller has to put() it before its reply can
        // be drafted.
        return makeMessage(folder, uid, "a", 0, [](MailMessageFields &f) {
            f.date = Date::now().addingSeconds(-3600);
            f.to = {MailAddress("", "a@example.com")};
            f.subject = "Lunch";
            f.body = "Can you make it on Friday?";
            f.isBodyLoaded = true;
        });
    }
    QStringList asked;
    // The blanks around the text are deliberate: the saved reply has to begin with "Yes, Friday
    // works.\n", without the leading spaces.
    std::optional<QString> answer = QString("  Yes, Friday works.\n");
};

TEST_F(DraftedRepliesTest, UpToFiveQuestionsABatchGetAReplySavedToDraftsOnce)
{
    MailStore &s = draftingStore();
    QList<MailMessage> batch;
    for (quint32 uid = 1; uid <= 7; ++uid)
        batch.append(question(uid));
    // Has a question mark and is recent, so its list trait is what rules it out.
    batch.append(makeMessage("a/INBOX", 20, "a", 0, [](MailMessageFields &f) {
        f.date = Date::now();
        f.subject = "Weekly news";
        f.body = "What's new?";
        f.traits = MailTraits{.isList = true};
    }));
    put(batch);
    s.replyDrafts().draftFor(batch);
    // Messages are picked within the call, before a reply is written, so the count can be checked
    // at once; the appends need the wait below.
    EXPECT_EQ(s.replyDrafts().drafted().size(), 5);
    ASSERT_TRUE(waitUntil([&] { return session->appended.size() == 5; }));
    // A set, because the replies may be saved in any order. Which five were picked is fixed: the
    // first five of the batch.
    QSet<QString> answered;
    for (const OutgoingMessage &reply : session->appended) {
        EXPECT_EQ(reply.subject, "Re: Lunch");
        EXPECT_TRUE(reply.body.startsWith("Yes, Friday works.\n")) << reply.body.toStdString();
        EXPECT_TRUE(reply.body.contains("> Can you make it on Friday?"));
        answered.insert(reply.inReplyTo.value_or(""));
    }
    EXPECT_EQ(answered, (QSet<QString>{"<a/INBOX.1@example.com>", "<a/INBOX.2@example.com>", "<a/INBOX.3@example.com>",
                                       "<a/INBOX.4@example.com>", "<a/INBOX.5@example.com>"}));

    // The same batch again: only the two left over qualify.
    s.replyDrafts().draftFor(batch);
    // 5 from the first call plus UIDs 6 and 7. The first five are passed over as already drafted
    // and don't use up the new batch's limit.
    EXPECT_EQ(s.replyDrafts().drafted().size(), 7);
    ASSERT_TRUE(waitUntil([&] { return session->appended.size() == 7; }));
    // The second call had room for three more, so the limit is not what kept the newsletter out.
    EXPECT_FALSE(s.replyDrafts().drafted().contains("a/INBOX|20"));
}

TEST_F(DraftedRepliesTest, WhoDecidesFollowsTheSmartInboxSettings)
{
    MailStore &s = draftingStore();
    const MailMessage inArchive = question(3, "a/Archive");
    // In the inbox but without a question, the reverse of inArchive, so each message fails the
    // question test for a different reason.
    const MailMessage statement = makeMessage("a/INBOX", 4, "a", 0, [](MailMessageFields &f) {
        f.date = Date::now();
        f.body = "All done.";
        f.isBodyLoaded = true;
    });
    put({inArchive, statement});

    // The question test is for inbox mail only.
    s.replyDrafts().draftFor({inArchive, statement});
    EXPECT_TRUE(s.replyDrafts().drafted().isEmpty());
    // With the smart inbox marking replies, its answer decides, in any folder.
    prefs->setSmartInbox(true);
    prefs->setMarksNeedsReply(true);
    // The marks go against what the question test said: yes for the archived message, no for the
    // one in the inbox.
    s.smartInbox().setNeedsReply(true, {inArchive.id()});
    s.smartInbox().setNeedsReply(false, {statement.id()});
    s.replyDrafts().draftFor({inArchive, statement});
    EXPECT_EQ(s.replyDrafts().drafted(), QSet<QString>{"a/Archive|3"});
    ASSERT_TRUE(waitUntil([&] { return session->appended.size() == 1; }));
}

TEST_F(DraftedRepliesTest, NoTextFromTheWriterLeavesNoDraft)
{
    MailStore &s = draftingStore();
    for (const std::optional<QString> &nothing : {std::optional<QString>(" \n\t"), std::optional<QString>()}) {
        answer = nothing;
        // The UID follows the number already drafted, 1 and then 2, so the second pass has a
        // message not yet picked; with the same one, the writer wouldn't be asked again.
        const MailMessage m = question(s.replyDrafts().drafted().size() + 1);
        put({m});
        s.replyDrafts().draftFor({m});
        ASSERT_TRUE(waitUntil([&] { return asked.contains(m.id()); }));
    }
    EXPECT_TRUE(session->appended.isEmpty());
    // Off, or without a writer: nothing is picked.
    prefs->setDraftsRepliesWithAI(false);
    s.replyDrafts().draftFor({question(9)});
    // Still the two from the loop: a message counts as drafted once picked, even if the writer
    // gave no text, and question(9) was not added.
    EXPECT_EQ(s.replyDrafts().drafted().size(), 2);
}

TEST(AsksForReplyTest, OnlyRecentQuestionsFromPeopleToTheUserCount)
{
    const QSet<QString> own{"me@x.test"};
    const Date now = Date::now();
    // The base message passes every condition, and the edit runs last, so a case that expects
    // false fails through what it changed.
    const auto mail = [&](const std::function<void(MailMessageFields &)> &edit) {
        return makeMessage("a/INBOX", 1, "a", 0, [&](MailMessageFields &f) {
            f.from = MailAddress("Bo", "bo@y.test");
            f.to = {MailAddress("", "ME@x.test")};
            f.subject = "Hello";
            f.body = "Could you send the file?";
            f.isBodyLoaded = true;
            f.date = now.addingSeconds(-60);
            edit(f);
        });
    };
    const struct {
        const char *name;
        std::function<void(MailMessageFields &)> edit;
        bool asks;
    } cases[] = {
        {"a question", [](MailMessageFields &) {}, true},
        {"no question", [](MailMessageFields &f) { f.body = "Thanks, done."; }, false},
        {"question in the subject", [](MailMessageFields &f) { f.body = "."; f.subject = "Free on Monday?"; }, true},
        {"only a quoted question",
         [](MailMessageFields &f) { f.body = "Done.\n\nOn Mon, Bo wrote:\n> Could you send the file?"; }, false},
        {"from the user", [](MailMessageFields &f) { f.from = MailAddress("", "me@x.test"); }, false},
        {"no-reply sender", [](MailMessageFields &f) { f.from = MailAddress("", "no-reply@y.test"); }, false},
        {"bulk", [](MailMessageFields &f) { f.traits = MailTraits{.isBulk = true}; }, false},
        {"only in Cc", [](MailMessageFields &f) { f.cc = f.to; f.to = {MailAddress("", "z@y.test")}; }, false},
        {"seven recipients",
         [](MailMessageFields &f) {
             // Six in Cc and the user in To make seven recipients, more than a personal question
             // may have.
             for (int i = 0; i < 6; ++i)
                 f.cc.append(MailAddress("", QString("p%1@y.test").arg(i)));
         },
         false},
        {"two weeks old", [&](MailMessageFields &f) { f.date = now.addingSeconds(-14 * 86400); }, false},
    };
    // Takes the same `now` the dates were built from, so the ages are exact: 60 seconds for the
    // base message and 14 days for the old one.
    for (const auto &c : cases)
        EXPECT_EQ(asksForReply(mail(c.edit), own, now), c.asks) << c.name;
}

} // namespace
