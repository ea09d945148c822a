// The phone-transfer window over its controller, and its phases in light
// and dark under <build>/gallery.
#include "core/AppearanceController.h"
#include "mail/settings/MailPreferences.h"
#include "mail/store/MailStore.h"
#include "mail/store/DirectoryChanges.h"
#include "platform/appearance/DesktopAppearance.h"
#include "platform/applock/OwnerAuthenticator.h"
#include "platform/keychain/InMemorySecretStore.h"
#include "platform/network/HTTPClient.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/Gallery.h"
#include "support/TestSupport.h"
#include "sync/PhoneTransferSession.h"
#include "ui/kit/Buttons.h"
#include "ui/sync/PhoneTransferWindow.h"

#include <QAbstractButton>
#include <QDir>

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;
using Kind = PhoneTransferSession::Phase::Kind;

namespace {

// Answers in place of the network and notes each request before replying. Tests steer it through
// uploadStatus and state, which are read anew for each request, so a change takes effect from the
// next one.
class Relay : public HTTPClient {
public:
    QCoro::Task<HTTPResponse> send(HTTPRequest request) override
    {
        requests.append(request.method + " " + request.request.url().path().toUtf8());
        if (request.method == "PUT")
            co_return HTTPResponse{{}, uploadStatus, {}};
        // With the default state the body is {"state":"waiting"}. The state is pasted in
        // unescaped, so it must be a plain word.
        if (request.method == "GET")
            co_return HTTPResponse{R"({"state":")" + state + R"("})", 200, {}};
        co_return HTTPResponse{{}, 200, {}};
    }
    // The space after the method makes the match cover the whole word, as entries are stored as
    // method, space, path.
    int count(const QByteArray &method) const
    {
        return int(std::count_if(requests.begin(), requests.end(), [&](const QByteArray &r) { return r.startsWith(method + " "); }));
    }
    QList<QByteArray> requests;
    QByteArray state = "waiting";
    qint64 uploadStatus = 201;
};

// Grants each check at once, so a transfer can run through with nobody there to confirm it.
class Owner : public OwnerAuthenticator {
public:
    bool canCheck() const override { return true; }
    QCoro::Task<bool> check(QString) override { co_return true; }
};

MailAccount account(const QString &id, const QString &address, MailAccount::SignIn signIn = MailAccount::SignIn::password)
{
    MailAccount a;
    a.id = id;
    a.name = address;
    a.address = address;
    a.server = {"imap.example.com", 993, MailAccount::Security::tls, address};
    a.signIn = signIn;
    return a;
}

class PhoneTransferWindowTest : public TempPathsTest, public ::testing::WithParamInterface<ColorScheme> {
protected:
    void SetUp() override
    {
        TempPathsTest::SetUp();
        defaults = std::make_unique<UserDefaults>(QDir(root()).filePath("d.json"));
        prefs = std::make_unique<MailPreferences>(*defaults);
        appearance = std::make_unique<AppearanceController>(&desktop);
        appearance->setPreferences(prefs.get());
        prefs->setAppearance(GetParam() == ColorScheme::dark ? AppearanceMode::dark : AppearanceMode::light);
        appearance->apply();
        store = std::make_unique<MailStore>(secrets, prefs.get(), nullptr, nullptr);
        // Secrets are filed under "imap-password." and the account's id, and runTask finishes each
        // write before the accounts are set. A gets a password, G a token for its Google sign-in,
        // and N nothing at all, which makes three different cases for the window to sort.
        runTask(secrets->write("pw-a", "imap-password.A"));
        runTask(secrets->write("token", "imap-password.G"));
        store->directoryChanges().setAccounts({account("A", "ann@example.com"), account("G", "ann@gmail.example", MailAccount::SignIn::google),
                            account("N", "no-password@example.com")});
    }
    // The controller gets bare pointers into the store and to the owner, so it must be gone before
    // the fixture is. The tests keep it in a local variable for that.
    std::unique_ptr<PhoneTransferWindowController> controller(const QString &host = "quillbox.example")
    {
        return std::make_unique<PhoneTransferWindowController>(
            PhoneTransferWindowController::Options{&store->accountChanges(), &store->directory(), &store->storeSignals(), host, relay, &owner});
    }
    QString name(const QString &what) const
    {
        return "phone-transfer-" + what + (GetParam() == ColorScheme::dark ? "-dark" : "-light");
    }

    // Members are destroyed from the last to the first. The order here lets the appearance
    // controller go before the preferences and desktop it points to, and the store before the
    // preferences; keep it when adding members.
    FixedDesktopAppearance desktop;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<MailPreferences> prefs;
    std::unique_ptr<AppearanceController> appearance;
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    std::unique_ptr<MailStore> store;
    std::shared_ptr<Relay> relay = std::make_shared<Relay>();
    Owner owner;
};

// Gives null when the controller has no window, as after a cancel, so check the result before
// using it.
PhoneTransferView *viewOf(const PhoneTransferWindowController &c)
{
    return qobject_cast<PhoneTransferView *>(c.window());
}

// The phase's buttons are the kit's capsules, and only the default one is
// filled with the accent.
void expectKitButtons(const PhoneTransferView &view, const QString &prominent)
{
    // Hidden buttons are skipped, as the view may hold ones that belong to other phases. An empty
    // `prominent` means that no button with a caption may be filled. The ASSERT leaves only this
    // helper, and the calling test goes on.
    for (QPushButton *b : view.findChildren<QPushButton *>()) {
        if (!b->isVisible())
            continue;
        auto *pill = qobject_cast<PillButton *>(b);
        ASSERT_TRUE(pill) << b->text().toStdString();
        EXPECT_EQ(pill->isProminent(), b->text() == prominent) << b->text().toStdString();
    }
}

} // namespace

