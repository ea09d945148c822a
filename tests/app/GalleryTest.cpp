// The main window in light and dark, for people to look at: empty, and as
// the application makes it with two accounts of mail, in its full and its
// compact arrangement; and what a screen reader finds in it.
#include "AppTestSupport.h"

#include "app/AppMenus.h"
#include "app/StoreLink.h"
#include "core/AppearanceController.h"
#include "mail/settings/MailPreferences.h"
#include "mail/database/MailCache.h"
#include "mail/store/MailStore.h"
#include "mail/store/ListState.h"
#include "mail/store/TellPacer.h"
#include "support/Gallery.h"
#include "ui/kit/ListDates.h"
#include "ui/reading/PlainTextBodyView.h"
#include "ui/window/MailView.h"
#include "ui/window/MailWindow.h"
#include "ui/window/MainFrame.h"

#include <QAbstractAnimation>
#include <QAccessible>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;

using ShellGallery = ShellTest;

// Draws the placeholder window once in each appearance, with the application's real menus in its
// menu bar.
TEST_F(ShellGallery, EmptyMainWindowInLightAndDark)
{
    auto &s = makeState();
    AppMenus menus(menuPartsOf(s), [] {});
    // The controller is given the preferences before the loop, since each apply() is to follow the
    // mode just set in them.
    s.appearance().setPreferences(&s.preferences());
    for (const auto &[mode, name] : {std::pair{AppearanceMode::light, QStringLiteral("app-main-window-empty-light")},
                                     std::pair{AppearanceMode::dark, QStringLiteral("app-main-window-empty-dark")}}) {
        s.preferences().setAppearance(mode);
        s.appearance().apply();
        // A new window for each mode, so nothing of the light one's look carries over to the dark
        // picture. The same menus are installed in both.
        std::unique_ptr<QMainWindow> window(makePlaceholderMainWindow(s.config().name));
        menus.install(window->menuBar());
        window->resize(900, 560);
        const auto file = renderToGallery(window.get(), name);
        // An empty path means that no picture was written; the size check after it catches an
        // empty file.
        ASSERT_FALSE(file.isEmpty());
        EXPECT_TRUE(QFileInfo(file).size() > 0);
    }
}

namespace {

// Builds the folder's ID as account, slash, path, such as "work/INBOX". seed() puts the same text
// into each message's folderID, and the two must agree for the letters to show up in their inbox.
MailFolder galleryFolder(const QString &accountID, const QString &path, MailFolder::Role role)
{
    return MailFolder(accountID + QLatin1Char('/') + path, accountID, path, role, path, QStringLiteral("/"));
}

// One sample letter. The texts are UTF-8 literals, which seed() decodes as such; the name with an
// umlaut depends on it.
struct Letter {
    const char *name;
    const char *address;
    const char *subject;
    const char *body;
    bool unread;
};

} // namespace

// The application's own window over a store restored from the mail
// database: the real sidebar, list and reading pane, and its full menus.
class WindowGallery : public ShellTest {
protected:
    // Folder ID, a bar and the uid, the form in which seed() builds message IDs. It names Noor's
    // letter, the third, whose body has the word "minutes" that pictures() waits for.
    static constexpr const char *opened = "home/INBOX|3";

