// The crash trail: where the user was, kept across a crash, and the last
// run's mark as crash reports read it.
#include "app/crash/CrashTrail.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

using namespace qb;
using namespace qb::test;

namespace {

// All trails of a test share one store and one clock. The clock is read through the fixture, so
// assigning to it also moves the time of trails that already exist. A new trail over the same
// store plays the next start of the program.
class TrailTest : public TempPathsTest {
protected:
    void SetUp() override
    {
        TempPathsTest::SetUp();
        defaults = std::make_unique<UserDefaults>(QDir(root()).filePath(QStringLiteral("d.json")));
    }
    std::unique_ptr<CrashTrail> newRun()
    {
        auto trail = std::make_unique<CrashTrail>(defaults.get(), [this] { return clock; });
        // enter and leave are static and reach a trail only through the current one, so each new
        // run has to take that place first.
        trail->makeCurrent();
        return trail;
    }
    // A missing key and bytes that don't decode both give nullopt, so a test that needs to tell
    // them apart asks the store itself.
    std::optional<CrashTrail::Mark> stored(const char *key) const
    {
        const auto bytes = defaults->data(QString::fromLatin1(key));
        return bytes ? CrashTrail::Mark::decode(*bytes) : std::nullopt;
    }
    // Trails hold a plain pointer to this store. It has to outlive them, which it does, because
    // the tests keep their trails as locals.
    std::unique_ptr<UserDefaults> defaults;
    Date clock{700'000'000};
};

} // namespace

TEST_F(TrailTest, AFirstStartLeavesNoLastRunAndMarksItsOwnStart)
{
    // A last-run value without a current mark belongs to some older run. The start has to remove
    // it, or that run would be told as the last one.
    defaults->set(QString::fromLatin1(CrashTrail::lastRunKey), QByteArray("stale"));
    auto trail = newRun();
    trail->start();
    EXPECT_FALSE(defaults->contains(QString::fromLatin1(CrashTrail::lastRunKey)));
    EXPECT_TRUE(CrashTrail::lastRunProperties(*defaults, clock).isEmpty());
    const auto mark = stored(CrashTrail::currentKey);
    ASSERT_TRUE(mark);
    EXPECT_EQ(*mark, (CrashTrail::Mark{"unknown", "unknown", clock, clock}));
    // Exactly four members.
    EXPECT_EQ(QJsonDocument::fromJson(*defaults->data(QString::fromLatin1(CrashTrail::currentKey))).object().keys(),
              (QStringList{"at", "launchedAt", "screen", "state"}));
}

TEST_F(TrailTest, ScreensAndStatesAreMarkedOnlyWhenTheyChange)
{
    auto trail = newRun();
    CrashTrail::leave(QStringLiteral("compose"));
    EXPECT_FALSE(trail->mark()) << "leave never starts the trail";
    clock = clock.addingSeconds(5);
    // start was not called, so this first enter begins the trail, and the launch time is the
    // moment of the call, 5 s after the trail was made.
    CrashTrail::enter(QStringLiteral("compose"));
    ASSERT_TRUE(trail->mark()) << "enter starts it";
    EXPECT_EQ(trail->mark()->launchedAt, clock);
    clock = clock.addingSeconds(10);
    // nullopt leaves the screen as it is; only the state changes, and the time of the mark moves
    // with it.
    trail->record(std::nullopt, QStringLiteral("front"));
    const Date frontAt = clock;
    clock = clock.addingSeconds(10);
    trail->record(std::nullopt, QStringLiteral("front"));
    EXPECT_EQ(trail->mark()->at, frontAt) << "the same state again writes nothing";
    CrashTrail::enter(QStringLiteral("settings"));
    // A new screen may enter before the old one leaves. A late leave for a screen that is no
    // longer the marked one must change nothing.
    CrashTrail::leave(QStringLiteral("compose"));
    EXPECT_EQ(trail->mark()->screen, QStringLiteral("settings"));
    CrashTrail::leave(QStringLiteral("settings"));
    EXPECT_EQ(trail->mark()->screen, QStringLiteral("after:settings"));
    // The mark now reads "after:settings", which is not the name being left, so a second leave
    // doesn't add the prefix again.
    CrashTrail::leave(QStringLiteral("settings"));
    EXPECT_EQ(trail->mark()->screen, QStringLiteral("after:settings"));
    EXPECT_EQ(stored(CrashTrail::currentKey), trail->mark());

    // A second start in the same run changes nothing.
    const auto before = trail->mark();
    trail->start();
    EXPECT_EQ(trail->mark(), before);
}

TEST_F(TrailTest, TheNextStartKeepsThePreviousMarkAsTheLastRun)
{
    QList<QByteArray> copies;
    {
        auto trail = newRun();
        // Set before start, so that the mark written by the start itself is counted too: one copy
        // for the start and one for entering "mail".
        trail->onSave = [&copies](const QByteArray &json) { copies.append(json); };
        trail->start();
        clock = clock.addingSeconds(90);
        CrashTrail::enter(QStringLiteral("mail"));
    }
    ASSERT_EQ(copies.size(), 2) << "the crash handler is given every mark written";
    const QByteArray left = *defaults->data(QString::fromLatin1(CrashTrail::currentKey));
    EXPECT_EQ(copies.last(), left);
    // The mark is now 150 s old, and its 2.5 minutes are told as 2, counting whole minutes only.
    // The run's length is the time from launch to the mark, 90 s, not to this start.
    clock = clock.addingSeconds(150);
    auto next = newRun();
    next->start();
    EXPECT_EQ(*defaults->data(QString::fromLatin1(CrashTrail::lastRunKey)), left) << "byte for byte";
    const QVariantMap props = CrashTrail::lastRunProperties(*defaults, clock);
    EXPECT_EQ(props, (QVariantMap{{"crash_screen", QStringLiteral("mail")},
                                  {"crash_state", QStringLiteral("unknown")},
                                  {"crash_run_seconds", qint64(90)},
                                  {"crash_mark_age_minutes", qint64(2)}}));

    // A last-run value that is no mark gives nothing, and stays.
    defaults->set(QString::fromLatin1(CrashTrail::lastRunKey), QByteArray());
    EXPECT_TRUE(CrashTrail::lastRunProperties(*defaults, clock).isEmpty());
    EXPECT_TRUE(defaults->contains(QString::fromLatin1(CrashTrail::lastRunKey)));
}
