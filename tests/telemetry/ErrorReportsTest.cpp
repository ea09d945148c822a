// Error reports: what is sent for a failure and how often, and the
// scrubbing of personal data from real error texts of the mail work.
#include "mail/model/BackendError.h"
#include "mail/model/GmailError.h"
#include "mail/model/GraphError.h"
#include "mail/model/MailServiceError.h"
#include "platform/base/Error.h"
#include "platform/network/HTTPClient.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/TestSupport.h"
#include "telemetry/ErrorReports.h"

#include <QDir>
#include <QJsonArray>

using namespace qb;
using namespace qb::test;

namespace {

// The account has a different text in each place a server may quote: a name of two words, an
// address, a user name, and for sending a user name with a domain before a backslash. The scrub
// cases below use them in turn.
MailAccount robin()
{
    MailAccount a;
    a.id = QStringLiteral("a1");
    a.name = QStringLiteral("Robin Road");
    a.address = QStringLiteral("robin.road@example.org");
    a.server.host = QStringLiteral("imap.example.org");
    a.server.username = QStringLiteral("rroad");
    MailAccount::Server out;
    out.host = QStringLiteral("smtp.example.org");
    out.username = QStringLiteral("EXAMPLE\\rroad");
    a.outgoing = out;
    return a;
}

// Nothing is sent for real: each ErrorReports made here appends its events to the one list, so the
// list also counts across a restart played by a second object.
class ReportsTest : public TempPathsTest {
protected:
    void SetUp() override
    {
        TempPathsTest::SetUp();
        defaults = std::make_unique<UserDefaults>(QDir(root()).filePath(QStringLiteral("d.json")));
        reports = makeReports();
    }
    // A second object made over the same defaults sees what the first one stored but nothing it
    // held only in memory, which is how a restart looks.
    std::unique_ptr<ErrorReports> makeReports()
    {
        auto r = std::make_unique<ErrorReports>(defaults.get());
        r->send = [this](const QString &event, const QJsonObject &props) { sent.append({event, props}); };
        return r;
    }
    static QString valueOf(const QJsonObject &props)
    {
        return props.value(QStringLiteral("$exception_list")).toArray()[0].toObject().value(QStringLiteral("value")).toString();
    }
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<ErrorReports> reports;
    QList<std::pair<QString, QJsonObject>> sent;
};

// Passed to report as the current time, so the six-hour and daily limits are tested with exact
// distances and don't depend on the real clock.
const Date t0(760'000'000);

} // namespace

TEST(Scrub, RealErrorTextsLoseEveryPersonalWord)
{
    // accountNames covers single words of the account's name as well, which is why "Hello robin"
    // loses its second word. The folder's name isn't part of the account and is added by hand.
    const QStringList names = ErrorReports::accountNames(robin()) + QStringList{QStringLiteral("Clients/Acme Board")};
    struct Case {
        const char *text;
        const char *scrubbed;
    };
    // Some results need a second look. "Projects" is in no list of names and goes because of the
    // reply's wording around it. A path loses its folders: "inbox" is left as it is, while a last
    // part with a dot, such as mail.sqlite, ends as a host, and so does GraphError.status. An IPv4
    // address inside an IPv6 one gives two marks. A time of day and a three-part status code must
    // stay, as they are neither kind of address.
    const Case cases[] = {
        // IMAP replies.
        {R"(no(Unknown Mailbox: Clients/Acme Board (now in Archive) (Failure)))", R"(no(Unknown Mailbox: <name> (now in Archive) (Failure)))"},
        {"Login failed: [AUTHENTICATIONFAILED] Invalid credentials for rroad", "Login failed: [AUTHENTICATIONFAILED] Invalid credentials for <name>"},
        {"no([NONEXISTENT] Unknown Mailbox: Projects (Failure))", "no([NONEXISTENT] Unknown Mailbox: <name> (Failure))"},
        {"Login failed: Authentication failed for ROBIN.ROAD@EXAMPLE.ORG", "Login failed: Authentication failed for <name>"},
        // The account's name, also a word of it, in any letter case.
        {"signInRefused(\"Robin Road's mailbox is locked\")", "signInRefused(\"<name>'s mailbox is locked\")"},
        {"Hello robin, your quota", "Hello <name>, your quota"},
        // SMTP replies.
        {"550 5.1.1 <alice@example.com>: Recipient address rejected: User unknown in virtual mailbox table",
         "550 5.1.1 <<email>>: Recipient address rejected: User unknown in virtual mailbox table"},
        {"535 5.7.8 Username and Password not accepted for EXAMPLE\\rroad", "535 5.7.8 Username and Password not accepted for <name>"},
        {"421 4.7.0 Try again later, closing connection. (EHLO from 2001:db8:85a3::8a2e:370:7334)", "421 4.7.0 Try again later, closing connection. (EHLO from <ip>)"},
        // Hosts and addresses of every kind.
        {"unreachable(host: \"MAIL.Example.NET\", port: 993, reason: refused)", "unreachable(host: \"<host>\", port: 993, reason: refused)"},
        {"connect to [fe80::1%eth0]:143 and 10.0.12.7:993 failed", "connect to [<ip>]:143 and <ip>:993 failed"},
        {"no route to ::1 or ::ffff:192.0.2.1", "no route to <ip> or <ip><ip>"},
        {"at 12:30:45 the server said 5.2.2", "at 12:30:45 the server said 5.2.2"},
        // File paths.
        {"cache: could not open /home/robin/.local/share/Quillbox/mail.sqlite: disk I/O error",
         "cache: could not open <host>: disk I/O error"},
        {"open /root/.cache/Quillbox/tmp/inbox failed", "open inbox failed"},
        // Graph and Gmail error bodies.
        {R"(GraphError.status(404, "The specified folder could not be found in the store. Mailbox: 6d0f6c3e-1f2a-4b3c-9d8e-7f6a5b4c3d2e"))",
         R"(<host>(404, "The specified folder could not be found in the store. Mailbox: <id>"))"},
        {R"(GmailError.status(403, "Delegation denied for robin.road@example.org"))", R"(<host>(403, "Delegation denied for <name>"))"},
        {R"(GraphError.status(429, "Application is over its MailboxConcurrency limit at 2025-03-04T09:15:27Z. See https://learn.microsoft.com/x?y=1"))",
         R"(<host>(429, "Application is over its MailboxConcurrency limit at <date>. See <url>"))"},
        // Short names stay; numbers of four digits or more go.
        {"ok at 2048 bytes from ab", "ok at <n> bytes from ab"},
    };
    // The whole text is compared, so a case fails as well when too much is taken out. In the raw
    // strings the outermost parentheses belong to the literal and not to the text.
    for (const auto &c : cases)
        EXPECT_EQ(ErrorReports::scrub(QString::fromUtf8(c.text), names), QString::fromUtf8(c.scrubbed)) << c.text;
}

