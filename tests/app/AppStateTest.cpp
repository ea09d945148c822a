// The application's state: what it makes, its navigation state and the
// hooks it gives the mail service.
#include "AppTestSupport.h"

#include "core/AppLock.h"
#include "mail/store/ListState.h"
#include "mail/store/MailStore.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/Notices.h"
#include "mail/store/StoreHooks.h"
#include "mail/settings/MailPreferences.h"
#include "mail/service/ImapMailService.h"
#include "app/AppMenus.h"
#include "app/AppReading.h"
#include "app/Links.h"
#include "notch/NotchAlerts.h"
#include "ui/settings/SettingsPane.h"
#include "ui/settings/SettingsWindow.h"
#include "support/servers/DovecotServer.h"

#include <algorithm>
#include <QLabel>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

using namespace qb;
using namespace qb::test;

using AppStateTest = ShellTest;

// Drives a real AppState, built over the fixture's fakes in a temporary folder, and checks its
// navigation, palettes, menus, windows, composers, message links and mail service callbacks. The
// state is built from the fixture's defaults, views and owner check, so a test sets what the state
// must find at its start before calling makeState or makeDelegate. Both also begin recording the
// store's notices, which many tests read as the visible result. Results that arrive through tasks
// are awaited with waitUntil. To show that something did not happen, several tests queue a later
// piece of work and wait for that one first.
TEST_F(AppStateTest, StartsOnTheMailScreenWithNothingOpenAndLocksOnlyWhenItCan)
{
    defaults->set(QStringLiteral("locksApp"), true);
    auto &s = makeState();
    EXPECT_EQ(s.navigation().screen(), Screen::mail);
    EXPECT_FALSE(s.navigation().showsSearchPalette());
    EXPECT_FALSE(s.navigation().movePaletteMessages());
    EXPECT_EQ(s.navigation().settingsTab(), QStringLiteral("general"));
    EXPECT_TRUE(s.surfaces().isEmpty());
    EXPECT_TRUE(s.lock().isLocked());
    EXPECT_EQ(s.mailService().timeout, std::chrono::seconds(20));
    EXPECT_EQ(s.mailService().outgoingTimeout, std::chrono::seconds(60));
    ASSERT_TRUE(s.mailService().remoteIDs);

    // makeState would build the new state before its assignment destroyed the old one. Resetting
    // first keeps two states from living over the same defaults and folder.
    state.reset();
    // locksApp is still true in the defaults, so the changed answer of the owner check alone has
    // to make the new state start unlocked.
    ownerCheck->can = false;
    EXPECT_FALSE(makeState().lock().isLocked());
}

TEST_F(AppStateTest, TheScreenNotifiesOnlyOnAChangeAndLeavingMailClearsTheSelection)
{
    // environment() copies this pointer while the state is being built, so setting it after
    // makeState would leave the state without these views.
    views = &builtViews;
    auto &s = makeState();
    int changes = 0;
    QObject::connect(&s.navigation(), &WindowNavigation::screenChanged, [&] { ++changes; });
    select({QStringLiteral("m1")});
    // The state already starts on mail, so this asks for the screen that is showing: no signal,
    // and m1 stays selected.
    s.showScreen(Screen::mail);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(selection().isEmpty());
    s.showScreen(Screen::notes);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(selection().isEmpty());
    // Selected while Notes is showing. The return to mail must keep it, because the clearing
    // belongs to leaving mail and not to every change of screen.
    select({QStringLiteral("m2")});
    s.showScreen(Screen::mail);
    EXPECT_EQ(selection(), QSet<QString>{QStringLiteral("m2")});
}

// Every screen has its views: the rail and the View menu open each, and
// the mail stays as it was.
TEST_F(AppStateTest, EveryScreenOpensAndTheMailStays)
{
    // `views` stays null here, unlike in the test before, so the screens have to open without any
    // views handed in by the fixture.
    auto &s = makeState();
    int changes = 0;
    QObject::connect(&s.navigation(), &WindowNavigation::screenChanged, [&] { ++changes; });
    select({QStringLiteral("m1")});
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(selection(), QSet<QString>{QStringLiteral("m1")});
    for (const Screen screen : {Screen::calendar, Screen::contacts, Screen::notes, Screen::templates}) {
        // Emptied on each pass, so a notice counts against the screen that raised it.
        notices.clear();
        s.showScreen(screen);
        EXPECT_EQ(s.navigation().screen(), screen) << int(screen);
        EXPECT_TRUE(notices.isEmpty()) << notices.join(" ").toStdString();
    }
    // Mail to calendar, contacts, notes and templates is four steps, each to a different screen,
    // so each gives one signal.
    EXPECT_EQ(changes, 4);
}