TEST_P(PhoneTransferWindowTest, OneWindowPerTransferAndClosingWithdrawsTheShownCode)
{
    EXPECT_FALSE(controller("")->open()) << "no site host, no window";
    auto c = controller();
    ASSERT_TRUE(c->open());
    auto *session = c->session();
    auto *view = viewOf(*c);
    ASSERT_TRUE(view);
    // Only the password account moves; the others are named as staying.
    ASSERT_TRUE(waitUntil([&] { return view->button("Show Code") && view->button("Show Code")->isEnabled(); }, 10s));
    // Opening again while the window is up succeeds but makes nothing new: session and view are
    // the same objects as before.
    EXPECT_TRUE(c->open());
    EXPECT_EQ(c->session(), session);
    EXPECT_EQ(c->window(), view);

    view->button("Show Code")->click();
    // The click only sets the work going; the upload and the change of phase come later, from the
    // event loop, so the test has to wait for them.
    ASSERT_TRUE(waitUntil([&] { return session->phase().kind == Kind::showing; }, 10s));
    EXPECT_TRUE(view->showsCode());
    EXPECT_TRUE(view->countdownText().startsWith("Works once. A new code in ")) << view->countdownText().toStdString();
    EXPECT_EQ(relay->count("PUT"), 1);
    EXPECT_TRUE(renderToGallery(view, name("code")).size() > 0);
    // While the code is showing there is no default button, hence the empty name.
    expectKitButtons(*view, QString());

    // Cancel must both withdraw the code at the relay, seen as one DELETE, and drop the window.
    // The pointers `session` and `view` were taken before this, so from here on the test asks the
    // controller again.
    view->button("Cancel")->click();
    ASSERT_TRUE(waitUntil([&] { return relay->count("DELETE") == 1; }, 10s));
    EXPECT_EQ(c->window(), nullptr);
    ASSERT_TRUE(c->open());
    EXPECT_NE(c->window(), nullptr);
    // The new window starts over at ready; nothing of the cancelled transfer carries on.
    EXPECT_EQ(c->session()->phase().kind, Kind::ready);
    c->close();
}

TEST_P(PhoneTransferWindowTest, EachPhaseInTheGallery)
{
    // The intro, as the controller shows it for these accounts.
    {
        auto c = controller();
        ASSERT_TRUE(c->open());
        ASSERT_TRUE(waitUntil([&] { return viewOf(*c)->button("Show Code")->isEnabled(); }, 10s));
        EXPECT_FALSE(renderToGallery(viewOf(*c), name("intro")).isEmpty());
        expectKitButtons(*viewOf(*c), "Show Code");
        c->close();
    }
    // The outcomes, over sessions driven to them.
    Date clock = Date::now();
    // Sets the shared fake first, then builds a session that talks to it through the real transfer
    // relay. Since the fake is shared, a later call changes the answers for an earlier session
    // too, so only one may be running at a time.
    auto session = [&](qint64 uploadStatus, QByteArray state) {
        relay->uploadStatus = uploadStatus;
        relay->state = std::move(state);
        PhoneTransferSession::Options o;
        o.relay = std::make_shared<PhoneTransfer::Relay>(QUrl("https://quillbox.example/api/transfer"), relay);
        o.host = "quillbox.example";
        // This lambda is a coroutine and captures nothing, so it can't be left holding references
        // to a closure that has gone.
        o.items = []() -> QCoro::Task<QList<PhoneTransfer::Item>> {
            QList<PhoneTransfer::Item> items{{account("A", "ann@example.com"), "pw"}, {account("B", "bo@example.com"), "pw"}};
            co_return items;
        };
        o.owner = &owner;
        // Read by reference at every call, so moving `clock` moves time for a session already
        // running. The session must not outlive the variable.
        o.now = [&clock] { return clock; };
        o.pause = 5ms;
        return std::make_unique<PhoneTransferSession>(o);
    };
    struct Case {
        const char *name;
        qint64 upload;
        QByteArray state;
        Kind kind;
        QString button;
    };
    // A refused upload (500) is enough to fail, whatever the state says. The other two upload well
    // (201) and end by the state the relay reports: "taken" gives received, "expired" gives
    // expired.
    for (const Case &k : {Case{"received", 201, "taken", Kind::received, "Done"},
                          Case{"failed", 500, "waiting", Kind::failed, "Try Again"},
                          Case{"expired", 201, "expired", Kind::expired, "New Code"}}) {
        SCOPED_TRACE(k.name);
        auto s = session(k.upload, k.state);
        // The view holds a bare pointer to the session, so the session is declared first and
        // destroyed last.
        PhoneTransferView view(s.get(), [] {});
        view.setAccounts(2, {});
        runTask(s->start());
        // Time jumps only after start() has finished, so the session began at the old time and
        // finds itself 700 seconds on. The clock isn't set back, which is why this case stands
        // last.
        if (k.kind == Kind::expired)
            clock = clock.addingSeconds(700); // past the confirmation: no new code
        ASSERT_TRUE(waitUntil([&] { return s->phase().kind == k.kind; }, 10s));
        ASSERT_TRUE(view.button(k.button));
        EXPECT_FALSE(renderToGallery(&view, name(k.name)).isEmpty());
        expectKitButtons(view, k.button);
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, PhoneTransferWindowTest, ::testing::Values(ColorScheme::light, ColorScheme::dark),
                         [](const auto &info) { return info.param == ColorScheme::dark ? "dark" : "light"; });
