// The vocabulary of usage events: error categories, provider words, the
// daily "app_opened", the onboarding's minutes and events named by words.
#include "TelemetryTestSupport.h"

#include "mail/model/BackendError.h"
#include "mail/model/MailServiceError.h"
#include "platform/base/Error.h"
#include "platform/network/HTTPClient.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/TestSupport.h"
#include "telemetry/AnalyticsEvents.h"

#include <QDir>

using namespace qb;
using namespace qb::test;
namespace A = qb::analytics;

namespace {

// The host doubles as the account's id, so two accounts on one host share an id here. The tests
// tell providers apart by the host and the way of signing in.
MailAccount accountOf(const QString &host, std::optional<MailAccount::SignIn> signIn,
                      MailAccount::Kind kind = MailAccount::Kind::imap)
{
    MailAccount a;
    a.id = host;
    a.address = QStringLiteral("robin@") + host;
    a.server.host = host;
    a.signIn = signIn;
    a.kind = kind;
    return a;
}

// Leaves events in the client's queue, where the tests read them back. Nothing has to be sent for
// that.
class EventsTest : public TempPathsTest {
protected:
    void SetUp() override
    {
        TempPathsTest::SetUp();
        defaults = std::make_unique<UserDefaults>(QDir(root()).filePath(QStringLiteral("d.json")));
        // Must not be empty, because the client keeps no events without an address.
        client.serviceAddress = QStringLiteral("https://analytics.example/");
        client.isAllowed = [this] { return allowed; };
        // Timers that fire only by hand, so a small queue is not sent in the middle of a test.
        client.startTimer = timers.starter();
    }
    QStringList queuedNames() const
    {
        QStringList n;
        for (const auto &q : client.queue())
            n << q.body.value(QStringLiteral("event")).toString();
        return n;
    }
    // Needs at least one queued event, as last() may not be called on an empty list. Check the
    // queue's names or size first.
    QJsonObject lastProperties() const
    {
        return client.queue().last().body.value(QStringLiteral("properties")).toObject();
    }
    std::unique_ptr<UserDefaults> defaults;
    Analytics client;
    ManualTimers timers;
    bool allowed = true;
};

} // namespace

TEST(AnalyticsVocabulary, ErrorsGetTheirCategoriesNetworkTroubleFirst)
{
    using U = MailServiceError::Unreachable;
    // Each row throws a real error, so the category is taken from what a catch block would see,
    // through a reference to the base class.
    struct Case {
        std::function<void()> raise;
        const char *word;
    };
    // The reason counts as well as the type: a refused connection is "unreachable", but an unknown
    // host is "no_answer", whether the mail service or the backend reports it. The last two rows
    // are plain Errors that differ in their text alone, and "Login failed" is enough for
    // "sign_in_refused".
    const QList<Case> cases{
        {[] { throw MailServiceError::throttled(QStringLiteral("imap.example.org"), Date::now()); }, "throttled"},
        {[] { throw MailServiceError::timedOut(); }, "no_answer"},
        {[] { throw MailServiceError::unreachable(QStringLiteral("h"), 993, U::refused); }, "unreachable"},
        {[] { throw MailServiceError::unreachable(QStringLiteral("h"), 993, U::unknownHost); }, "no_answer"},
        {[] { throw MailServiceError::outgoingUnreachable(QStringLiteral("h"), 465, U::untrustedCertificate); }, "outgoing_unreachable"},
        {[] { throw MailServiceError::sendFailed(QStringLiteral("550 no")); }, "send_failed"},
        {[] { throw MailServiceError::messageNotFound(); }, "message_not_found"},
        {[] { throw HTTPTransportError(QNetworkReply::ProtocolUnknownError, QStringLiteral("x")); }, "network"},
        {[] { throw BackendError::network(QNetworkReply::HostNotFoundError, QStringLiteral("x")); }, "no_answer"},
        {[] { throw Error(QStringLiteral("Login failed: bad password")); }, "sign_in_refused"},
        {[] { throw Error(QStringLiteral("something odd")); }, "other"},
    };
    for (const auto &c : cases) {
        // A row has to throw to be checked, since the expectation stands in the catch block.
        try {
            c.raise();
        } catch (const std::exception &e) {
            EXPECT_EQ(A::name(A::categoryOf(e)), QString::fromLatin1(c.word)) << c.word;
        }
    }
}

