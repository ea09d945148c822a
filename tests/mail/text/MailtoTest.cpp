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
    EXPECT_EQ(m->to, sixty.first(50));
    EXPECT_EQ(m->subject.size(), 500);
    EXPECT_EQ(m->body.size(), 20000);
    // Counted in user-perceived characters: a flag is one.
    const QString flag = QString::fromUtf8("\U0001F1E9\U0001F1EA");
    const auto flags = parse("mailto:?subject=" + QString::fromLatin1(QUrl::toPercentEncoding(flag.repeated(600))));
    ASSERT_TRUE(flags);
    EXPECT_EQ(flags->subject, flag.repeated(500));
}
