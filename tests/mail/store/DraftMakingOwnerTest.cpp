// Drafts made from stored mail, over a real directory, list state, notices,
// stored messages and body loading: who a reply
// goes to, which address it comes from, and which messages can be sent
// again or forwarded as they were.

#include "StoreFixture.h"
#include "SmallOwners.h"

#include "mail/store/DraftMaking.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreGround.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/StoredMessages.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

class DraftMakingOwnerTest : public StoreTest {
protected:
    StoredMessages stored;
    store::StoreHooks hooks;
    QList<MailAccount> accounts;
    QList<MailFolder> folders;
    // The owners below are built on one another and are destroyed in reverse order of declaration,
    // so `drafting` goes first, before anything it was given. Keep it last.
    std::unique_ptr<StoreDirectory> directory;
    std::unique_ptr<ChosenMailbox> chosen;
    std::unique_ptr<ShownNotices> shown;
    std::unique_ptr<LoadedBodies> bodies;
    std::unique_ptr<DraftMaking> drafting;

    void SetUp() override
    {
        // Has to run first: the directory made below is given `prefs`.
        StoreTest::SetUp();
        MailAccount ann = makeAccount("a", "ann@example.com");
        ann.name = "Ann";
        ann.sendAs = QList<MailAddress>{MailAddress("Ann Sales", "sales@example.com")};
        ann.aliasSignatures = std::map<QString, QString>{{"sales@example.com", "<p>The sales desk</p>"}};
        // "a" stands first, which is what a new draft falls back on when the view names no
        // account.
        accounts = {ann, makeAccount("b", "bea@example.org")};
        folders = {makeFolder("a/INBOX", "a", MailFolder::Role::inbox), makeFolder("a/Sent", "a", MailFolder::Role::sent),
                   makeFolder("a/Drafts", "a", MailFolder::Role::drafts), makeFolder("b/INBOX", "b", MailFolder::Role::inbox)};
        directory = std::make_unique<StoreDirectory>(prefs.get());
        // All inboxes span both accounts, so until a test selects a folder the view points to
        // neither.
        chosen = std::make_unique<ChosenMailbox>(*directory, Mailbox::allInboxes());
        shown = std::make_unique<ShownNotices>(*directory);
        directory->setAccounts(accounts);
        directory->setFolders(folders);
        bodies = std::make_unique<LoadedBodies>(*directory, stored);
        // Draft making gets the same directory and stored messages that keep() and the tests
        // change, so changes made after SetUp() count.
        drafting = std::make_unique<DraftMaking>(StoreGround{bodies->background, *directory, stored, bodies->state,
                                                             bodies->tuning, shown->owner, bodies->underway},
                                                 chosen->owner, hooks, bodies->owner, bodies->attachments,
                                                 bodies->writes.owner);
    }

    MailMessage keep(const QString &folderID, quint32 uid, const QString &accountID,
                     const std::function<void(MailMessageFields &)> &edit)
    {
        MailMessage m = makeMessage(folderID, uid, accountID, 0, [&](MailMessageFields &f) {
            // The text is marked as loaded, so a draft can be made from it with no server to fetch
            // it from.
            f.isBodyLoaded = true;
            f.body = "The text";
            f.messageID = QStringLiteral("<m%1@example.com>").arg(uid);
            // Runs last, so a test can override the defaults set above.
            edit(f);
        });
        stored.append(m);
        return m;
    }

    static QStringList emails(const QStringList &header)
    {
        QStringList out;
        for (const QString &h : header)
            if (const auto a = MailAddress::parse(h))
                out.append(a->email);
        return out;
    }
};

