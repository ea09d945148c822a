// The short reply under a message: addressing, holding it in Drafts one save
// at a time, and putting an undone reply back.

#include "SendingFixture.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/StoreDirectory.h"

#include "mail/text/ComposeHTML.h"
#include "platform/base/Wakeup.h"
#include "mail/store/DraftMaking.h"
#include "mail/store/HeldReplies.h"
#include "mail/store/KeptDrafts.h"
#include "mail/store/Notices.h"
#include "mail/store/SavedDrafts.h"
#include "mail/store/Sending.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// Appends wait at the gate while one is set.
class GatedOutbox : public OutboxSession {
public:
    // Null lets appends straight through. A test sets it to hold a save on its way to the server
    // and wakes it to let the save go on.
    std::shared_ptr<Wakeup> gate;
    // Appends held at the gate right now; a test waits for this to rise before it acts during a
    // save.
    int waiting = 0;
    // The message and folder are taken by value so that they outlive the wait, and the base class
    // records the append only after it.
    QCoro::Task<std::optional<UID>> append(OutgoingMessage message, QString folder, bool asDraft) override
    {
        // A copy of the pointer keeps the gate alive while this append waits on it, even if the
        // test clears the member meanwhile.
        if (const auto g = gate) {
            ++waiting;
            co_await g->wait();
            --waiting;
        }
        co_return co_await OutboxSession::append(std::move(message), std::move(folder), asDraft);
    }
};

// Tests call repliesStore() first: it sets up the accounts, the session and the message that the
// replies answer.
class QuickRepliesTest : public StoreTest {
protected:
    // Gives account a, its alias and account b a signature each, so that the start of a draft's
    // body shows which sender it was built for.
    MailStore &repliesStore()
    {
        standardAccounts();
        MailAccount a = *store->directory().account("a");
        a.sendAs = QList<MailAddress>{MailAddress("Sales", "sales@example.com")};
        a.aliasSignatures = std::map<QString, QString>{{"sales@example.com", "<p>Sales desk</p>"}};
        a.signature = "Signed A";
        MailAccount b = *store->directory().account("b");
        b.signature = "Signed B";
        store->directoryChanges().setAccounts({a, b});
        store->sessions().put("a", session);
        put({message});
        return *store;
    }
    // The body is marked as loaded and given as plain text and HTML, so a reply can quote it in
    // both forms.
    const MailMessage message = makeMessage("a/INBOX", 3, "a", 0, [](MailMessageFields &f) {
        f.subject = "Trip";
        f.body = "Where shall we go?";
        f.html = "<p>Where shall we go?</p>";
        f.isBodyLoaded = true;
    });
    const QString id = "a/INBOX|3";
    std::shared_ptr<GatedOutbox> session = std::make_shared<GatedOutbox>();
};

