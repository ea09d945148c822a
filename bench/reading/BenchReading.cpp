// Prints how long it takes from a click on a message whose body is in the
// local cache to its page painted in the reading column, with a warm pool
// of web views: a page never prepared (made into a page text, loaded,
// measured), a page whose text was prepared, and a page laid out ahead in
// the pool. The goal is under 150 ms. Run with QT_QPA_PLATFORM=offscreen
// and QTWEBENGINE_DISABLE_SANDBOX=1 (as root).

#include "platform/base/AppPaths.h"
#include "ui/reading/MeasuredMessagePage.h"
#include "ui/web/MessagePages.h"
#include "ui/web/MessageWebViewPool.h"
#include "ui/kit/KitLook.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

using namespace qb;

namespace {

// Times message pages one by one in a shown widget window. main waits for the shared pool to fill,
// paints and deletes one page, then calls measure() for each kind in turn. newsletter() supplies
// the HTML, spinUntil() carries each wait, and Figures sorts and prints the times. The waits run
// on the GUI thread, so they process events rather than block, since a blocked thread could paint
// nothing.
bool smallMessages = false;

// The number n goes into the text, so different numbers give different HTML. The global
// smallMessages picks the short form and must be set before the first call.
QString newsletter(int n)
{
    if (smallMessages)
        return QStringLiteral("<p>Thursday at ten works for me (%1).</p><p>Maya</p>").arg(n);
    QString rows;
    for (int i = 0; i < 40; ++i)
        rows += QStringLiteral("<tr><td style=\"padding:8px;font:14px sans-serif\"><b>Story %1.%2</b><br>"
                               "The committee met on Tuesday and agreed the new timetable; the details "
                               "follow in the attached minutes. <a href=\"https://example.com/s/%2\">Read more</a>"
                               "</td><td><img src=\"https://cdn.example.com/p/%2.jpg\" width=120 height=80></td></tr>")
                    .arg(n)
                    .arg(i);
    return QStringLiteral("<html><head><style>body{background:#fff}</style></head><body><table width=640>%1</table>"
                          "<div>On Monday Ann wrote:</div><blockquote type=cite>Earlier text</blockquote></body></html>")
        .arg(rows);
}

// The limit is soft: it is checked between event turns, so one long turn can overrun it. The
// condition is asked once more at the end, so one that came true in the last turn still counts as
// success.
bool spinUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return done();
}

struct Figures {
    QList<double> ms;
    void print(const char *what) const
    {
        // Sorts a copy, so ms keeps the order of the runs. An empty list prints nothing.
        QList<double> s = ms;
        std::sort(s.begin(), s.end());
        if (s.isEmpty())
            return;
        // The index is q times the size, cut to a whole number and held to the last element. With
        // 15 runs the median is s[7] and the p90 is s[13], since 13.5 is cut to 13.
        const auto at = [&](double q) { return s[std::min<qsizetype>(s.size() - 1, qsizetype(q * s.size()))]; };
        std::printf("%-44s runs %3lld  median %6.1f ms  p90 %6.1f ms  max %6.1f ms\n", what, qlonglong(s.size()),
                    at(0.5), at(0.9), s.last());
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("Messages per kind"), QStringLiteral("n"), QStringLiteral("15"));
    QCommandLineOption small(QStringLiteral("small"), QStringLiteral("A two-line message instead of the newsletter"));
    parser.addOption(runs);
    parser.addOption(small);
    parser.process(app);
    // Text that is no number gives 0, and then no kind is run and no figures are printed.
    const int n = parser.value(runs).toInt();
    smallMessages = parser.isSet(small);
    QTemporaryDir root;
    AppPaths::setRoot(root.path());
    // The kit's look, as the program's root installs it.
    qb::KitLook look;

    QWidget window;
    auto *outer = new QVBoxLayout(&window);
    auto *area = new QScrollArea;
    area->setWidgetResizable(true);
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    // Pages are inserted at index 0, above this stretch, which takes the height they leave free.
    column->addStretch(1);
    area->setWidget(inner);
    outer->addWidget(area);
    window.resize(700, 800);
    window.show();

