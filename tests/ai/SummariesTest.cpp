// Summaries: one stream per messages and language, revealed word by word.
#include "ai/AISummaries.h"
#include "mail/model/MailMessage.h"
#include "support/TestSupport.h"

#include <QTimer>

using namespace qb;
using namespace qb::test;

namespace {

// Runs AISummaries against scripted streams and checks which calls start a stream, what text is
// shown in the end and which entries are kept. A test sets the fixture's pieces, error or
// language, asks for a summary, waits until its entry has settled and then reads it by message
// ids. The stream maker reads those fields when it is called, so changing them scripts the next
// answer. The last test calls the step function directly and needs neither fixture nor event loop.
MailMessage reportMessage(const QString &id)
{
    MailMessageFields f(id, "acct");
    f.body = "Please send the report by Friday.";
    return MailMessage(std::move(f));
}

struct Fixture {
    SummaryLanguage language = SummaryLanguage::mac();
    int streams = 0;
    QStringList pieces{"The sender ", "asks for ", "the report."};
    std::optional<AIError> error;
    std::unique_ptr<AISummaries> summaries;

    Fixture(int capacity = 200)
    {
        // The lambdas hold this, so a Fixture must stay where it was built.
        summaries = std::make_unique<AISummaries>(
            [this](const AIRequest &) {
                ++streams;
                auto [stream, sink] = AIStream::create();
                int delay = 0;
                // The three default pieces come at 10, 20 and 30 ms and the end at 40, so the end
                // follows the last piece.
                for (const QString &p : pieces)
                    QTimer::singleShot(delay += 10, [sink, p] { sink.yield(p); });
                // The error is copied now, so a later reset does not change a stream under way.
                QTimer::singleShot(delay + 10, [sink, e = error] { e ? sink.fail(*e) : sink.finish(); });
                return std::move(stream);
            },
            [] { return QString(); }, [this] { return language; }, capacity);
    }
};

TEST(SummariesTest, OneStreamPerKeyRevealedToTheEnd)
{
    Fixture f;
    f.summaries->summarize({reportMessage("b"), reportMessage("a")});
    // The same ids in another order must find the running entry, not start a second stream.
    f.summaries->summarize({reportMessage("a"), reportMessage("b")});
    EXPECT_EQ(f.streams, 1);
    ASSERT_TRUE(waitUntil([&] { return !f.summaries->summary({"a", "b"})->isStreaming; }));
    const auto s = *f.summaries->summary({"b", "a"});
    EXPECT_EQ(s.shown, "The sender asks for the report.");
    EXPECT_TRUE(s.received);
    EXPECT_FALSE(s.error);
    f.summaries->retry({reportMessage("a"), reportMessage("b")}); // done: nothing
    EXPECT_EQ(f.streams, 1);

    f.language = SummaryLanguage::named("de");
    // The language is part of the key: nothing is found under de, and switching back finds the
    // first entry.
    EXPECT_FALSE(f.summaries->summary({"a", "b"}));
    f.language = SummaryLanguage::mac();
    EXPECT_TRUE(f.summaries->summary({"a", "b"}));
}

TEST(SummariesTest, AFailureShowsWhatCameAndCanBeRetried)
{
    Fixture f;
    f.pieces = {"Half a sen"};
    f.error = AIError::refused();
    f.summaries->summarize({reportMessage("x")});
    ASSERT_TRUE(waitUntil([&] { return f.summaries->summary({"x"})->error.has_value(); }));
    auto s = *f.summaries->summary({"x"});
    EXPECT_EQ(s.shown, "Half a sen");
    EXPECT_FALSE(s.isStreaming);
    EXPECT_EQ(s.error, "The model declined this request.");
    f.error.reset();
    f.pieces = {"Fine now."};
    f.summaries->retry({reportMessage("x")});
    EXPECT_EQ(f.streams, 2);
    ASSERT_TRUE(waitUntil([&] { return !f.summaries->summary({"x"})->isStreaming; }));
    EXPECT_EQ(f.summaries->summary({"x"})->shown, "Fine now.");
}

TEST(SummariesTest, TheMemoIsBounded)
{
    Fixture f(2);
    // With room for two, the third summary pushes out the first.
    for (const QString id : {"1", "2", "3"}) {
        f.summaries->summarize({reportMessage(id)});
        ASSERT_TRUE(waitUntil([&] { return !f.summaries->summary({id})->isStreaming; }));
    }
    EXPECT_FALSE(f.summaries->summary({"1"}));
    EXPECT_TRUE(f.summaries->summary({"3"}));
}

TEST(SummariesTest, RevealStepPace)
{
    auto words = [](int n) {
        QString t;
        for (int i = 0; i < n; ++i)
            t += "w ";
        return t + "end";
    };
    // The step grows with the words still waiting: 201 give four, 151 two and 41 one.
    EXPECT_EQ(AISummaries::revealStep("", words(200)), "w w w w ");
    EXPECT_EQ(AISummaries::revealStep("", words(150)), "w w ");
    EXPECT_EQ(AISummaries::revealStep("", words(40)), "w ");
    EXPECT_EQ(AISummaries::revealStep("abc", "abc"), "abc");
    EXPECT_EQ(AISummaries::revealStep("ab", "abc"), "abc");
    // A tab does not end a step, but a space or line feed does.
    EXPECT_EQ(AISummaries::revealStep("", "no\tseparators"), "no\tseparators");
    EXPECT_EQ(AISummaries::revealStep("", "two  spaces"), "two ");
    EXPECT_EQ(AISummaries::revealStep("", "line\nbreak"), "line\n");
    // A CR LF pair is one line break, not a separator.
    EXPECT_EQ(AISummaries::revealStep("", "dear\r\nAnn, hi"), "dear\r\nAnn, ");
    EXPECT_EQ(AISummaries::revealStep("", "ends with\r\n"), "ends ");
    EXPECT_EQ(AISummaries::revealStep("ends ", "ends with\r\n"), "ends with\r\n");
}

} // namespace
