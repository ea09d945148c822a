// Prints what a user feels opening a long conversation in the reading pane:
// the time from the click to the first paint (the heading and the cards in
// view drawn, the newest message's page painted) and the GUI thread's
// longest stall while it opens and while every card is opened (one per
// turn, as clicks come) and the thread scrolled through; then the same for
// the chat form. Goals: first paint under 300 ms, no stall over 50 ms. Run with QT_QPA_PLATFORM=offscreen
// and QTWEBENGINE_DISABLE_SANDBOX=1 (as root).

#include "app/mail/LibraryMail.h"
#include "mail/settings/MailPreferences.h"
#include "mail/store/MailStore.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/TellPacer.h"
#include "mail/store/StoredMessages.h"
#include "platform/base/AppPaths.h"
#include "platform/userdefaults/UserDefaults.h"
#include "ui/conversation/ConversationChat.h"
#include "ui/conversation/ConversationView.h"
#include "ui/conversation/LazyColumn.h"
#include "ui/reading/MeasuredMessagePage.h"
#include "ui/web/MessageWebViewHost.h"
#include "ui/web/MessageWebViewPool.h"
#include "mail/text/ReadingChoices.h"
#include "ui/window/ViewMakers.h"
#include "ui/kit/KitLook.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QHash>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <functional>

using namespace qb;

namespace {

// Makes message i of count for one synthetic thread, oldest first and an hour apart: with count
// 200, i = 0 is dated 200 hours back and i = 199 one hour back. main relies on this order when it
// takes messages.last() as the newest.
MailMessage message(int i, int count)
{
    // The id ends in the uid, and both start at 1: i = 0 gives "a/INBOX|1" and uid 1. The account
    // "a" and the folder "a/INBOX" must match the ones main sets up in the store.
    MailMessageFields f(QStringLiteral("a/INBOX|%1").arg(i + 1), QStringLiteral("a"));
    f.folderID = QStringLiteral("a/INBOX");
    f.uid = quint32(i + 1);
    f.subject = i == 0 ? QStringLiteral("Planning the spring trip") : QStringLiteral("Re: Planning the spring trip");
    // One message in three (i = 1, 4, 7...) is from the account's own address, so the thread mixes
    // both sides; the rest are spread over four friends by i % 4.
    const bool mine = i % 3 == 1;
    f.from = mine ? MailAddress(QStringLiteral("Me"), QStringLiteral("a@example.com"))
                  : MailAddress(QStringLiteral("Friend %1").arg(i % 4), QStringLiteral("f%1@example.org").arg(i % 4));
    f.to = {MailAddress(QString(), QStringLiteral("a@example.com"))};
    f.date = Date::fromSecondsSince1970(Date::now().secondsSince1970() - 3600.0 * (count - i));
    f.messageID = QStringLiteral("<m%1@example.org>").arg(i);
    f.isBodyLoaded = true;
    f.body = QStringLiteral("Day %1: we could leave on Friday morning and take the coast road; see "
                            "https://example.org/route/%1 for the map.\n\nOn Monday Ann wrote:\n> earlier text")
                 .arg(i);
    // Counted from the end, so that the newest message has HTML whatever the count: for i = count
    // - 1 the expression is 0. The first paint in the cards form is timed on that message's web
    // page.
    if ((count - 1 - i) % 2 == 0) {
        QString rows;
        for (int r = 0; r < 12; ++r)
            rows += QStringLiteral("<tr><td style=\"padding:6px\">Stop %1.%2: a village with a market and a "
                                   "bakery.</td></tr>").arg(i).arg(r);
        f.html = QStringLiteral("<html><body><p>Day %1: the plan so far.</p><table>%2</table>"
                                "<blockquote type=cite>earlier text</blockquote></body></html>").arg(i).arg(rows);
    }
    f.snippet = QStringLiteral("Day %1: we could leave on Friday morning").arg(i);
    return MailMessage(std::move(f));
}

// The longest gap between beats of a 2 ms timer: how long the GUI thread
// was busy without a break.
class StallMeter {
public:
    StallMeter()
    {
        m_beat.setInterval(2);
        QObject::connect(&m_beat, &QTimer::timeout, [this] {
            const double gap = double(m_clock.nsecsElapsed()) / 1e6;
            m_clock.restart();
            // A gap includes the timer's own interval, so an idle thread reads about 2 ms, not 0.
            m_longest = std::max(m_longest, gap);
            if (m_notes && gap > 30)
                m_gaps.append({m_since.nsecsElapsed() / 1e6, gap});
            if (m_notes && gap > 30 && qEnvironmentVariableIsSet("BENCH_EVENTS"))
                std::printf("  -- stall of %.1f ms ends\n", gap);
        });
    }
    // Clears what the last measurement left, so one meter serves every stretch. The first gap is
    // counted from here: work done before the event loop next runs shows up as a single gap.
    void start()
    {
        m_notes = qEnvironmentVariableIsSet("BENCH_DEBUG");
        m_gaps.clear();
        m_since.start();
        m_longest = 0;
        m_clock.start();
        m_beat.start();
    }
    // Time since the last beat is not added, so the event loop must run between the work to be
    // measured and this call; main spins before each stop. The noted gaps are printed once the
    // timer has stopped.
    double stop()
    {
        m_beat.stop();
        for (const auto &[at, gap] : m_gaps)
            std::printf("  stall of %.1f ms ending at %.1f ms\n", gap, at);
        return m_longest;
    }

private:
    QTimer m_beat;
    QElapsedTimer m_clock;
    QElapsedTimer m_since;
    bool m_notes = false;
    // Pairs of the gap's end, in ms since start(), and its length in ms; only gaps over 30 ms, and
    // only with BENCH_DEBUG.
    QList<std::pair<double, double>> m_gaps;
    double m_longest = 0;
};

// Runs the event loop until done() holds or ms have passed. The limit is checked between batches
// of events, so one slow handler can overrun it. done() is asked once more at the end, so it must
// be repeatable, and a condition met by the very last events still counts as met.
bool spinUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return done();
}