TEST_F(AppStateTest, PalettesAndEditorsOpenOnlyPastTheEntryGate)
{
    views = &builtViews;
    auto &s = makeState();
    // No onboarding yet: nothing opens, not even with accounts.
    s.mailStore().directoryChanges().setAccounts({account(QStringLiteral("a1"))});
    s.editSidebar();
    s.toggleSearchPalette();
    EXPECT_FALSE(s.navigation().editsSidebar());
    EXPECT_FALSE(s.navigation().showsSearchPalette());
    // goAllInboxes has no onboarding gate.
    s.mailStore().listState().selectMailbox(Mailbox::starred());
    s.goToAllInboxes();
    EXPECT_EQ(s.mailStore().listState().selectedMailbox(), Mailbox::allInboxes());

    s.preferences().setHasCompletedOnboarding(true);
    // An empty list of messages leaves the optional unset; it does not open a palette over
    // nothing.
    s.openMovePalette({});
    EXPECT_FALSE(s.navigation().movePaletteMessages());
    s.openMovePalette({QStringLiteral("m1")});
    EXPECT_EQ(s.navigation().movePaletteMessages(), QStringList{QStringLiteral("m1")});
    // The label palette waits while the move palette is open.
    select({QStringLiteral("m1")});
    s.openLabelPalette();
    EXPECT_FALSE(s.navigation().labelPaletteMessages());
    // An unset optional is the closed state of this palette. Once it is unset, the same
    // openLabelPalette call that was refused above takes the selected m1.
    s.navigation().setMovePaletteMessages(std::nullopt);
    s.openLabelPalette();
    EXPECT_EQ(s.navigation().labelPaletteMessages(), QStringList{QStringLiteral("m1")});

    // The second toggle does not close the palette: after both calls it is still showing, which
    // the command palette's step below starts from.
    s.toggleSearchPalette();
    s.toggleSearchPalette();
    EXPECT_TRUE(s.navigation().showsSearchPalette());
    // With the palette already up, this hides it at once and shows it again later. The check
    // straight after the call therefore sees false, and only the wait sees true.
    s.openCommandPalette();
    EXPECT_TRUE(s.navigation().paletteOpensCommands());
    EXPECT_FALSE(s.navigation().showsSearchPalette());
    EXPECT_TRUE(waitUntil([&] { return s.navigation().showsSearchPalette(); }));

    s.mailStore().directoryChanges().setAccounts({});
    // Put to false first, so a true value afterwards could only come from editSidebar. Onboarding
    // is still complete at this point, so the empty account list alone has to hold it back.
    s.navigation().setEditsSidebar(false);
    s.editSidebar();
    EXPECT_FALSE(s.navigation().editsSidebar());
}

