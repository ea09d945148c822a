// The menu bar's commands: enabled states, titles and shortcuts follow the
// settings.
#include "AppTestSupport.h"

#include "app/AppMenus.h"
#include "ui/window/MainFrame.h"
#include "ui/window/MessageCommands.h"
#include "core/AppLock.h"
#include "mail/settings/MailPreferences.h"
#include "core/ShortcutKeys.h"
#include "ui/kit/QuickTip.h"
#include "ui/kit/Shortcuts.h"
#include "mail/store/ListState.h"
#include "mail/store/MailStore.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/text/MessageTextSize.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QToolTip>
#include <QMenuBar>
#include <QPushButton>

using namespace qb;
using namespace qb::test;

namespace {

// Every test must build the delegate, through menus() or makeDelegate(), before it calls item(),
// because item() reads the delegate member directly.
class MenusTest : public ShellTest {
protected:
    AppMenus &menus()
    {
        auto &d = makeDelegate();
        return d.menus();
    }
    // Looks an action up by a title that stays fixed while the shown text changes: "Hide Sidebar"
    // still finds its action once that action reads "Show Sidebar". The titles go through fromUtf8
    // because some end in the non-ASCII "…".
    QAction *item(const char *title) { return delegate->menus().action(QString::fromUtf8(title)); }
};

// Collects the warnings Qt logs while it lives.
class WarningLog {
public:
    // Installing a handler returns the one it replaces, which is kept so that the destructor can
    // put it back. Lifetimes must therefore nest.
    WarningLog() { m_previous = qInstallMessageHandler(&WarningLog::handle); }
    ~WarningLog() { qInstallMessageHandler(m_previous); }
    // Static because Qt's message handler is a plain function with no object to write to. The list
    // outlives each log and the constructor does not empty it, so a caller clears it before a new
    // measurement.
    static QStringList &lines()
    {
        static QStringList l;
        return l;
    }

private:
    // Keeps warnings and critical messages only. Nothing is passed on to the previous handler, so
    // other messages are dropped while a log lives.
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        if (type == QtWarningMsg || type == QtCriticalMsg)
            lines().append(text);
    }
    QtMessageHandler m_previous;
};

} // namespace

// The app takes a tip away when one of its menus opens over it.
TEST_F(MenusTest, AMenuOpeningTakesTheTipsAway)
{
    makeDelegate();
    EXPECT_TRUE(QuickTipPanel::guardsPopups());
    QWidget under;
    under.resize(200, 120);
    under.show();
    QToolTip::showText(under.mapToGlobal(QPoint(10, 10)), QStringLiteral("Archive"), &under);
    // Without this the last check would also pass when the tip had never appeared.
    ASSERT_TRUE(QToolTip::isVisible());
    QMenu menu;
    menu.addAction(QStringLiteral("Move To…"));
    // popup() returns at once, where exec() would block, so the test can look at the tip while the
    // menu is open.
    menu.popup(under.mapToGlobal(QPoint(20, 20)));
    ASSERT_TRUE(waitUntil([&] { return menu.isVisible(); }));
    EXPECT_FALSE(QToolTip::isVisible());
    menu.close();
}

TEST_F(MenusTest, EnabledStatesFollowAccountsCompactModeAndAI)
{
    auto &m = menus();
    auto &prefs = delegate->appState().preferences();
    // No account exists yet. Writing and sidebar editing need one, while Contacts does not.
    EXPECT_FALSE(item("New Message")->isEnabled());
    EXPECT_FALSE(item("Edit Sidebar…")->isEnabled());
    EXPECT_TRUE(item("Contacts")->isEnabled());
    store().directoryChanges().setAccounts({account(QStringLiteral("a1"))});
    m.refresh();
    EXPECT_TRUE(item("New Message")->isEnabled());
    EXPECT_TRUE(item("Edit Sidebar…")->isEnabled());

    // No refresh() follows, so the items have to react to the preference change itself.
    prefs.setCompactMode(true);
    for (const char *t : {"Hide Rail", "Contacts", "Notes", "Templates", "Calendar"})
        EXPECT_FALSE(item(t)->isEnabled()) << t;
    EXPECT_TRUE(item("Mail")->isEnabled());
    prefs.setUsesAI(false);
    EXPECT_FALSE(item("QuillAI")->isEnabled());
}