TEST_F(DraftMakingOwnerTest, ARepliesRecipientsDependOnWhoWroteTheMessage)
{
    const MailAddress ann("Ann", "ann@example.com");
    const MailAddress bob("Bob", "bob@example.com");
    const MailAddress carl("Carl", "carl@example.com");
    const MailAddress dave("Dave", "dave@example.com");
    const MailAddress list("The list", "list@example.com");
    // `all` chooses between reply and reply to all; the two `want` lists hold bare addresses in
    // the order the draft should have them.
    struct Case {
        const char *name;
        QString folderID;
        MailAddress from;
        QList<MailAddress> to;
        QList<MailAddress> cc;
        QList<MailAddress> replyTo;
        bool all;
        QStringList wantTo;
        QStringList wantCc;
    };
    // For example "received, to all": Bob wrote to Ann and Dave with copies to Carl and Ann. The
    // reply goes to Bob, then Dave, with a copy to Carl; Ann drops out of both lists. In the last
    // case her alias was the sole recipient, so Bob alone remains.
    const QList<Case> cases = {
        {"one's own sent message: its recipients", "a/Sent", ann, {bob, dave}, {carl}, {}, false,
         {"bob@example.com", "dave@example.com"}, {}},
        {"one's own, to all: the copies too", "a/Sent", ann, {bob}, {carl}, {}, true, {"bob@example.com"},
         {"carl@example.com"}},
        {"received: its sender", "a/INBOX", bob, {ann, dave}, {carl}, {}, false, {"bob@example.com"}, {}},
        {"received, to all: without oneself", "a/INBOX", bob, {ann, dave}, {carl, ann}, {}, true,
         {"bob@example.com", "dave@example.com"}, {"carl@example.com"}},
        {"received with Reply-To: there", "a/INBOX", bob, {ann}, {}, {list}, false, {"list@example.com"}, {}},
        {"received through an alias: not back to the alias", "a/INBOX", bob, {MailAddress("", "sales@example.com")},
         {}, {}, true, {"bob@example.com"}, {}},
    };
    // Goes up with the cases, because all their messages stay in `stored` and need ids and
    // Message-IDs of their own.
    quint32 uid = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const MailMessage m = keep(c.folderID, uid++, "a", [&](MailMessageFields &f) {
            f.from = c.from;
            f.to = c.to;
            f.cc = c.cc;
            f.replyTo = c.replyTo;
        });
        const auto draft = runTask(drafting->makeDraft(c.all ? Draft::Kind::replyAll : Draft::Kind::reply, m.id()));
        ASSERT_TRUE(draft);
        EXPECT_EQ(draft->accountID, u"a");
        EXPECT_EQ(emails(draft->to), c.wantTo);
        EXPECT_EQ(emails(draft->cc), c.wantCc);
        // The Message-ID that keep() made from the UID, which ties the reply to its own case's
        // message.
        EXPECT_EQ(draft->inReplyTo, m->messageID);
    }
}

TEST_F(DraftMakingOwnerTest, AReplyComesFromTheAddressTheMailWasSentTo)
{
    struct Case {
        const char *name;
        QList<MailAddress> to;
        QList<MailAddress> cc;
        // Empty means the draft names no sender of its own, as for mail that came to the account's
        // main address.
        std::optional<QString> from;
        bool aliasSignature;
    };
    const QList<Case> cases = {
        {"the account's own address", {MailAddress("Ann", "ann@example.com")}, {}, std::nullopt, false},
        {"an alias it sends as", {MailAddress("", "SALES@example.com")}, {}, "sales@example.com", true},
        {"an alias among the copies", {MailAddress("", "team@example.net")}, {MailAddress("", "sales@example.com")},
         "sales@example.com", true},
        {"a plus variant of the address", {MailAddress("", "ann+news@example.com")}, {}, "ann+news@example.com", false},
    };
    quint32 uid = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const MailMessage m = keep("a/INBOX", uid++, "a", [&](MailMessageFields &f) {
            f.from = MailAddress("Bob", "bob@example.com");
            f.to = c.to;
            f.cc = c.cc;
        });
        const auto draft = runTask(drafting->makeDraft(Draft::Kind::reply, m.id()));
        ASSERT_TRUE(draft);
        EXPECT_EQ(draft->accountID, u"a");
        // Stops the test on a mismatch, since the comparison below dereferences the draft's sender
        // when one is expected.
        ASSERT_EQ(draft->from.has_value(), c.from.has_value());
        if (c.from) {
            // Lowered first, so the case in which the sender wrote the alias doesn't matter.
            EXPECT_EQ(draft->from->email.toLower(), *c.from);
        }
        // A draft with no HTML is read as empty text and so counts as having no alias signature.
        EXPECT_EQ(draft->html.value_or(QString()).contains("The sales desk"), c.aliasSignature);
    }
}