TEST(Scrub, LongTextsAreCutAndOnlyTheirHeadIsRead)
{
    const QString plain = QString(400, QLatin1Char('x'));
    // The limit is 300 characters of text; the ellipsis comes on top of them and shows that
    // something was cut.
    EXPECT_EQ(ErrorReports::scrub(plain, {}), QString(300, QLatin1Char('x')) + QStringLiteral("…"));
    // A server's answer of a megabyte: the head alone is read, cut at a space.
    const QString huge = QStringLiteral("no(") + QStringLiteral("1234 ").repeated(400'000) + QStringLiteral("robin)");
    // The text is about two million characters long, so running the patterns over all of it would
    // be slow. The result is still longer than 300 characters after scrubbing and so ends in the
    // ellipsis.
    const QString scrubbed = ErrorReports::scrub(huge, {});
    EXPECT_TRUE(scrubbed.startsWith(QStringLiteral("no(<n> <n>"))) << scrubbed.left(40).toStdString();
    EXPECT_TRUE(scrubbed.endsWith(QStringLiteral("…")));
    // The sevens leave six places before the input limit, just enough for " Robin", so the cut
    // falls right after that word. The code can't know whether a word at the cut is whole, and
    // half a name would match no known name, so the last word is dropped even when it happens to
    // be complete.
    const QString tail = QString(ErrorReports::inputLimit - 6, QLatin1Char('7')) + QStringLiteral(" Robin Road here");
    EXPECT_EQ(ErrorReports::scrub(tail, {}), QStringLiteral("<n>")) << "a word cut at the end is dropped whole";
}

TEST_F(ReportsTest, AnExceptionEventCarriesTheScrubbedTextAndItsClasses)
{
    // This hook supplies names for reports whose caller passes none, as the call below does.
    reports->commonNames = [] { return QStringList{QStringLiteral("Clients/Acme Board")}; };
    const auto error = BackendError::commandFailed(QStringLiteral("NO"), QStringLiteral("Clients/Acme Board can't be renamed"),
                                                   QStringLiteral("CANNOT"));
    // After the error and the function come the account, whether the user saw the failure, the
    // extras, the names and the time. With no account, both provider and sign_in are told as
    // "none".
    reports->report(error, QStringLiteral("round(key:server:)"), std::nullopt, true, {}, {}, t0);
    ASSERT_EQ(sent.size(), 1);
    const auto &[event, props] = sent.first();
    EXPECT_EQ(event, QStringLiteral("$exception"));
    // The server's code is put in brackets before the text, and scrubbing leaves it alone while
    // the folder's name goes.
    EXPECT_EQ(valueOf(props), QStringLiteral("no([CANNOT] <name> can't be renamed)"))
        << "a folder name is scrubbed though the caller gave none";
    EXPECT_EQ(props.value(QStringLiteral("provider")).toString(), QStringLiteral("none"));
    EXPECT_EQ(props.value(QStringLiteral("sign_in")).toString(), QStringLiteral("none"));
    EXPECT_EQ(props.value(QStringLiteral("code")).toString(), QStringLiteral("CANNOT"));
    // A failure that was shown is an "error"; one that was not shown is a "warning", as the
    // repeats test below checks.
    EXPECT_EQ(props.value(QStringLiteral("$exception_level")).toString(), QStringLiteral("error"));
    // The function is cut to its bare name here, "round" from "round(key:server:)", while the
    // "function" member keeps the full form. The error's text is no part of the fingerprint, so
    // one failure with varying texts stays one kind.
    EXPECT_EQ(props.value(QStringLiteral("$exception_fingerprint")).toString(), QStringLiteral("round|none|other|CANNOT"));
    EXPECT_EQ(props.value(QStringLiteral("$issue_name")).toString(), QStringLiteral("round: other CANNOT (none)"));
    EXPECT_EQ(props.value(QStringLiteral("function")).toString(), QStringLiteral("round(key:server:)"));
    EXPECT_EQ(props.value(QStringLiteral("error_type")).toString(), QStringLiteral("qb::BackendError"));
    EXPECT_EQ(props.value(QStringLiteral("repeats")).toInt(), 0);
    const auto mechanism = props.value(QStringLiteral("$exception_list")).toArray()[0].toObject().value(QStringLiteral("mechanism")).toObject();
    EXPECT_EQ(mechanism, (QJsonObject{{"handled", true}, {"synthetic", true}}));
}

TEST_F(ReportsTest, CodesComeFromTheErrorThenItsText)
{
    using U = MailServiceError::Unreachable;
    struct Case {
        // Each case is a function that throws, because the errors have different types and
        // couldn't share a list as values.
        std::function<void()> raise;
        std::optional<QString> code;
    };
    // The cases go from the most exact source to the least: the error's own kind, the number of
    // Qt's network error (ProtocolUnknownError is 301), a code in brackets in the text, an
    // enhanced status code, and last a plain reply number. "550 5.1.1" gives 5.1.1, since the
    // enhanced code says more than the 550 before it. An error with none of these has no code.
    const QList<Case> cases{
        {[] { throw MailServiceError::unreachable(QStringLiteral("h"), 993, U::slowGreeting); }, QStringLiteral("slowGreeting")},
        {[] { throw MailServiceError::throttled(QStringLiteral("h"), Date::now()); }, QStringLiteral("throttled")},
        {[] { throw HTTPTransportError(QNetworkReply::ProtocolUnknownError, {}); }, QStringLiteral("url301")},
        {[] { throw Error(QStringLiteral("x"), QStringLiteral("Login failed: [AUTHENTICATIONFAILED] no")); }, QStringLiteral("AUTHENTICATIONFAILED")},
        {[] { throw MailServiceError::sendFailed(QStringLiteral("550 5.1.1 unknown user")); }, QStringLiteral("5.1.1")},
        {[] { throw MailServiceError::sendFailed(QStringLiteral("452 too many")); }, QStringLiteral("452")},
        {[] { throw MailServiceError::messageNotFound(); }, std::nullopt},
    };
    for (const auto &c : cases) {
        try {
            c.raise();
        } catch (const std::exception &e) {
            // The error is caught as std::exception, so code has to find the real type by itself.
            EXPECT_EQ(ErrorReports::code(e), c.code) << c.code.value_or(QStringLiteral("none")).toStdString();
        }
    }
}

// A failure's kind is its fingerprint. The first report of a kind goes out, later ones within six
// hours are only counted, and the next one sent carries that count.
TEST_F(ReportsTest, OneKindOfFailureOnceInSixHoursWithItsRepeatsCounted)
{
    const auto error = MailServiceError::sendFailed(QStringLiteral("421 busy"));
    const auto account = robin();
    // Reports at 0, 60 and 120 s: the first is sent and the other two are held back, which makes
    // the count 2.
    for (int i = 0; i < 3; ++i)
        reports->report(error, QStringLiteral("send(_:)"), account, false, {}, {}, t0.addingSeconds(60 * i));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().second.value(QStringLiteral("$exception_level")).toString(), QStringLiteral("warning"));
    const QString fp = ErrorReports::fingerprint(error, QStringLiteral("send(_:)"), account);
    EXPECT_EQ(reports->sent().value(fp).again, 2);
    // This is 21601 s after the report that was sent, but only 21481 s after the last one held
    // back. It goes out, so held-back reports don't prolong the quiet time.
    reports->report(error, QStringLiteral("send(_:)"), account, false, {}, {}, t0.addingSeconds(6 * 3600 + 1));
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.last().second.value(QStringLiteral("repeats")).toInt(), 2);
    // The count starts again once it has been told, or the same repeats would be reported twice.
    EXPECT_EQ(reports->sent().value(fp).again, 0);

    // The quiet time holds across a restart; the held-back count does not.
    reports->report(error, QStringLiteral("send(_:)"), account, false, {}, {}, t0.addingSeconds(6 * 3600 + 100));
    // The report just before was held back and counted in the old object only. The new object
    // reads the time of the last sending from the store, so it stays quiet too, but it counts from
    // nothing: 1 and not 2.
    auto again = makeReports();
    again->report(error, QStringLiteral("send(_:)"), account, false, {}, {}, t0.addingSeconds(6 * 3600 + 200));
    EXPECT_EQ(sent.size(), 2);
    EXPECT_EQ(again->sent().value(fp).again, 1);
}