TEST_F(AppStateTest, TheWindowsCommandsOpenWhatTheyName)
{
    // The menus and URL handling belong to the delegate, which owns its own state. The fixture's
    // `state` stays empty, and store() falls back to the delegate's.
    auto &d = makeDelegate();
    AppState &s = d.appState();
    s.preferences().setHasCompletedOnboarding(true);
    s.mailStore().directoryChanges().setAccounts({account(QStringLiteral("a1"))});
    // Brings the actions in line with the onboarding and account set just above. A disabled
    // QAction ignores trigger(), so the triggers below depend on this.
    d.menus().refresh();
    // Search Everywhere and the command palette are there now: they open the palette.
    notices.clear();
    s.toggleSearchPalette();
    EXPECT_TRUE(s.navigation().showsSearchPalette());
    // Closed again so that the wait after openCommandPalette sees that call's own opening and not
    // the one left from the search.
    s.navigation().setShowsSearchPalette(false);
    s.openCommandPalette();
    EXPECT_TRUE(waitUntil([&] { return s.navigation().showsSearchPalette(); }));
    EXPECT_TRUE(s.navigation().paletteOpensCommands()) << "the next palette opens on commands";
    EXPECT_TRUE(notices.isEmpty()) << notices.join(" | ").toStdString();
    // Both flags are put back by hand. The later checks that they are false would then show if New
    // Message or the link had set them again.
    s.navigation().setShowsSearchPalette(false);
    s.navigation().setPaletteOpensCommands(false);
    // Writing mail is there now: New Message and a mailto: link open a composer.
    notices.clear();
    d.menus().action(QStringLiteral("New Message"))->trigger();
    // Either place counts, since this test is about the command reaching a composer and not about
    // where the composer appears.
    EXPECT_TRUE(waitUntil([&] { return s.composing() || !s.composeWindows().isEmpty(); }));
    // A composer is already open by now, so the link's one is found by its subject "Hi" among all
    // open composers and not by a count.
    d.openURLs({QUrl(QStringLiteral("mailto:bo@example.com?subject=Hi"))});
    // The link's composer is there: what the link set off has happened.
    EXPECT_TRUE(waitUntil([&] {
        const QList<Composer *> open = s.openComposers();
        return std::any_of(open.cbegin(), open.cend(), [](Composer *c) { return c->draft().subject == u"Hi"; });
    }));
    EXPECT_FALSE(notices.contains(QStringLiteral("Writing mail isn't available yet")));
    // No palette was left open to block the message commands.
    EXPECT_FALSE(s.navigation().showsSearchPalette());
    EXPECT_FALSE(s.navigation().paletteOpensCommands());

    // Settings… opens the whole settings window, and Keyboard Shortcuts… its pane.
    notices.clear();
    // Searches the top-level widgets afresh on every call. A settings window that exists but is
    // hidden doesn't count, and the result is null when none is visible.
    const auto settingsWindow = [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *window = qobject_cast<SettingsWindow *>(w); window && window->isVisible())
                return window;
        return static_cast<SettingsWindow *>(nullptr);
    };
    d.menus().action(QStringLiteral("Settings…"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return settingsWindow() != nullptr; }));
    EXPECT_EQ(settingsWindow()->shownTab(), SettingsTab::general);
    // The panes read the app's one store: its directory for the accounts they
    // list, its workspaces for the editor they open.
    ASSERT_TRUE(settingsWindow()->pane());
    const SettingsMail &mail = settingsWindow()->pane()->context().mail;
    // These compare addresses, not contents: a pane holding an equal copy would fail here, because
    // it would miss later changes in the store.
    EXPECT_EQ(mail.storeSignals, &s.mailStore().storeSignals());
    EXPECT_EQ(mail.directory, &s.mailStore().directory());
    EXPECT_EQ(mail.accountChanges, &s.mailStore().accountChanges());
    EXPECT_EQ(mail.list, &s.mailStore().listState());
    EXPECT_EQ(mail.workspaceEditor.workspaces, &s.mailStore().workspaces());
    // The window is already open on another tab, so this command has to switch the tab there.
    d.menus().action(QStringLiteral("Keyboard Shortcuts…"))->trigger();
    EXPECT_TRUE(waitUntil([&] { return settingsWindow()->shownTab() == SettingsTab::shortcuts; }));
    EXPECT_TRUE(notices.isEmpty()) << notices.join(" | ").toStdString();

    // The Notifications pane's examples show in the top panel.
    ASSERT_TRUE(s.notch());
    settingsWindow()->showTab(SettingsTab::notifications);
    // Clicks the visible button with exactly this text. ASSERT_TRUE and FAIL leave only the
    // lambda, not the test, so each press is followed by a check of the alert in the test's own
    // body.
    const auto pressShown = [&](const QString &text) {
        for (QAbstractButton *b : settingsWindow()->findChildren<QAbstractButton *>())
            if (b->isVisible() && b->text() == text) {
                ASSERT_TRUE(b->isEnabled()) << text.toStdString();
                b->click();
                return;
            }
        FAIL() << "no " << text.toStdString();
    };
    // The pane's buttons may show some time after the tab is switched. findChildren also returns
    // hidden widgets, hence the isVisible test.
    ASSERT_TRUE(waitUntil([&] {
        const auto buttons = settingsWindow()->findChildren<QAbstractButton *>();
        return std::any_of(buttons.begin(), buttons.end(),
                           [](QAbstractButton *b) { return b->isVisible() && b->text() == QStringLiteral("Show a Code"); });
    }));
    pressShown(QStringLiteral("Show a Code"));
    ASSERT_TRUE(s.notch()->alert().loginCode);
    EXPECT_EQ(s.notch()->alert().loginCode->code.code, QStringLiteral("482913"));
    // The code example has already left a loginCode in the alert, so its presence proves nothing
    // about this press. The `confirms` flag below tells the two apart.
    pressShown(QStringLiteral("Show a Confirmation"));
    ASSERT_TRUE(s.notch()->alert().loginCode);
    EXPECT_TRUE(s.notch()->alert().loginCode->code.confirms);
    pressShown(QStringLiteral("Show an Open"));
    ASSERT_TRUE(s.notch()->alert().activity);
    EXPECT_TRUE(s.notch()->alert().activity->line.contains(QStringLiteral("Proposal for Q4")));
}

