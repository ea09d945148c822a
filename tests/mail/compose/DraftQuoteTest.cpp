// What a reply or forward carries below the words written for it: the
// quote as the builders make it, its links in the text and the HTML, a login
// code or sign-in link in it, and who it goes to that wasn't on the message.

#include "StoreFixture.h"

#include "mail/compose/ComposeBuilders.h"
#include "mail/compose/DraftQuote.h"
#include "mail/text/ComposeHTML.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

MailMessage bankMail(const std::function<void(MailMessageFields &)> &edit = {})
{
    return makeMessage("a/INBOX", 9, "a", 0, [&](MailMessageFields &f) {
        f.from = MailAddress("Bank", "alerts@bank.example");
        f.to = {MailAddress("", "me@work.test")};
        f.cc = {MailAddress("Ann", "ann@work.test")};
        f.subject = "Your sign-in code";
        f.body = "Hello,\n\nYour sign-in code is 482913.\n\nOr sign in with this link: https://bank.example/login?token=abc\n";
        f.messageID = "<b9@bank.example>";
        if (edit)
            edit(f);
    });
}

// The draft as the approval queue and the assistant make it: the agent's words on top.
Draft withWords(Draft d, const QString &words)
{
    d.body = words + QStringLiteral("\n\n") + d.body;
    if (d.html)
        d.html = ComposeHTML::htmlFromPlainText(words) + *d.html;
    return d;
}

TEST(DraftQuoteTest, AReplyQuotesTheMessageWithItsCodeAndLinks)
{
    const MailAccount account = makeAccount("a", "me@work.test");
    const Draft d = withWords(Compose::reply(bankMail(), false, account, false, {}), "Thanks!");
    const auto q = DraftQuote::of(d, "Thanks!");
    ASSERT_TRUE(q);
    EXPECT_FALSE(q->forwarded);
    EXPECT_EQ(q->from, "Bank <alerts@bank.example>");
    EXPECT_EQ(q->lines, 3);
    EXPECT_EQ(q->links.hosts, QStringList{"bank.example"});
    EXPECT_EQ(q->links.count, 1);
    EXPECT_TRUE(q->loginCode);
    EXPECT_TRUE(q->signInLink);
    EXPECT_TRUE(q->text.contains("482913"));
    EXPECT_FALSE(q->text.contains("Thanks!"));
    EXPECT_EQ(q->summary(), "Quotes the message from Bank <alerts@bank.example> (3 lines, 1 link)");
    EXPECT_EQ(q->warning(), "It holds a login code and a sign-in link.");

    // Words alone quote nothing; words with a quoted line of their own are what they are.
    Draft bare;
    bare.body = "Thanks!\n\nSent with Quillbox";
    EXPECT_FALSE(DraftQuote::of(bare, "Thanks!"));
}

TEST(DraftQuoteTest, LinksOnlyTheHTMLCarriesAreCountedAndAForwardIsNamed)
{
    const MailAccount account = makeAccount("a", "me@work.test");
    // The text shows a button's words; its address is in the HTML only.
    const MailMessage html = bankMail([](MailMessageFields &f) {
        f.subject = "Statement";
        f.body = "Your statement is ready.\nOpen it";
        f.html = "<p>Your statement is ready.</p><p><a href=\"https://evil.example/track?u=1\">Open it</a></p>"
                 "<p><a href=\"https://evil.example/help\">Help</a></p>";
    });
    const auto reply = DraftQuote::of(withWords(Compose::reply(html, false, account, false, {}), "Noted."), "Noted.");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->links.hosts, QStringList{"evil.example"});
    EXPECT_EQ(reply->links.count, 2);
    EXPECT_FALSE(reply->loginCode);

    const Draft forward = withWords(Compose::forward(bankMail(), account, false, {}), "For you");
    const auto f = DraftQuote::of(forward, "For you");
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->forwarded);
    EXPECT_EQ(f->from, "Bank <alerts@bank.example>");
    EXPECT_TRUE(f->loginCode);
    EXPECT_TRUE(f->summary().startsWith("Forwards the message from Bank <alerts@bank.example> (3 lines"))
        << f->summary().toStdString();
}

TEST(DraftQuoteTest, OutsidersAreThoseNotOnTheMessageNorTheUsersOwn)
{
    const QSet<QString> people = DraftQuote::peopleOn(bankMail([](MailMessageFields &f) {
        f.replyTo = {MailAddress("", "Help@Bank.Example")};
    }));
    EXPECT_EQ(people, (QSet<QString>{"alerts@bank.example", "help@bank.example", "me@work.test", "ann@work.test"}));
    const QStringList away = DraftQuote::outsiders(
        {"Bank <ALERTS@bank.example>", "x@evil.example", "Boss <me+ai@work.test>", "X <X@evil.example>", "not an address"},
        people, {"me+ai@work.test"});
    EXPECT_EQ(away, QStringList{"x@evil.example"});
    EXPECT_EQ(DraftQuote::outsidersText(away), "Goes to x@evil.example, who wasn't on the message it answers.");
    EXPECT_EQ(DraftQuote::outsidersText({"a@x.example", "b@y.example"}),
              "Goes to a@x.example, b@y.example, who weren't on the message it answers.");
}

} // namespace
