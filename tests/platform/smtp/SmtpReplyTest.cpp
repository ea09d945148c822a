/*
 * Feeds SMTP reply lines to a parser one at a time and checks what it makes of them, then checks
 * which host names count as the local machine. Each table row gives the lines, the status wanted
 * after the last one and, for a complete reply, its code, enhanced status and text. The reply is
 * taken from the parser only after it has reported completion.
 */
#include "platform/smtp/SmtpReply.h"
#include "platform/smtp/SmtpSettings.h"

#include <gtest/gtest.h>

using namespace qb::smtp;

namespace {

struct ReplyCase {
    const char *name;
    QList<QByteArray> lines;
    SmtpReplyParser::Status last;
    // Compared only when the reply completes, as are the two fields below; Malformed rows just
    // fill them with 0 and empty strings.
    int code;
    QString enhanced;
    QString text;
};

class SmtpReplyParserTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(SmtpReplyParserTest, ReadsReply)
{
    const ReplyCase &c = GetParam();
    SmtpReplyParser parser;
    SmtpReplyParser::Status status = SmtpReplyParser::Status::NeedMore;
    for (qsizetype i = 0; i < c.lines.size(); ++i) {
        status = parser.feed(c.lines[i]);
        if (i + 1 < c.lines.size()) {
            // Stops the case if the parser finishes or gives up before the last line, so an early
            // verdict can't be hidden by a later one.
            ASSERT_EQ(status, SmtpReplyParser::Status::NeedMore) << "line " << i;
        }
    }
    ASSERT_EQ(status, c.last);
    if (status != SmtpReplyParser::Status::Complete)
        return;
    const SmtpReply reply = parser.take();
    EXPECT_EQ(reply.code, c.code);
    EXPECT_EQ(reply.enhancedStatus, c.enhanced);
    EXPECT_EQ(reply.text(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, SmtpReplyParserTest,
    ::testing::Values(
        ReplyCase{"single", {"250 OK"}, SmtpReplyParser::Status::Complete, 250, "", "OK"},
        ReplyCase{"bareCode", {"354"}, SmtpReplyParser::Status::Complete, 354, "", ""},
        ReplyCase{"enhanced", {"535 5.7.8 Username and Password not accepted"}, SmtpReplyParser::Status::Complete, 535,
                  "5.7.8", "Username and Password not accepted"},
        ReplyCase{"enhancedClassMustMatch", {"550 2.1.0 odd"}, SmtpReplyParser::Status::Complete, 550, "", "2.1.0 odd"},
        ReplyCase{"multiLine",
                  {"250-smtp.test Nice to meet you", "250-PIPELINING", "250-8BITMIME", "250 SMTPUTF8"},
                  SmtpReplyParser::Status::Complete, 250, "", "smtp.test Nice to meet you PIPELINING 8BITMIME SMTPUTF8"},
        ReplyCase{"multiLineEnhanced", {"550-5.1.1 No such", "550 5.1.1 user"}, SmtpReplyParser::Status::Complete, 550,
                  "5.1.1", "No such user"},
        ReplyCase{"crIsDropped", {"250 OK\r"}, SmtpReplyParser::Status::Complete, 250, "", "OK"},
        ReplyCase{"letters", {"OK 250"}, SmtpReplyParser::Status::Malformed, 0, "", ""},
        ReplyCase{"tooShort", {"25"}, SmtpReplyParser::Status::Malformed, 0, "", ""},
        ReplyCase{"badSeparator", {"250_OK"}, SmtpReplyParser::Status::Malformed, 0, "", ""},
        ReplyCase{"codeOutOfRange", {"650 what"}, SmtpReplyParser::Status::Malformed, 0, "", ""},
        ReplyCase{"codeChangesMidReply", {"250-first", "251 second"}, SmtpReplyParser::Status::Malformed, 0, "", ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SmtpLoopbackHost, RecognisesThisMachineOnly)
{
    const struct {
        const char *host;
        bool local;
    } cases[] = {
        {"localhost", true},     {"LOCALHOST.", true},     {"[::1]", true},       {"::1", true},
        {" 127.0.0.1\t", true},  {"127.45.3.9", true},     {"127.0.0.1.", true},  {"127.1", false},
        {"::2", false},          {"0.0.0.0", false},       {"128.0.0.1", false},  {"127.0.0.256", false},
        {"localhost.com", false}, {"smtp.example.com", false}, {"", false},       {"[127.0.0.1]", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isLoopbackHost(QString::fromLatin1(c.host)), c.local) << c.host;
}

} // namespace