// The first account added while the app runs wakes the commands that need
// one, without a restart.
TEST_F(MenusTest, TheCommandsThatNeedAnAccountFollowTheStoresAccounts)
{
    menus();
    MailStore &store = delegate->appState().mailStore();
    EXPECT_FALSE(item("New Message")->isEnabled());
    store.directoryChanges().setAccounts({account(QStringLiteral("a1"))});
    // There is deliberately no refresh() between the account change and this check: the store's
    // change alone has to reach the menus.
    EXPECT_TRUE(item("New Message")->isEnabled());
    EXPECT_TRUE(item("Edit Sidebar…")->isEnabled());
    // An empty list takes the last account away, and the same commands must go back to disabled.
    store.directoryChanges().setAccounts({});
    EXPECT_FALSE(item("New Message")->isEnabled());
    EXPECT_FALSE(item("Edit Sidebar…")->isEnabled());
}

TEST_F(MenusTest, TogglesReadTheSettingsAndWriteThemThrough)
{
    views = &builtViews;
    menus();
    auto &prefs = delegate->appState().preferences();
    item("Hide Sidebar")->trigger();
    EXPECT_TRUE(prefs.mailSidebarHidden());
    EXPECT_EQ(item("Hide Sidebar")->text(), QStringLiteral("Show Sidebar"));
    // The toggle reaches the stored defaults too, beyond the preferences object in memory.
    EXPECT_EQ(defaults->object(QStringLiteral("mailSidebarHidden")), QVariant(true));

    // Something has to be selected first, or the empty selection checked after the regrouping
    // would prove nothing.
    select({QStringLiteral("m1")});
    auto *grouping = item("Organize by Conversation");
    EXPECT_TRUE(grouping->isChecked());
    // One trigger has three effects to check: the list state stops grouping, the preference
    // follows, and the selection is dropped.
    grouping->trigger();
    EXPECT_FALSE(delegate->appState().mailStore().listState().groupsConversations());
    EXPECT_FALSE(prefs.groupsConversations());
    EXPECT_TRUE(selection().isEmpty());

    item("Notes")->trigger();
    EXPECT_EQ(delegate->appState().navigation().screen(), Screen::notes);
    item("Keyboard Shortcuts…")->trigger();
    EXPECT_EQ(delegate->appState().navigation().settingsTab(), QStringLiteral("shortcuts"));
}

TEST_F(MenusTest, TextSizeItemsStopAtTheirEnds)
{
    menus();
    // The starting size is both the smallest and the actual one, so only growing is possible at
    // first.
    EXPECT_FALSE(item("Smaller Text")->isEnabled());
    EXPECT_FALSE(item("Actual Size")->isEnabled());
    // Ten steps are enough to reach the largest size. Any left over must not move past it or
    // enable the item again.
    for (int i = 0; i < 10; ++i)
        item("Bigger Text")->trigger();
    EXPECT_FALSE(item("Bigger Text")->isEnabled());
    EXPECT_TRUE(item("Actual Size")->isEnabled());
    item("Actual Size")->trigger();
    EXPECT_DOUBLE_EQ(MessageTextSize::scale(*defaults), 1.0);
}