    // Writes the accounts to the preferences and the letters to the mail database. It has to run
    // before the state is made, which restores its store from them.
    void seed()
    {
        MailPreferences prefs(*defaults);
        MailAccount work = account(QStringLiteral("work"), QStringLiteral("Work"));
        work.address = QStringLiteral("robin@work.example");
        MailAccount home = account(QStringLiteral("home"), QStringLiteral("Home"));
        home.address = QStringLiteral("robin@home.example");
        prefs.setMailAccounts({work, home});
        prefs.setHasCompletedOnboarding(true);
        // A cache of its own for writing. It is gone when seed() returns, before start() has the
        // application open another one on the same folder.
        MailCache cache(cacheRoot(), false);
        const Letter letters[] = {
            {"Jessica Thornbury", "jessica@studio.example", "Sketches for the spring catalogue",
             "Hi Robin,\n\nThe first sketches are in the shared folder. The cover has two versions; I lean towards the "
             "darker one, but tell me what you think.\n\nJessica", true},
            {"Sam Rivers", "sam@rivers.example", "Train times for Saturday",
             "The 9:12 gets in at 11:40, which leaves time for lunch before the talk.", true},
            {"Noor Haddad", "noor@haddad.example", "Minutes of Tuesday's meeting",
             "Hello all,\n\nAttached are the minutes. Two actions are still open: the budget review and the new "
             "supplier's contract. I'll chase both before Friday.\n\nBest,\nNoor", false},
            {"Jo Marsh", "jo@marsh.example", "Re: Garden tools", "Keep the spade as long as you need it.", false},
            {"Alice Example", "alice@example.org", "Your order has shipped",
             "Your parcel is on its way and should arrive on Thursday.", false},
            {"Müller, Karl-Heinz", "khm@bau.example", "Angebot für das Dach", "Anbei das Angebot wie besprochen.", false},
        };
        for (const QString &id : {QStringLiteral("work"), QStringLiteral("home")})
            cache.saveFolders(id, {galleryFolder(id, QStringLiteral("INBOX"), MailFolder::Role::inbox),
                                   galleryFolder(id, QStringLiteral("Sent"), MailFolder::Role::sent),
                                   galleryFolder(id, QStringLiteral("Archive"), MailFolder::Role::archive),
                                   galleryFolder(id, QStringLiteral("Trash"), MailFolder::Role::trash)});
        // The messages are gathered by folder first, so that each inbox is saved once with its
        // full listing.
        QHash<QString, MailCache::Folder> inboxes;
        quint32 uid = 0;
        for (const Letter &l : letters) {
            ++uid;
            // Every third letter goes to Home: uids 3 and 6 there, and 1, 2, 4 and 5 to Work. The
            // two unread letters are 1 and 2, so Work has two unread and Home none.
            const QString accountID = uid % 3 == 0 ? QStringLiteral("home") : QStringLiteral("work");
            const QString folder = accountID + QStringLiteral("/INBOX");
            MailMessageFields f(folder + QLatin1Char('|') + QString::number(uid), accountID);
            f.folderID = folder;
            f.uid = uid;
            f.subject = QString::fromUtf8(l.subject);
            f.from = MailAddress(QString::fromUtf8(l.name), QString::fromUtf8(l.address));
            f.to = {MailAddress(QStringLiteral("Robin Road"), QStringLiteral("robin@%1.example").arg(accountID))};
            f.date = sentAt(uid);
            f.messageID = QStringLiteral("<gallery.%1@example.org>").arg(uid);
            f.body = QString::fromUtf8(l.body);
            // The body is marked as already there, so the reading pane can show it with no server
            // to ask.
            f.isBodyLoaded = true;
            f.isUnread = l.unread;
            MailCache::Folder &inbox = inboxes[folder];
            inbox.uidValidity = 1;
            // Counted along with the messages appended, so the total agrees with the listing.
            ++inbox.total;
            inbox.messages.append(MailMessage(std::move(f)));
        }
        // The account is the part of the key before the first slash: "work/INBOX" gives "work".
        for (auto it = inboxes.cbegin(); it != inboxes.cend(); ++it)
            cache.saveListing(*it, it.key(), it.key().section(QLatin1Char('/'), 0, 0));
        // Saving is queued. Without this wait the application could open the database before the
        // letters are in it.
        cache.waitForQueue();
    }
    QString cacheRoot() const { return QDir(root()).filePath(QStringLiteral("Mail")); }
    // Each uid lies seven hours before the one below it, so letter 1 is the newest. Fixed times
    // keep the order the same in every run.
    static Date sentAt(quint32 uid) { return Date::fromSecondsSince1970(1798000000 - qint64(uid) * 7 * 3600); }
    // The date as the list shows it, today.
    static QString dateOf(quint32 uid) { return listDateText(sentAt(uid)); }

    // Seeds the folders, starts the application on them and returns once the store is restored and
    // holds the message to open. EXPECT is used because ASSERT can't return from a function that
    // has a result.
    AppState &start()
    {
        seed();
        auto env = environment();
        const QString path = cacheRoot();
        // The path is captured by value, since the factory is kept in the environment and outlives
        // this function's variables.
        env.makeMailCache = [path] { return std::make_unique<MailCache>(path, false); };
        state = std::make_unique<AppState>(std::move(env));
        state->mailStore().tells().setQuietWindow(0);
        EXPECT_TRUE(waitUntil([&] { return state->storeLink().isRestored(); }));
        EXPECT_TRUE(waitUntil([&] { return state->mailStore().message(QString::fromLatin1(opened)).has_value(); }));
        return *state;
    }

    // Light and dark pictures of the window, each once its slides stop and
    // the opened message's text shows.
    void pictures(AppState &s, QWidget *window, const QString &name)
    {
        for (const auto &[mode, tone] : {std::pair{AppearanceMode::light, QStringLiteral("light")},
                                         std::pair{AppearanceMode::dark, QStringLiteral("dark")}}) {
            s.preferences().setAppearance(mode);
            s.appearance().apply();
            EXPECT_TRUE(waitUntil([&] {
                // A running animation would be caught halfway in the picture. Those with a loop
                // count of -1 run for ever and are passed over, or the wait would end only in its
                // timeout.
                for (QAbstractAnimation *a : window->findChildren<QAbstractAnimation *>())
                    if (a->state() == QAbstractAnimation::Running && a->loopCount() != -1)
                        return false;
                // Hidden body views don't count: the text has to be in one that is shown.
                for (PlainTextBodyView *body : window->findChildren<PlainTextBodyView *>())
                    if (body->isVisible() && body->text().contains(QStringLiteral("minutes")))
                        return true;
                return false;
            }, 10s)) << name.toStdString() << " " << tone.toStdString();
            // Gives names such as window-full-light and window-compact-dark.
            const QString file = renderToGallery(window, QStringLiteral("window-%1-%2").arg(name, tone));
            EXPECT_FALSE(file.isEmpty());
        }
        // Back to light, so the next call and the rest of the test start from the same appearance.
        s.preferences().setAppearance(AppearanceMode::light);
        s.appearance().apply();
    }
};