TEST_F(AppStateTest, SettingsRequestsCountEvenForTheSameTab)
{
    auto &s = makeState();
    // The second call leaves the tab as it was, so the tab's value alone could not tell that
    // settings were asked for again. The request count can: 0, then 1, then 2.
    s.openSettings(QStringLiteral("shortcuts"));
    s.openSettings(QStringLiteral("shortcuts"));
    EXPECT_EQ(s.navigation().settingsTab(), QStringLiteral("shortcuts"));
    EXPECT_EQ(s.navigation().settingsRequest(), 2);
}

TEST_F(AppStateTest, GraphConsentIsAskedOncePerAccountAndRun)
{
    auto &s = makeState();
    // The accounts get different names because the notices quote them: that is how Office and Home
    // can be told apart below.
    s.mailStore().directoryChanges().setAccounts(
        {account(QStringLiteral("a1"), QStringLiteral("Office")), account(QStringLiteral("a2"), QStringLiteral("Home"))});
    // Four calls in all should give two notices: a1's repeat is swallowed, the unknown id matches
    // no account, and a2 still gets its own.
    s.mailService().graphConsentMissing(QStringLiteral("a1"));
    s.mailService().graphConsentMissing(QStringLiteral("a1"));
    s.mailService().graphConsentMissing(QStringLiteral("unknown"));
    // Told after the others: once its notice is in, theirs would be too.
    s.mailService().graphConsentMissing(QStringLiteral("a2"));
    ASSERT_TRUE(waitUntil([&] { return notices.size() >= 2; }));
    EXPECT_EQ(notices,
              (QStringList{QStringLiteral("Sign in again to Office (Settings → Accounts) for Microsoft's faster connection."),
                           QStringLiteral("Sign in again to Home (Settings → Accounts) for Microsoft's faster connection.")}));
}

TEST_F(AppStateTest, ARotatedSecretIsStoredAndAFailedWriteReachesTheAccount)
{
    auto &s = makeState();
    s.mailStore().directoryChanges().setAccounts({account(QStringLiteral("a1")), account(QStringLiteral("a2"))});
    // Hides the fixture's list of the same name: within this test `notices` is the store's object,
    // read for its last error.
    const Notices &notices = s.mailStore().notices();
    s.mailService().secretRotated(QStringLiteral("a1"), QStringLiteral("token-2"));
    // The write runs on after secretRotated returns, so the secret is awaited. Its key is
    // "imap-password." followed by the account's id.
    ASSERT_TRUE(waitUntil([&] { return secrets->items().contains(QStringLiteral("imap-password.a1")); }));
    EXPECT_EQ(secrets->items().value(QStringLiteral("imap-password.a1")), QStringLiteral("token-2"));
    // With no error left by the first write, the wait below can only be met by the failure for a2.
    EXPECT_FALSE(notices.lastError());

    // Fails this one key and leaves the rest of the secret store working, so the error has to name
    // the right account.
    secrets->failWritesOf(QStringLiteral("imap-password.a2"));
    s.mailService().secretRotated(QStringLiteral("a2"), QStringLiteral("token-3"));
    ASSERT_TRUE(waitUntil([&] { return notices.lastError().has_value(); }));
    EXPECT_TRUE(notices.lastError()->startsWith(QStringLiteral("a2@example.com: ")));
    EXPECT_TRUE(notices.lastError()->contains(QStringLiteral("sign in again")));
}

