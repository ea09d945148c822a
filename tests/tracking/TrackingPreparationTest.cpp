/*
 * Checks how outgoing mail is prepared for open and link tracking, first as plain string rewriting
 * and then as a whole send against a fake service. The first tests call the static helpers of
 * TrackingPreparation and compare the resulting HTML exactly. The PrepareTest ones run prepare()
 * on a sample message and look at three results together: the request the service received, the
 * record the tracker kept and the message that would go out. Settings, tracker and service live in
 * the fixture and are shared by all steps of a test, so the order of those steps matters.
 */
#include "mail/settings/MailPreferences.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/TestSupport.h"
#include "support/maker/FakeMakerService.h"
#include "tracking/MailTracker.h"
#include "tracking/TrackingPreparation.h"

#include <QJsonArray>
#include <QTemporaryDir>

using namespace qb;
using namespace qb::test;

namespace {

const QUrl base("https://t.example/t");
const QString id = "0123456789abcdef0123456789abcdef";

// Spelled out in full because the tests compare whole strings: a change in attribute order or
// style in the real pixel fails them.
QString pixel()
{
    return "<img src=\"https://t.example/t/o/" + id
           + "\" width=\"1\" height=\"1\" alt=\"\" style=\"display:block;width:1px;height:1px;border:0\">";
}

QString tracked(int index)
{
    return QStringLiteral("https://t.example/t/c/%1/%2").arg(id).arg(index);
}

} // namespace

