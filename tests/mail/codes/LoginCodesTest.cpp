/*
 * Checks the search for login codes and sign-in links in mail. LoginCodes::find takes a subject
 * with optional text and HTML, and returns nothing or a record with a code, a link and a confirm
 * flag; the tests run it over tables that set near misses beside hits. Further tests cover its
 * helpers, its limit on body length and its end on markup built to be slow. LoginCodeScanner
 * offers the search as an awaitable task, which the last test drives from an event loop.
 */
#include "mail/codes/LoginCodeScanner.h"
#include "mail/codes/LoginCodes.h"

#include "support/TestSupport.h"

#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace qb {
namespace {

using test::runTask;

// One mail and what should come of it. A row with neither code nor link expects find to return
// nothing at all, and name goes into the failure messages.
struct Mail {
    const char *name;
    QString subject;
    std::optional<QString> text;
    std::optional<QString> html;
    std::optional<QString> code;
    std::optional<QString> link;
    bool confirms = false;
};

void expectFinds(const Mail &m)
{
    const auto found = LoginCodes::find(m.subject, m.text, m.html);
    // The streamed values are evaluated only when the check fails, which is when found holds a
    // value, so the arrows are not used on an empty optional.
    if (!m.code && !m.link) {
        EXPECT_FALSE(found.has_value()) << m.name << ": found " << found->code.value_or("-").toStdString() << " "
                                        << (found->link ? found->link->toString().toStdString() : "-");
        return;
    }
    // ASSERT leaves only this helper, so the caller's loop goes on to the next mail.
    ASSERT_TRUE(found.has_value()) << m.name;
    EXPECT_EQ(found->code, m.code) << m.name;
    EXPECT_EQ(found->link ? std::optional<QString>(found->link->toString()) : std::nullopt, m.link) << m.name;
    EXPECT_EQ(found->confirms, m.confirms) << m.name;
}

TEST(LoginCodeDetection, CodesAndWhatIsNoCode)
{
    const Mail mails[] = {
        {"six digits after 'code is'", "Your sign-in code", QString("Hi,\nyour code is 482913.\nThanks"), {}, "482913"},
        {"a discount code is promotion", "Your discount code", QString("Use your discount code SAVE2024 now"), {}, {}},
        {"after an order label", "Verify your account", QString("Order: 482913 is your code"), {}, {}},
        {"after a phone label", "Verify your account", QString("Call us, tel 482913 code"), {}, {}},
        {"after a currency sign", "Verify your account", QString("Pay $ 482913 with this code"), {}, {}},
        {"a footer year", "Your verification", QString("Welcome.\n\nCopyright 2023 Acme"), {}, {}},
        {"a year right after a code word", "Sign in", QString("Here is your code: 2024"), {}, "2024"},
        {"three and three digits", "Your login code", QString("Your code is 123 456"), {}, "123456"},
        {"lower case alone below a code word", "Your sign in code", QString("Your code:\n\nk3j9x2\n"), {}, "k3j9x2"},
        {"lower case inside a sentence", "Your sign in code", QString("Your code is k3j9x2 today"), {}, {}},
        {"capitals alone below a code line", "Confirm sign-in", QString("Your confirmation code\nABCDEF\n"), {}, "ABCDEF"},
        {"capitals after a label", "Sign in", QString("Verification code: QWERTY"), {}, "QWERTY"},
        {"capitals near a price", "Sign in", QString("Promo code: SPRING for $20 at checkout"), {}, {}},
        {"capitals without a label", "Sign in", QString("Sign in\nWELCOME BACK"), {}, {}},
        {"the earlier of two equal candidates", "Sign in code", QString("Your code 111111 or 222222"), {}, "111111"},
        {"alone with a subject signal", "Sign in to Acme", QString("Enter this:\n88442\n"), {}, "88442"},
        {"alone without a subject signal", "Hello", QString("Verify it's you\n88442\n"), {}, {}},
        {"digits in an address are blanked", "Sign in", QString("Open https://example.com/t/123456 now"), {}, {}},
        {"a code from the HTML when the text is empty", "Verify your email", QString(),
         QString("<html><head><title>424242</title></head><body><p>Your verification code is <b>771234</b></p>"
                 "<p>https://acme.example/verify/abc</p></body></html>"),
         "771234"},
        {"German", "Anmeldung bei Acme", QString("Ihr Bestätigungscode lautet: 553311"), {}, "553311"},
        {"Japanese", "ログイン認証", QString("認証コード：482913"), {}, "482913"},
        {"Russian", "Вход в аккаунт", QString("Ваш код: 190233"), {}, "190233"},
        {"no gate, no search", "Lunch?", QString("See you at 12:30, table 4412"), {}, {}},
    };
    for (const Mail &m : mails)
        expectFinds(m);
}

TEST(LoginCodeDetection, LinksAndConfirmation)
{
    // 16 characters times 25 put 400 characters before the confirm phrase, which is beyond the
    // head: the link is still found, but confirms stays false.
    const QString longFiller = QString("Welcome aboard. ").repeated(25);
    // Some addresses are refused whatever the anchor says: unsubscribe links, images, certain
    // hosts and schemes other than http and https. Hosts are compared as whole names, so one that
    // merely ends in a refused name passes. A plain button word such as Continue needs a longer
    // path like /a/b/c/d; the home page is not enough, and neither is the word later in a
    // sentence. Entities in an href are decoded and spaces removed before the address is returned.
    const Mail mails[] = {
        {"a magic link anchor", "Sign in to Slack", {}, QString("<a href=\"https://slack.example/magic/abc?token=1\">Sign in to Slack</a>"),
         {}, "https://slack.example/magic/abc?token=1"},
        {"confirm in the head", "Confirm your email address", QString("Please open https://acme.example/confirm?t=abc"), {},
         {}, "https://acme.example/confirm?t=abc", true},
        {"confirm phrase beyond the head", "Sign in to Acme", longFiller + "Please confirm your email: https://acme.example/confirm?t=abc",
         {}, {}, "https://acme.example/confirm?t=abc", false},
        {"the anchor with both words beats an earlier address",
         "Sign in", QString("First https://acme.example/verify/xyz"),
         QString("<a href='https://acme.example/login?x=1'>Sign in</a>"), {}, "https://acme.example/login?x=1"},
        {"a button text on a long enough path", "Sign in", {},
         QString("<a href=\"https://acme.example/a/b/c/d\">Continue</a>"), {}, "https://acme.example/a/b/c/d"},
        {"a button text on the home page", "Sign in", {}, QString("<a href=\"https://acme.example/\">Continue</a>"), {}, {}},
        {"vetoed addresses", "Sign in", {},
         QString("<a href=\"https://acme.example/login/unsubscribe\">Sign in</a>"
                 "<a href=\"https://acme.example/login/logo.png\">Sign in</a>"
                 "<a href=\"https://www.facebook.com/login\">Log in</a>"
                 "<a href=\"https://x.com/login\">Log in</a>"
                 "<a href=\"mailto:login@acme.example\">Sign in</a>"),
         {}, {}},
        {"an address that merely ends in x.com", "Sign in", {},
         QString("<a href=\"https://www.dropbox.com/login/abc\">Open</a>"), {}, "https://www.dropbox.com/login/abc"},
        {"entities and spaces in href", "Sign in", {},
         QString("<a href=\"https://acme.example/login? a=1&amp;b=2\">Log in</a>"), {}, "https://acme.example/login?a=1&b=2"},
        {"a scheme that merely begins with http", "Sign in", {},
         QString("<a href=\"http-x://acme.example/login\">Sign in</a><a href=\"httpsx:acme/login\">Sign in</a>"),
         {}, {}},
        {"a button word later in the sentence", "Sign in", {},
         QString("<a href=\"https://acme.example/a/b/c/d\">Please continue</a>"), {}, {}},
        {"plain-text links are not searched when the text was made from HTML", "Sign in", QString(),
         QString("<p>https://acme.example/login/abc</p>"), {}, {}},
        {"a code and a link", "Your login code", QString("Code: 818181\nOr sign in: https://acme.example/login/q"), {},
         "818181", "https://acme.example/login/q"},
    };
    for (const Mail &m : mails)
        expectFinds(m);
}

TEST(LoginCodeDetection, SignInMailAndShopMail)
{
    struct Case {
        QString subject, text;
        std::optional<QString> html, code, link;
        bool confirms = false;
    };
    // In the order mail neither 55120 from the subject nor SAVE20 from the text is taken. The mail
    // to be confirmed has an empty text, so its link and confirm flag come from the subject and
    // the HTML alone.
    const QList<Case> cases = {
        {"Your Example code", "123456 is your Example verification code.", {}, QString("123456"), {}},
        // Only spaces leave a code: a hyphen is part of it.
        {"Sign in to Example", "Enter this code to sign in: 829-104", {}, QString("829-104"), {}},
        {"Confirm your email", "", QString("<a href=\"https://example.com/account/confirm?t=abc\">Confirm</a>"), {},
         QString("https://example.com/account/confirm?t=abc"), true},
        {"Your order number 55120", "Use promo code SAVE20 for 20% off", {}, {}, {}},
        {"Meeting on 2026", "See you there", {}, {}, {}},
        {"Dein Anmeldecode", "Dein Code: 904112", {}, QString("904112"), {}},
    };
    for (const Case &c : cases) {
        const auto found = LoginCodes::find(c.subject, c.text, c.html);
        EXPECT_EQ(found ? found->code : std::nullopt, c.code) << c.subject.toStdString();
        EXPECT_EQ(found && found->link ? std::optional<QString>(found->link->toString()) : std::nullopt, c.link)
            << c.subject.toStdString();
        if (c.link) {
            EXPECT_EQ(found->confirms, c.confirms);
        }
    }
}

TEST(LoginCodeDetection, EveryWordOfSignInMailOpensTheGateInAnyCase)
{
    // A code alone on its line needs the gate and no more: each word must
    // open it, however it is written.
    const QStringList words = {
        "VERIFY",       "Verification",    "One Time",          "one-time",     "OTP",
        "PassCode",     "pass code",       "Security Code",     "LOGIN",        "log in",
        "Sign-In",      "SIGNIN",          "sign in",           "Two-Factor",   "2FA",
        "Authenticator", "MAGIC LINK",     "Confirmation Code", "Confirm your email", "Anmeldung",
        "CONNEXION",    "Inicio de sesión", "ACCEDI",           "Inloggen",     "Verificatiecode",
        "Codice di verifica", "Code de vérification", "Bestätigungscode", "código de verificación",
        "Your CODE", "code:", "Votre code", "Ihr Code", "je code", "Il tuo codice", "Tu código",
    };
    for (const QString &word : words) {
        const auto found = LoginCodes::find(QStringLiteral("Hello"), word + QStringLiteral(" for Example\n582914\n"), std::nullopt);
        EXPECT_EQ(found ? found->code : std::nullopt, std::optional<QString>(QStringLiteral("582914"))) << word.toStdString();
    }
    // The counterpart: 582914 again, but with no word that opens the gate.
    EXPECT_FALSE(LoginCodes::find(QStringLiteral("Lunch"), QStringLiteral("Table for 4 at 1230, room 582914"), std::nullopt));
}

TEST(LoginCodeDetection, StandsAloneAndTextFromHTML)
{
    const QString text = "a\n  ABC123 \r\nb ABC123";
    // The range is half open, so 4 to 10 covers the first ABC123. The blanks and the carriage
    // return around it do not count as other text on the line.
    EXPECT_TRUE(LoginCodes::standsAlone(text, 4, 10));
    EXPECT_FALSE(LoginCodes::standsAlone(text, 16, 22));
    // Style content and comments vanish, entities are decoded, and block ends and br become single
    // line breaks, with none left at the end.
    EXPECT_EQ(LoginCodes::textFromHTML("<style>p{}</style><p>One &amp; two</p><div>Three<br>four</div><!-- x -->"),
              "One & two\nThree\nfour");
}

TEST(LoginCodeDetection, OnlyTheFirstPartOfALongBodyIsRead)
{
    const QString filler = QString("lorem ipsum ").repeated(6000);   // 72,000 characters
    ASSERT_GT(filler.size(), LoginCodes::textLimit);
    const auto late = LoginCodes::find("Your sign-in code", filler + "\ncode: 123456\n", std::nullopt);
    EXPECT_FALSE(late.has_value());
    // This code ends 60,013 characters in, so the two searches together hold the limit between
    // about there and 72,000.
    const auto early = LoginCodes::find("Your sign-in code", filler.left(60000) + "\ncode: 123456\n", std::nullopt);
    ASSERT_TRUE(early.has_value());
    EXPECT_EQ(early->code, "123456");
}

// A megabyte of unclosed anchors and style blocks: the lazy scans to a
// closing tag would each run to the end, over and over; the capped input and
// the step limit end them, and the mail simply yields nothing.
TEST(LoginCodeDetection, HostileMarkupEndsInBoundedWork)
{
    QString html;
    while (html.size() < 1'000'000)
        html += "<a href=\"https://acme.example/login\"><style><b ";
    // Must exist before the search, because the log is what shows how the search ended.
    test::LogCapture log(test::LogCapture::Lines::all);
    const auto found = LoginCodes::find("Sign in to Acme", QString(), html);
    EXPECT_FALSE(found.has_value());
    // An empty result alone could mean that nothing matched; the message shows that a limit
    // stopped the work.
    EXPECT_GE(log.count("gave up"), 1);
}

TEST(LoginCodeScanner, ScansOffTheCallersThreadAndInOrder)
{
    LoginCodeScanner scanner;
    QString hostile;
    while (hostile.size() < 300'000)
        hostile += "<a href=\"https://acme.example/login\"><style>";
    // The caller's event loop runs while the hostile scan is under way.
    bool loopRan = false;
    // A zero timer fires only when this thread's event loop turns, so loopRan records that the
    // loop got its turn before the results were in.
    QTimer::singleShot(0, [&] { loopRan = true; });
    // The captures of a lambda coroutine live in the closure, not in the coroutine frame, so the
    // closure is a named variable that outlasts the call to runTask.
    auto both = [&]() -> QCoro::Task<QList<std::optional<LoginCode>>> {
        QList<std::optional<LoginCode>> out;
        auto first = scanner.find("Sign in", QString(), hostile);
        out.append(co_await std::move(first));
        // Requested only once the first result is there, so the hostile scan must end and leave
        // the scanner able to work.
        auto second = scanner.find("Your sign-in code", QString("code: 246810"), std::nullopt);
        out.append(co_await std::move(second));
        co_return out;
    };
    const auto results = runTask(both());
    EXPECT_TRUE(loopRan);
    ASSERT_EQ(results.size(), 2);
    EXPECT_FALSE(results[0].has_value());
    ASSERT_TRUE(results[1].has_value());
    EXPECT_EQ(results[1]->code, "246810");
    // The scan that found nothing counts too.
    EXPECT_EQ(scanner.scans(), 2);
}

} // namespace
} // namespace qb