TEST_F(AppStateTest, TheMailServiceReadsTheInterfaceSettingsAsTheyStand)
{
    auto &s = makeState();
    EXPECT_TRUE(s.mailService().usesGmailAPI());
    // Changed after the service was made: its answer must follow the preference at the time of
    // asking, not a value kept from the start.
    s.preferences().setUsesGmailAPI(false);
    EXPECT_FALSE(s.mailService().usesGmailAPI());
    s.preferences().setUsesGraphAPI(false);
    EXPECT_FALSE(s.mailService().usesGraphAPI());
}

TEST_F(AppStateTest, TheMailServiceOpensRealSessionsAndKeepsTheOtherRoadsOpen)
{
    auto &dovecot = DovecotServer::shared();
    // Everything below signs in to this server, so the test stops here with the server's own error
    // when it isn't running.
    ASSERT_TRUE(dovecot.isRunning()) << dovecot.error().toStdString();
    auto &s = makeState();
    const auto &makers = s.mailService().makers;
    // Checks that the three makers are set without calling them; the session opened below is an
    // IMAP one.
    EXPECT_TRUE(makers.gmail && makers.graph && makers.graphSendMIME);

    // The name that comes back, not the one asked for, goes into the address, the sign-in and the
    // password lookup, so the three agree.
    const QString user = dovecot.addUser(QStringLiteral("shell"));
    MailAccount a;
    a.id = QStringLiteral("a1");
    a.address = user + QStringLiteral("@example.com");
    a.signIn = MailAccount::SignIn::password;
    a.server = {dovecot.host(), dovecot.tlsPort(), MailAccount::Security::tls, user};
    auto session = runTask(s.mailService().session(a, DovecotServer::password(user), false));
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->isIMAP());
    QStringList paths;
    for (const auto &f : runTask(session->folders()))
        paths.append(f.path);
    EXPECT_TRUE(paths.contains(QStringLiteral("INBOX"))) << paths.join(u',').toStdString();
    // Ended while the state and service that opened the session are still alive.
    runTask(session->close());
}

// The environment's own main window takes the frame's place; when it makes
// none, the placeholder with the application's name stands in.
TEST_F(AppStateTest, TheEnvironmentsMainWindowOrElseThePlaceholderTakesTheFramesPlace)
{
    for (const bool makesOne : {true, false}) {
        SCOPED_TRACE(makesOne);
        // Built anew on each pass, since the environment is moved into the state below.
        auto env = environment();
        int made = 0;
        // Holds a reference to `made`, which lives for one pass. The state that keeps this hook is
        // therefore destroyed before the pass ends.
        env.mainWindow = [&made, makesOne](AppState &) -> QWidget * {
            ++made;
            if (!makesOne)
                return nullptr;
            auto *window = new QWidget;
            window->setObjectName(QStringLiteral("OwnWindow"));
            return window;
        };
        // Built directly because makeState would make an environment without the hook. watch() is
        // skipped with it, so this test records no notices.
        state = std::make_unique<AppState>(std::move(env));
        AppState &s = *state;
        s.showMainWindow();
        ASSERT_EQ(s.surfaces().size(), 1);
        QWidget *window = s.surfaces().first()->window();
        ASSERT_TRUE(window);
        // One call in both cases: a null answer leads to the placeholder and not to a second try.
        EXPECT_EQ(made, 1);
        EXPECT_EQ(window->objectName(), makesOne ? QStringLiteral("OwnWindow") : QStringLiteral("MainWindow"));
        if (!makesOne) {
            EXPECT_EQ(window->windowTitle(), s.config().name);
            QStringList texts;
            for (const QLabel *label : window->findChildren<QLabel *>())
                texts.append(label->text());
            EXPECT_TRUE(texts.contains(QStringLiteral("No account is set up yet."))) << texts.join(" | ").toStdString();
        }
        EXPECT_TRUE(window->isVisible());
        s.closeAllSurfaces();
        state.reset();
    }
}