TEST_F(QuickRepliesTest, AddressingFollowsTheReplyAndAnotherSenderRebuildsIt)
{
    MailStore &s = repliesStore();
    // The extra Cc gives Reply All somebody to add; the fixture's own message has nobody else to
    // answer.
    const MailMessage group = makeMessage("a/INBOX", 4, "a", 0, [](MailMessageFields &f) {
        f.cc = {MailAddress("", "carl@example.com")};
        f.isBodyLoaded = true;
    });
    put({group});
    EXPECT_FALSE(s.drafting().canReplyAll(id));
    EXPECT_TRUE(s.drafting().canReplyAll(group.id()));
    EXPECT_FALSE(s.drafting().canReplyAll("a/INBOX|999"));

    const auto all = s.drafting().replyAddressing(group.id(), true);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->sender, (Compose::Sender{"a", MailAddress("User a", "a@example.com")}));
    // The asker goes to To and the other recipient stays in Cc. An address without a name is
    // written bare, as Carl's is.
    EXPECT_EQ(all->to, QStringList{"Ann Example <ann@example.com>"});
    EXPECT_EQ(all->cc, QStringList{"carl@example.com"});
    EXPECT_TRUE(all->bcc.isEmpty());
    EXPECT_FALSE(s.drafting().replyAddressing("a/INBOX|999", false));
    const Draft reply = *runTask(s.drafting().makeDraft(Draft::Kind::reply, id));
    MailStore::QuickReplyAddressing other{Compose::Sender{"b", MailAddress("", "b@example.com")},
                                          {"x@example.com"}, {}, {"hidden@example.com"}};
    // Moving the reply to account b swaps in b's signature as well. The sender stays unset since
    // it is that account's own address; the alias below has to be named.
    const Draft fromB = s.drafting().applyReplyAddressing(reply, other, false, id);
    EXPECT_EQ(fromB.accountID, "b");
    EXPECT_FALSE(fromB.from);
    // An untouched reply opens with two newlines, the room for the typed text, and then the
    // signature.
    EXPECT_TRUE(fromB.body.startsWith("\n\nSigned B")) << fromB.body.toStdString();
    EXPECT_EQ(fromB.to, QStringList{"x@example.com"});
    EXPECT_EQ(fromB.bcc, QStringList{"hidden@example.com"});

    MailStore::QuickReplyAddressing alias{Compose::Sender{"a", MailAddress("Sales", "sales@example.com")},
                                          {"y@example.com"}, {}, {}};
    // The account stays the same, but the alias has its own signature, and its HTML appears as
    // text in the plain body.
    const Draft fromAlias = s.drafting().applyReplyAddressing(reply, alias, false, id);
    EXPECT_EQ(fromAlias.accountID, "a");
    EXPECT_EQ(fromAlias.from, MailAddress("Sales", "sales@example.com"));
    EXPECT_TRUE(fromAlias.body.startsWith("\n\nSales desk")) << fromAlias.body.toStdString();
}

TEST_F(QuickRepliesTest, TheTypedTextGoesAboveTheQuoteInPlainTextAndHTML)
{
    MailStore &s = repliesStore();
    runTask(s.heldReplies().keep("  Let's go to Rome.\n", std::nullopt, {}, false, id));
    ASSERT_EQ(session->appended.size(), 1);
    const OutgoingMessage plain = session->appended[0].message;
    EXPECT_TRUE(session->appended[0].asDraft);
    EXPECT_EQ(plain.subject, "Re: Trip");
    // The leading spaces are gone. Of the three newlines, one ends the typed line and two are
    // those an untouched reply opens with.
    EXPECT_TRUE(plain.body.startsWith("Let's go to Rome.\n\n\nSigned A")) << plain.body.toStdString();
    ASSERT_TRUE(plain.html);
    // Saved in the compose style it will be sent in.
    EXPECT_TRUE(ComposeHTML::unwrappedComposeStyle(*plain.html).startsWith(ComposeHTML::htmlFromPlainText("Let's go to Rome.\n")))
        << plain.html->toStdString();
    EXPECT_TRUE(plain.html->contains("<p>Where shall we go?</p>"));

    FormattedParagraph bold;
    bold.runs = {FormattedRun{"Rome", true}};
    // Given both forms, the HTML part is built from the paragraphs, which keeps the bold, and the
    // plain part from the text.
    runTask(s.heldReplies().keep("Rome", QList<FormattedParagraph>{bold}, {}, false, id));
    const OutgoingMessage formatted = session->appended.last().message;
    const QString paragraphs = ComposeHTML::htmlFromParagraphs({bold});
    // An empty line in HTML sets the typed paragraphs off from what follows.
    EXPECT_TRUE(ComposeHTML::unwrappedComposeStyle(*formatted.html).startsWith(paragraphs + "<div><br></div>"))
        << formatted.html->toStdString();
    EXPECT_TRUE(formatted.body.startsWith("Rome\n"));

    // Files alone make a reply too: the plain reply with them attached.
    OutgoingAttachment file;
    file.filename = "map.png";
    file.data = "png";
    // Blank text alone would end the held reply; the attached file makes it worth saving, and the
    // body stays that of an untouched reply.
    runTask(s.heldReplies().keep(" ", std::nullopt, {file}, false, id));
    const OutgoingMessage withFile = session->appended.last().message;
    EXPECT_TRUE(withFile.body.startsWith("\n\nSigned A"));
    ASSERT_EQ(withFile.attachments.size(), 1);
    EXPECT_EQ(withFile.attachments[0].filename, "map.png");
}

