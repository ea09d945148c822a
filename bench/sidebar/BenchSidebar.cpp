// Prints how long the sidebar takes to open over a large store and to show
// one folder's count change; a frame is 16.7 ms.

#include "mail/settings/MailPreferences.h"
#include "mail/store/MailStore.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/TellPacer.h"
#include "mail/store/StoredMessages.h"
#include "platform/userdefaults/UserDefaults.h"
#include "ui/sidebar/MailSidebar.h"
#include "ui/sidebar/SidebarModel.h"
#include "ui/kit/KitLook.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace qb;

namespace {

// Fills a MailStore with two accounts, their folders and messages, then times a SidebarModel over
// it, first alone and then shown in a SidebarTree. Most steps change the store or the preferences
// and time what follows from that, rather than calling the model. Accounts are set first, then
// folders, then messages. Folder ids have the form account/path, and main relies on it to read a
// message's account back from its folder id. One timer serves all steps, so it is restarted before
// each timed one.
MailFolder folder(const QString &account, const QString &path, MailFolder::Role role)
{
    return MailFolder(account + QLatin1Char('/') + path, account, path.section(QLatin1Char('/'), -1), role, path,
                      QStringLiteral("/"));
}

// The id joins folder and uid, as in "a/INBOX|5", so a uid must not repeat within a folder.
MailMessage message(const QString &folderID, quint32 uid, const QString &account)
{
    MailMessageFields f(folderID + QLatin1Char('|') + QString::number(uid), account);
    f.folderID = folderID;
    f.uid = uid;
    f.subject = QStringLiteral("Subject %1").arg(uid);
    f.from = MailAddress(QStringLiteral("Ann"), QStringLiteral("ann@example.com"));
    // A higher uid is an older message, one minute per step. The sum is unsigned, so it holds up
    // to uid 28,333,333, where uid * 60 nears 1,700,000,000.
    f.date = Date::fromSecondsSince1970(1700000000 - uid * 60);
    f.messageID = QStringLiteral("<%1.%2@example.com>").arg(folderID).arg(uid);
    f.isUnread = uid % 3 == 0;
    return MailMessage(std::move(f));
}

// Reads the timer without stopping or restarting it.
double ms(QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser args;
    args.addOption({QStringLiteral("count"), QStringLiteral("messages"), QStringLiteral("N"), QStringLiteral("100000")});
    args.addOption({QStringLiteral("folders"), QStringLiteral("folders"), QStringLiteral("F"), QStringLiteral("2000")});
    args.process(app);
    const int count = args.value(QStringLiteral("count")).toInt();
    // This counts custom folders over both accounts. The steps below take custom[5] as a folder of
    // account a, which needs at least 12.
    const int folderCount = args.value(QStringLiteral("folders")).toInt();

    QTemporaryDir dir;
    UserDefaults defaults(dir.path() + QStringLiteral("/defaults.json"));
    // The kit's look, as the program's root installs it.
    qb::KitLook look(&defaults);
    MailPreferences prefs(defaults);
    QList<MailAccount> accounts;
    for (const QString &id : {QStringLiteral("a"), QStringLiteral("b")}) {
        MailAccount a;
        a.id = id;
        a.name = QStringLiteral("Account ") + id;
        a.address = id + QStringLiteral("@example.com");
        accounts << a;
    }
    prefs.setMailAccounts(accounts);
    MailStore store(nullptr, &prefs, nullptr, nullptr);
    // The count change below is read as soon as changeMessages returns, so only what is told
    // within that call is measured.
    store.tells().setQuietWindow(0);
    store.directoryChanges().setAccounts(accounts);

    // Each account: its role folders and a tree of custom folders, ten to a parent.
    QList<MailFolder> folders;
    // Ids of the custom folders, all of account a's before account b's. With 2000 folders, 0 to
    // 999 belong to a.
    QStringList custom;
    for (const MailAccount &a : accounts) {
        using R = MailFolder::Role;
        folders << folder(a.id, QStringLiteral("INBOX"), R::inbox) << folder(a.id, QStringLiteral("Sent"), R::sent)
                << folder(a.id, QStringLiteral("Trash"), R::trash);
        for (int i = 0; i < folderCount / 2; ++i) {
            // Every tenth folder is a parent and comes before its nine children: 20 gives "Group
            // 2", and 23 gives "Group 2/Folder 23".
            const QString path = i % 10 == 0 ? QStringLiteral("Group %1").arg(i / 10)
                                             : QStringLiteral("Group %1/Folder %2").arg(i / 10).arg(i);
            folders << folder(a.id, path, R::custom);
            custom << folders.last().id();
        }
    }
    store.directoryChanges().setFolders(folders);
    store.changeMessages({}, [&](StoredMessages &table) {
        for (int i = 0; i < count; ++i) {
            const QString account = i % 2 ? QStringLiteral("b") : QStringLiteral("a");
            // Half the messages go to the inboxes and half in pairs to the custom folders: 0 goes
            // to a/INBOX, 1 to b/INBOX, 2 and 3 to custom[0], 6 and 7 to custom[1].
            const QString in = i % 4 < 2 ? account + QStringLiteral("/INBOX") : custom[(i / 4) % custom.size()];
            // The account is taken from the folder id, not from the variable above: message 3 is
            // odd, which gives b, but custom[0] belongs to a.
            table.append(message(in, quint32(i + 1), in.section(QLatin1Char('/'), 0, 0)));
        }
    });

    QElapsedTimer t;
    t.start();
    SidebarModel model(&store, &prefs);
    const double open = ms(t);   // every account starts folded
    t.restart();
    model.toggleAccount(QStringLiteral("a"));
    const double openAccount = ms(t);
    // Not timed; it only opens the second account so that the rebuild covers both.
    model.toggleAccount(QStringLiteral("b"));
    t.restart();
    model.rebuild();
    const double rebuild = ms(t);
    int rows = 0;
    // A std::function, since the lambda calls itself. It starts from the invalid index, the
    // model's root, and counts the rows at every depth.
    std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &p) {
        for (int r = 0; r < model.rowCount(p); ++r) {
            ++rows;
            walk(model.index(r, 0, p));
        }
    };
    walk({});