TEST_F(AppStateTest, TheMainWindowIsMadeOnceAndComesBackAfterClosing)
{
    auto &s = makeState();
    s.showMainWindow();
    ASSERT_EQ(s.surfaces().size(), 1);
    QWidget *window = s.surfaces().first()->window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->objectName(), QStringLiteral("MainWindow"));
    // Asking again while the window is up adds no second surface.
    s.showMainWindow();
    EXPECT_EQ(s.surfaces().size(), 1);
    // Closing hides the window but doesn't destroy it, so the pointer stays valid and the same
    // widget comes back below.
    window->close();
    EXPECT_FALSE(window->isVisible());
    s.presentMainWindow();
    EXPECT_EQ(s.surfaces().first()->window(), window);
    EXPECT_TRUE(window->isVisible());
    // Left maximised and then minimised, it comes back maximised.
    window->showMaximized();
    window->showMinimized();
    s.presentMainWindow();
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isMaximized());
    // Unlike closing the window, this removes the surface itself from the list.
    s.closeAllSurfaces();
    EXPECT_TRUE(s.surfaces().isEmpty());
}

TEST_F(AppStateTest, ClosingTheInlineComposerSavesOnlyAChangedDraftUnderAnAccount)
{
    auto &s = makeState();
    s.mailStore().directoryChanges().setAccounts({account(QStringLiteral("a1"))});
    // A FakeComposer starts with its saved copy equal to its draft, so without type() it has
    // nothing to save.
    FakeComposer untouched(draftNamed(QStringLiteral("same")));
    s.setComposing(&untouched);
    s.closeInlineComposer(true);
    EXPECT_FALSE(s.composing());
    // Saves tell in turn: the next one's notice alone below says this one saved nothing.
    EXPECT_TRUE(notices.isEmpty());

    // draftNamed fills in a1, so the account is cleared to make the state choose one before
    // saving.
    Draft noAccount = draftNamed(QStringLiteral("changed"));
    noAccount.accountID.clear();
    FakeComposer changed(noAccount);
    changed.type(QStringLiteral("more"));
    s.setComposing(&changed);
    s.closeInlineComposer(true);
    ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices, QStringList{QStringLiteral("Saved to Drafts")});
    // Read from the saved copy and not the current draft, which shows that the account was filled
    // in before the save and not after it.
    EXPECT_EQ(changed.lastSaved().accountID, QStringLiteral("a1"));

    // Changed like the one before, but marked as being sent: that alone must keep closing from
    // saving it.
    FakeComposer sending(draftNamed(QStringLiteral("going")));
    sending.type(QStringLiteral("x"));
    sending.sending = true;
    s.setComposing(&sending);
    s.closeInlineComposer(true);
    // A changed one closed after it: once that one saved, this one would have.
    FakeComposer after(draftNamed(QStringLiteral("after")));
    after.type(QStringLiteral("y"));
    s.setComposing(&after);
    s.closeInlineComposer(true);
    // save() copies the draft over the saved one, so the two become equal once it has run.
    ASSERT_TRUE(waitUntil([&] { return after.lastSaved() == after.draft(); }));
    // The draft holds the typed "x" and the saved copy doesn't, so they stay unequal as long as no
    // save ran.
    EXPECT_FALSE(sending.lastSaved() == sending.draft());
}