TEST_F(QuickRepliesTest, ChangesSaveOneAtATimeAndDraftsKeepsOneCopy)
{
    MailStore &s = repliesStore();
    runTask(s.heldReplies().keep("First", std::nullopt, {}, false, id));
    ASSERT_EQ(session->appended.size(), 1);
    ASSERT_TRUE(s.heldReplies().held(id)->saved);
    // The scripted server numbers its appends from 100, so the next two saves become 101 and 102.
    EXPECT_EQ(s.heldReplies().held(id)->saved->savedAs->uid, 100u);
    // The same content again saves nothing.
    runTask(s.heldReplies().keep("First", std::nullopt, {}, false, id));
    EXPECT_EQ(session->appended.size(), 1);

    // Two quick changes: the second waits for the first save, then replaces its copy.
    session->gate = Wakeup::create();
    // Spawned rather than run to its end: this keep can't finish until the gate is woken further
    // down.
    auto second = TaskHandle::spawn([&](CancellationToken) -> QCoro::Task<void> {
        co_await store->heldReplies().keep("Second", std::nullopt, {}, false, id);
    });
    // Waits until the second save has reached the server, so that the third change surely comes in
    // the middle of it.
    ASSERT_TRUE(waitUntil([&] { return session->waiting == 1; }));
    EXPECT_TRUE(s.heldReplies().isKeeping(id));
    EXPECT_FALSE(s.heldReplies().held(id)->saved) << "no saved copy while a save runs";
    auto third = TaskHandle::spawn([&](CancellationToken) -> QCoro::Task<void> {
        co_await store->heldReplies().keep("Third", std::nullopt, {}, false, id);
    });
    EXPECT_EQ(session->waiting, 1) << "the third waits for the second's save";
    // The gate is cleared before it is woken, so the third save, which starts once the second is
    // done, doesn't stop at it. The local copy keeps it alive for the wake.
    const auto gate = session->gate;
    session->gate.reset();
    gate->wake();
    ASSERT_TRUE(waitUntil([&] { return second.isFinished() && third.isFinished(); }));
    // First, Second and Third make three appends; the repeated "First" made none.
    ASSERT_EQ(session->appended.size(), 3);
    EXPECT_TRUE(session->appended[2].message.body.startsWith("Third"));
    EXPECT_EQ(s.heldReplies().held(id)->text, "Third");
    EXPECT_EQ(s.heldReplies().held(id)->saved->savedAs->uid, 102u);
    // Each save deleted the copy before it: only 102 stays in Drafts.
    ASSERT_EQ(session->deletedForGood.size(), 2);
    EXPECT_EQ(session->deletedForGood[0].first, MailSession::UIDs{100});
    EXPECT_EQ(session->deletedForGood[1].first, MailSession::UIDs{101});
    EXPECT_FALSE(s.heldReplies().isKeeping(id));

    // Emptied (white space only): the held reply and its copy go.
    runTask(s.heldReplies().keep(" \n\t", std::nullopt, {}, false, id));
    EXPECT_FALSE(s.heldReplies().held(id));
    EXPECT_EQ(session->deletedForGood.last().first, MailSession::UIDs{102});
}

TEST_F(QuickRepliesTest, AFailedSaveKeepsTheCopySavedBeforeAndIsShownOnlyWhenNothingMendsIt)
{
    MailStore &s = repliesStore();
    runTask(s.heldReplies().keep("First", std::nullopt, {}, false, id));
    // Copied by value, to compare with after later saves have failed.
    const Draft firstSaved = *s.heldReplies().held(id)->saved;

    session->appendFailure = "554 5.7.1 Message refused";
    runTask(s.heldReplies().keep("Second", std::nullopt, {}, false, id));
    EXPECT_EQ(s.heldReplies().held(id)->text, "Second");
    // The text and its saved copy part here: the words are the new ones, while the copy is still
    // that of "First", so a failed save loses neither.
    EXPECT_EQ(s.heldReplies().held(id)->saved, firstSaved);
    ASSERT_TRUE(s.notices().lastError());
    EXPECT_TRUE(s.notices().lastError()->startsWith("Couldn't save the reply to Drafts (User a): ")) << s.notices().lastError()->toStdString();

    // Without a Drafts folder the failure is only reported.
    s.notices().setLastError(std::nullopt);
    session->appendFailure.reset();
    // The folder list is set again without a/Drafts, which leaves the next save nowhere to go.
    QList<MailFolder> folders;
    for (const MailFolder &f : s.directory().folders())
        if (f.id() != "a/Drafts")
            folders.append(f);
    s.directoryChanges().setFolders(folders);
    runTask(s.heldReplies().keep("Third", std::nullopt, {}, false, id));
    // "First" is still the last copy that was saved, after a refused save and one without a
    // folder.
    EXPECT_EQ(s.heldReplies().held(id)->saved, firstSaved);
    EXPECT_FALSE(s.notices().lastError());
}