    int told = 0;
    // Adds one for each signal, however many rows the signal covers.
    const auto telling = QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { ++told; });
    t.restart();
    // The uid lies above all those of the fill, so the id is new. With the default count it is
    // 100011, which divides by 3, so the message is unread.
    store.changeMessages({}, [&](StoredMessages &table) { table.append(message(custom[5], quint32(count + 11), QStringLiteral("a"))); });
    const double change = ms(t);
    QObject::disconnect(telling);

    t.restart();
    // Folds "a/Group 0" before any view exists, so no painting is in this figure. The unfolding
    // after it is not timed.
    prefs.setFoldedFolders({custom[0]});
    const double refold = ms(t);
    prefs.setFoldedFolders({});

    // Folding and unfolding one group with the tree shown: only its rows move.
    SidebarTree tree(&model);
    tree.resize(260, 900);
    tree.show();
    // Lets the tree's first showing go through before the counters are connected and the rounds
    // start.
    app.processEvents();
    int resets = 0, inserted = 0, removed = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    // Both ends of the range are included, so rows 2 to 10 count as 9. If only the group's nine
    // folders move, 20 rounds give 180 rows inserted and 180 removed.
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex &, int a, int b) { inserted += b - a + 1; });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex &, int a, int b) { removed += b - a + 1; });
    // Rounding down to a multiple of ten lands on a parent, not a child. With 2000 folders this is
    // custom[500], "a/Group 50"; with 2100, 525 becomes 520.
    const QString group = custom[folderCount / 4 / 10 * 10];   // a group halfway down account a
    constexpr int rounds = 20;
    double foldTotal = 0, unfoldTotal = 0, foldWorst = 0, unfoldWorst = 0, writeTotal = 0;
    for (int i = 0; i < rounds; ++i) {
        // What the settings write alone costs (a setting the sidebar ignores).
        t.restart();
        // The value flips each round, so from the second round on the write is a real change.
        prefs.setUsesAI(i % 2 == 0);
        writeTotal += ms(t);
        t.restart();
        prefs.setFoldedFolders({group});
        app.processEvents();
        // repaint() paints at once, where update() would only schedule it, so the painting falls
        // inside the measured time.
        tree.viewport()->repaint();
        const double f = ms(t);
        t.restart();
        // Unfolding again brings each round back to the same starting state.
        prefs.setFoldedFolders({});
        app.processEvents();
        tree.viewport()->repaint();
        const double u = ms(t);
        foldTotal += f;
        unfoldTotal += u;
        foldWorst = std::max(foldWorst, f);
        unfoldWorst = std::max(unfoldWorst, u);
    }

    std::printf("sidebar over %d messages, %lld folders, %d rows (both accounts open)\n", count, qlonglong(folders.size()), rows);
    std::printf("  open (accounts folded):       %8.2f ms\n", open);
    std::printf("  unfold an account (%d folders): %6.2f ms\n", folderCount / 2, openAccount);
    std::printf("  build with both accounts open: %7.2f ms\n", rebuild);
    std::printf("  one folder's count change:    %8.2f ms (%d rows told)\n", change, told);
    std::printf("  fold a folder (tree kept):    %8.2f ms (%d folder tree builds)\n", refold, model.folderTreeBuilds());
    std::printf("  with the tree shown, %d rounds of one group (9 folders) in %d shown rows:\n", rounds, rows);
    std::printf("    fold:   %6.2f ms mean, %6.2f ms worst\n", foldTotal / rounds, foldWorst);
    std::printf("    unfold: %6.2f ms mean, %6.2f ms worst\n", unfoldTotal / rounds, unfoldWorst);
    std::printf("    %d resets, %d rows inserted, %d rows removed\n", resets, inserted, removed);
    // Each fold and unfold also writes a setting, so this mean shows how much of their time the
    // write itself may take.
    std::printf("    of which the settings write alone: %6.2f ms mean\n", writeTotal / rounds);
    return 0;
}
