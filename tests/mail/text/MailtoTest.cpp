/*
 * Checks how a mailto link is read into recipients, subject and body, and how it is rewritten
 * before being passed on. Links run through two tables of cases, and a failing row prints its
 * link. Mailto::parse yields the fields or nothing, Mailto::handedOn yields a reduced link or
 * nothing, and the last test joins the two by parsing each link before and after the rewrite. The
 * tests share no state.
 */
#include "mail/text/Mailto.h"

#include <gtest/gtest.h>

using namespace qb;

namespace {
std::optional<Mailto> parse(const QString &s) { return Mailto::parse(QUrl(s)); }
} // namespace

TEST(MailtoTest, ReadsRecipientsSubjectAndBody)
{
    struct Case {
        QString url;
        QStringList to, cc, bcc;
        QString subject, body;
    };
    const QList<Case> cases = {
        {"mailto:?subject=Hello", {}, {}, {}, "Hello", ""},
        {"MAILTO:a@b.org", {"a@b.org"}, {}, {}, "", ""},
        {"mailto:a@b.org?to=a@b.org,A@b.org", {"a@b.org", "A@b.org"}, {}, {}, "", ""},
        {"mailto:%20a@b.org%20,,%20,c@d.org?CC=x@y.org&bcc=z@y.org&Subject=hi", {"a@b.org", "c@d.org"}, {"x@y.org"},
         {"z@y.org"}, "hi", ""},
        {"mailto:a@b.org?subject&body=text", {"a@b.org"}, {}, {}, "", "text"},
        {"mailto:?subject=1%2B1+2%20three", {}, {}, {}, "1+1+2 three", ""},
        {"mailto:?subject=first&subject=second", {}, {}, {}, "second", ""},
        {"mailto:?body=a%0D%0Ab%0Dc%0Ad", {}, {}, {}, "", "a\nb\nc\nd"},
        {"mailto:a@b.org;c@d.org", {"a@b.org;c@d.org"}, {}, {}, "", ""},
    };
    for (const auto &c : cases) {
        const auto m = parse(c.url);
        // ASSERT leaves the test here, since m is dereferenced below; the rows after a failing one
        // then go unchecked.
        ASSERT_TRUE(m) << c.url.toStdString();
        EXPECT_EQ(m->to, c.to) << c.url.toStdString();
        EXPECT_EQ(m->cc, c.cc) << c.url.toStdString();
        EXPECT_EQ(m->bcc, c.bcc) << c.url.toStdString();
        EXPECT_EQ(m->subject, c.subject) << c.url.toStdString();
        EXPECT_EQ(m->body, c.body) << c.url.toStdString();
    }
}

TEST(MailtoTest, OtherSchemesGiveNothing)
{
    EXPECT_FALSE(parse("https://example.org/?to=a@b.org"));
    EXPECT_FALSE(parse("quillbox://share?id=1"));
    EXPECT_FALSE(parse("a@b.org"));
}

TEST(MailtoTest, LimitsAddressesSubjectAndBody)
{
    QStringList sixty;
    for (int i = 0; i < 60; ++i)
        sixty << QStringLiteral("p%1@x.org").arg(i);
    const auto m = parse("mailto:" + sixty.join(',') + "?subject=" + QString(600, 'S') + "&body=" + QString(30000, 'b'));
    ASSERT_TRUE(m);
    // Addresses past the fiftieth are cut, and the rest keep the order of the link.
    EXPECT_EQ(m->to, sixty.first(50));
    EXPECT_EQ(m->subject.size(), 500);
    EXPECT_EQ(m->body.size(), 20000);
    // Counted in user-perceived characters: a flag is one.
    const QString flag = QString::fromUtf8("\U0001F1E9\U0001F1EA");
    // One flag is two code points, or four UTF-16 units, so the 500 flags kept are 2000 units
    // long; a cut at 500 units would leave 125 flags.
    const auto flags = parse("mailto:?subject=" + QString::fromLatin1(QUrl::toPercentEncoding(flag.repeated(600))));
    ASSERT_TRUE(flags);
    EXPECT_EQ(flags->subject, flag.repeated(500));
}

TEST(MailtoTest, ALinkHandedOnCarriesOnlyTheFieldsAMailLinkMayFill)
{
    struct Case {
        const char *link;
        const char *handedOn; // empty: nothing is handed on
    };
    const Case cases[] = {
        {"mailto:ann@example.org?subject=Hi&body=See%20you", "mailto:ann@example.org?subject=Hi&body=See%20you"},
        {"mailto:ann@example.org?attach=/home/u/.ssh/id_rsa&body=x", "mailto:ann@example.org?body=x"},
        {"mailto:a@x.org?Attachment=%2Fetc%2Fpasswd&ATTACH=file:///etc/shadow&attach%6Dent=~/.netrc",
         "mailto:a@x.org"},
        {"mailto:a@x.org?To=b@x.org&CC=c@x.org&bcc=d@x.org&In-Reply-To=%3Cm1@x.org%3E&x-priority=1&from=boss@x.org"
         "&reply-to=evil@y.org",
         "mailto:a@x.org?to=b@x.org&cc=c@x.org&bcc=d@x.org&in-reply-to=%3Cm1@x.org%3E"},
        // A value keeps what it means, written so that no reader splits it into fields.
        {"mailto:a@x.org?body=1%26attach%3D%2Fetc%2Fpasswd", "mailto:a@x.org?body=1%26attach%3D%2Fetc%2Fpasswd"},
        {"mailto:a%3Fattach%3D%2Fetc%2Fpasswd@x.org", "mailto:a%3Fattach%3D%2Fetc%2Fpasswd@x.org"},
        {"mailto:a@x.org#attach=/etc/passwd", "mailto:a@x.org"},
        {"https://example.org/?attach=x", ""},
    };
    for (const Case &c : cases) {
        const auto out = Mailto::handedOn(QUrl(QString::fromUtf8(c.link)));
        // An empty expectation means there must be no result, so the checks that dereference it
        // are skipped.
        if (!*c.handedOn) {
            EXPECT_FALSE(out) << c.link;
            continue;
        }
        ASSERT_TRUE(out) << c.link;
        // The encoded form is compared because a decoded %26 would look like the & between two
        // fields.
        EXPECT_EQ(out->toString(QUrl::FullyEncoded), QString::fromUtf8(c.handedOn)) << c.link;
        // What our own reader takes from it is what it took from the link.
        const auto before = Mailto::parse(QUrl(QString::fromUtf8(c.link)));
        const auto after = Mailto::parse(*out);
        ASSERT_TRUE(before && after) << c.link;
        EXPECT_EQ(*after, *before) << c.link;
    }
}