TEST_F(MenusTest, OnlyBindingsWithTheCommandModifierBecomeShortcuts)
{
    menus();
    auto &prefs = delegate->appState().preferences();
    using A = ShortcutAction;
    // The result can be empty: the same action gives a key sequence in the quillBox scheme and
    // none in gmail.
    const auto builtIn = AppMenus::menuShortcut(A::newMessage, ShortcutScheme::quillBox, {});
    ASSERT_TRUE(builtIn);
    EXPECT_EQ(item("New Message")->shortcut(), *builtIn);
    EXPECT_FALSE(AppMenus::menuShortcut(A::newMessage, ShortcutScheme::gmail, {}));

    // Starts from the full built-in map so that only the one binding under test differs.
    ShortcutMap custom = builtInShortcuts();
    // Modifiers of 0 lack the command bit, so this plain "c" must leave the menu item with an
    // empty shortcut.
    custom[A::newMessage] = KeyShortcut{QStringLiteral("c"), 0};
    prefs.setCustomShortcuts(custom);
    prefs.setShortcutScheme(ShortcutScheme::custom);
    EXPECT_TRUE(item("New Message")->shortcut().isEmpty());
    custom[A::newMessage] = KeyShortcut{QStringLiteral("n"), KeyShortcut::command | KeyShortcut::shift};
    // The custom scheme is already active, so replacing the map alone has to update the item: "n"
    // with command and shift becomes Ctrl+Shift+N.
    prefs.setCustomShortcuts(custom);
    EXPECT_EQ(item("New Message")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
}

TEST_F(MenusTest, TheMenusSitOnTheMainWindowAndShowWindowBringsItBack)
{
    auto &d = makeDelegate();
    d.launch();
    auto *window = qobject_cast<QMainWindow *>(d.appState().surfaces().first()->window());
    ASSERT_TRUE(window);
    QStringList titles;
    // Hidden menus are skipped, which is why Message is listed once although the shell has a
    // Message menu of its own that is still empty. The "&" mnemonic marks are stripped before
    // comparing.
    for (auto *a : window->menuBar()->actions())
        if (a->isVisible())
            titles << a->text().remove(QLatin1Char('&'));
    EXPECT_EQ(titles, (QStringList{"File", "Edit", "Message", "View", "Window", "Help"}));
    // The main window's Message menu is the frame's own.
    const auto barActions = window->menuBar()->actions();
    EXPECT_TRUE(barActions.contains(d.appState().frame().messageCommands()->menu()->menuAction()));
    // The shell's own Message menu shows once it has items.
    d.menus().messageMenu()->addAction(QStringLiteral("Reply"));
    EXPECT_TRUE(waitUntil([&] { return d.menus().messageMenu()->menuAction()->isVisible(); }));

    // Close Window closes whichever of ours is in front, the main window too.
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &other; }));
    EXPECT_EQ(item("Close Window")->shortcut(), QKeySequence(QKeySequence::Close));
    // Application-wide context lets the key work whichever of the app's windows has the focus.
    EXPECT_EQ(item("Close Window")->shortcutContext(), Qt::ApplicationShortcut);
    item("Close Window")->trigger();
    EXPECT_FALSE(other.isVisible());
    EXPECT_TRUE(window->isVisible());
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
    item("Close Window")->trigger();
    // Closing only hides the main window. The pointer stays valid, and the next command shows the
    // same window again.
    EXPECT_FALSE(window->isVisible());
    item("Show Quillbox")->trigger();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(item("Show Quillbox")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_0));
    EXPECT_EQ(item("Show Quillbox")->shortcutContext(), Qt::ApplicationShortcut);

    item("Quit")->trigger();
    EXPECT_EQ(exits, 1);
}

TEST_F(MenusTest, EditCommandsGoOnlyToWidgetsThatHaveThem)
{
    menus();
    QMainWindow window;
    auto *column = new QWidget;
    auto *field = new QLineEdit(column);
    auto *button = new QPushButton(QStringLiteral("Archive"), column);
    // Moved below the field so that the two children do not overlap.
    button->move(0, 40);
    window.setCentralWidget(column);
    window.menuBar()->addMenu(QStringLiteral("File"));
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }));

    // Focus where no edit command lives: they are not called on it.
    for (QWidget *target : {static_cast<QWidget *>(window.menuBar()), static_cast<QWidget *>(button)}) {
        target->setFocus();
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == target; }));
        // The list is shared by both passes, so warnings from the first target must not count
        // against the second.
        WarningLog::lines().clear();
        {
            WarningLog log;
            for (const char *title : {"Select All", "Copy", "Cut", "Paste"})
                item(title)->trigger();
        }
        // Qt logs a warning when a slot is invoked by name on an object that lacks it, so an empty
        // list shows that no such call was made.
        EXPECT_TRUE(WarningLog::lines().isEmpty()) << WarningLog::lines().join(" | ").toStdString();
    }

    // A text field gets them.
    field->setText(QStringLiteral("hello"));
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; }));
    item("Select All")->trigger();
    EXPECT_EQ(field->selectedText(), QStringLiteral("hello"));
}

TEST_F(MenusTest, WhileLockedTheMenusReachNoMail)
{
    // Set before the delegate is built, so that the app starts locked.
    defaults->set(QStringLiteral("locksApp"), true);
    auto &m = menus();
    AppState &s = delegate->appState();
    // With an account present, a disabled New Message can only be put down to the lock.
    s.mailStore().directoryChanges().setAccounts({account(QStringLiteral("a1"))});
    m.refresh();
    ASSERT_TRUE(s.lock().isLocked());
    for (const char *t : {"New Message", "Edit Sidebar…", "QuillAI"})
        EXPECT_FALSE(item(t)->isEnabled()) << t;
    // Settings and the window's own commands stay.
    for (const char *t : {"Settings…", "Quit", "Show Quillbox", "Hide Sidebar"})
        EXPECT_TRUE(item(t)->isEnabled()) << t;

    // Makes the owner check succeed, so that unlock() ends with the lock open.
    ownerCheck->answer = true;
    runTask(s.lock().unlock());
    ASSERT_FALSE(s.lock().isLocked());
    for (const char *t : {"New Message", "Edit Sidebar…", "QuillAI"})
        EXPECT_TRUE(item(t)->isEnabled()) << t;
}

