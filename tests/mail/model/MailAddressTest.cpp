/*
 * Checks how typed address text is read: one address with an optional name, a list cut into
 * pieces, and the MailAddress record with its equality and JSON form. Parsing is driven by a table
 * run as separate parameterized tests, splitting by a loop over rows. Splitting leaves the pieces
 * untrimmed, and parse() accepts surrounding white space.
 */
#include "mail/model/MailAddress.h"
#include "platform/base/Json.h"

#include <gtest/gtest.h>

using namespace qb;

namespace {

// When valid is false, name and email are not looked at.
struct ParseCase {
    const char *input;
    bool valid;
    const char *name;
    const char *email;
};

class MailAddressParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(MailAddressParse, ReadsNameAndAddress)
{
    const auto &c = GetParam();
    const auto parsed = MailAddress::parse(QString::fromUtf8(c.input));
    // An assertion, since the lines below read through the optional.
    ASSERT_EQ(parsed.has_value(), c.valid) << c.input;
    if (c.valid) {
        EXPECT_EQ(parsed->name, QString::fromUtf8(c.name)) << c.input;
        EXPECT_EQ(parsed->email, QString::fromUtf8(c.email)) << c.input;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MailAddressParse, ::testing::Values(
    ParseCase{"Ann Lee <ann@example.com>", true, "Ann Lee", "ann@example.com"},
    ParseCase{"Ann Lee    \t<ann@example.com>", true, "Ann Lee", "ann@example.com"},
    ParseCase{"  ann@example.com \n", true, "", "ann@example.com"},
    ParseCase{"<ann@example.com>", true, "", "ann@example.com"},
    ParseCase{"< ann@example.com\t>", true, "", "ann@example.com"},
    ParseCase{R"("Lee, \"Ann\" \\ co" <ann@example.com>)", true, R"(Lee, "Ann" \ co)", "ann@example.com"},
    ParseCase{"'Ann Lee' <ann@example.com>", true, "Ann Lee", "ann@example.com"},
    ParseCase{"\"'Ann Lee'' <ann@example.com>", true, "Ann Lee", "ann@example.com"},
    ParseCase{"\"Ann\" Lee\" <ann@example.com>", true, "Ann\" Lee", "ann@example.com"},
    ParseCase{"Ann <Lee> <ann@example.com>", true, "Ann <Lee>", "ann@example.com"},
    ParseCase{"ann@example.com <", false, "", ""},
    ParseCase{"Ann.Lee@Example.COM", true, "", "Ann.Lee@Example.COM"},
    ParseCase{"a@b.c.d", true, "", "a@b.c.d"},
    ParseCase{"ann@localhost", false, "", ""},
    ParseCase{"ann@@example.com", false, "", ""},
    ParseCase{"ann@exa@mple.com", false, "", ""},
    ParseCase{"ann lee@example.com", false, "", ""},
    ParseCase{"ann,lee@example.com", false, "", ""},
    ParseCase{"ann;lee@example.com", false, "", ""},
    ParseCase{"@example.com", false, "", ""},
    ParseCase{"ann@.", false, "", ""},
    ParseCase{"", false, "", ""},
    ParseCase{"Ann <>", false, "", ""},
    // A line break inside the brackets must not ride along into a header.
    ParseCase{"Ann <ann@example.com\n>", false, "", ""},
    ParseCase{"Ann <ann@example.com\nBcc: x@y.z>", false, "", ""},
    ParseCase{"Zoë Ünal <zoë@exämple.de>", true, "Zoë Ünal", "zoë@exämple.de"}));

// The pieces are exact, including leading spaces and empty strings.
struct SplitCase {
    const char *input;
    QStringList pieces;
};

TEST(SplitAddressList, CutsOutsideQuotesAndBrackets)
{
    // Each comma or semicolon outside quotes and brackets gives one more piece, so ",," gives
    // three and empty input gives one. A backslash protects the next character just inside quotes:
    // \" doesn't end the run there, while a\,b is still cut. A quote left open swallows the rest
    // of the text.
    const SplitCase cases[] = {
        {"", {""}},
        {"a@b.c,", {"a@b.c", ""}},
        {"a@b.c, d@e.f; g@h.i", {"a@b.c", " d@e.f", " g@h.i"}},
        {"\"Lee, Ann\" <ann@x.org>, bob@x.org", {"\"Lee, Ann\" <ann@x.org>", " bob@x.org"}},
        {"Ann <ann,x@x.org>;bob@x.org", {"Ann <ann,x@x.org>", "bob@x.org"}},
        {R"("A \", B" <a@x.org>, c@x.org)", {R"("A \", B" <a@x.org>)", " c@x.org"}},
        {R"(a\,b@x.org)", {R"(a\)", "b@x.org"}},
        // A quote inside angle brackets still opens a quoted run.
        {"<a\"b@x.org>, c@x.org", {"<a\"b@x.org>, c@x.org"}},
        {",,", {"", "", ""}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(splitAddressList(QString::fromUtf8(c.input)), c.pieces) << c.input;
}

TEST(MailAddressRecord, EqualityIsCanonicalAndCaseSensitive)
{
    // The first name has ë as one code point, the second as e plus a combining mark. They look the
    // same and must compare equal, and then their hashes must agree too.
    EXPECT_EQ(MailAddress(QStringLiteral("Zo\u00eb"), QStringLiteral("z@x.org")),
              MailAddress(QStringLiteral("Zoe\u0308"), QStringLiteral("z@x.org")));
    EXPECT_EQ(qHash(MailAddress(QStringLiteral("Zo\u00eb"), QStringLiteral("z@x.org"))),
              qHash(MailAddress(QStringLiteral("Zoe\u0308"), QStringLiteral("z@x.org"))));
    EXPECT_FALSE(MailAddress(QString(), QStringLiteral("z@x.org")) == MailAddress(QStringLiteral("Z"), QStringLiteral("z@x.org")));
    // Equality tells letter case apart; MailAccount::isOwnAddress() is where case is ignored.
    EXPECT_FALSE(MailAddress(QString(), QStringLiteral("Z@x.org")) == MailAddress(QString(), QStringLiteral("z@x.org")));
}

TEST(MailAddressRecord, JsonNeedsBothKeysAsStrings)
{
    const MailAddress a(QString(), QStringLiteral("a@x.org"));
    // An empty name is still written, because the reader requires the key. QJsonObject puts email
    // before name.
    EXPECT_EQ(json::serialize(a.toJson()), QByteArray(R"({"email":"a@x.org","name":""})"));
    EXPECT_EQ(MailAddress::fromJson(json::parseObject(R"({"name":"A","email":"a@x.org","extra":1})")),
              MailAddress(QStringLiteral("A"), QStringLiteral("a@x.org")));
    EXPECT_THROW(MailAddress::fromJson(json::parseObject(R"({"email":"a@x.org"})")), DecodingError);
    // Null doesn't count as an empty name: both values must be strings.
    EXPECT_THROW(MailAddress::fromJson(json::parseObject(R"({"name":null,"email":"a@x.org"})")), DecodingError);
    EXPECT_THROW(MailAddress::fromJson(json::parseObject(R"({"name":"A","email":5})")), DecodingError);
}

} // namespace
