// Prints how long the message list takes, on the GUI thread, over a large
// All Inboxes: the row model's update (rows built, row-range signals, the
// view's layout) and the delegate's paint of a screen of rows, for a
// mailbox switch, a page of scrolling, a click on a row, Select All and a
// new message arriving. A frame is 16.7 ms. Run with QT_QPA_PLATFORM=offscreen.

#include "app/mail/LibraryMail.h"
#include "mail/settings/MailPreferences.h"
#include "mail/store/MailStore.h"
#include "mail/store/OrderedLists.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/TellPacer.h"
#include "mail/store/ListState.h"
#include "mail/store/MoveChoices.h"
#include "platform/userdefaults/UserDefaults.h"
#include "ui/list/MessageListRows.h"
#include "ui/list/MessageTable.h"
#include "ui/list/MessageTableModel.h"
#include "ui/palette/MovePalette.h"
#include "platform/base/StallProbe.h"
#include "ui/kit/KitLook.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QAbstractItemView>
#include <QCursor>
#include <QEventLoop>
#include <QMouseEvent>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <utility>

using namespace qb;

namespace {

MailFolder folder(const QString &account, const QString &path, MailFolder::Role role)
{
    return MailFolder(account + QLatin1Char('/') + path, account, path, role, path, QStringLiteral("/"));
}

MailMessage message(const QString &folderID, quint32 uid, const QString &account, double secondsAgo)
{
    MailMessageFields f(folderID + QLatin1Char('|') + QString::number(uid), account);
    f.folderID = folderID;
    f.uid = uid;
    f.subject = QStringLiteral("Quarterly numbers, part %1").arg(uid % 97);
    f.snippet = QStringLiteral("The sheet has a tab per region; the Nordics are still missing two weeks.");
    f.from = MailAddress(QStringLiteral("Sender %1").arg(uid % 211), QStringLiteral("s%1@example.com").arg(uid % 211));
    f.date = Date::fromSecondsSince1970(Date::now().secondsSince1970() - secondsAgo);
    f.messageID = QStringLiteral("<%1.%2@example.com>").arg(folderID).arg(uid);
    f.isUnread = uid % 3 == 0;
    f.isFlagged = uid % 17 == 0;
    f.hasAttachments = uid % 11 == 0;
    return MailMessage(std::move(f));
}

// --cpu: the GUI thread's processor time rather than the wall clock, for a
// machine busy with other work (waiting for a processor is left out; what
// the work itself costs stays in).
bool cpuClock = false;

class Stopwatch {
public:
    void start() { m_start = now(); }
    void restart() { m_start = now(); }
    qint64 nsecsElapsed() const { return now() - m_start; }

private:
    static qint64 now()
    {
        if (!cpuClock)
            return wall();
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }
    static qint64 wall()
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }
    qint64 m_start = 0;
};