TEST(AnalyticsVocabulary, ProviderWordsTellSignInsApart)
{
    // The first two share a host and differ in how they sign in, which gives two words. The two
    // without a known sign-in get a word without a suffix.
    const QList<MailAccount> accounts{
        accountOf(QStringLiteral("imap.gmail.com"), MailAccount::SignIn::google, MailAccount::Kind::gmail),
        accountOf(QStringLiteral("imap.gmail.com"), MailAccount::SignIn::password),
        accountOf(QStringLiteral("outlook.office365.com"), MailAccount::SignIn::microsoft),
        accountOf(QStringLiteral("imap.fastmail.com"), std::nullopt),
        accountOf(QStringLiteral("mail.example.net"), std::nullopt),
    };
    const auto kinds = A::accountKinds(accounts);
    EXPECT_EQ(kinds, (QMap<QString, qint64>{{"gmail_google", 1}, {"gmail_password", 1}, {"outlook_microsoft", 1},
                                            {"fastmail", 1}, {"other", 1}}));
    // The counts by kind come in as the second argument and are spread over one property each,
    // such as "accounts_gmail_google". The 9 passed for accountsOfKind must not appear as
    // "accounts_".
    const QJsonObject props = A::properties({{A::Property::accounts, A::Value::count(5)},
                                             {A::Property::accountsOfKind, A::Value::count(9)}},
                                            kinds);
    EXPECT_EQ(props.value(QStringLiteral("accounts")).toInt(), 5);
    EXPECT_FALSE(props.contains(QStringLiteral("accounts_"))) << "accountsOfKind is never sent under its own name";
    EXPECT_EQ(props.value(QStringLiteral("accounts_gmail_google")).toInt(), 1);
}

TEST(AnalyticsVocabulary, OnboardingMinutesRoundUpToAtLeastOne)
{
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    // Part of a minute counts as a whole one: 61 seconds give 2, and 3601 give 61. Zero seconds
    // and an end before the start, as after a clock change, both give 1.
    for (const auto &[seconds, minutes] : {std::pair{0, 1}, {30, 1}, {60, 1}, {61, 2}, {-40, 1}, {3601, 61}})
        EXPECT_EQ(A::onboardingMinutes(start, start.addSecs(seconds)), minutes) << seconds;
}

TEST_F(EventsTest, NothingIsBuiltWhileSharingIsOff)
{
    // Read through the isAllowed callback set in SetUp, so it takes effect for the calls below.
    allowed = false;
    A::track(client, A::Event::moved);
    A::trackError(client, MailServiceError::timedOut());
    A::trackAppOpened(client, {}, true, false, *defaults);
    EXPECT_TRUE(client.queue().isEmpty());
    EXPECT_FALSE(defaults->contains(QStringLiteral("analyticsLastOpened")))
        << "the day is not taken, so the event comes once sharing is on";
}

