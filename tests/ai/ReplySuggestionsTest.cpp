// Reply suggestions: the request, the reading of the answer and the memo.
#include "AITestSupport.h"
#include "ai/ReplySuggestions.h"
#include "mail/model/MailMessage.h"
#include "support/TestSupport.h"

using namespace qb;
using namespace qb::test;

namespace {

// The sender, subject and default body turn up word for word in the expected request text below.
MailMessage meetingMessage(const QString &id, QString body = "Can we meet at 3 tomorrow?")
{
    MailMessageFields f(id, "acct");
    f.from = MailAddress("Bo", "bo@example.org");
    f.subject = "Meeting";
    f.body = std::move(body);
    return MailMessage(std::move(f));
}

TEST(ReplySuggestionsParse, CleansMarkersQuotesAndRepeats)
{
    // Numbers, dashes, bullets and straight quotes come off. The fifth line is dropped because
    // four replies are the limit.
    EXPECT_EQ(ReplySuggestions::parse("1. Yes, see you then\n2) No, sorry\n- \"Can we do 4?\"\n\u2022 'Sure'\n* Fifth one"),
              QStringList({"Yes, see you then", "No, sorry", "Can we do 4?", "Sure"}));
    // "2.30 works" loses "2." as if it were a list number, while "3 pm works" stays whole because
    // no dot or bracket follows the digit. "ok" repeats "OK" whatever its case, and a lone dash
    // leaves nothing. That makes four, so the last line is not reached.
    EXPECT_EQ(ReplySuggestions::parse("2.30 works\n3 pm works\nOK\nok\n-\n\u201CFine\u201D\n\u2018Curly\u2019"),
              QStringList({"30 works", "3 pm works", "OK", "Fine"}));
    // A line of 121 characters is left out, not shortened; 120 is the longest that is kept.
    EXPECT_EQ(ReplySuggestions::parse(QString(121, u'a') + "\n" + QString(120, u'b')), QStringList({QString(120, u'b')}));
    // Curly single quotes stay on, unlike the straight ones around 'Sure' and the curly double
    // ones around "Fine".
    EXPECT_EQ(ReplySuggestions::parse("\u2018Curly\u2019"), QStringList({"\u2018Curly\u2019"}));
    EXPECT_TRUE(ReplySuggestions::parse("").isEmpty());
}

TEST(ReplySuggestionsRequest, PromptAndMessage)
{
    // A second argument of blanks counts as none, so the message's own body is what the request
    // shows.
    const AIRequest r = ReplySuggestions::request(meetingMessage("m"), QString(" \n "), "");
    EXPECT_EQ(r.system->size(), 1367);
    EXPECT_FALSE(r.onDeviceSystem);
    EXPECT_TRUE(r.system->contains("answer that message and nothing older."));
    EXPECT_TRUE(r.system->contains("any email. Write 4 different replies"));
    EXPECT_EQ(r.maxTokens, 1500);
    EXPECT_TRUE(r.suitsOnDevice);
    EXPECT_EQ(r.messages[0].content, "The message, from Bo <bo@example.org> (subject: Meeting):\n\nCan we meet at 3 tomorrow?"
                                     "\n\n---\n\nWrite the 4 replies I could send back to this message, one per line.");
    // A name with a comma goes in quotes, as a header would have it.
    MailMessageFields fields = meetingMessage("q").fields();
    // The quotes inside the name are escaped with backslashes, as the whole name is quoted for its
    // comma.
    fields.from = MailAddress("Lee, \"Bo\"", "bo@example.org");
    EXPECT_TRUE(ReplySuggestions::request(MailMessage(std::move(fields)), {}, "").messages[0].content.startsWith(
        "The message, from \"Lee, \\\"Bo\\\"\" <bo@example.org> (subject: Meeting):"));
    // The 5000 characters are cut to 3000, with the separator straight after them and no ellipsis.
    const AIRequest cut = ReplySuggestions::request(meetingMessage("m"), QString(5000, u'x'), "Formal tone.");
    EXPECT_TRUE(cut.messages[0].content.contains(QString(3000, u'x') + "\n\n---"));
    EXPECT_FALSE(cut.messages[0].content.contains(QString(3001, u'x')));
    EXPECT_TRUE(cut.system->startsWith("The user's standing instructions."));
    EXPECT_TRUE(cut.onDeviceSystem->endsWith("Formal tone."));
}

TEST(ReplySuggestionsLoad, StatesFailuresAndABoundedMemo)
{
    int started = 0;
    // The memo holds three messages; the callback counts the loads that really start.
    ReplySuggestions suggestions(3, [&started] { ++started; });
    QString next = "Yes\nNo";
    std::optional<AIError> error;
    // Captures by reference, so changing next or error before a load scripts that load's answer.
    // Everything is put into the sink before the stream is handed over.
    const ReplySuggestions::Streamer streamer = [&](const AIRequest &) {
        auto [stream, sink] = AIStream::create();
        sink.yield(next);
        if (error)
            sink.fail(*error);
        else
            sink.finish();
        // A structured binding is not moved on return by itself, so the move is spelled out.
        return std::move(stream);
    };
    runTask(suggestions.load(meetingMessage("a"), {}, "", streamer));
    EXPECT_EQ(suggestions.state("a"), (ReplySuggestions::State{ReplySuggestions::State::Kind::ready, {"Yes", "No"}}));
    runTask(suggestions.load(meetingMessage("a"), {}, "", streamer));
    EXPECT_EQ(started, 1); // ready: nothing more, no event

    next = "";
    // An answer without a single reply is a failure with its own text, not an empty ready state.
    runTask(suggestions.load(meetingMessage("b"), {}, "", streamer));
    EXPECT_EQ(suggestions.state("b")->kind, ReplySuggestions::State::Kind::failed);
    EXPECT_EQ(suggestions.failure("b"), "The AI sent no replies.");
    error = AIError::notConfigured();
    runTask(suggestions.load(meetingMessage("b"), {}, "", streamer));
    EXPECT_EQ(suggestions.failure("b"), "AI isn't set up yet. Add an API key in Settings.");
    EXPECT_EQ(started, 3); // a failed message loads again

    error.reset();
    next = "Sure";
    // With "a" and "b" held, "c" fills the third place and "d" pushes out "a".
    runTask(suggestions.load(meetingMessage("c"), {}, "", streamer));
    runTask(suggestions.load(meetingMessage("d"), {}, "", streamer));
    EXPECT_FALSE(suggestions.state("a")); // the oldest went when the memo was full
    EXPECT_TRUE(suggestions.state("d"));
    EXPECT_TRUE(suggestions.state("b"));
}

} // namespace