double ms(const Stopwatch &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Times every event the table's viewport gets while shown on a real
// display: a frame is the wheel or key event's own work plus the paint that
// follows it (the longest such pair is printed at the end).
class ProbedApplication : public QApplication {
public:
    using QApplication::QApplication;
    QObject *probed = nullptr;
    double longestFrame = 0;
    double longestPaint = 0;
    double pendingInput = 0;
    int frames = 0;
    int inputs = 0;
    const char *pendingKind = "change";
    int inputDepth = 0;

    bool notify(QObject *receiver, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        const bool input = type == QEvent::Wheel || type == QEvent::KeyPress || type == QEvent::MouseButtonPress;
        const bool paint = type == QEvent::Paint && receiver == probed;
        // An input goes on to the parents of the widget that ignores it,
        // each through notify again: timed once, at the outermost.
        if (!probed || (!input && !paint) || (input && inputDepth > 0))
            return QApplication::notify(receiver, event);
        if (type == QEvent::MouseButtonPress && receiver == probed) {
            // Where the press lands against where the pointer is: a window
            // whose position Qt has wrong shows as a difference here.
            const auto *press = static_cast<QMouseEvent *>(event);
            const QPoint cursor = static_cast<QWidget *>(receiver)->mapFromGlobal(QCursor::pos());
            std::printf("press at (%d, %d) in the list; the pointer at (%d, %d)\n", press->position().toPoint().x(),
                        press->position().toPoint().y(), cursor.x(), cursor.y());
            std::fflush(stdout);
        }
        Stopwatch t;
        t.start();
        inputDepth += input ? 1 : 0;
        const bool done = QApplication::notify(receiver, event);
        inputDepth -= input ? 1 : 0;
        const double took = ms(t);
        if (input) {
            pendingInput += took;
            pendingKind = type == QEvent::Wheel ? "wheel" : type == QEvent::KeyPress ? "key" : "press";
            ++inputs;
        } else {
            longestPaint = std::max(longestPaint, took);
            const double frame = pendingInput + took;
            if (frame > 16.7) {
                const auto *view = qobject_cast<QAbstractItemView *>(receiver->parent());
                std::printf("  a slow frame: %.2f ms after a %s (%.2f ms of it the paint), top row %d\n", frame,
                            pendingKind, took, view ? view->indexAt(QPoint(1, 1)).row() : -1);
            }
            longestFrame = std::max(longestFrame, frame);
            pendingInput = 0;
            pendingKind = "change";
            ++frames;
        }
        return done;
    }
};

// The work a change leaves for the event loop: the view's layout, when the
// change left one pending (one it did itself is counted in the change), and
// a paint.
double settle(MessageTable &table, QImage &screen)
{
    Stopwatch t;
    t.start();
    QCoreApplication::sendPostedEvents();
    table.layOutPending();
    QPainter p(&screen);
    table.viewport()->render(&p);
    return ms(t);
}

} // namespace