TEST_F(DraftMakingOwnerTest, OnlyOnesOwnMailIsSentAgainAndOnlyReceivedMailForwardedAsItCame)
{
    const MailMessage own = keep("a/Sent", 1, "a", [](MailMessageFields &f) {
        f.from = MailAddress("Ann", "ann@example.com");
        f.to = {MailAddress("Bob", "bob@example.com")};
        f.subject = "Plan";
    });
    const MailMessage received = keep("a/INBOX", 2, "a", [](MailMessageFields &f) {
        f.from = MailAddress("Bob", "bob@example.com");
        f.to = {MailAddress("Ann", "ann@example.com")};
        f.subject = "Offer";
        // Set so that the empty `inReplyTo` of the forwarded draft means something: it was there
        // to be carried over and was not.
        f.inReplyTo = "<earlier@example.com>";
    });
    // Written by Ann like the message in Sent, so the sender alone can't decide what counts as her
    // own mail; the folder has to be looked at too.
    const MailMessage draft = keep("a/Drafts", 3, "a", [](MailMessageFields &f) {
        f.from = MailAddress("Ann", "ann@example.com");
        f.subject = "Unfinished";
    });
    EXPECT_TRUE(drafting->isOwnMessage(own.id()));
    EXPECT_FALSE(drafting->isReceivedMessage(own.id()));
    EXPECT_TRUE(drafting->isReceivedMessage(received.id()));
    EXPECT_FALSE(drafting->isOwnMessage(draft.id()));   // a draft is neither
    EXPECT_FALSE(drafting->isReceivedMessage(draft.id()));

    // Refused by an empty result, not by an exception; the same holds for the other two refusals
    // below.
    EXPECT_FALSE(runTask(drafting->sendAgainDraft(received.id())));
    const auto again = runTask(drafting->sendAgainDraft(own.id()));
    ASSERT_TRUE(again);
    EXPECT_EQ(emails(again->to), QStringList{"bob@example.com"});
    EXPECT_FALSE(again->savedAs);   // a new message, not the Sent copy continued

    EXPECT_FALSE(runTask(drafting->forwardAsOriginalDraft(own.id())));
    const auto forwarded = runTask(drafting->forwardAsOriginalDraft(received.id()));
    ASSERT_TRUE(forwarded);
    // The forwarded draft starts with no recipient, sender or thread of its own, so nothing ties
    // it to the conversation it came from.
    EXPECT_TRUE(forwarded->to.isEmpty());
    EXPECT_FALSE(forwarded->from);
    EXPECT_FALSE(forwarded->inReplyTo);
    EXPECT_TRUE(forwarded->references.isEmpty());

    // Only a message in Drafts is continued, keeping where it is saved.
    EXPECT_FALSE(runTask(drafting->draftFromMessage(own.id())));
    const auto continued = runTask(drafting->draftFromMessage(draft.id()));
    ASSERT_TRUE(continued);
    ASSERT_TRUE(continued->savedAs);
    EXPECT_EQ(continued->savedAs->folderID, u"a/Drafts");
    // Folder and UID together name the copy on the server that the next save has to replace.
    EXPECT_EQ(continued->savedAs->uid, 3u);
}

TEST_F(DraftMakingOwnerTest, ANewDraftIsComposedInTheSelectedFoldersAccount)
{
    // Nothing in view decides: the first account, never none.
    EXPECT_EQ(runTask(drafting->makeDraft(Draft::Kind::newMessage))->accountID, u"a");
    chosen->owner.setSelectedMailbox(Mailbox::folder("b/INBOX"));
    EXPECT_EQ(runTask(drafting->makeDraft(Draft::Kind::newMessage))->accountID, u"b");
    // A given account wins over the view's.
    EXPECT_EQ(runTask(drafting->makeDraft(Draft::Kind::newMessage, std::nullopt, accounts[0]))->accountID, u"a");
    accounts.clear();
    // Clearing the test's own list changes nothing in the directory until it is handed over again.
    directory->setAccounts(accounts);
    // The folder of "b" is still selected, but a selected folder without its account gives no
    // draft.
    EXPECT_FALSE(runTask(drafting->makeDraft(Draft::Kind::newMessage)));
}

} // namespace
} // namespace qb::test