// The condition never holds, so this runs events for the full time, letting queued work finish and
// the meter beat.
void spin(int ms)
{
    spinUntil([] { return false; }, ms);
}

// Names the events that held the GUI thread longest (BENCH_DEBUG).
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    // Times each delivery, including whatever its handler sends in turn. Without BENCH_DEBUG it
    // only passes the event on, so the timing does not weigh on an ordinary run.
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!m_notes)
            return QApplication::notify(receiver, event);
        QElapsedTimer t;
        t.start();
        const int type = int(event->type());
        // The receiver may be gone once the event is handled.
        const char *className = receiver->metaObject()->className();
        // Copied before delivery for the same reason; the class name above belongs to the
        // metaobject, not to the receiver.
        const QString name = receiver->objectName();
        ++m_depth;
        const bool done = QApplication::notify(receiver, event);
        --m_depth;
        const double ms = double(t.nsecsElapsed()) / 1e6;
        // Nested deliveries are reported too, so one long hold can print several lines, the
        // innermost first because it returns first.
        if (ms > 40)
            std::printf("  event %d to %s (%s) held %.1f ms\n", type, className, qPrintable(name), ms);
        // Outermost events only, so nested ones are not counted twice.
        if (m_depth == 0 && ms > 0.5) {
            const QString key = QStringLiteral("%1 %2").arg(type).arg(QLatin1String(className));
            // Totals are kept by event type and receiver class. Deliveries of 0.5 ms or less are
            // left out, so the sums are lower than the whole time spent on events.
            m_spent[key] += ms;
            ++m_counts[key];
            if (ms > 4 && qEnvironmentVariableIsSet("BENCH_EVENTS"))
                std::printf("    %.1f ms: event %s\n", ms, qPrintable(key));
        }
        return done;
    }
    // The time events of each kind held the thread since the last call, most first.
    void printSpent()
    {
        // A hash has no order, so the totals are copied to a list to be sorted; at most twelve are
        // printed.
        QList<std::pair<double, QString>> all;
        for (auto it = m_spent.cbegin(); it != m_spent.cend(); ++it)
            all.append({it.value(), it.key()});
        std::sort(all.begin(), all.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        for (qsizetype i = 0; i < std::min<qsizetype>(all.size(), 12); ++i)
            std::printf("    %8.1f ms in %5d  event %s\n", all[i].first, m_counts.value(all[i].second),
                        qPrintable(all[i].second));
        // Emptied so that the next call covers only the next stretch: main calls this once after
        // opening and once after scrolling.
        m_spent.clear();
        m_counts.clear();
    }
    QHash<QString, double> m_spent;
    QHash<QString, int> m_counts;
    bool m_notes = qEnvironmentVariableIsSet("BENCH_DEBUG");
    // Deliveries under way. main runs the event loop itself, outside any handler, so an event
    // delivered from there starts at 0 and is back at 0 when it is added to the totals.
    int m_depth = 0;
};

} // namespace

