// Renders the main window at its three arrangements, in light and dark, to
// <build>/gallery for people to look at.
#include "FrameStore.h"
#include "mail/store/DirectoryChanges.h"

#include "support/Gallery.h"
#include "platform/network/HTTPClient.h"
#include "ui/window/LoginCodeBanner.h"
#include "ui/window/MailView.h"
#include "ui/kit/PaintAhead.h"
#include "ui/window/MailWindow.h"
#include "ui/window/MessageCommands.h"
#include "ui/window/ServiceStatus.h"
#include "ui/window/ServiceStatusList.h"

#include <QApplication>
#include <QHttpServer>
#include <QHttpServerResponse>

using namespace qb;
using namespace qb::test;

namespace {

// Runs each test once per color scheme; the parameter picks both the appearance and the ending of
// the picture's name.
class FrameGalleryTest : public FrameTest, public ::testing::WithParamInterface<ColorScheme> {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        // The base class has already applied the appearance, so the new setting needs an apply()
        // of its own to show.
        prefs->setAppearance(GetParam() == ColorScheme::dark ? AppearanceMode::dark : AppearanceMode::light);
        appearance->apply();
    }
    // Keeps the light and dark runs from writing over each other's pictures.
    QString suffix() const { return GetParam() == ColorScheme::dark ? "-dark" : "-light"; }

    // Makes the window from the fixture as it stands, so accounts and preferences must be set
    // before the call. "no-accounts" in the dark run is saved as "window-no-accounts-dark".
    void render(const QString &name, QSize size, MailViewModel::Arrangement expected)
    {
        std::unique_ptr<MailWindow> window(WindowSurface::makeWindow(context, defaults.get()));
        window->resize(size);
        auto *root = qobject_cast<MainWindowView *>(window->centralWidget());
        ASSERT_NE(root, nullptr);
        ASSERT_NE(root->mailView(), nullptr);
        // Guards against saving a picture of the wrong layout under this name. It is an EXPECT, so
        // the picture is still drawn on a mismatch and can be looked at.
        EXPECT_EQ(root->mailView()->model().arrangement(), expected);
        const QString path = renderToGallery(window.get(), "window-" + name + suffix());
        EXPECT_FALSE(path.isEmpty());
    }
};

} // namespace

TEST_P(FrameGalleryTest, NoAccounts)
{
    // The fixture's store starts without accounts, so nothing needs preparing.
    render("no-accounts", {1120, 720}, MailViewModel::Arrangement::noAccounts);
}

TEST_P(FrameGalleryTest, Compact)
{
    withAccounts(2);
    // Compact comes from the preference, not the size: the window is as large as in NoAccounts.
    prefs->setCompactMode(true);
    render("stand-ins-compact", {1120, 720}, MailViewModel::Arrangement::compact);
}

TEST_P(FrameGalleryTest, Full)
{
    // Three accounts on different hosts, with counts of 12 for work and 3 for home and none set
    // for club, so the picture has inboxes with and without a count.
    QList<MailAccount> list{hostedAccount("work", "ada@work.example"), hostedAccount("home", "ada@gmail.com", "imap.gmail.com"),
                            hostedAccount("club", "ada@fastmail.com", "imap.fastmail.com")};
    for (const auto &a : list)
        addFolder(MailFolder("inbox-" + a.id, a.id, "INBOX", MailFolder::Role::inbox, "INBOX"));
    store->directoryChanges().setAccounts(list);
    prefs->setRailShowsEachAccount(true);
    serverUnread("inbox-work", 12);
    serverUnread("inbox-home", 3);
    render("stand-ins-full", {1280, 800}, MailViewModel::Arrangement::full);
}

// The window painted once before it shows, as the app shows it, looks as
// one shown at once: the rail's icons and counts, the chrome, in both
// appearances.
TEST_P(FrameGalleryTest, PaintedAheadLooksAsShownAtOnce)
{
    withAccounts(2);
    serverUnread("inbox-acct0", 12);
    // Index 0 is the window painted ahead, index 1 the one shown at once.
    QImage pictures[2];
    for (const bool ahead : {true, false}) {
        // Each pass makes its own window, so nothing painted ahead in the first is still there in
        // the second. The paintAhead call is the only other difference between them.
        std::unique_ptr<MailWindow> window(WindowSurface::makeWindow(context, defaults.get()));
        window->resize(1120, 720);
        if (ahead)
            paintAhead(window.get());
        const QString path = renderToGallery(window.get(), QStringLiteral("window-%1").arg(ahead ? "painted-ahead" : "shown-at-once") + suffix());
        ASSERT_FALSE(path.isEmpty());
        pictures[ahead ? 0 : 1] = QImage(path);
    }
    // Two null images compare equal, so without this check two unreadable files would pass as a
    // match. If only the second is null, the comparison below fails by itself.
    ASSERT_FALSE(pictures[0].isNull());
    EXPECT_EQ(pictures[0], pictures[1]);
}