TEST(TrackingHTMLTest, ThePixelGoesBeforeTheLastBodyEnd)
{
    EXPECT_EQ(TrackingPreparation::addingTracking("<p>hi</p>", id, base, false).html, "<p>hi</p>" + pixel());
    // The search for the body end ignores no earlier match by accident: two are present, in
    // different case, and the pixel must land before the second, leaving the first untouched.
    EXPECT_EQ(TrackingPreparation::addingTracking("<body>a</BODY>b</body>c", id, base, false).html,
              "<body>a</BODY>b" + pixel() + "</body>c");
    const auto off = TrackingPreparation::addingTracking(R"(<a href="https://x.example/">x</a>)", id, base, false);
    EXPECT_TRUE(off.links.isEmpty());
    EXPECT_TRUE(off.html.startsWith(R"(<a href="https://x.example/">x</a>)"));
}

TEST(TrackingHTMLTest, LinksAreNumberedOnceEachAndUnescaped)
{
    // The first and third links share one address, so both become number 0 and the list holds two
    // entries, not three. The list carries the real address with & while the HTML had &amp;amp;.
    // The quote style and the case of HREF survive, and mailto is neither numbered nor rewritten.
    const auto r = TrackingPreparation::addingTracking(
        R"(<a href="https://a.example/?x=1&amp;y=2">1</a><a class="b" HREF='https://b.example/'>2</a><a href="https://a.example/?x=1&amp;y=2">3</a><a href="mailto:z@example.com">m</a>)",
        id, base, true);
    EXPECT_EQ(r.links, QStringList({"https://a.example/?x=1&y=2", "https://b.example/"}));
    EXPECT_EQ(r.html, "<a href=\"" + tracked(0) + "\">1</a><a class=\"b\" HREF='" + tracked(1) + "'>2</a><a href=\""
                          + tracked(0) + "\">3</a><a href=\"mailto:z@example.com\">m</a>" + pixel());
}

TEST(TrackingHTMLTest, AtMostTwoHundredDistinctLinks)
{
    QString html;
    for (int i = 0; i < 201; ++i)
        html += QStringLiteral(R"(<a href="https://l%1.example/">x</a>)").arg(i);
    // The loop makes 201 distinct links, l0 to l199 filling the 200 places, so l200 keeps its own
    // address. This repeat of l5 comes after the limit is reached and must still get its existing
    // number 5.
    html += R"(<a href="https://l5.example/">again</a>)";
    const auto r = TrackingPreparation::addingTracking(html, id, base, true);
    EXPECT_EQ(r.links.size(), 200);
    EXPECT_TRUE(r.html.contains(R"(<a href="https://l200.example/">x</a>)"));
    EXPECT_TRUE(r.html.contains("<a href=\"" + tracked(5) + "\">again</a>"));
}

TEST(TrackingHTMLTest, BareAddressesBecomeLinks)
{
    struct Case {
        QString in, out;
    };
    // Closing punctuation stays outside the link, and the scheme is lowercased in the href while
    // the visible text keeps its case. Addresses already inside an anchor or a style block stay as
    // they are, or the markup around them would break.
    const QList<Case> cases{
        {"see https://a.example/x.", R"(see <a href="https://a.example/x">https://a.example/x</a>.)"},
        {"HTTPS://Host.Example/P", R"(<a href="https://Host.Example/P">HTTPS://Host.Example/P</a>)"},
        {R"(<a href="https://q.example/">https://in.example/</a>)", R"(<a href="https://q.example/">https://in.example/</a>)"},
        {"<style>a{background:url(https://s.example/i.png)}</style>", "<style>a{background:url(https://s.example/i.png)}</style>"},
        {"http://a", "http://a"},
        {"(https://p.example/a)!", R"((<a href="https://p.example/a">https://p.example/a</a>)!)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TrackingPreparation::linkingBareURLs(c.in), c.out) << qPrintable(c.in);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(TrackingPreparation::randomHex()).hasMatch());
    EXPECT_NE(TrackingPreparation::randomHex(), TrackingPreparation::randomHex());
}

namespace {

class PrepareTest : public ::testing::Test {
protected:
    // The options point at the fixture's tracker and preferences, so a setting changed after this
    // call still affects the next prepare().
    TrackingPreparation preparation(std::optional<QString> channel = std::nullopt)
    {
        TrackingPreparation::Options o;
        o.tracker = &tracker;
        o.preferences = &prefs;
        o.site = [this](const QString &path) -> std::optional<QUrl> { return service.url("/" + path); };
        o.channel = [channel] { return channel; };
        o.transport = std::make_shared<TrustingHTTPClient>();
        return TrackingPreparation(o);
    }
    OutgoingMessage message() const
    {
        OutgoingMessage m;
        // The comma in the name matters: it forces quotes when the address is written into a
        // header.
        m.from = MailAddress("Ann, Sales", "ann@example.com");
        m.to = {MailAddress("", "bob@example.com")};
        m.subject = "Hello";
        // A plain text body with a single bare address and no HTML, so HTML in the result can only
        // come from the preparation.
        m.body = "Hi Bob,\nsee https://docs.example/plan";
        m.messageID = "<m1@example.com>";
        return m;
    }
    MailAccount account() const
    {
        MailAccount a;
        a.id = "acc";
        a.address = "ann@example.com";
        return a;
    }

    // Declaration order counts: the defaults need the folder's path, the preferences need the
    // defaults and the tracker takes the preferences. Destruction runs in reverse, so the folder
    // goes after its users.
    QTemporaryDir home;
    UserDefaults defaults{home.filePath("defaults.json")};
    MailPreferences prefs{defaults};
    MailTracker tracker{&prefs, nullptr, {}};
    FakeMakerService service{true};
};

} // namespace

TEST_F(PrepareTest, ATrackedMessageIsRegisteredRewrittenAndRecorded)
{
    prefs.setTracksSentMail(true);
    // An empty 204 counts as accepted, just as the 200 with a body does in the next test.
    service.answer("/api/track", {204, {}});
    auto p = preparation(QString("0123456789abcdef0123456789abcdef"));
    const OutgoingMessage out = runTask(p.prepare(message(), account()));
    ASSERT_EQ(service.requestsTo("/api/track").size(), 1);
    const auto body = service.requestsTo("/api/track")[0].json();
    ASSERT_EQ(tracker.tracked().size(), 1);
    const auto record = tracker.tracked().first();
    EXPECT_EQ(body["id"].toString(), record.id);
    EXPECT_EQ(body["key"].toString(), record.key);
    EXPECT_EQ(body["links"].toArray(), QJsonArray{"https://docs.example/plan"});
    EXPECT_EQ(body["channel"].toString(), "0123456789abcdef0123456789abcdef");
    // QJsonObject returns its keys sorted, so this fixed list also proves that nothing else, such
    // as the subject or recipients, is sent.
    EXPECT_EQ(body.keys(), (QStringList{"channel", "id", "key", "links"}));
    EXPECT_EQ(service.requestsTo("/api/track")[0].headers.value("content-type"), "application/json");
    ASSERT_TRUE(out.html);
    EXPECT_TRUE(out.html->contains(service.url("/t/o/" + record.id).toString()));
    EXPECT_TRUE(out.html->contains(service.url("/t/c/" + record.id + "/0").toString()));
    EXPECT_TRUE(record.tracksOpens);
    EXPECT_FALSE(record.asksReceipt);
    EXPECT_EQ(record.accountID, "acc");
    EXPECT_EQ(record.recipients, message().to);
    EXPECT_FALSE(out.headers.count("Disposition-Notification-To"));
}

TEST_F(PrepareTest, WhatTheSettingsAndTheServiceAllow)
{
    // Not asked for: nothing leaves, nothing is kept.
    auto p = preparation();
    auto untouched = runTask(p.prepare(message(), account()));
    EXPECT_EQ(untouched.html, std::nullopt);
    EXPECT_TRUE(service.requests().isEmpty());
    EXPECT_TRUE(tracker.tracked().isEmpty());

    // The draft's own "no" wins over the setting.
    prefs.setTracksSentMail(true);
    auto m = message();
    m.tracksOpens = false;
    runTask(p.prepare(m, account()));
    EXPECT_TRUE(service.requests().isEmpty());

    // A refused registration sends the message untracked.
    service.answerOnce("/api/track", {500, "{}"});
    auto refused = runTask(p.prepare(message(), account()));
    EXPECT_EQ(refused.html, std::nullopt);
    EXPECT_TRUE(tracker.tracked().isEmpty());

    // A read receipt alone: the header, a record, no request, the HTML as it was.
    prefs.setTracksSentMail(false);
    prefs.setAsksReadReceipts(true);
    // Earlier steps may have left requests in the log, so the count is compared before and after
    // instead of expecting none.
    const int requests = service.requests().size();
    auto receipt = runTask(p.prepare(message(), account()));
    EXPECT_EQ(service.requests().size(), requests);
    EXPECT_EQ(receipt.html, std::nullopt);
    EXPECT_EQ(receipt.headers.at("Disposition-Notification-To"), "\"Ann, Sales\" <ann@example.com>");
    // The untracked sends before this one left no record, so the receipt's record is the first.
    ASSERT_EQ(tracker.tracked().size(), 1);
    EXPECT_FALSE(tracker.tracked()[0].tracksOpens);
    EXPECT_TRUE(tracker.tracked()[0].links.isEmpty());
    EXPECT_EQ(tracker.tracked()[0].channel, std::nullopt);

    // Link tracking off: the pixel, no links.
    prefs.setAsksReadReceipts(false);
    prefs.setTracksSentMail(true);
    prefs.setTracksLinkClicks(false);
    // The earlier refusal was set for one request only; this answer lets the registration through.
    service.answer("/api/track", {200, "{}"});
    auto pixelOnly = runTask(p.prepare(message(), account()));
    EXPECT_TRUE(service.requestsTo("/api/track").last().json()["links"].toArray().isEmpty());
    // Without a channel the key is left out altogether, not sent empty.
    EXPECT_FALSE(service.requestsTo("/api/track").last().json().contains("channel"));
    ASSERT_TRUE(pixelOnly.html);
    EXPECT_FALSE(pixelOnly.html->contains("/t/c/"));
}