// Sets up one account and a store in a temporary folder and fills the web view pool, then runs
// each form through the same two measured stretches, opening and scrolling, and prints a line for
// it. The goals are printed for comparison only: the exit status is 0 whether or not they are met.
int main(int argc, char **argv)
{
    TimedApplication app(argc, argv);
    QCommandLineParser args;
    args.addOption({QStringLiteral("count"), QStringLiteral("messages"), QStringLiteral("N"), QStringLiteral("200")});
    args.addOption({QStringLiteral("open-at-once"), QStringLiteral("open every card in one turn")});
    args.process(app);
    const bool atOnce = args.isSet(QStringLiteral("open-at-once"));
    // Must be at least 1, since messages.last() is read below.
    const int count = args.value(QStringLiteral("count")).toInt();

    // Declared before the defaults and the store, so it is destroyed after them and the folder is
    // there as long as they are.
    QTemporaryDir dir;
    AppPaths::setRoot(dir.path());
    UserDefaults defaults(dir.path() + QStringLiteral("/defaults.json"));
    // The kit's look, as the program's root installs it.
    qb::KitLook look(&defaults);
    MailPreferences prefs(defaults);
    MailAccount account;
    account.id = QStringLiteral("a");
    account.name = QStringLiteral("Account");
    account.address = QStringLiteral("a@example.com");
    prefs.setMailAccounts({account});
    MailStore store(nullptr, &prefs, nullptr, nullptr);
    store.tells().setQuietWindow(0);
    store.directoryChanges().setAccounts({account});
    store.directoryChanges().setFolders({MailFolder(QStringLiteral("a/INBOX"), QStringLiteral("a"), QStringLiteral("INBOX"),
                                 MailFolder::Role::inbox, QStringLiteral("INBOX"), QStringLiteral("/"))});
    // The same list fills the store and is handed to each view, so ids agree on both sides.
    QList<MailMessage> messages;
    for (int i = 0; i < count; ++i)
        messages.append(message(i, count));
    store.changeMessages({}, [&](StoredMessages &table) {
        for (const MailMessage &m : messages)
            table.append(m);
    });

    // A warm pool, as 0.4 s after launch.
    auto &pool = MessageWebViewPool::shared();
    pool.replenish();
    // Waits at most 10 s; the run goes on even if fewer than two are warm.
    spinUntil([&] { return pool.warmCount() >= 2; }, 10000);
    if (qEnvironmentVariableIsSet("BENCH_DEBUG")) {
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer t;
            t.start();
            MessageWebView *v = MessageWebViewPool::makeWebView(true);
            std::printf("a web view made in %.1f ms\n", double(t.nsecsElapsed()) / 1e6);
            // Lets the new view's queued work run before it is deleted, outside the time just
            // printed.
            spin(300);
            delete v;
        }
    }

    QWidget window;
    window.resize(900, 900);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    window.show();
    StallMeter meter;
    std::printf("a conversation of %d messages (half HTML), 900 x 900 pane\n", count);
    const ConversationMail mail = LibraryMail(&store).conversation;
    ReadingChoices reading(defaults);
    auto makers = std::make_shared<ViewMakers>();
    makers->reading = reading.services();

    for (ThreadStyle style : {ThreadStyle::thread, ThreadStyle::chat}) {
        // The view is not given the style as an argument, so the preference is set before it is
        // constructed.
        prefs.setThreadStyle(style);
        // The round before may have used up warm views; waiting for two again, for 3 s at most,
        // gives both forms a like start.
        spinUntil([&] { return pool.warmCount() >= 2; }, 3000);
        // No events run while the view is constructed and shown, so all of that falls into one
        // gap: 60 ms of it would read as a stall of at least 60 ms.
        meter.start();
        QElapsedTimer clock;
        clock.start();
        auto *view = new ConversationView(mail, messages, {}, makers);
        const double built = double(clock.nsecsElapsed()) / 1e6;
        layout->addWidget(view);
        view->show();
        if (qEnvironmentVariableIsSet("BENCH_DEBUG"))
            std::printf("constructed in %.1f ms, shown at %.1f ms\n", built, double(clock.nsecsElapsed()) / 1e6);
        const QString newest = messages.last().id();
        double firstPaint = 0;
        bool painted = false;
        if (style == ThreadStyle::thread) {
            int phase = 0;
            spinUntil([&] {
                MessageCard *card = view->card(newest);
                MeasuredMessagePage *page = card ? card->page() : nullptr;
                // How far the newest message has got: 0 no card, 1 no page, 2 no host, 3 no web
                // view, 4 page not in, 5 not painted, 6 painted. Each test guards the pointers
                // used by the next, so the order matters. Phases are sampled between batches of
                // events, so some may be skipped in the printout.
                const int now = !card ? 0 : !page ? 1 : !page->host() ? 2 : !page->host()->webView() ? 3
                              : !page->host()->pageIsIn() ? 4 : !page->host()->isPainted() ? 5 : 6;
                if (now != phase && qEnvironmentVariableIsSet("BENCH_DEBUG"))
                    std::printf("  phase %d at %.1f ms\n", now, double(clock.nsecsElapsed()) / 1e6);
                phase = now;
                return page && page->host() && page->host()->isPainted();
            }, 15000);
            // The wait may have ended by its limit, so the state is looked up afresh. If the page
            // is still not painted, the figure is about the 15 s limit and the result line says
            // "(not painted)".
            MessageCard *card = view->card(newest);
            painted = card && card->page() && card->page()->host() && card->page()->host()->isPainted();
            if (!painted && qEnvironmentVariableIsSet("BENCH_DEBUG"))
                std::printf("newest card %p page %p host %p expanded %d top %d\n", (void *)card,
                            card ? (void *)card->page() : nullptr,
                            card && card->page() ? (void *)card->page()->host() : nullptr,
                            card ? int(card->flags().isExpanded) : -1, view->column()->rowTop(newest));
        } else {
            // A bubble counts as ready once it shows its content in place of the placeholder; no
            // web page's paint is waited for in this form.
            spinUntil([&] {
                ChatBubble *bubble = view->chat() ? view->chat()->bubble(newest) : nullptr;
                return bubble && !bubble->showsPlaceholder();
            }, 15000);
            painted = view->chat()->bubble(newest) && !view->chat()->bubble(newest)->showsPlaceholder();
            // repaint() draws at once rather than queueing, so the drawing is inside the first
            // paint time read next.
            window.repaint();
        }
        firstPaint = double(clock.nsecsElapsed()) / 1e6;
        // The first paint is already taken; work that trails after it still counts towards the
        // opening stall.
        spin(300);
        const double openStall = meter.stop();
        if (qEnvironmentVariableIsSet("BENCH_DEBUG"))
            app.printSpent();
        // Read before the cards are opened and scrolled, which may make further rows.
        const int made = view->column()->madeCount();

        // Every card opened, one per turn as clicks come (or all in one turn
        // with --open-at-once), then the whole thread scrolled through a
        // screen at a time.
        meter.start();
        QElapsedTimer toggling;
        toggling.start();
        if (style == ThreadStyle::thread)
            for (const MailMessage &m : messages)
                if (!view->isOpen(m.id())) {
                    // Only closed cards get here, as a toggle would close an open one. Running
                    // events after each gives every card a gap of its own: at 3 ms a card, 200
                    // cards read as stalls of about 3 ms, but as one of about 600 ms with
                    // --open-at-once.
                    view->toggle(m.id());
                    if (!atOnce)
                        QCoreApplication::processEvents();
                }
        if (qEnvironmentVariableIsSet("BENCH_DEBUG"))
            std::printf("  every card opened in %.1f ms\n", double(toggling.nsecsElapsed()) / 1e6);
        spin(200);
        QScrollBar *bar = view->area()->verticalScrollBar();
        int mostPages = view->heldPages();
        // The chat is scrolled upwards from its end, the cards downwards from where they stand.
        if (style == ThreadStyle::chat)
            bar->setValue(bar->maximum());
        int steps = 0;
        // Ends at the first step that leaves the bar where it was, and that step is counted too.
        // With a 900 px viewport and a maximum of 2000, the cards go 0, 900, 1800, 2000, 2000:
        // four steps. The guard bounds the loop should the content keep growing.
        for (int guard = 0; guard < 2000; ++guard) {
            const int before = bar->value();
            QElapsedTimer step;
            step.start();
            // The bar clamps the value to its range, so the last step may be shorter than a screen
            // and the one after it moves nothing.
            bar->setValue(style == ThreadStyle::thread ? before + view->area()->viewport()->height()
                                                       : before - view->area()->viewport()->height());
            if (qEnvironmentVariableIsSet("BENCH_EVENTS"))
                std::printf("    %.1f ms: the scroll step itself\n", double(step.nsecsElapsed()) / 1e6);
            spin(30);
            // Sampled once a step, after its events have run, so a brief peak in between is not
            // seen.
            mostPages = std::max(mostPages, view->heldPages());
            ++steps;
            if (bar->value() == before)
                break;
        }
        const double scrollStall = meter.stop();
        if (qEnvironmentVariableIsSet("BENCH_DEBUG"))
            app.printSpent();
        std::printf("%-7s first paint %7.1f ms%s   rows made at open %3d of %3lld   longest stall: opening %6.1f ms, "
                    "opening all and scrolling (%d screens) %6.1f ms   most web views held %d\n",
                    style == ThreadStyle::thread ? "cards" : "chat", firstPaint, painted ? "" : " (not painted)", made,
                    qlonglong(view->column()->ids().size()), openStall, steps, scrollStall, mostPages);
        // Deleting the view also takes it out of the layout, so the next form has the whole pane
        // to itself.
        delete view;
        spin(1500);   // the views given back end before the next form starts
    }
    std::printf("goals: first paint under 300 ms, no stall over 50 ms\n");
    spin(500);
    // Done while the application object still exists, since web views are widgets and must not
    // outlive it.
    pool.drain();
    return 0;
}