TEST_F(EventsTest, AppOpenedOnceADayAndNotWhileTheClockStandsBehind)
{
    // A fixed moment is passed in, so the result does not hang on the day the test runs.
    const QDateTime morning(QDate(2025, 3, 4), QTime(9, 0));
    // The two flags come out as "uses_ai" and "compact_mode". They differ here, so swapping them
    // would be noticed.
    A::trackAppOpened(client, {accountOf(QStringLiteral("imap.fastmail.com"), std::nullopt)}, true, false, *defaults, morning);
    // 17:00 on the same day, so no second event is queued.
    A::trackAppOpened(client, {}, true, false, *defaults, morning.addSecs(3600 * 8));
    ASSERT_EQ(queuedNames(), QStringList{QStringLiteral("app_opened")});
    const QJsonObject props = lastProperties();
    EXPECT_EQ(props.value(QStringLiteral("accounts")).toInt(), 1);
    EXPECT_EQ(props.value(QStringLiteral("uses_ai")), QJsonValue(true));
    EXPECT_EQ(props.value(QStringLiteral("compact_mode")), QJsonValue(false));
    EXPECT_EQ(props.value(QStringLiteral("accounts_fastmail")).toInt(), 1);
    EXPECT_EQ(defaults->date(QStringLiteral("analyticsLastOpened"))->toDateTime(), morning.date().startOfDay().toUTC())
        << "the start of the day is kept, not the time";

    // The next day it comes again; with the clock set back, not until after the kept day.
    A::trackAppOpened(client, {}, true, false, *defaults, morning.addDays(1));
    // Also moves the kept day on to 5 March. The next call is dated 1 March, which lies before it,
    // and adds nothing.
    EXPECT_EQ(client.queue().size(), 2);
    A::trackAppOpened(client, {}, true, false, *defaults, morning.addDays(-3));
    EXPECT_EQ(client.queue().size(), 2);

    // A value that is no date counts as absent.
    defaults->set(QStringLiteral("analyticsLastOpened"), QStringLiteral("yesterday"));
    // The same 1 March that was held back above now passes, because the text in the defaults can't
    // be read as a date.
    A::trackAppOpened(client, {}, true, false, *defaults, morning.addDays(-3));
    EXPECT_EQ(client.queue().size(), 3);
}

TEST_F(EventsTest, EventsNamedByWordsKeepTheirTypedProperties)
{
    A::trackNamed(client, QStringLiteral("moved"), {{QStringLiteral("across_accounts"), true}});
    // A property outside the vocabulary is dropped and its event still goes out, whereas an
    // unknown event name, as in the last call, queues nothing.
    A::trackNamed(client, QStringLiteral("snoozed"), {{QStringLiteral("count"), 3}, {QStringLiteral("nonsense"), 1}});
    A::trackNamed(client, QStringLiteral("swiped"), {{QStringLiteral("action"), QStringLiteral("deleteForGood")}});
    A::trackNamed(client, QStringLiteral("no_such_event"), {});
    ASSERT_EQ(queuedNames(), (QStringList{"moved", "snoozed", "swiped"}));
    const auto props = [this](int i) { return client.queue()[i].body.value(QStringLiteral("properties")).toObject(); };
    // Compared as a JSON boolean, so a value turned into text or a number on the way would fail.
    EXPECT_EQ(props(0).value(QStringLiteral("across_accounts")), QJsonValue(true));
    EXPECT_EQ(props(1).value(QStringLiteral("count")).toInt(), 3);
    EXPECT_FALSE(props(1).contains(QStringLiteral("nonsense")));
    EXPECT_EQ(props(2).value(QStringLiteral("action")).toString(), QStringLiteral("deleteForGood"));

    // A cancelled task records nothing; another error its category.
    A::trackError(client, CancelledError());
    A::trackError(client, MailServiceError::throttled(QStringLiteral("h"), Date::now()));
    EXPECT_EQ(queuedNames().last(), QStringLiteral("error"));
    // The three named events and one error. The cancellation added none.
    EXPECT_EQ(client.queue().size(), 4);
    EXPECT_EQ(lastProperties().value(QStringLiteral("category")).toString(), QStringLiteral("throttled"));
}

TEST_F(EventsTest, OnboardingCompletedCarriesAccountsAndMinutes)
{
    const QDateTime start = QDateTime::currentDateTime();
    // The kind is left at its default, imap, and the word is still "gmail_google". The 61 seconds
    // round up to 2 minutes.
    A::trackOnboardingCompleted(client, {accountOf(QStringLiteral("imap.gmail.com"), MailAccount::SignIn::google)},
                                start, start.addSecs(61));
    ASSERT_EQ(queuedNames(), QStringList{QStringLiteral("onboarding_completed")});
    EXPECT_EQ(lastProperties().value(QStringLiteral("minutes")).toInt(), 2);
    EXPECT_EQ(lastProperties().value(QStringLiteral("accounts_gmail_google")).toInt(), 1);
}
