// Reply, reply-all and forward drafts: who they go to, from which address,
// subject, quote, header block, threading and signatures.

#include "StoreFixture.h"

#include "mail/compose/ComposeBuilders.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

MailAccount me()
{
    MailAccount a = makeAccount("a", "me@work.test");
    a.name = "Me";
    a.signature = "  Me\nWork Ltd  \n";
    return a;
}

MailMessage received(const std::function<void(MailMessageFields &)> &edit = {})
{
    return makeMessage("a/INBOX", 7, "a", 0, [&](MailMessageFields &f) {
        f.from = MailAddress("Bea Brook", "bea@else.test");
        f.to = {MailAddress("", "me@work.test")};
        f.subject = "Plans";
        f.body = "Line one\n\nLine two";
        f.messageID = "<m7@else.test>";
        if (edit)
            edit(f);
    });
}

TEST(ComposeBuildersTest, SubjectsGetOnePrefixAndQuotesMarkEveryLine)
{
    const struct {
        const char *subject, *reply, *forward;
    } cases[] = {
        {"Plans", "Re: Plans", "Fwd: Plans"},
        {"re: Plans", "re: Plans", "Fwd: re: Plans"},
        {"Re:Plans", "Re:Plans", "Fwd: Re:Plans"},
        {"Fwd: Plans", "Re: Fwd: Plans", "Fwd: Plans"},
        {"Fw: Plans", "Re: Fw: Plans", "Fwd: Fw: Plans"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Compose::prefixedSubject(c.subject, "Re"), c.reply) << c.subject;
        EXPECT_EQ(Compose::prefixedSubject(c.subject, "Fwd"), c.forward) << c.subject;
    }
    EXPECT_EQ(Compose::quotedText("one\n\n> two"), "> one\n>\n> > two");
    EXPECT_EQ(Compose::quotedText(""), ">");
}

TEST(ComposeBuildersTest, RepliesGoToTheRightPeopleAndNeverToTheUser)
{
    const MailAccount account = me();
    const struct {
        const char *name;
        std::function<void(MailMessageFields &)> edit;
        bool all;
        QStringList to, cc;
    } cases[] = {
        {"sender", {}, false, {"Bea Brook <bea@else.test>"}, {}},
        {"reply-to wins", [](MailMessageFields &f) { f.replyTo = {MailAddress("", "list@else.test")}; }, false,
         {"list@else.test"}, {}},
        {"own sent mail goes to its recipients",
         [](MailMessageFields &f) {
             f.from = MailAddress("Me", "ME@work.test");
             f.to = {MailAddress("", "c@x.test"), MailAddress("", "c@x.test")};
             f.cc = {MailAddress("", "d@x.test")};
         },
         true, {"c@x.test"}, {"d@x.test"}},
        {"reply all drops the user and repeats",
         [](MailMessageFields &f) {
             f.to = {MailAddress("", "me@work.test"), MailAddress("", "c@x.test")};
             f.cc = {MailAddress("Cee", "C@X.TEST"), MailAddress("Dee, Jr", "d@x.test"),
                     MailAddress("", "me+news@work.test")};
         },
         true, {"Bea Brook <bea@else.test>", "c@x.test"}, {"\"Dee, Jr\" <d@x.test>"}},
    };
    for (const auto &c : cases) {
        const Draft d = Compose::reply(received(c.edit), c.all, account, true);
        EXPECT_EQ(d.to, c.to) << c.name;
        EXPECT_EQ(d.cc, c.cc) << c.name;
        EXPECT_EQ(d.kind, c.all ? Draft::Kind::replyAll : Draft::Kind::reply) << c.name;
    }
}

TEST(ComposeBuildersTest, AReplyQuotesThreadsAndSignsAndAForwardCarriesTheHeaderBlock)
{
    const MailAccount account = me();
    const Draft reply = Compose::reply(received(), false, account, true);
    EXPECT_EQ(reply.subject, "Re: Plans");
    EXPECT_EQ(reply.inReplyTo, "<m7@else.test>");
    EXPECT_EQ(reply.references, QStringList{"<m7@else.test>"});
    EXPECT_FALSE(reply.from);
    const QString attribution = "On " + Compose::quoteDate(received()->date) + ", Bea Brook <bea@else.test> wrote:";
    EXPECT_EQ(reply.body, "\n\nMe\nWork Ltd\n\n" + attribution + "\n> Line one\n>\n> Line two");
    EXPECT_FALSE(reply.html) << "no HTML in the message and no HTML signature";

    const Draft unsigned_ = Compose::reply(received(), false, account, false);
    EXPECT_TRUE(unsigned_.body.startsWith("\n\nOn "));

    // An HTML message is quoted in a cite block, the plain parts escaped.
    const Draft html = Compose::reply(received([](MailMessageFields &f) {
                                          f.html = "<p>Hi <b>there</b></p>";
                                          f.messageID.reset();
                                          f.from = MailAddress("A<B", "ab@else.test");
                                      }),
                                      false, account, true);
    ASSERT_TRUE(html.html);
    EXPECT_TRUE(html.html->contains("<blockquote type=\"cite\">")) << html.html->toStdString();
    EXPECT_TRUE(html.html->contains("<b>there</b>"));
    EXPECT_TRUE(html.html->contains("A&lt;B")) << html.html->toStdString();
    EXPECT_FALSE(html.inReplyTo);
    EXPECT_TRUE(html.references.isEmpty());

    // What was received goes into the editor's page inert, quoted or forwarded.
    const auto hostile = received([](MailMessageFields &f) {
        f.html = "<p onclick=\"steal()\">Hi</p><img src=x onerror=\"steal()\"><script>steal()</script>"
                 "<a href=\"javascript:steal()\">link</a>";
    });
    for (const Draft &d : {Compose::reply(hostile, false, account, true), Compose::forward(hostile, account, true)}) {
        ASSERT_TRUE(d.html);
        EXPECT_FALSE(d.html->contains("steal")) << d.html->toStdString();
        EXPECT_TRUE(d.html->contains("Hi"));
    }

    for (const bool withCc : {false, true}) {
        const Draft fwd = Compose::forward(received([&](MailMessageFields &f) {
                                               if (withCc)
                                                   f.cc = {MailAddress("", "c@x.test")};
                                           }),
                                           account, false);
        EXPECT_EQ(fwd.subject, "Fwd: Plans");
        EXPECT_TRUE(fwd.to.isEmpty());
        const QStringList lines = fwd.body.split('\n');
        ASSERT_GE(lines.size(), 8);
        EXPECT_EQ(lines[2], "---------- Forwarded message ----------");
        EXPECT_EQ(lines[3], "From: Bea Brook <bea@else.test>");
        EXPECT_EQ(lines[5], "Subject: Plans");
        EXPECT_EQ(lines[6], "To: me@work.test");
        EXPECT_EQ(lines[7], withCc ? "Cc: c@x.test" : "");
        EXPECT_TRUE(fwd.body.endsWith("\n\nLine one\n\nLine two")) << "not quoted";
    }
}