    auto &pool = MessageWebViewPool::shared();
    pool.replenish();
    // The result is not looked at: after ten seconds the run goes on with whatever the pool holds.
    spinUntil([&] { return pool.warmCount() >= 2; }, 10000);
    // One page first, so the engine's page process is up: a warm pool.
    {
        MeasuredMessagePage::Options o;
        o.html = newsletter(-1);
        o.messageID = QStringLiteral("warm-up");
        bool painted = false;
        // The callback writes to a local variable, so the page is deleted before the block ends.
        o.painted = [&] { painted = true; };
        auto *page = new MeasuredMessagePage(o);
        column->insertWidget(0, page);
        spinUntil([&] { return painted; }, 20000);
        delete page;
    }

    enum class Kind { cold, textReady, preparedAhead };
    const auto measure = [&](Kind kind, int index) -> double {
        MeasuredMessagePage::Options o;
        // Each kind gets its own range of numbers, so up to 1000 runs no text prepared for one
        // kind turns up in another. Index 3 gives 3, 1003 and 2003.
        o.html = newsletter(index + int(kind) * 1000);
        o.messageID = QStringLiteral("m%1-%2").arg(int(kind)).arg(index);
        if (kind != Kind::cold) {
            // What the reading pane does for the selection's neighbours.
            bool ready = false;
            // The lambda captures nothing and takes all it needs as parameters, because a
            // coroutine's frame keeps its parameters, while captures would die with the temporary
            // lambda at the end of this statement.
            [](MeasuredMessagePage::Options o, bool laysOut, bool *ready) -> QCoro::Task<void> {
                co_await MessagePages::prepareAhead(o.html,
                                                    MessagePages::keyFor(o.html, o.messageID, o.blocksTrackers,
                                                                         o.darkens, o.darkMode, o.allowsRemoteContent),
                                                    laysOut);
                *ready = true;
            }(o, kind == Kind::preparedAhead, &ready);
            spinUntil([&] { return ready; }, 10000);
            // A condition that is never true makes this a fixed 400 ms of event processing,
            // outside the timed part.
            if (kind == Kind::preparedAhead)
                spinUntil([&] { return false; }, 400); // the user reads the message before
        }
        // The page before this one may have used up a view, so the pool gets time to refill before
        // the clock starts.
        spinUntil([&] { return pool.warmCount() >= 2; }, 2000);
        bool painted = false;
        o.painted = [&] { painted = true; };
        QElapsedTimer clock;
        // The clock starts before the page is constructed, so its constructor counts, and is read
        // before the delete, so tearing it down does not.
        clock.start();
        auto *page = new MeasuredMessagePage(o);
        column->insertWidget(0, page);
        const bool ok = spinUntil([&] { return painted; }, 10000);
        const double ms = clock.nsecsElapsed() / 1e6;
        delete page;
        // A page not painted in time counts as 10,000 ms, so it shows in the figures instead of
        // dropping out.
        return ok ? ms : 10000.0;
    };

    // The size is that of number 0; numbers with more digits make the text slightly longer.
    std::printf("click to painted, warm pool, 700-point window, %lld-character %s\n", qlonglong(newsletter(0).size()),
                smallMessages ? "message" : "newsletter");
    for (Kind kind : {Kind::cold, Kind::textReady, Kind::preparedAhead}) {
        Figures f;
        for (int i = 0; i < n; ++i)
            f.ms.append(measure(kind, i));
        f.print(kind == Kind::cold            ? "page text prepared on the click"
                : kind == Kind::textReady     ? "page text cached"
                                              : "page laid out ahead in the pool");
    }
    std::printf("goal: under 150 ms\n");
    // Done while the QApplication still exists, as widgets must not outlive it.
    pool.drain();
    return 0;
}