TEST_F(QuickRepliesTest, HeldRepliesComeBackOnUndoAndEndWithTheirDiscardedCopy)
{
    MailStore &s = repliesStore();
    runTask(s.heldReplies().keep("Ciao", std::nullopt, {}, false, id));
    // Copied before the reply is taken, since the entry itself is gone after that.
    const MailStore::HeldQuickReply held = *s.heldReplies().held(id);

    // The view sends it: the held reply leaves, and Undo puts text and reply back.
    EXPECT_EQ(s.heldReplies().take(id), held);
    EXPECT_FALSE(s.heldReplies().held(id));
    // Builds the undo step without running it: the reply comes back only when the returned
    // function is called.
    const auto undo = s.heldReplies().restorer(id, "Ciao", std::nullopt, {}, held);
    // Counts just the changes of the restored reply, as undoing may signal other properties too.
    int told = 0;
    QObject::connect(&s.storeSignals(), &StoreSignals::changed, [&](MailStore::Property p) {
        told += p == MailStore::Property::restoredQuickReply;
    });
    undo();
    ASSERT_TRUE(s.heldReplies().restored());
    EXPECT_EQ(s.heldReplies().restored()->messageID, id);
    EXPECT_EQ(s.heldReplies().restored()->text, "Ciao");
    EXPECT_EQ(s.heldReplies().held(id), held);
    s.heldReplies().setRestored(s.heldReplies().restored());
    EXPECT_EQ(told, 1) << "an equal value is not told again";

    // Discarding its saved copy lets it go.
    runTask(s.savedDrafts().discardSavedDraft(*held.saved));
    EXPECT_FALSE(s.heldReplies().held(id));
}

// Follows a kept reply through sending and restarts, with helpers that play the server's listing
// and count what was saved and deleted.
class QuickReplySendTest : public SendingTest {
protected:
    // Started again over the same files.
    MailStore &restart()
    {
        // The old store has to be gone before another opens the same files. References to it end
        // here, so a caller goes on with the store returned.
        store.reset();
        MailStore &s = sendingStore(true);
        runTask(s.restore());
        return s;
    }
    // The message asked, and the copy its held reply saved as the Drafts folder lists it.
    static MailMessage asked(quint32 uid)
    {
        return makeMessage("a/INBOX", uid, "a", 0, [](MailMessageFields &f) {
            f.from = MailAddress("Bo", "bo@example.org");
            f.isBodyLoaded = true;
            f.body = "Coming?";
        });
    }
    // Carries the UID and Message-ID of the saved copy and names the asked message in In-Reply-To,
    // which ties the listed draft to its reply. The saved copy must have a UID.
    static MailMessage listedCopy(const MailMessage &asked, const SavedDraft &saved)
    {
        return makeMessage("a/Drafts", *saved.uid, "a", 0, [&](MailMessageFields &f) {
            f.messageID = saved.messageID;
            f.inReplyTo = asked->messageID;
            f.subject = "Re: Coming";
        });
    }
    // Counts draft appends alone, so that a copy filed after sending isn't taken for a save.
    qsizetype draftSaves() const
    {
        return std::count_if(session->appended.cbegin(), session->appended.cend(),
                             [](const OutboxSession::Appended &a) { return a.asDraft; });
    }
    // Looks for a deletion of exactly this one UID in Drafts; one that named further UIDs wouldn't
    // match.
    bool deleted(quint32 uid) const
    {
        return session->deletedForGood.contains(qMakePair(MailSession::UIDs{uid}, QStringLiteral("Drafts")));
    }
};

