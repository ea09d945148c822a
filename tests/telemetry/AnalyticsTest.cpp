// The analytics client against a local stand-in of the service: what
// leaves with and without consent, batching, the queue's limit, failures
// and the back-off after them, and an empty address that keeps it off.
#include "TelemetryTestSupport.h"

#include "platform/base/Wakeup.h"
#include "support/TestSupport.h"
#include "support/maker/FakeMakerService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;

namespace {

// Sends over HTTP to a fake service in the test, while the waiting is left to ManualTimers, so
// that no test has to sit through a real minute.
class AnalyticsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Success is the default answer. A test about failures sets another one for the same path.
        service.answer(QStringLiteral("/batch/"), {200, "{\"status\":1}"});
        client.serviceAddress = service.url(QStringLiteral("/")).toString();
        client.projectKey = QStringLiteral("phc_test");
        client.installID = [] { return QStringLiteral("install-1"); };
        client.appVersion = QStringLiteral("1.5");
        client.osVersion = QStringLiteral("Debian 12");
        client.isAllowed = [this] { return allowed; };
        client.startTimer = timers.starter();
        // Counted as they start: a request on its way is not at the service yet.
        client.transport = [this, send = client.transport](HTTPRequest request) {
            // The original transport was copied into `send` before this function took its place,
            // so the call below forwards the request and does not come back here.
            ++sendsStarted;
            return send(std::move(request));
        };
    }
    // The events of every batch the service got, in order.
    QList<QJsonArray> batches() const
    {
        QList<QJsonArray> out;
        for (const auto &r : service.requestsTo(QStringLiteral("/batch/")))
            out.append(batchOf(r.json()));
        return out;
    }
    static QStringList names(const QJsonArray &batch)
    {
        QStringList n;
        for (const auto &e : batch)
            n << e.toObject().value(QStringLiteral("event")).toString();
        return n;
    }

    FakeMakerService service;
    Analytics client;
    ManualTimers timers;
    // Off at the start: a test that wants usage events to leave has to switch it on.
    bool allowed = false;
    int sendsStarted = 0;
};

} // namespace

TEST_F(AnalyticsTest, UsageEventsLeaveOnlyWithConsentAndExceptionEventsAlways)
{
    // The last argument marks an event that may leave without consent. It is false for usage and
    // true for the exception that follows.
    client.enqueue(QStringLiteral("moved"), {}, false);
    client.enqueue(QStringLiteral("$exception"), {{QStringLiteral("platform"), QStringLiteral("own")}}, true);
    runTask(client.flush());
    ASSERT_EQ(batches().size(), 1);
    EXPECT_EQ(names(batches()[0]), QStringList{QStringLiteral("$exception")});
    ASSERT_EQ(client.queue().size(), 1) << "the usage event waits";

    // The wire form of the request and of one event.
    const auto request = service.requestsTo(QStringLiteral("/batch/")).first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    // Parses the body and writes it again in compact form. The two match only if the client added
    // no whitespace.
    EXPECT_EQ(request.body, QJsonDocument::fromJson(request.body).toJson(QJsonDocument::Compact))
        << "written without added whitespace";
    EXPECT_EQ(request.json().value(QStringLiteral("api_key")).toString(), QStringLiteral("phc_test"));
    const QJsonObject event = batches()[0][0].toObject();
    // QJsonObject returns its keys sorted, so the expected list has to be alphabetical.
    EXPECT_EQ(QStringList(event.keys()),
              (QStringList{"distinct_id", "event", "properties", "timestamp"}));
    EXPECT_EQ(event.value(QStringLiteral("distinct_id")).toString(), QStringLiteral("install-1"));
    // UTC with whole seconds, and no fraction or offset.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$)"))
                    .match(event.value(QStringLiteral("timestamp")).toString())
                    .hasMatch())
        << event.value(QStringLiteral("timestamp")).toString().toStdString();
    const QJsonObject props = event.value(QStringLiteral("properties")).toObject();
    EXPECT_EQ(props.value(QStringLiteral("$process_person_profile")), QJsonValue(false));
    EXPECT_EQ(props.value(QStringLiteral("$geoip_disable")), QJsonValue(true));
    EXPECT_EQ(props.value(QStringLiteral("app_version")).toString(), QStringLiteral("1.5"));
    EXPECT_EQ(props.value(QStringLiteral("os_version")).toString(), QStringLiteral("Debian 12"));
    // The client would fill in "linux", as the second batch shows for an event that brings no
    // platform of its own.
    EXPECT_EQ(props.value(QStringLiteral("platform")).toString(), QStringLiteral("own")) << "an event's own property wins";

    // Consent given: the waiting event goes.
    allowed = true;
    runTask(client.flush());
    ASSERT_EQ(batches().size(), 2);
    EXPECT_EQ(names(batches()[1]), QStringList{QStringLiteral("moved")});
    EXPECT_EQ(batchOf(service.requestsTo(QStringLiteral("/batch/"))[1].json())[0].toObject()
                  .value(QStringLiteral("properties")).toObject().value(QStringLiteral("platform")).toString(),
              QStringLiteral("linux"));
    EXPECT_TRUE(client.queue().isEmpty());
}

