/*
 * Checks how the two unsubscribe headers of a message become one value with a web link, a mail
 * link and a one-click flag, and how that value is stored as JSON. The parse table fixes which
 * links are chosen and when one-click is granted. The JSON tests then write such values out, read
 * them back, and show which hand-written input is refused.
 */
#include "mail/model/MailUnsubscribe.h"
#include "platform/base/Json.h"

#include <gtest/gtest.h>

using namespace qb;

namespace {

// One row of the parse table. For header and post, nullopt means that the message lacks the header
// altogether.
struct Case {
    const char *name;
    std::optional<const char *> header;
    std::optional<const char *> post;
    std::optional<const char *> web;   // nullopt with mail nullopt and present=false: no value
    std::optional<const char *> mail;
    bool oneClick;
    // When false, parse must return nothing, and the loop moves on without looking at web, mail or
    // oneClick.
    bool present;
};

// One-click needs both an https web link and the post header with its exact meaning, though spaces
// and letter case are forgiven. In "http before https" the first web link wins, so the later https
// link is not used and the flag stays false despite the post header.
TEST(MailUnsubscribeParse, Table)
{
    const Case cases[] = {
        {"no header", std::nullopt, "List-Unsubscribe=One-Click", std::nullopt, std::nullopt, false, false},
        {"mailto then https with post", "<mailto:leave@list.org?subject=bye>, <https://list.org/u/1>",
         "List-Unsubscribe=One-Click", "https://list.org/u/1", "mailto:leave@list.org?subject=bye", true, true},
        {"mailto then https without post", "<mailto:leave@list.org>, <https://list.org/u/1>", std::nullopt,
         "https://list.org/u/1", "mailto:leave@list.org", false, true},
        {"two https: first wins", "<https://a.org/1>, <https://b.org/2>", std::nullopt, "https://a.org/1",
         std::nullopt, false, true},
        {"two mailto: first wins", "<mailto:a@a.org>,<mailto:b@b.org>", std::nullopt, std::nullopt, "mailto:a@a.org",
         false, true},
        {"http before https", "<http://a.org/1>, <https://b.org/2>", "List-Unsubscribe=One-Click", "http://a.org/1",
         std::nullopt, false, true},
        {"other schemes only", "<ftp://a.org/x>, <gopher://b>", std::nullopt, std::nullopt, std::nullopt, false, false},
        {"no URL at all", "please write to us", std::nullopt, std::nullopt, std::nullopt, false, false},
        {"bare list", "https://a.org/1 , mailto:x@a.org", std::nullopt, "https://a.org/1", "mailto:x@a.org", false, true},
        {"brackets win over bare text", "<mailto:x@a.org>, https://a.org/1", "List-Unsubscribe=One-Click", std::nullopt,
         "mailto:x@a.org", false, true},
        {"folded", "<mailto:x@a.org>,\r\n\t<https://a.org/1>", "List-Unsubscribe=One-Click", "https://a.org/1",
         "mailto:x@a.org", true, true},
        {"post with spaces and case", "<https://a.org/1>", "list-unsubscribe = one-click", "https://a.org/1",
         std::nullopt, true, true},
        {"post naming something else", "<https://a.org/1>", "List-Unsubscribe=Later", "https://a.org/1", std::nullopt,
         false, true},
        {"capital scheme", "<HTTPS://a.org/1>", "List-Unsubscribe=One-Click", "https://a.org/1", std::nullopt, true,
         true},
        {"empty brackets", "<>", std::nullopt, std::nullopt, std::nullopt, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto header = c.header ? std::optional<QString>(QString::fromUtf8(*c.header)) : std::nullopt;
        const auto post = c.post ? std::optional<QString>(QString::fromUtf8(*c.post)) : std::nullopt;
        const auto u = MailUnsubscribe::parse(header, post);
        // Stops at the first row that disagrees, so the dereferences below are reached only with
        // the expected presence.
        ASSERT_EQ(u.has_value(), c.present);
        if (!u)
            continue;
        EXPECT_EQ(u->web.has_value(), c.web.has_value());
        // If just one side has a link, the line above has already reported it; the guard avoids
        // reading an empty optional.
        if (c.web && u->web) {
            EXPECT_EQ(u->web->toString(), QString::fromUtf8(*c.web));
        }
        EXPECT_EQ(u->mail.has_value(), c.mail.has_value());
        if (c.mail && u->mail) {
            EXPECT_EQ(u->mail->toString(), QString::fromUtf8(*c.mail));
        }
        EXPECT_EQ(u->oneClick, c.oneClick);
    }
}

TEST(MailUnsubscribeJson, MailOnlyAndRoundTrip)
{
    const auto u = MailUnsubscribe::parse(QStringLiteral("<mailto:x@a.org>"), std::nullopt);
    ASSERT_TRUE(u);
    const auto o = u->toJson();
    // A missing link is left out of the object, not written as null.
    EXPECT_FALSE(o.contains(QStringLiteral("web")));
    EXPECT_EQ(o.value(QStringLiteral("mail")).toString(), QStringLiteral("mailto:x@a.org"));
    // Compared as a JSON value on purpose: toBool() would also give false for a missing key and
    // hide that it was not written.
    EXPECT_EQ(o.value(QStringLiteral("oneClick")), QJsonValue(false));
    EXPECT_EQ(MailUnsubscribe::fromJson(o), *u);

    // The query string and the escaped space are there to show that the address survives storage
    // unchanged.
    const auto full = MailUnsubscribe::parse(QStringLiteral("<https://a.org/u?id=1&x=%20y>, <mailto:x@a.org>"),
                                             QStringLiteral("List-Unsubscribe=One-Click"));
    ASSERT_TRUE(full);
    // Goes through serialized text and back, so escaping is tested along with the object's
    // structure.
    EXPECT_EQ(MailUnsubscribe::fromJson(json::parseObject(json::serialize(full->toJson()))), *full);
}

TEST(MailUnsubscribeJson, HandWritten)
{
    // Reading is more lenient than writing: a null link counts as absent and the unknown key "x"
    // is ignored.
    const auto u = MailUnsubscribe::fromJson(json::parseObject(R"({"web":"https://a.org/1","mail":null,"oneClick":true,"x":[]})"));
    EXPECT_EQ(u.web, QUrl(QStringLiteral("https://a.org/1")));
    EXPECT_FALSE(u.mail);
    EXPECT_TRUE(u.oneClick);
    // oneClick is required; leaving it out is an error and does not default to false.
    EXPECT_THROW(MailUnsubscribe::fromJson(json::parseObject(R"({"web":"https://a.org/1"})")), DecodingError);
    // An address that does not parse is refused, not read as a missing link.
    EXPECT_THROW(MailUnsubscribe::fromJson(json::parseObject(R"({"web":"http://exa mple.org/ x","oneClick":false})")),
                 DecodingError);
    // A string is not converted to a boolean, so a wrong type fails like a missing key.
    EXPECT_THROW(MailUnsubscribe::fromJson(json::parseObject(R"({"oneClick":"yes"})")), DecodingError);
}

} // namespace