// The daily limit spans all kinds of failure, unlike the six-hour rule, which looks at one kind at
// a time.
TEST_F(ReportsTest, TwentyFiveADayAndCancellationsNever)
{
    reports->report(CancelledError(), QStringLiteral("f()"), std::nullopt, true, {}, {}, t0);
    EXPECT_TRUE(sent.isEmpty());
    // A cancellation leaves no trace at all: it starts no quiet time for its kind and uses up none
    // of the day's 25.
    EXPECT_TRUE(reports->sent().isEmpty());
    EXPECT_EQ(reports->sentToday(), 0);
    // Each report names another function and so is a kind of its own. Only the daily limit can
    // stop the 26th.
    for (int i = 0; i < 26; ++i)
        reports->report(MailServiceError::messageNotFound(), QStringLiteral("f%1()").arg(i), std::nullopt, true, {}, {},
                        t0.addingSeconds(i));
    EXPECT_EQ(sent.size(), 25);
    reports->report(MailServiceError::messageNotFound(), QStringLiteral("g()"), std::nullopt, true, {}, {},
                    t0.addingSeconds(86400));
    EXPECT_EQ(sent.size(), 26) << "a new day, new reports";
}

TEST_F(ReportsTest, PermanentOrPersonalFailuresGoCoarseAndExtrasOnlyAsNumbers)
{
    int namesAsked = 0;
    // The names are passed as a function and not as a list, so that they are looked up only when a
    // text is to be sent. The counter shows when that happens.
    const auto names = [&namesAsked] {
        ++namesAsked;
        return QStringList();
    };
    // This error goes out as the coarse event without being told to, while the next call passes
    // true as its last argument. They name different functions, so the six-hour rule holds neither
    // back.
    reports->report(MailServiceError::noOutgoingServer(), QStringLiteral("send(_:)"), robin(), true, {}, names, t0);
    reports->report(MailServiceError::messageNotFound(), QStringLiteral("body(uid:in:)"), robin(), false, {}, names, t0, true);
    ASSERT_EQ(sent.size(), 2);
    for (const auto &[event, props] : sent) {
        EXPECT_EQ(event, QStringLiteral("personal_error"));
        // QJsonObject gives its keys in sorted order, so this comparison fixes the full set of
        // members. No text of the error and no exception list may be among them.
        EXPECT_EQ(QStringList(props.keys()), (QStringList{"category", "code", "function", "provider", "repeats", "shown", "sign_in"}));
    }
    EXPECT_EQ(sent[0].second.value(QStringLiteral("sign_in")).toString(), QStringLiteral("password"));

    // Of the extras only the numbers get through. "note" is text, which could hold anything
    // personal, and is dropped whole instead of being scrubbed.
    reports->report(MailServiceError::messageNotFound(), QStringLiteral("list(folder:)"), robin(), false,
                    {{QStringLiteral("folders"), 12}, {QStringLiteral("function"), 7}, {QStringLiteral("note"), QStringLiteral("text")}},
                    names, t0);
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[2].second.value(QStringLiteral("folders")).toInt(), 12);
    EXPECT_EQ(sent[2].second.value(QStringLiteral("function")).toInt(), 7) << "an extra replaces a member";
    EXPECT_FALSE(sent[2].second.contains(QStringLiteral("note")));
    // One lookup for each of the three events sent, the two coarse ones included.
    EXPECT_EQ(namesAsked, 3);
    // A repeat held back never asks for names.
    reports->report(MailServiceError::messageNotFound(), QStringLiteral("list(folder:)"), robin(), false, {}, names, t0);
    // The last report has the same error, function and account as the one before it, at the same
    // time, so it is held back before the names are needed.
    EXPECT_EQ(namesAsked, 3);
}
