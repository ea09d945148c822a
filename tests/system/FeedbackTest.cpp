// Feedback as one JSON POST over HTTPS to a local stand-in for the maker's
// service, and the sentences its failures show.
#include "system/Feedback.h"

#include "support/TestSupport.h"
#include "support/maker/FakeMakerService.h"

#include <QJsonObject>
#include <gtest/gtest.h>

namespace qb::test {
namespace {

// Runs the task to its end and hands back what it threw, or nullptr on success, so a test can
// check for failure and pass the same exception on to FeedbackError::sentence.
std::exception_ptr failure(QCoro::Task<void> task)
{
    try {
        runTask(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

TEST(Feedback, TheMessageGoesAsJsonAndTheStatusDecides)
{
    FakeMakerService service(true);
    TrustingHTTPClient http;
    const FeedbackSender sender{"Quillbox", "2.1", "57", service.host()};

    // 200 and 299 both count as sent, so success is not tied to a single status; 404 and 500 lead
    // to the same sentence for the user.
    const struct {
        int status;
        std::optional<FeedbackError::Kind> error;
    } rows[] = {{200, std::nullopt}, {299, std::nullopt}, {404, FeedbackError::Kind::rejected},
                {500, FeedbackError::Kind::rejected}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.status);
        service.answerOnce("/api/feedback", {row.status, "{}"});
        // The blanks around the address and the line break after the message are deliberate: the
        // address must arrive trimmed, the message untouched.
        const std::exception_ptr e = failure(postFeedback("It works!\n", "  ann@example.com \n", sender, http));
        if (!row.error) {
            EXPECT_FALSE(e);
            continue;
        }
        ASSERT_TRUE(e);
        EXPECT_EQ(FeedbackError::sentence(e), "Couldn't send right now. Please try again.");
    }
    const auto sent = service.requestsTo("/api/feedback");
    // One request for each of the four rows, so a refused message is not sent a second time.
    ASSERT_EQ(sent.size(), 4);
    const FakeMakerService::Request &r = sent.first();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.headers.value("content-type"), "application/json");
    const QJsonObject body = r.json();
    EXPECT_EQ(body.size(), 5);
    EXPECT_EQ(body.value("app").toString(), "Quillbox");
    EXPECT_EQ(body.value("message").toString(), "It works!\n") << "exactly as typed";
    EXPECT_EQ(body.value("email").toString(), "ann@example.com");
    EXPECT_EQ(body.value("version").toString(), "2.1 (57)");
    EXPECT_FALSE(body.value("os").toString().isEmpty());

    // No address: an empty text, never left out.
    service.answerOnce("/api/feedback", {200, "{}"});
    EXPECT_FALSE(failure(postFeedback("Hi", "", sender, http)));
    EXPECT_TRUE(service.requestsTo("/api/feedback").last().json().contains("email"));
}

TEST(Feedback, NoServiceRootSendsNothingAndNoAnswerIsUnreachable)
{
    TrustingHTTPClient http;
    // An empty host, one with a space, path and query, and one with a user part are all refused
    // before a request is made, which the count of 0 below confirms.
    for (const QString &host : {QString(), QString("bad host/x?y"), QString("user@evil.example")}) {
        const std::exception_ptr e = failure(postFeedback("Hi", "", {"Quillbox", "1", "1", host}, http));
        EXPECT_EQ(FeedbackError::sentence(e), "Feedback isn't set up for this build yet.") << host.toStdString();
    }
    EXPECT_EQ(http.sent, 0);

    quint16 closedPort = 0;
    {
        // The service lives only for this block. Its port was in use a moment ago and is closed
        // afterwards, so the connection fails without any answer.
        FakeMakerService gone(true);
        closedPort = gone.port();
    }
    const std::exception_ptr e =
        failure(postFeedback("Hi", "", {"Quillbox", "1", "1", QString("127.0.0.1:%1").arg(closedPort)}, http));
    EXPECT_EQ(FeedbackError::sentence(e), "Couldn't reach the server. Check your connection.");
    // An exception that is not a FeedbackError still gets the general sentence.
    EXPECT_EQ(FeedbackError::sentence(std::make_exception_ptr(std::runtime_error("x"))),
              "Couldn't send right now. Please try again.");
}

} // namespace
} // namespace qb::test
