// The tracker of sent mail as the application state wires it: the store's
// send path prepares tracked mail through it, arriving receipts reach it,
// and the window frame's bell opens the activity panel on request.
#include "AppTestSupport.h"

#include "app/StoreLink.h"
#include "mail/settings/MailPreferences.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreHooks.h"
#include "platform/network/HTTPClient.h"
#include "tracking/MailTracker.h"
#include "ui/activity/ActivityButton.h"

#include <QApplication>

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;

namespace {

// The tracking service's answers, without a network: a registration is
// taken, an events request finds nothing.
class TrackingAnswers : public HTTPClient {
public:
    QCoro::Task<HTTPResponse> send(HTTPRequest request) override
    {
        urls.append(request.request.url());
        HTTPResponse response;
        if (request.request.url().path() == QLatin1String("/api/track")) {
            response.status = 204;
        } else {
            response.status = 200;
            response.body = R"({"events":[]})";
        }
        co_return response;
    }
    QList<QUrl> urls;
};

class TrackingWiringTest : public ShellTest {};

} // namespace

TEST_F(TrackingWiringTest, SentMailIsTrackedReceiptsAreFoundAndTheBellOpensOnRequest)
{
    {
        MailPreferences prefs(*defaults);
        prefs.setMailAccounts({account(QStringLiteral("a1"))});
        prefs.setHasCompletedOnboarding(true);
        prefs.setTracksSentMail(true);
        prefs.setAsksReadReceipts(true);
    }
    auto env = environment();
    env.config.siteHost = QStringLiteral("tracking.invalid");
    state = std::make_unique<AppState>(std::move(env));
    auto answers = std::make_shared<TrackingAnswers>();
    state->tracker().transport = answers;
    ASSERT_TRUE(waitUntil([&] { return state->storeLink().isRestored(); }));
    state->showMainWindow();

    // The send path's hook registers the message and rewrites its HTML.
    const auto prepare = state->mailStore().hooks().prepareTracking;
    ASSERT_TRUE(prepare);
    OutgoingMessage message;
    message.from = MailAddress(QStringLiteral("Ann"), QStringLiteral("a1@example.com"));
    message.to = {MailAddress(QStringLiteral("Bob"), QStringLiteral("bob@example.com"))};
    message.subject = QStringLiteral("Lunch");
    message.html = QStringLiteral("<p>See <a href=\"https://menu.example/\">the menu</a></p>");
    message.messageID = QStringLiteral("<w1@example.com>");
    const OutgoingMessage out = runTask(prepare(message, account(QStringLiteral("a1"))));
    ASSERT_EQ(state->tracker().tracked().size(), 1);
    const QString id = state->tracker().tracked()[0].id;
    ASSERT_FALSE(answers->urls.isEmpty());
    EXPECT_EQ(answers->urls[0], QUrl(QStringLiteral("https://tracking.invalid/api/track")));
    ASSERT_TRUE(out.html);
    EXPECT_TRUE(out.html->contains(QStringLiteral("https://tracking.invalid/t/o/") + id));
    EXPECT_TRUE(out.html->contains(QStringLiteral("https://tracking.invalid/t/c/") + id + QStringLiteral("/0")));
    EXPECT_EQ(out.headers.at(QStringLiteral("Disposition-Notification-To")), QStringLiteral("Ann <a1@example.com>"));

    // Arriving mail is handed to the tracker, which finds the receipt.
    const auto notice = state->mailStore().hooks().noticeReceipts;
    ASSERT_TRUE(notice);
    MailMessageFields receipt(QStringLiteral("a1/INBOX|9"), QStringLiteral("a1"));
    receipt.subject = QStringLiteral("Read: Lunch");
    receipt.from = MailAddress(QStringLiteral("Bob"), QStringLiteral("bob@example.com"));
    receipt.date = Date::now();
    notice({MailMessage(std::move(receipt))});
    ASSERT_EQ(state->tracker().events().size(), 1);
    EXPECT_EQ(state->tracker().events()[0].trackedID, id);

    // The bell on the frame counts it, and a request from elsewhere opens the panel.
    ActivityButton *bell = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (!bell)
            bell = top->findChild<ActivityButton *>();
    ASSERT_TRUE(bell);
    EXPECT_EQ(bell->title(), QStringLiteral("Activity (1 new)"));
    state->showActivity();
    EXPECT_TRUE(bell->isOpen());
    EXPECT_EQ(bell->title(), QStringLiteral("Activity"));
    bell->closePanel();
}
