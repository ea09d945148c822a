#include "platform/base/StallProbe.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QTimer>

using namespace qb;
using namespace qb::test;

namespace {

void busyFor(std::chrono::milliseconds span)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < span.count()) {
    }
}

} // namespace

TEST(StallProbe, ReportsAStallAndTheEventThatHeldTheLoop)
{
    StallProbe probe(30ms);
    QList<StallProbe::Stall> reported;
    probe.setOnStall([&](const StallProbe::Stall &s) { reported.append(s); });
    probe.start();
    spinFor(40ms);

    QObject slow;
    slow.setObjectName(QStringLiteral("slowWork"));
    QTimer::singleShot(0, &slow, [] { busyFor(150ms); });
    ASSERT_TRUE(waitUntil([&] { return !reported.isEmpty(); }, 2s));
    const auto worst = std::max_element(reported.begin(), reported.end(), [](const auto &a, const auto &b) {
        return a.milliseconds < b.milliseconds;
    });
    EXPECT_GE(worst->milliseconds, 120);
    EXPECT_TRUE(worst->what.contains(QStringLiteral("slowWork"))) << worst->what.toStdString();
    EXPECT_GE(worst->whatMilliseconds, 120);
    EXPECT_GE(probe.longest().milliseconds, worst->milliseconds);

    probe.resetLongest();
    EXPECT_EQ(probe.longest().milliseconds, 0);
    probe.stop();
    const auto before = reported.size();
    QTimer::singleShot(0, &slow, [] { busyFor(80ms); });
    spinFor(120ms);
    EXPECT_EQ(reported.size(), before) << "a stopped probe reports nothing";
}

TEST(StallProbe, OnlyTheEnvironmentTurnsItOn)
{
    qunsetenv("QUILLBOX_STALL_MS");
    EXPECT_EQ(StallProbe::fromEnvironment(QCoreApplication::instance()), nullptr);
    qputenv("QUILLBOX_STALL_MS", "nonsense");
    EXPECT_EQ(StallProbe::fromEnvironment(QCoreApplication::instance()), nullptr);
    qputenv("QUILLBOX_STALL_MS", "50");
    std::unique_ptr<StallProbe> probe(StallProbe::fromEnvironment(QCoreApplication::instance()));
    EXPECT_NE(probe, nullptr);
    qunsetenv("QUILLBOX_STALL_MS");
}