TEST_F(QuickReplySendTest, AReplySentFromTheComposerEndsTheHeldQuickReplyAndItsCopyInDrafts)
{
    struct Case {
        const char *name;
        bool quits;       // the app quit after the reply was kept
        bool elsewhere;   // answered from another client (or a run that ended first), found at a start
    };
    const Case cases[] = {
        {"answered in the same run", false, false},
        {"answered after a quit", true, false},
        {"answered elsewhere, then a start", true, true},
    };
    sendingStore(true);
    // Raised before each use, so the cases take UIDs 11, 12 and 13 and don't meet one another's
    // messages.
    quint32 uid = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A pointer, because a restart replaces the store in the middle of a case.
        MailStore *s = store.get();
        const MailMessage message = asked(++uid);
        put({message});
        runTask(s->heldReplies().keep("Yes, at six", std::nullopt, {}, false, message.id()));
        ASSERT_TRUE(s->heldReplies().held(message.id()) && s->heldReplies().held(message.id())->saved);
        // Held by value, as it is needed after the reply has ended and after a restart.
        const SavedDraft copy = *s->heldReplies().held(message.id())->saved->savedAs;
        // Lists the saved copy in the store, so that its removal there can be checked as well as
        // its deletion on the server.
        put({listedCopy(message, copy)});
        if (c.quits) {
            s = &restart();
            // The messages are put into the new store again before the answer arrives.
            put({message, listedCopy(message, copy)});
            // Found on the server by its Message-ID, not by a UID an earlier run took.
            session->byMessageID.insert(*copy.messageID, {makeRemote(*copy.uid, "Re: Coming")});
        }
        // Taken after the first keep, so later differences show only what answering and typing on
        // have added.
        const qsizetype saves = draftSaves();
        const qsizetype sent = received().size();
        if (c.elsewhere) {
            // The answer shows up in Sent, tied by In-Reply-To and dated a second ahead so that it
            // is later than the held reply.
            put({makeMessage("a/Sent", uid, "a", 0, [&](MailMessageFields &f) {
                f.inReplyTo = message->messageID;
                f.date = Date::now().addingSeconds(1);
            })});
            // Nothing is sent in this case: the upload of device drafts is the step that finds the
            // answer and ends the held reply.
            runTask(s->deviceDrafts().upload());
        } else {
            // The toolbar's Reply, a line, Send.
            Draft answer = *runTask(s->drafting().makeDraft(Draft::Kind::reply, message.id()));
            // The typed line goes above the signature and quote that the draft already holds.
            answer.body = "See you there\n" + answer.body;
            runTask(s->sending().send(answer, false));
            ASSERT_EQ(received().size(), sent + 1);
        }
        EXPECT_FALSE(s->heldReplies().held(message.id()));
        EXPECT_TRUE(deleted(*copy.uid));
        // The listed draft leaves the store too, so the Drafts folder doesn't go on showing it.
        EXPECT_FALSE(s->message("a/Drafts|" + QString::number(*copy.uid)));
        EXPECT_TRUE(s->heldReplies().saved().isEmpty());
        if (!c.quits) {
            // The field still holding the words keeps them as it goes: nothing is saved.
            runTask(s->heldReplies().keep("Yes, at six", std::nullopt, {}, false, message.id()));
            EXPECT_FALSE(s->heldReplies().held(message.id()));
            // The same words were answered already, so keeping them again neither holds a reply
            // nor appends a draft.
            EXPECT_EQ(draftSaves(), saves);
            // Words typed on since are the person's next reply.
            runTask(s->heldReplies().keep("Yes, at six. Or seven?", std::nullopt, {}, false, message.id()));
            EXPECT_TRUE(s->heldReplies().held(message.id()));
            // Changed words count as a new reply and make exactly one more save.
            EXPECT_EQ(draftSaves(), saves + 1);
            // Emptying ends that new reply, so the check after the restart isn't met by one this
            // case left behind.
            runTask(s->heldReplies().keep("", std::nullopt, {}, false, message.id()));
        }
        // Nothing of it comes back with the next start.
        s = &restart();
        EXPECT_TRUE(s->heldReplies().saved().isEmpty());
    }
}

} // namespace