int main(int argc, char **argv)
{
    int status = 0;
    ProbedApplication app(argc, argv);
    QCommandLineParser args;
    args.addOption({QStringLiteral("count"), QStringLiteral("messages"), QStringLiteral("N"), QStringLiteral("100000")});
    // --show S: after the figures, leaves the list on screen in All Inboxes
    // for S seconds (scroll it with the wheel or xdotool), then prints the
    // longest frame it took.
    args.addOption({QStringLiteral("show"), QStringLiteral("seconds on screen"), QStringLiteral("S")});
    // --repeat STEP: after the figures, does one step (switch, select-all,
    // select-all-page, arrival, arrival-all, arrival-fresh, new-sender, rows) 30 times over (QB_BENCH_REPEAT times when
    // set) and prints each time, for a profiler.
    args.addOption({QStringLiteral("repeat"), QStringLiteral("step to repeat"), QStringLiteral("STEP")});
    args.addOption({QStringLiteral("cpu"), QStringLiteral("time the GUI thread's processor time, not the wall clock")});
    args.addOption({QStringLiteral("first-arrival"),
                    QStringLiteral("no new message before the list's own, so that it is the first after the lists are built")});
    args.process(app);
    cpuClock = args.isSet(QStringLiteral("cpu"));
    const int count = args.value(QStringLiteral("count")).toInt();

    QTemporaryDir dir;
    UserDefaults defaults(dir.path() + QStringLiteral("/defaults.json"));
    // The kit's look, as the program's root installs it.
    qb::KitLook look(&defaults);
    // As the application keeps its settings: a change is written behind, so
    // "rows again (a setting)" times the rows, not a file written there and then.
    defaults.writeInBackground();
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
    store.tells().setQuietWindow(0);
    store.directoryChanges().setAccounts(accounts);
    QList<MailFolder> folders;
    for (const MailAccount &a : accounts)
        folders << folder(a.id, QStringLiteral("INBOX"), MailFolder::Role::inbox)
                << folder(a.id, QStringLiteral("Archive"), MailFolder::Role::archive)
                << folder(a.id, QStringLiteral("Trash"), MailFolder::Role::trash)
                << folder(a.id, QStringLiteral("Small"), MailFolder::Role::custom);
    store.directoryChanges().setFolders(folders);
    store.changeMessages({}, [&](StoredMessages &table) {
        for (int i = 0; i < count; ++i) {
            const QString account = i % 2 ? QStringLiteral("b") : QStringLiteral("a");
            table.append(message(account + QStringLiteral("/INBOX"), quint32(i + 1), account, 60.0 * i));
        }
        for (int i = 0; i < 40; ++i)
            table.append(message(QStringLiteral("a/Small"), quint32(i + 1), QStringLiteral("a"), 3600.0 * i));
    });
    store.listState().selectMailbox(Mailbox::folder(QStringLiteral("a/Small")));

    // What the store itself spends on the lists the rows read, with no list
    // attached: the baseline the list's figures below include.
    Stopwatch t;
    const auto storeLists = [&] {
        const Mailbox inboxes = Mailbox::allInboxes();
        store.lists().visibleMessages(inboxes);
        if (store.listState().groupsConversations())
            store.lists().conversations(inboxes);
    };
    t.start();
    store.listState().selectMailbox(Mailbox::allInboxes());
    storeLists();
    const double storeSwitch = ms(t);
    // The first new message after a build costs more than the next (the
    // lists grow, a subject is threaded again for the first time): with
    // --first-arrival it is the list's own, below.
    const bool firstForList = args.isSet(QStringLiteral("first-arrival"));
    t.restart();
    if (!firstForList) {
        store.changeMessages({}, [&](StoredMessages &stored) {
            stored.append(message(QStringLiteral("a/INBOX"), quint32(count + 5), QStringLiteral("a"), -1));
        });
        storeLists();
    }
    const double storeArrival = ms(t);
    // The same again, step by step: the ordered list, the visible list and
    // the conversations.
    if (!firstForList)
        store.changeMessages({}, [&](StoredMessages &stored) {
            stored.append(message(QStringLiteral("b/INBOX"), quint32(count + 6), QStringLiteral("b"), -2));
        });
    t.restart();
    store.lists().orderedMessages(Mailbox::allInboxes());
    const double storeOrdered = ms(t);
    t.restart();
    store.lists().visibleMessages(Mailbox::allInboxes());
    const double storeVisible = ms(t);
    t.restart();
    if (store.listState().groupsConversations())
        store.lists().conversations(Mailbox::allInboxes());
    const double storeConversations = ms(t);
    store.listState().selectMailbox(Mailbox::folder(QStringLiteral("a/Small")));

    MessageListRows rows(&store);
    MessageTable table(&rows);
    table.resize(440, 900);
    table.show();
    QImage screen(table.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    settle(table, screen);

    std::printf("message list over %d messages in All Inboxes (a frame is 16.7 ms)\n", count);
    std::printf("the store's own lists (no list attached): switch %.2f ms, a new message %.2f ms\n", storeSwitch,
                storeArrival);
    std::printf("  of a new message: ordered list %.2f ms, visible list %.2f ms (the ordered one included), "
                "conversations %.2f ms\n",
                storeOrdered, storeVisible, storeConversations);
    std::printf("                               model update   layout+paint\n");
    const auto report = [&](const char *what, double update) {
        const double rest = settle(table, screen);
        std::printf("  %-28s %9.2f ms   %9.2f ms\n", what, update, rest);
    };

    // Switching: the store's lists are worked out anew on the way.
    t.start();
    store.listState().selectMailbox(Mailbox::allInboxes());
    report("switch to All Inboxes", ms(t));
    std::printf("    (%lld rows shown of %d)\n", qlonglong(table.rowModel()->ids().size()), count);
    // The first faces drawn start the rest of the drawings in the
    // background; they are in before the user's first scroll.
    {
        Stopwatch wall;
        const bool cpu = std::exchange(cpuClock, false);
        wall.start();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        std::printf("    (the background's drawings of faces in %.0f ms after)\n", ms(wall));
        cpuClock = cpu;
    }

    t.restart();
    store.listState().selectMailbox(Mailbox::folder(QStringLiteral("a/Small")));
    store.listState().selectMailbox(Mailbox::allInboxes());
    report("switch away and back", ms(t));

    t.restart();
    table.verticalScrollBar()->setValue(table.verticalScrollBar()->value() + table.viewport()->height());
    report("scroll a page", ms(t));

    // Scrolling to the end of the rows shown brings the next page in.
    t.restart();
    table.verticalScrollBar()->setValue(table.verticalScrollBar()->maximum());
    report("scroll into the next page", ms(t));
    std::printf("    (%lld rows shown)\n", qlonglong(table.rowModel()->ids().size()));

    t.restart();
    rows.select({table.rowModel()->ids().value(5)});
    report("select a row", ms(t));

    t.restart();
    prefs.setUnreadLook(UnreadLook::washed);
    report("rows again (a setting)", ms(t));

    t.restart();
    store.changeMessages({}, [&](StoredMessages &stored) {
        stored.append(message(QStringLiteral("a/INBOX"), quint32(count + 7), QStringLiteral("a"), -5));
    });
    report("a new message (300 rows)", ms(t));

    // One from someone who never wrote before: what the smart inbox knows
    // of its senders changes with it.
    t.restart();
    store.changeMessages({}, [&](StoredMessages &stored) {
        MailMessage m = message(QStringLiteral("a/INBOX"), quint32(count + 9), QStringLiteral("a"), -6);
        m.update([](MailMessageFields &f) { f.from = MailAddress(QStringLiteral("Newcomer"), QStringLiteral("new@example.org")); });
        stored.append(m);
    });
    report("one from a new sender", ms(t));

    t.restart();
    rows.selectAll();
    report("Select All", ms(t));
    std::printf("    (%lld rows shown, %lld selected)\n", qlonglong(table.rowModel()->ids().size()),
                qlonglong(table.selectedIDs().size()));
    // The rest of the rows, shaped on a worker meanwhile, then shown.
    t.restart();
    rows.waitForGrowth();
    const double shaping = ms(t);
    t.restart();
    QCoreApplication::sendPostedEvents();
    report("the rest of the rows come", ms(t));
    std::printf("    (%lld rows shown, %lld selected; %.2f ms more on the worker after the press)\n",
                qlonglong(table.rowModel()->ids().size()), qlonglong(table.selectedIDs().size()), shaping);
    // What Select All leaves for the background (the chosen list's ids
    // gathered, the store's own copy of what it keeps) is done before a
    // message comes, as it is milliseconds after the click.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();

    t.restart();
    store.changeMessages({}, [&](StoredMessages &stored) {
        stored.append(message(QStringLiteral("b/INBOX"), quint32(count + 8), QStringLiteral("b"), -9));
    });
    report("a new message (all rows)", ms(t));

    t.restart();
    table.verticalScrollBar()->setValue(table.verticalScrollBar()->maximum() / 2);
    report("scroll to the middle", ms(t));

    // The rows alone, from the store's memoised lists: a setting in the key.
    t.restart();
    prefs.setUnreadLook(UnreadLook::dot);
    rows.content();
    std::printf("  rows built from memoised lists (%lld rows): %.2f ms\n", qlonglong(rows.content().rows.size()), ms(t));

    // Select All from a page of rows as the window meets it, on the event
    // loop under the stall probe: the press, its paint, and the rest of the
    // rows as they come.
    {
        store.listState().setSelection({});
        store.listState().selectMailbox(Mailbox::folder(QStringLiteral("a/Small")));
        store.listState().selectMailbox(Mailbox::allInboxes());
        settle(table, screen);
        QThreadPool::globalInstance()->waitForDone();
        StallProbe probe(std::chrono::milliseconds(50));
        probe.start();
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            table.viewport()->update();
            if (!rows.growing() && table.rowModel()->ids().size() == rows.shownContent().ids.size()
                && !rows.shownContent().hasMore)
                loop.quit();
        });
        QTimer::singleShot(20, &table, [&] {
            rows.selectAll();
            poll.start(1);
        });
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        probe.stop();
        std::printf("  Select All on the event loop: the longest stall %lld ms (%s), %lld rows shown\n",
                    qlonglong(probe.longest().milliseconds), qPrintable(probe.longest().what),
                    qlonglong(table.rowModel()->ids().size()));
        // A run that stopped short of the whole list timed only part of it.
        const qsizetype whole = rows.content().ids.size();
        if (table.rowModel()->ids().size() != whole) {
            std::printf("  Select All stopped at %lld of the list's %lld rows: this run's figures are void\n",
                        qlonglong(table.rowModel()->ids().size()), qlonglong(whole));
            status = 1;
        }
    }

    // The delegate alone: one screen of rows painted, rows made once.
    const int before = table.rowDelegate()->paints();
    t.restart();
    for (int i = 0; i < 20; ++i) {
        QPainter p(&screen);
        table.viewport()->render(&p);
    }
    const double paint = ms(t) / 20;
    const int perScreen = (table.rowDelegate()->paints() - before) / 20;
    std::printf("  delegate paint of a screen: %.2f ms (%d rows, %.3f ms a row)\n", paint, perScreen,
                perScreen ? paint / perScreen : 0.0);
    std::printf("  row computations: %d\n", rows.computations());

    // The move palette: each keystroke filters the palette's flat index; the
    // store's own search lists and folds every folder again.
    QList<MailFolder> many = store.directory().folders();
    for (int i = 0; i < 2000; ++i)
        many << folder(QStringLiteral("a"), QStringLiteral("Projects/Client %1/Year %2").arg(i / 20).arg(2000 + i % 20),
                       MailFolder::Role::custom);
    store.directoryChanges().setFolders(many);
    const QStringList moving{QStringLiteral("a/Small|1")};
    t.restart();
    MovePaletteModel palette(LibraryMail(&store).palette, moving, {});
    const double opened = ms(t);
    const QStringList typed{QStringLiteral("c"), QStringLiteral("cl"), QStringLiteral("cli"), QStringLiteral("client 4"),
                            QStringLiteral("client 42"), QStringLiteral("client 42 y"), QStringLiteral("client 42 year 2019")};
    t.restart();
    qsizetype shown = 0;
    for (const QString &text : typed) {
        palette.setQuery(text);
        shown = palette.choices().size();
    }
    const double filtered = ms(t) / typed.size();
    t.restart();
    for (const QString &text : typed)
        store.moveChoices().moveFolderChoices(moving, text, true);
    const double searched = ms(t) / typed.size();
    std::printf("move palette over %lld folders: opening %.2f ms, a keystroke %.2f ms (the store's search %.2f ms), "
                "%lld shown at the end, index built %d time(s)\n",
                qlonglong(many.size()), opened, filtered, searched, qlonglong(shown), palette.indexBuilds());

    if (args.isSet(QStringLiteral("repeat"))) {
        const QString step = args.value(QStringLiteral("repeat"));
        store.directoryChanges().setFolders(folders);
        quint32 next = quint32(count + 100);
        const int times = qEnvironmentVariableIntValue("QB_BENCH_REPEAT") > 0 ? qEnvironmentVariableIntValue("QB_BENCH_REPEAT") : 30;
        for (int i = 0; i < times; ++i) {
            if ((step == QLatin1String("arrival-all") || step == QLatin1String("rows")) && i == 0)
                rows.selectAll();
            if (step == QLatin1String("arrival") && i == 0) {
                // Back to a page of rows.
                store.listState().setSelection({});
                store.listState().selectMailbox(Mailbox::folder(QStringLiteral("a/Small")));
                store.listState().selectMailbox(Mailbox::allInboxes());
            }
            t.restart();
            if (step == QLatin1String("switch")) {
                store.listState().selectMailbox(Mailbox::folder(QStringLiteral("a/Small")));
                settle(table, screen);
                t.restart();
                store.listState().selectMailbox(Mailbox::allInboxes());
            } else if (step == QLatin1String("select-all")) {
                store.listState().setSelection({});
                settle(table, screen);
                t.restart();
                rows.selectAll();
            } else if (step == QLatin1String("select-all-page")) {
                // From a page of rows, as the first Select All in a list.
                store.listState().setSelection({});
                store.listState().selectMailbox(Mailbox::folder(QStringLiteral("a/Small")));
                store.listState().selectMailbox(Mailbox::allInboxes());
                settle(table, screen);
                t.restart();
                rows.selectAll();
            } else if (step == QLatin1String("arrival-fresh")) {
                // The first new message after Select All from a page of rows.
                store.listState().setSelection({});
                store.listState().selectMailbox(Mailbox::folder(QStringLiteral("a/Small")));
                store.listState().selectMailbox(Mailbox::allInboxes());
                rows.selectAll();
                settle(table, screen);
                rows.waitForGrowth();
                QThreadPool::globalInstance()->waitForDone();
                QCoreApplication::sendPostedEvents();
                t.restart();
                store.changeMessages({}, [&](StoredMessages &stored) {
                    stored.append(message(QStringLiteral("a/INBOX"), ++next, QStringLiteral("a"), -10.0 - i));
                });
            } else if (step == QLatin1String("new-sender")) {
                // From someone who never wrote before, into a page of rows.
                if (i == 0) {
                    store.listState().setSelection({});
                    store.listState().selectMailbox(Mailbox::folder(QStringLiteral("a/Small")));
                    store.listState().selectMailbox(Mailbox::allInboxes());
                    settle(table, screen);
                    t.restart();
                }
                store.changeMessages({}, [&](StoredMessages &stored) {
                    MailMessage m = message(QStringLiteral("a/INBOX"), ++next, QStringLiteral("a"), -10.0 - i);
                    m.update([&](MailMessageFields &f) {
                        f.from = MailAddress(QStringLiteral("Newcomer %1").arg(i), QStringLiteral("new%1@example.org").arg(i));
                    });
                    stored.append(m);
                });
            } else if (step == QLatin1String("rows")) {
                prefs.setUnreadLook(i % 2 ? UnreadLook::dot : UnreadLook::washed);
                rows.content();
            } else {
                store.changeMessages({}, [&](StoredMessages &stored) {
                    stored.append(message(QStringLiteral("a/INBOX"), ++next, QStringLiteral("a"), -10.0 - i));
                });
            }
            const double update = ms(t);
            std::printf("  %s: %.2f ms + %.2f ms", qPrintable(step), update, settle(table, screen));
            // After Select All, the rest of the rows as they come from their worker.
            rows.waitForGrowth();
            t.restart();
            QCoreApplication::sendPostedEvents();
            const double grown = ms(t);
            std::printf(", then %.2f ms + %.2f ms as the rest of the rows come\n", grown, settle(table, screen));
        }
    }

    if (args.isSet(QStringLiteral("show"))) {
        // A fresh list as a user would meet it: All Inboxes, nothing selected.
        store.listState().setSelection({});
        store.listState().selectMailbox(Mailbox::folder(QStringLiteral("a/Small")));
        MessageListRows shownRows(&store);
        MessageTable window(&shownRows);
        window.setWindowTitle(QStringLiteral("bench_list: %1 messages").arg(count));
        window.resize(440, 900);
        window.move(0, 0);
        // Alone on screen the rows have no card behind them: give them one.
        window.viewport()->setAutoFillBackground(true);
        window.show();
        store.listState().selectMailbox(Mailbox::allInboxes());
        app.probed = window.viewport();
        std::printf("shown: %lld rows; scroll it now\n", qlonglong(window.rowModel()->ids().size()));
        std::fflush(stdout);
        QTimer::singleShot(args.value(QStringLiteral("show")).toInt() * 1000, &app, &QCoreApplication::quit);
        app.exec();
        std::printf("on screen: %d input events, %d paints of the list; longest frame (input + paint) %.2f ms, "
                    "longest paint %.2f ms; scrolled to row %d\n",
                    app.inputs, app.frames, app.longestFrame, app.longestPaint,
                    window.indexAt(QPoint(1, 1)).row());
    }
    return status;
}
