#include "core/AppLock.h"
#include "core/FinishedWithin.h"
#include "core/LocalizedText.h"
#include "mail/settings/MailPreferences.h"
#include "platform/base/Async.h"
#include "platform/base/AsyncChannel.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTranslator>

#include <optional>

using namespace qb;
using namespace std::chrono_literals;
using qb::test::runTask;

namespace {

// ---- timed completion wait ----

TEST(FinishedWithin, QuickOperationFinishesWithoutWaitingForTheLimit)
{
    // Only an answer that doesn't wait for an hour's limit comes within runTask's guard.
    const bool done = runTask(finishedWithin(1h, []() -> QCoro::Task<void> { co_return; }));
    EXPECT_TRUE(done);
}

TEST(FinishedWithin, SlowOperationTimesOutAndKeepsRunning)
{
    // The operation goes on when the test says, after the limit has passed.
    auto finished = std::make_shared<bool>(false);
    auto goOn = std::make_shared<AsyncChannel<int>>();
    const bool done = runTask(finishedWithin(100ms, [finished, goOn]() -> QCoro::Task<void> {
        const std::optional<int> go = co_await goOn->next();
        *finished = go.has_value();
    }));
    EXPECT_FALSE(done);
    EXPECT_FALSE(*finished);
    goOn->send(1);
    EXPECT_TRUE(qb::test::waitUntil([&] { return *finished; }, 60s)) << "the operation goes on after the time-out";
}

TEST(FinishedWithin, NeverEndingOperationGivesFalse)
{
    auto never = []() -> QCoro::Task<void> { co_await sleepFor(1h); };
    EXPECT_FALSE(runTask(finishedWithin(50ms, never)));
}

// ---- localized text ----

class CountingTranslator : public QTranslator {
public:
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        ++lookups;
        if (QByteArray(context) == "Localizable" && QByteArray(source) == "Archive")
            return QStringLiteral("Archiver");
        if (QByteArray(source) == "%1 new messages")
            return QStringLiteral("%1 nouveaux messages");
        return {};
    }
    bool isEmpty() const override { return false; }
    mutable int lookups = 0;
};

TEST(LocalizedText, PlainKeysAreLookedUpOnceAndFormatsEveryTime)
{
    CountingTranslator translator;
    QCoreApplication::installTranslator(&translator);
    EXPECT_EQ(localized("Archive"), QStringLiteral("Archiver"));
    const int afterFirst = translator.lookups;
    EXPECT_EQ(localized("Archive"), QStringLiteral("Archiver"));
    EXPECT_EQ(translator.lookups, afterFirst) << "the second call comes from the cache";
    // Another table is another cache entry.
    EXPECT_EQ(localized("Archive", QStringLiteral("Menu")), QStringLiteral("Archive"));
    EXPECT_GT(translator.lookups, afterFirst);
    // A missing key gives the key, not the default value.
    EXPECT_EQ(localized(LocalizedStringResource{"no.such.key", "Default", {}, {}, QLocale()}), QStringLiteral("no.such.key"));
    const LocalizedStringResource three{"%1 new messages", "%1 new messages", {"3"}, {}, QLocale()};
    const LocalizedStringResource four{"%1 new messages", "%1 new messages", {"4"}, {}, QLocale()};
    EXPECT_EQ(localized(three), QStringLiteral("3 nouveaux messages"));
    EXPECT_EQ(localized(four), QStringLiteral("4 nouveaux messages"));
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(localized(LocalizedStringResource{"%1 left", "%1 left", {"2"}, {}, QLocale()}), QStringLiteral("2 left"));
}

TEST(LocalizedText, ArgumentsAreNeverReadAsPlaceholders)
{
    const struct {
        const char *format;
        QStringList arguments;
        const char *expected;
    } cases[] = {
        {"%1 from %2", {"Sale 100%2", "Bob"}, "Sale 100%2 from Bob"},
        {"%1 from %2", {"%1%2", "x"}, "%1%2 from x"},
        {"%2 before %1", {"a", "b"}, "b before a"},
        {"%1%% of %3", {"5", "unused", "the quota"}, "5%% of the quota"},
        {"%1 and %2", {"only one"}, "only one and %2"},
        {"%10 items", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "ten"}, "ten items"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        const LocalizedStringResource r{c.format, c.format, c.arguments, {}, QLocale()};
        EXPECT_EQ(localized(r), QString::fromUtf8(c.expected));
    }
}

TEST(LocalizedText, LanguageNameInItsOwnLanguage)
{
    EXPECT_EQ(appLanguageName(QStringList{}), QStringLiteral("English"));
    EXPECT_EQ(appLanguageName(QStringList{"fr"}), QStringLiteral("Français"));
    EXPECT_EQ(appLanguageName(QStringList{"de", "fr"}), QStringLiteral("Deutsch"));
}