TEST_F(MenusTest, CompactModeIsLeftFromTheViewMenu)
{
    menus();
    auto &prefs = delegate->appState().preferences();
    auto *compact = item("Compact Mode");
    ASSERT_TRUE(compact);
    EXPECT_FALSE(compact->isChecked());
    compact->trigger();
    EXPECT_TRUE(prefs.compactMode());
    EXPECT_TRUE(compact->isChecked());
    // The item must stay enabled in compact mode, or this menu would offer no way back out.
    EXPECT_TRUE(compact->isEnabled());
    compact->trigger();
    EXPECT_FALSE(prefs.compactMode());
    EXPECT_FALSE(compact->isChecked());
}

// One owner per key: every built-in shortcut of every scheme, the menus'
// own keys and the keys the main window's key monitor runs differ.
TEST_F(MenusTest, NoTwoCommandsOfAnySchemeShareAKey)
{
    auto &d = makeDelegate();
    d.launch();
    auto *window = qobject_cast<QMainWindow *>(d.appState().surfaces().first()->window());
    ASSERT_TRUE(window);
    auto &prefs = d.appState().preferences();
    for (const ShortcutScheme scheme : {ShortcutScheme::quillBox, ShortcutScheme::gmail}) {
        prefs.setShortcutScheme(scheme);
        // Lets queued updates from the scheme change run before the shortcuts are read.
        QCoreApplication::processEvents();
        // A set, because an action can be reached both through a menu and through the window and
        // should count once.
        QSet<QAction *> actions;
        // A std::function rather than a plain auto lambda, because it calls itself by name to go
        // down into submenus.
        const std::function<void(QMenu *)> walk = [&](QMenu *menu) {
            for (QAction *a : menu->actions()) {
                actions.insert(a);
                if (a->menu())
                    walk(a->menu());
            }
        };
        for (QMenu *menu : d.menus().menus())
            walk(menu);
        for (QAction *a : window->actions())
            actions.insert(a);
        // Maps each key's text to the titles of everything that claims it.
        QHash<QString, QStringList> owners;
        for (QAction *a : std::as_const(actions))
            for (const QKeySequence &key : a->shortcuts())
                if (!key.isEmpty())
                    owners[key.toString()].append(a->text().remove(QLatin1Char('&')));
        const ShortcutKeys keys{scheme, {}};
        for (const auto &[action, shortcut] : builtInShortcuts()) {
            const auto key = keySequence(*keys.shortcut(action));
            ASSERT_TRUE(key) << shortcutActionTitle(action).toStdString();
            // The keys with Ctrl are menu items; the others are the key monitor's.
            if (!(keys.shortcut(action)->modifiers & KeyShortcut::command))
                owners[key->toString()].append(QStringLiteral("keys: ") + shortcutActionTitle(action));
            else
                for (const auto &[other, otherShortcut] : builtInShortcuts())
                    if (other != action && keys.shortcut(other) == keys.shortcut(action))
                        ADD_FAILURE() << shortcutActionTitle(action).toStdString() << " and "
                                      << shortcutActionTitle(other).toStdString() << " share a key";
        }
        // A lower bound, since a walk that found nothing would let the loop below pass without
        // checking a key.
        EXPECT_GE(owners.size(), 30) << "the menus' and the key monitor's keys were all gathered";
        for (auto it = owners.cbegin(); it != owners.cend(); ++it) {
            QStringList distinct = it.value();
            // Actions with the same title count as one owner: "Reply" twice leaves 1 and passes,
            // while "Reply" and "keys: Archive" leave 2 and fail.
            distinct.removeDuplicates();
            EXPECT_EQ(distinct.size(), 1) << json::enumToString(scheme).toStdString() << " " << it.key().toStdString()
                                          << ": " << distinct.join(", ").toStdString();
        }
    }
}