TEST_F(AnalyticsTest, NothingIsKeptOrSentWithoutAServiceAddress)
{
    // Counts attempts in a replaced transport, so that even a request that could reach no service
    // would be noticed.
    int sent = 0;
    client.transport = [&sent](HTTPRequest) -> QCoro::Task<std::optional<int>> {
        ++sent;
        co_return 500;
    };
    client.serviceAddress.clear();
    allowed = true;
    // More than the 20 that set off a send, and marked to go without consent, so the empty address
    // is the one thing left to hold them back.
    for (int i = 0; i < 30; ++i)
        client.enqueue(QStringLiteral("$exception"), {}, true);
    ASSERT_TRUE(waitPastTimers(0ms)); // the turn of a send at once
    runTask(client.flush());
    EXPECT_EQ(sent, 0);
    EXPECT_TRUE(client.queue().isEmpty());
    EXPECT_TRUE(timers.pending().empty());
}

TEST_F(AnalyticsTest, TwentyQueuedGoAtOnceFewerWaitForTheOneTimer)
{
    allowed = true;
    // One short of the number that sends at once.
    for (int i = 0; i < 19; ++i)
        client.enqueue(QStringLiteral("moved"), {}, false);
    ASSERT_TRUE(waitPastTimers(0ms)); // the turn of a send at once
    // Checked besides the service's own list, because a request that has just left would not be
    // recorded there yet.
    EXPECT_EQ(sendsStarted, 0);
    EXPECT_TRUE(service.requests().isEmpty());
    ASSERT_EQ(timers.pending().size(), 1u) << "one timer, however many events";
    EXPECT_EQ(timers.pending().front()->wait, 60s);
    // The twentieth event sends the whole queue without waiting for the 60 seconds.
    client.enqueue(QStringLiteral("moved"), {}, false);
    ASSERT_TRUE(waitUntil([&] { return batches().size() == 1; }));
    EXPECT_EQ(batches()[0].size(), 20);
    EXPECT_TRUE(timers.pending().empty()) << "the send cancelled the timer";

    // A quiet one waits for the timer, which sends it.
    client.enqueue(QStringLiteral("snoozed"), {}, false);
    ASSERT_EQ(timers.pending().size(), 1u);
    // Stands in for the minute passing.
    timers.fire(timers.pending().front());
    ASSERT_TRUE(waitUntil([&] { return batches().size() == 2; }));
    EXPECT_EQ(names(batches()[1]), QStringList{QStringLiteral("snoozed")});
}

TEST_F(AnalyticsTest, AFailedBatchGoesBackInFrontAndTheClientBacksOff)
{
    // Replaces the 200 from SetUp until the test sets a success again.
    service.answer(QStringLiteral("/batch/"), {500, "{}"});
    allowed = true;
    LogCapture log(LogCapture::Lines::all);
    for (int i = 0; i < 20; ++i)
        client.enqueue(QStringLiteral("e%1").arg(i), {}, false);
    ASSERT_TRUE(waitUntil([&] { return client.failuresInARow() == 1; }));
    EXPECT_EQ(log.count(QStringLiteral("not sent: 500")), 1);
    // All 20 are back, with e0 in front, so a failure loses nothing and keeps the order.
    ASSERT_EQ(client.queue().size(), 20);
    EXPECT_EQ(client.queue().first().body.value(QStringLiteral("event")).toString(), QStringLiteral("e0"));

    // While it backs off, more events wait: no request for each of them.
    for (int i = 20; i < 30; ++i)
        client.enqueue(QStringLiteral("e%1").arg(i), {}, false);
    ASSERT_TRUE(waitPastTimers(0ms)); // the turn of a send at once
    // The queue holds 30 now, past the limit of 20, but during a back-off the limit does not start
    // a send.
    EXPECT_EQ(sendsStarted, 1);
    EXPECT_EQ(service.requests().size(), 1);
    ASSERT_EQ(timers.pending().size(), 1u);
    // The usual 60 seconds doubled once. The second failure doubles them again, to 240.
    EXPECT_EQ(timers.pending().front()->wait, 120s);

    // The next try fails too: it waits twice as long, and the batch keeps its order.
    timers.fire(timers.pending().front());
    ASSERT_TRUE(waitUntil([&] { return client.failuresInARow() == 2; }));
    EXPECT_EQ(service.requests().size(), 2);
    // The retry takes everything that is waiting: the 20 that failed and the 10 that came later,
    // in one batch.
    EXPECT_EQ(batchOf(service.requests()[1].json()).size(), 30);
    ASSERT_EQ(timers.pending().size(), 1u);
    EXPECT_EQ(timers.pending().front()->wait, 240s);

    // The service is back: everything goes, and the waits are short again.
    service.answer(QStringLiteral("/batch/"), {200, "{}"});
    timers.fire(timers.pending().front());
    // One success sets the count back to zero, and with it the wait of the next event to 60
    // seconds.
    ASSERT_TRUE(waitUntil([&] { return client.failuresInARow() == 0; }));
    EXPECT_TRUE(client.queue().isEmpty());
    client.enqueue(QStringLiteral("after"), {}, false);
    ASSERT_EQ(timers.pending().size(), 1u);
    EXPECT_EQ(timers.pending().front()->wait, 60s);
}