// The Message menu as it opens with one message selected in a list: the
// items that need one message or none are greyed.
TEST_P(FrameGalleryTest, MessageMenu)
{
    withAccounts(1);
    FrameStore stored(*store);
    stored.addAccount("acct0");
    stored.put("m1", "acct0", true, false);
    stored.put("m2", "acct0", false, false);
    // Both messages are selected, so the menu is drawn for a selection of two.
    select({"m1", "m2"});
    // A bare widget takes the main window's place: it carries the object name of the main window
    // and is made active, so the key window watcher accepts it.
    QWidget main;
    main.setObjectName(mainWindowName);
    main.show();
    QApplication::setActiveWindow(&main);
    // Activation arrives through the event loop, so the test waits for the watcher to notice it
    // before building the menu.
    ASSERT_TRUE(waitUntil([&] { return keyWindow->mainWindowIsKey(); }));
    MessageCommands commands(context);
    // The menu is rendered without being popped up, so the signal Qt sends before showing a menu
    // is sent by hand to let the items update for the selection.
    emit commands.menu()->aboutToShow();
    EXPECT_FALSE(renderToGallery(commands.menu(), "message-menu" + suffix()).isEmpty());
    commands.menu()->hide();
}

// Covers every TEST_P of the suite, including the one defined below. The lambda ends the test
// names in "dark" or "light" instead of an index.
INSTANTIATE_TEST_SUITE_P(Appearances, FrameGalleryTest, ::testing::Values(ColorScheme::light, ColorScheme::dark),
                         [](const auto &info) { return info.param == ColorScheme::dark ? "dark" : "light"; });

// The pieces that float over or stand in for the window.
TEST_P(FrameGalleryTest, CoverBannerAndStatus)
{
    // The queue of answers stays empty, so any check is refused and the window remains locked for
    // its picture. The lock has to exist before makeWindow, which takes it from the context.
    auto owner = std::make_shared<ScriptedAuthenticator>();
    makeLock(owner);
    withAccounts(1);
    std::unique_ptr<MailWindow> window(WindowSurface::makeWindow(context, defaults.get()));
    window->resize(1120, 720);
    EXPECT_FALSE(renderToGallery(window.get(), "window-locked" + suffix()).isEmpty());

    LoginCodeBannerView code;
    store::LoginCodeArrival a;
    a.code.code = "418 552";
    a.sender = "Example Bank";
    a.senderAddress = "no-reply@bank.example";
    a.date = Date::now();
    code.setArrival(a, false, {});
    EXPECT_FALSE(renderToGallery(&code, "login-code-banner" + suffix()).isEmpty());
    LoginCodeBannerView link;
    // The same arrival is used again with its code removed and a link set, so the second banner
    // differs from the first only in what it offers.
    a.code.code.reset();
    a.code.link = QUrl("https://login.bank.example/verify?t=1");
    link.setArrival(a, false, {});
    EXPECT_FALSE(renderToGallery(&link, "login-link-banner" + suffix()).isEmpty());

    // The status card is dark in either appearance: one picture of it.
    if (GetParam() == ColorScheme::dark)
        return;
    // Only the light run gets this far, so the status pictures need no suffix. The client is
    // declared before both monitors because they refer to it and must be destroyed first.
    URLSessionHTTPClient http;
    // Has no address and is never refreshed, which gives the list its state before any report has
    // come in.
    ServiceStatusMonitor waiting(std::nullopt, http);
    ServiceStatusList empty(&waiting, store.get());
    EXPECT_FALSE(renderToGallery(&empty, "service-status-waiting").isEmpty());

    QHttpServer server;
    // A fixed report with one service in each state: degraded, up and down. Only the degraded one
    // carries a note, so both forms of a row are drawn.
    server.route("/api/status", [] {
        return QHttpServerResponse("application/json", R"({"services":[
            {"id":"gmail","name":"Gmail","page":"https://www.google.com/appsstatus","status":"degraded",
             "note":"Some messages arrive late","history":"uuuuuuuuuuuuuuuuuuuuuuuuuuuuuud?uddd"},
            {"id":"outlook","name":"Outlook","page":"https://status.office.com","status":"up","history":"uuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuu"},
            {"id":"icloud","name":"iCloud Mail","page":"https://www.apple.com/support/systemstatus/","status":"down","history":"uuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuudxx"}]})");
    });
    // Port 0 lets the system choose a free port, so parallel runs don't collide; a result of 0
    // means listening failed.
    const quint16 port = server.listen(QHostAddress::LocalHost, 0);
    ASSERT_GT(port, 0);
    ServiceStatusMonitor monitor(QUrl(QString("http://127.0.0.1:%1/api/status").arg(port)), http);
    // The report must be in before the list is drawn. The server answers from this same thread, so
    // the refresh can finish only while the event loop runs.
    runTask(monitor.refresh());
    // Replaces acct0 with an account on Gmail's host, so the store has an account that belongs to
    // a service in the report.
    store->directoryChanges().setAccounts({hostedAccount("g", "ada@gmail.com", "imap.gmail.com")});
    ServiceStatusList list(&monitor, store.get());
    EXPECT_FALSE(renderToGallery(&list, "service-status").isEmpty());
}