// ---- app lock ----

class FakeAuthenticator : public OwnerAuthenticator {
public:
    bool canCheck() const override { return possible; }
    QCoro::Task<bool> check(QString reason) override
    {
        ++asked;
        lastReason = reason;
        if (hold)
            co_await sleepFor(100ms);
        if (fails)
            throw CancelledError();
        co_return answer;
    }
    bool possible = true;
    bool fails = false;
    bool answer = true;
    bool hold = false;
    int asked = 0;
    QString lastReason;
};

class AppLockTest : public qb::test::TempPathsTest {
protected:
    void SetUp() override
    {
        TempPathsTest::SetUp();
        defaults = std::make_unique<UserDefaults>(root() + "/defaults.json");
        prefs = std::make_unique<MailPreferences>(*defaults);
        auth = std::make_shared<FakeAuthenticator>();
    }
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<MailPreferences> prefs;
    std::shared_ptr<FakeAuthenticator> auth;
};

TEST_F(AppLockTest, StartsLockedOnlyWhenWantedAndPossible)
{
    EXPECT_FALSE(AppLock(*prefs, auth).isLocked());
    prefs->setLocksApp(true);
    EXPECT_TRUE(AppLock(*prefs, auth).isLocked());
    auth->possible = false;
    AppLock impossible(*prefs, auth);
    EXPECT_FALSE(impossible.isLocked());
    impossible.lockIfNeeded();
    EXPECT_FALSE(impossible.isLocked());
    EXPECT_FALSE(runTask(impossible.setLocksApp(false)));
}

TEST_F(AppLockTest, OneAutomaticRequestPerLock)
{
    prefs->setLocksApp(true);
    AppLock lock(*prefs, auth);
    auth->answer = false;
    lock.lockIfNeeded();
    lock.lockIfNeeded();
    EXPECT_TRUE(lock.isLocked());
    EXPECT_FALSE(lock.askedSinceLocked());
    runTask(lock.askIfLocked());
    runTask(lock.askIfLocked());
    EXPECT_EQ(auth->asked, 1);
    EXPECT_EQ(auth->lastReason, AppLock::unlockTitle());
    EXPECT_TRUE(lock.isLocked());
    auth->answer = true;
    runTask(lock.unlock()); // the button is not limited
    EXPECT_FALSE(lock.isLocked());
    lock.lockIfNeeded();
    runTask(lock.askIfLocked());
    EXPECT_EQ(auth->asked, 3);
}

TEST_F(AppLockTest, AFailedPromptIsARefusalAndLetsTheUserTryAgain)
{
    prefs->setLocksApp(true);
    AppLock lock(*prefs, auth);
    auth->fails = true;
    runTask(lock.unlock());
    EXPECT_TRUE(lock.isLocked());
    EXPECT_FALSE(lock.isAsking());
    EXPECT_FALSE(runTask(lock.setLocksApp(false)));
    EXPECT_TRUE(prefs->locksApp());
    EXPECT_FALSE(lock.isAsking());
    auth->fails = false;
    runTask(lock.unlock());
    EXPECT_FALSE(lock.isLocked());
    EXPECT_EQ(auth->asked, 3);
}

TEST_F(AppLockTest, NoSecondPromptWhileOneIsOnScreen)
{
    prefs->setLocksApp(true);
    AppLock lock(*prefs, auth);
    auth->hold = true;
    auto both = [&]() -> QCoro::Task<bool> {
        auto first = lock.unlock();
        auto second = lock.unlock();
        auto setting = co_await lock.setLocksApp(false);
        co_await std::move(first);
        co_await std::move(second);
        co_return setting;
    };
    EXPECT_FALSE(runTask(both()));
    EXPECT_EQ(auth->asked, 1);
    EXPECT_FALSE(lock.isLocked());
    EXPECT_TRUE(prefs->locksApp());
}

TEST_F(AppLockTest, SwitchingTheSettingNeedsTheOwner)
{
    prefs->setLocksApp(true);
    AppLock lock(*prefs, auth);
    EXPECT_TRUE(runTask(lock.setLocksApp(true)));
    EXPECT_EQ(auth->asked, 0);
    auth->answer = false;
    EXPECT_FALSE(runTask(lock.setLocksApp(false)));
    EXPECT_TRUE(prefs->locksApp());
    EXPECT_TRUE(lock.isLocked());
    auth->answer = true;
    EXPECT_TRUE(runTask(lock.setLocksApp(false)));
    EXPECT_FALSE(prefs->locksApp());
    EXPECT_FALSE(lock.isLocked());
    EXPECT_EQ(defaults->boolStrict("locksApp"), false);
}

} // namespace