TEST_F(AnalyticsTest, TheQueueKeepsTheNewest200AndAFailedBatchLosesItsOldest)
{
    // Sends held open until the test answers them.
    std::shared_ptr<std::function<void(int)>> answer;
    // Shows at the end that the failed batch was not tried again by itself.
    int sends = 0;
    client.transport = [&](HTTPRequest) -> QCoro::Task<std::optional<int>> {
        ++sends;
        auto waker = Wakeup::create();
        int status = 0;
        // Being set tells the test that a send is in flight. `status` lives in the coroutine,
        // which stays suspended until the wake, so the reference holds. The status must be stored
        // before waking, as the coroutine returns it next.
        answer = std::make_shared<std::function<void(int)>>([waker, &status](int s) {
            status = s;
            waker->wake();
        });
        co_await waker->wait();
        co_return status;
    };
    client.serviceAddress = QStringLiteral("https://analytics.example/");
    // Consent is still off, so none of these leave. The 201st pushes out e0.
    for (int i = 0; i < 201; ++i)
        client.enqueue(QStringLiteral("e%1").arg(i), {}, false);
    ASSERT_EQ(client.queue().size(), 200);
    EXPECT_EQ(client.queue().first().body.value(QStringLiteral("event")).toString(), QStringLiteral("e1"));

    // 200 in flight, 150 more come meanwhile; the batch fails.
    allowed = true;
    // Not awaited yet: the task has to stay open while more events arrive. The queue is emptied
    // when the send starts, not when it succeeds.
    auto flushing = client.flush();
    ASSERT_TRUE(waitUntil([&] { return bool(answer); }));
    EXPECT_TRUE(client.queue().isEmpty());
    // What comes meanwhile may not go yet, so that it waits in the queue.
    allowed = false;
    for (int i = 0; i < 150; ++i)
        client.enqueue(QStringLiteral("n%1").arg(i), {}, false);
    (*answer)(0);
    // Lets the flush finish with status 0, which counts as a failure. The batch e1 to e200 goes
    // back before n0 to n149, 350 in all. Cutting to the newest 200 drops e1 to e150, so e151
    // comes first.
    runTask(std::move(flushing));
    EXPECT_EQ(sends, 1);
    ASSERT_EQ(client.queue().size(), 200);
    EXPECT_EQ(client.queue().first().body.value(QStringLiteral("event")).toString(), QStringLiteral("e151"));
    EXPECT_EQ(client.queue().last().body.value(QStringLiteral("event")).toString(), QStringLiteral("n149"));
}

TEST_F(AnalyticsTest, WithdrawnConsentDropsUsageEventsAndKeepsReports)
{
    client.enqueue(QStringLiteral("moved"), {}, false);
    client.enqueue(QStringLiteral("swiped"), {}, false);
    ASSERT_EQ(timers.pending().size(), 1u);
    // Removes the waiting usage events at once, without needing a flush.
    client.consentWithdrawn();
    EXPECT_TRUE(client.queue().isEmpty());
    EXPECT_TRUE(timers.pending().empty()) << "nothing left: the timer goes";

    client.enqueue(QStringLiteral("moved"), {}, false);
    client.enqueue(QStringLiteral("$exception"), {}, true);
    // This time the queue is mixed, and the exception was marked to go without consent, so it
    // stays and so does the timer.
    client.consentWithdrawn();
    ASSERT_EQ(client.queue().size(), 1);
    EXPECT_TRUE(client.queue().first().always);
    EXPECT_EQ(timers.pending().size(), 1u) << "the report still waits for its timer";
}