TEST_F(WindowGallery, TheFullAndTheCompactWindowWithAnOpenedMessage)
{
    AppState &s = start();
    AppMenus menus(menuPartsOf(s), [] {});
    s.appearance().setPreferences(&s.preferences());
    s.showMainWindow();
    auto *window = qobject_cast<QMainWindow *>(s.frame().mainWindow());
    ASSERT_TRUE(window);
    menus.install(window->menuBar());
    // Selecting the message is what opens it in the reading pane; its text may arrive later, which
    // pictures() waits for.
    s.mailStore().listState().setSelection(SelectionSet{QString::fromLatin1(opened)});

    window->resize(1280, 800);
    pictures(s, window, QStringLiteral("full"));

    s.preferences().setCompactMode(true);
    // Selected again after the switch, so that the compact arrangement has the same message open
    // whatever the change of mode did to the selection.
    s.mailStore().listState().setSelection(SelectionSet{QString::fromLatin1(opened)});
    window->resize(1120, 720);
    auto *root = qobject_cast<MainWindowView *>(window->centralWidget());
    ASSERT_TRUE(root && root->mailView());
    // Checked before the pictures are taken, so a switch that had no effect can't pass off the
    // full window as the compact one.
    EXPECT_EQ(root->mailView()->model().arrangement(), MailViewModel::Arrangement::compact);
    pictures(s, window, QStringLiteral("compact"));
    EXPECT_TRUE(root->mailView()->compactPanel());
    // Closes the windows while `menus`, which filled the menu bar, still exists.
    s.closeAllSurfaces();
}



// What assistive technology finds in the window: every button has a name,
// a message row speaks its marks, sender, subject and date (not its subject
// alone), and a sidebar row its unread count, a folding header what it does.
TEST_F(WindowGallery, AScreenReaderHearsRowsAndButtonsByName)
{
    AppState &s = start();
    s.showMainWindow();
    QWidget *window = s.frame().mainWindow();
    ASSERT_TRUE(window);
    window->resize(1280, 800);
    s.mailStore().listState().setSelection(SelectionSet{QString::fromLatin1(opened)});
    QStringList rows, unnamed;
    // Reads the whole accessibility tree afresh on each try, as rows can appear after the window
    // is shown. Both lists are cleared first, so names from an earlier try don't count. It
    // succeeds once the row of the opened message is there.
    const auto collect = [&] {
        rows.clear();
        unnamed.clear();
        // A std::function, because the lambda has to call itself by name.
        std::function<void(QAccessibleInterface *, int)> walk = [&](QAccessibleInterface *i, int depth) {
            // An invisible element is left out with all its children, as a screen reader wouldn't
            // reach them. The depth limit ends the walk should the tree ever loop.
            if (!i || depth > 60 || i->state().invisible)
                return;
            const auto role = i->role();
            const QString name = i->text(QAccessible::Name);
            if (role == QAccessible::Button || role == QAccessible::PushButton || role == QAccessible::CheckBox) {
                // A name of spaces only counts as none. The widget's class is noted so that a
                // failure says which button it was; an interface without an object gives "?".
                if (name.trimmed().isEmpty())
                    unnamed << QString::fromLatin1(i->object() ? i->object()->metaObject()->className() : "?");
            } else if (role == QAccessible::ListItem || role == QAccessible::TreeItem) {
                rows << name;
            }
            // Children of buttons and rows are walked too, so a button inside a row is also
            // checked.
            for (int c = 0; c < i->childCount(); ++c)
                walk(i->child(c), depth + 1);
        };
        walk(QAccessible::queryAccessibleInterface(window), 0);
        // Letter 3 is read, so its row starts with the sender and has no "Unread" before it; the
        // account's name comes last.
        return rows.contains(QStringLiteral("Noor Haddad, Minutes of Tuesday's meeting, %1, Home").arg(dateOf(3)));
    };
    ASSERT_TRUE(waitUntil(collect, 10s)) << rows.join(QStringLiteral(" | ")).toStdString();
    // Holds for the same try that found the row, since both lists were filled in one walk.
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("Unread, Jessica Thornbury, Sketches for the spring catalogue, %1, Work").arg(dateOf(1))))
        << rows.join(QStringLiteral(" | ")).toStdString();
    // Letters 1 and 2 are unread; 4 and 5, also in Work, are read and don't count.
    EXPECT_TRUE(rows.contains(QStringLiteral("Work, 2 unread"))) << rows.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("Hide Labels"))) << rows.join(QStringLiteral(" | ")).toStdString();
    s.closeAllSurfaces();
}