TEST_F(AppStateTest, ComposersOpenInlineOrInAWindowOfTheirOwn)
{
    auto &s = makeState();
    QStringList windows;
    // Notes each window as its subject, with " unsaved" added when the flag is set, so one string
    // checks both arguments.
    s.setComposeWindowOpener([&](const Draft &d, bool unsaved) { windows << d.subject + (unsaved ? " unsaved" : ""); });
    s.setInlineComposerMaker([](const Draft &d, bool unsaved) {
        auto *c = new FakeComposer(d);
        c->setStartsUnsaved(unsaved);
        return c;
    });
    s.showMainWindow();
    ASSERT_EQ(s.surfaces().size(), 1);
    // Hidden on purpose, so that compose has to bring it back for the visibility check to pass.
    s.surfaces().first()->window()->hide();
    s.compose(draftNamed(QStringLiteral("one")), false);
    ASSERT_TRUE(s.composing());
    EXPECT_TRUE(s.surfaces().first()->window()->isVisible()); // the main window came forward
    // The cast holds because the maker above makes the inline composers in this test. Typing
    // leaves "one" with a change for its replacement to save.
    static_cast<FakeComposer *>(s.composing())->type(QStringLiteral("typed"));
    // A new inline composer saves the one it replaces.
    s.compose(draftNamed(QStringLiteral("two")), false);
    ASSERT_TRUE(s.composing());
    EXPECT_EQ(s.composing()->draft().subject, QStringLiteral("two"));
    ASSERT_TRUE(waitUntil([&] { return notices == QStringList{QStringLiteral("Saved to Drafts")}; }));

    // Popping out carries the unsaved state instead of saving.
    static_cast<FakeComposer *>(s.composing())->type(QStringLiteral("more"));
    s.popOutComposer();
    EXPECT_FALSE(s.composing());
    EXPECT_EQ(windows, QStringList{QStringLiteral("two unsaved")});

    // The calendar screen shows no composer inline: it gets a window.
    s.showScreen(Screen::calendar);
    // Nothing was typed and the flag is false, so the noted text has no " unsaved" after it.
    s.compose(draftNamed(QStringLiteral("invitation")), false);
    EXPECT_EQ(windows.last(), QStringLiteral("invitation"));
    EXPECT_FALSE(s.composing());
    s.showScreen(Screen::mail);

    // Back on the mail screen, where "one" opened inline, so the preference alone sends this one
    // to a window. The true flag is passed along.
    s.preferences().setComposesInWindow(true);
    s.compose(draftNamed(QStringLiteral("three")), true);
    EXPECT_FALSE(s.composing());
    EXPECT_EQ(windows.last(), QStringLiteral("three unsaved"));
}

namespace {

// Leaving messageID out means none is stored, while passing QString() stores an empty one. The
// link test relies on the difference.
MailMessage stored(const QString &id, const QString &folder, qint64 secs, std::optional<QString> messageID = {})
{
    MailMessageFields f(id, QStringLiteral("a1"));
    f.folderID = folder;
    f.date = Date::fromSecondsSince1970(secs);
    f.messageID = std::move(messageID);
    f.isBodyLoaded = true;
    return MailMessage(std::move(f));
}

// A draft's files that come once the gate opens.
QCoro::Task<QList<OutgoingAttachment>> filesAfter(Gate *gate)
{
    // Returns at once if the gate is already open. The coroutine keeps a bare pointer, so the gate
    // must outlive the wait.
    co_await gate->wait();
    co_return {};
}

} // namespace