TEST(ComposeBuildersTest, RepliesToAnAliasOrVariantSendFromItWithItsSignature)
{
    MailAccount account = me();
    account.sendAs = QList<MailAddress>{MailAddress("Sales", "sales@work.test")};
    account.aliasSignatures = std::map<QString, QString>{{"sales@work.test", "<p>Sales team</p>"}};
    const Draft alias = Compose::reply(received([](MailMessageFields &f) {
                                           f.to = {MailAddress("", "SALES@work.test")};
                                       }),
                                       false, account, true);
    EXPECT_EQ(alias.from, MailAddress("Sales", "sales@work.test"));
    EXPECT_TRUE(alias.body.startsWith("\n\nSales team\n\nOn ")) << alias.body.toStdString();

    const struct {
        const char *address;
        bool variant;
    } variants[] = {
        {"me+news@work.test", true}, {"shop@me.work.test", true}, {"me+@work.test", false},
        {"@me.work.test", false},    {"me@work.test", false},     {"me+x@gmail.com", false},
    };
    for (const auto &v : variants)
        EXPECT_EQ(Compose::ownAddressVariant(v.address, account).has_value(), v.variant) << v.address;
    const MailAccount gmail = makeAccount("g", "me@work.test", MailAccount::Kind::gmail);
    EXPECT_FALSE(Compose::ownAddressVariant("me+news@work.test", gmail));

    const Draft variant = Compose::reply(received([](MailMessageFields &f) {
                                             f.to = {MailAddress("", "Me+News@work.test")};
                                         }),
                                         false, account, true);
    EXPECT_EQ(variant.from, MailAddress("Me", "Me+News@work.test"));
    // The From menu keeps the variant selectable, after its account's senders.
    const QList<Compose::Sender> senders = Compose::senders({account, makeAccount("b", "b@x.test")}, variant);
    ASSERT_EQ(senders.size(), 4);
    EXPECT_EQ(senders[2].address.email, "Me+News@work.test");
    EXPECT_EQ(senders[3].accountID, "b");
    EXPECT_EQ(Compose::senderKey(variant, account), "a|me+news@work.test");
}

TEST(ComposeBuildersTest, ReplyAllIsOfferedOnlyWhenItReachesSomeoneElse)
{
    const MailAccount account = me();
    EXPECT_FALSE(Compose::replyAllAddsRecipients(received(), account));
    EXPECT_TRUE(Compose::replyAllAddsRecipients(
        received([](MailMessageFields &f) { f.cc = {MailAddress("", "c@x.test")}; }), account));
    EXPECT_FALSE(Compose::replyAllAddsRecipients(
        received([](MailMessageFields &f) { f.cc = {MailAddress("", "BEA@else.test")}; }), account));
}

TEST(ComposeBuildersTest, NewDraftsCarryTheSignatureOnlyWhenAsked)
{
    MailAccount account = me();
    account.signatureHTML = "<b>Me</b>";
    const Draft signed_ = Compose::newMessage(account, true);
    EXPECT_EQ(signed_.accountID, "a");
    EXPECT_EQ(signed_.body, "\n\nMe\nWork Ltd");
    EXPECT_EQ(signed_.html, "<div><br></div><div><br></div><b>Me</b>");
    const Draft plain = Compose::newMessage(account, false);
    EXPECT_TRUE(plain.body.isEmpty());
    EXPECT_FALSE(plain.html);
    const Draft none = Compose::newMessage(std::nullopt, true);
    EXPECT_TRUE(none.accountID.isEmpty());
    EXPECT_TRUE(none.body.isEmpty());
}

TEST(ComposeBuildersTest, TheUsersOwnWordsInAReplyLeaveOutTheQuoteAndSignature)
{
    const QString reply = "Sounds good,\n  see you then.\n\nOn Mon, 3 Nov 2026, Ann wrote:\n> Lunch?\n> Ann";
    EXPECT_EQ(Compose::draftOwnText(reply, ""), "Sounds good, see you then.");
    EXPECT_EQ(Compose::draftOwnText("Yes.\n-- \nBo  Smith\nOn Mon, Ann wrote:\n> Lunch?", "-- \nBo Smith"), "Yes.");
    EXPECT_EQ(Compose::draftOwnText("He wrote: nothing", ""), "He wrote: nothing");
}

} // namespace