TEST_F(AppStateTest, TheSelectionStandsForADraftOnlyWhenItIsOneDraftAlone)
{
    auto &s = makeState();
    restoredStore().directoryChanges().setAccounts({account(QStringLiteral("a1"))});
    store().directoryChanges().setFolders({makeFolder(QStringLiteral("drafts"), QStringLiteral("a1"), MailFolder::Role::drafts),
                                makeFolder(QStringLiteral("inbox"), QStringLiteral("a1"), MailFolder::Role::inbox)});
    putMessages({stored(QStringLiteral("d1"), QStringLiteral("drafts"), 100),
                 stored(QStringLiteral("d2"), QStringLiteral("drafts"), 200),
                 stored(QStringLiteral("i1"), QStringLiteral("inbox"), 300),
                 stored(QStringLiteral("d3"), QStringLiteral("drafts"), 50),
                 stored(QStringLiteral("x1"), QStringLiteral("gone"), 400)});
    // An unset `draft` means that the selection stands for no draft.
    struct Case {
        QSet<QString> selection;
        std::optional<QString> draft;
    };
    const QList<Case> cases{
        {{}, std::nullopt},
        {{QStringLiteral("d2")}, QStringLiteral("d2")},
        {{QStringLiteral("d1"), QStringLiteral("d2")}, std::nullopt}, // two conversations
        {{QStringLiteral("d2"), QStringLiteral("i1")}, std::nullopt}, // a draft and an inbox message
        {{QStringLiteral("i1")}, std::nullopt},
        {{QStringLiteral("nope")}, std::nullopt},
        // The unknown folder doesn't count, but its message is in the selection.
        {{QStringLiteral("d1"), QStringLiteral("x1")}, std::nullopt},
    };
    for (const auto &c : cases) {
        select(c.selection);
        EXPECT_EQ(s.selectedDraftID(), c.draft) << QStringList(c.selection.cbegin(), c.selection.cend()).join(',').toStdString();
    }

    // Opening it: once per selection, inline, and only while it stays selected.
    QList<Draft> opened;
    s.setInlineComposerMaker([&](const Draft &d, bool) {
        opened.append(d);
        return new FakeComposer(d);
    });
    select({QStringLiteral("d2")});
    EXPECT_TRUE(s.opensSelectedDraft());
    s.openSelectedDraft();
    // The draft's id is set after loading, so this wait also covers the making of the composer
    // counted next.
    ASSERT_TRUE(waitUntil([&] { return s.openedDraft() == std::optional<QString>(QStringLiteral("d2")); }));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_FALSE(s.opensSelectedDraft());
    // Closes without saving. The remembered id stays d2, which is what keeps the unchanged
    // selection from opening it again.
    s.closeInlineComposer(false);
    EXPECT_FALSE(s.opensSelectedDraft()); // the same selection doesn't open it again
    s.openSelectedDraft();
    // Held again below, once the next draft opened after it.
    EXPECT_EQ(opened.size(), 1);

    // The selection moves on while the draft loads: nothing opens, the id is remembered.
    Gate gate;
    // Holds the load of d3 at its attachments until the test opens the gate, which leaves time to
    // move the selection.
    store().hooks().draftAttachments = [&gate](QString) { return filesAfter(&gate); };
    select({QStringLiteral("d3")});
    s.openSelectedDraft();
    // Must come before gate.open(): with d3 still selected when its files arrive, the draft would
    // open as d2 did.
    select({QStringLiteral("i1")});
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return s.openedDraft() == std::optional<QString>(QStringLiteral("d3")); }));
    // Still the one opening of d2, so neither the repeated call nor the abandoned load of d3 made
    // a composer.
    EXPECT_EQ(opened.size(), 1);
    EXPECT_FALSE(s.composing());

    s.preferences().setComposesInWindow(true);
    // The same selection gave d2 in the cases above; with composing in windows it stands for no
    // draft.
    select({QStringLiteral("d2")});
    EXPECT_FALSE(s.selectedDraftID());
}

TEST_F(AppStateTest, MessageLinksGoOnTheClipboardByMessageIDElseByAccountAndID)
{
    auto &s = makeState();
    // The first id holds +, & and =, which have a meaning in a URL's query. It comes back whole
    // only if the link encodes them. The second has no message ID, the third an empty one.
    putMessages({stored(QStringLiteral("m1"), QStringLiteral("inbox"), 1, QStringLiteral("<a+b&c=d@x.org>")),
                 stored(QStringLiteral("m2"), QStringLiteral("inbox"), 1),
                 stored(QStringLiteral("m3"), QStringLiteral("inbox"), 1, QString())});
    // The clipboard carries the link both as a URL and as text, and the text must be the fully
    // encoded form of that URL. The URL is then parsed back, so the tests compare its parts.
    auto clipboardLink = [] {
        const auto *data = QGuiApplication::clipboard()->mimeData();
        EXPECT_EQ(data->urls().size(), 1);
        EXPECT_EQ(data->text(), data->urls().value(0).toString(QUrl::FullyEncoded));
        return parseMessageLink(data->urls().value(0), QStringLiteral("quillbox"));
    };
    auto copyLink = [&s](const QString &id) { AppReading::copyMessageLink(s.mailStore(), s.config().urlScheme, s, id); };

    copyLink(QStringLiteral("m1"));
    EXPECT_EQ(clipboardLink()->messageID, std::optional<QString>(QStringLiteral("<a+b&c=d@x.org>")));
    EXPECT_EQ(notices, QStringList{QStringLiteral("Link copied")});

    copyLink(QStringLiteral("m2"));
    auto link = clipboardLink();
    ASSERT_TRUE(link);
    EXPECT_EQ(link->accountID, QStringLiteral("a1"));
    EXPECT_EQ(link->id, QStringLiteral("m2"));
    copyLink(QStringLiteral("m3"));
    // The empty message ID still appears, as "mid=" with no value, and the account and id are
    // there to find the message by.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("quillbox://message?account=a1&id=m3&mid="));

    // An id with no stored message copies nothing and says nothing.
    copyLink(QStringLiteral("gone"));
    // One notice each for m1, m2 and m3; the fourth call adds none.
    EXPECT_EQ(notices.size(), 3);
}
