// The calendar screen over a large calendar: 5,000 events, 200 of them
// repeating series, in our own calendar files. What the user feels is the
// GUI thread: the time from a step to the next week or month to its grid
// built and painted, and the longest stall while a search over three years
// answers off the thread.

#include "calendar/CalendarBook.h"
#include "calendar/CalendarLayout.h"
#include "platform/base/StallProbe.h"
#include "platform/calendarstore/LocalCalendarStore.h"
#include "platform/userdefaults/UserDefaults.h"
#include "ui/calendar/CalendarScreen.h"
#include "ui/kit/KitLook.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace qb;

namespace {

const char *words[] = {"Standup", "Dentist", "Review", "Lunch", "Budget", "Planning", "Call", "Swim", "Train", "Retro"};

// The GUI thread's own CPU time, ms: steadier than the clock on a shared machine.
double threadMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double medianOf(std::vector<double> s)
{
    std::sort(s.begin(), s.end());
    return s.empty() ? 0 : s[s.size() / 2];
}

struct Figures {
    std::vector<double> steps;
    std::vector<double> built; // before the paint
    std::vector<double> cpu;   // the GUI thread's CPU time, built and painted
    double median() const
    {
        auto s = steps;
        std::sort(s.begin(), s.end());
        return s.empty() ? 0 : s[s.size() / 2];
    }
    double worst() const { return steps.empty() ? 0 : *std::max_element(steps.begin(), steps.end()); }
};

// One step to another week or month, until its grid is painted.
Figures stepThrough(CalendarScreen &screen, const QString &span, int steps, StallProbe &probe)
{
    screen.model()->setSpanName(span);
    screen.repaint();
    QCoreApplication::processEvents();
    probe.resetLongest();
    Figures f;
    for (int i = 0; i < steps; ++i) {
        QElapsedTimer t;
        t.start();
        const double cpu = threadMs();
        screen.model()->step(i < steps / 2 ? 1 : -1);
        f.built.push_back(t.nsecsElapsed() / 1e6);
        screen.repaint();
        f.steps.push_back(t.nsecsElapsed() / 1e6);
        f.cpu.push_back(threadMs() - cpu);
        QCoreApplication::processEvents();
    }
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("events"), QStringLiteral("Events in the calendar"), QStringLiteral("N"), QStringLiteral("5000")});
    parser.addOption({QStringLiteral("series"), QStringLiteral("Of them, repeating series"), QStringLiteral("S"), QStringLiteral("200")});
    parser.addOption({QStringLiteral("steps"), QStringLiteral("Steps in each span"), QStringLiteral("N"), QStringLiteral("20")});
    parser.process(app);
    const int steps = std::max(2, parser.value(QStringLiteral("steps")).toInt());
    const int count = std::max(1, parser.value(QStringLiteral("events")).toInt());
    const int series = std::clamp(parser.value(QStringLiteral("series")).toInt(), 0, count);

    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    // The kit's look, as the program's root installs it.
    qb::KitLook look(&defaults);
    auto store = std::make_shared<LocalCalendarStore>(dir.filePath(QStringLiteral("calendars")));
    CalendarBook book(store, defaults);
    book.refreshAccess();
    book.requestAccess();

    // Three years around today, a few events a day, and the series among them.
    QElapsedTimer fill;
    fill.start();
    const Date now = Date::now();
    const Date first = now.addingSeconds(-365 * 86400.0);
    const CalendarRepeat repeats[] = {CalendarRepeat::daily, CalendarRepeat::weekly, CalendarRepeat::weekdays, CalendarRepeat::monthly,
                                      CalendarRepeat::biweekly};
    for (int i = 0; i < count; ++i) {
        const Date start = first.addingSeconds(double(i) * (3 * 365 * 86400.0 / count) + (i % 9) * 1800.0);
        CalendarDraft d = CalendarDraft::newEvent({start, start.addingSeconds(3600)});
        d.title = QStringLiteral("%1 %2").arg(QString::fromUtf8(words[i % 10])).arg(i);
        d.location = i % 3 ? QStringLiteral("Room %1").arg(i % 12) : QString();
        d.isAllDay = i % 17 == 0;
        if (i < series) {
            d.repeatRule = repeats[i % 5];
            d.repeatEnd = start.addingSeconds(2 * 365 * 86400.0);
        }
        if (!book.save(d, false)) {
            std::fprintf(stderr, "bench_calendar: couldn't save event %d: %s\n", i, qPrintable(book.failure().value_or(QString())));
            return 1;
        }
    }
    std::printf("calendar of %d events (%d repeating series) made in %.1f s\n", count, series, fill.elapsed() / 1000.0);

    CalendarHooks hooks;
    CalendarScreen screen(book, defaults, hooks);
    screen.setEditorWindowed(false);
    screen.resize(1200, 800);
    screen.show();
    QCoreApplication::processEvents();

    // The store's part of a step: one week's occurrences read and made into items.
    {
        const QStringList ids = [&] {
            QStringList out;
            for (const auto &c : store->calendars())
                out << c.id;
            return out;
        }();
        QElapsedTimer t;
        t.start();
        qsizetype n = 0;
        for (int w = 0; w < 20; ++w)
            n += store->events(now.addingSeconds(w * 7 * 86400.0), now.addingSeconds((w + 1) * 7 * 86400.0), ids).size();
        const double readMs = t.nsecsElapsed() / 1e6 / 20;
        t.restart();
        for (int w = 0; w < 20; ++w)
            book.load({now.addingSeconds(w * 7 * 86400.0), now.addingSeconds((w + 1) * 7 * 86400.0)}, true);
        std::printf("a week from the store: %.1f ms read (%lld occurrences), %.1f ms into the book's items\n", readMs, qint64(n / 20),
                    t.nsecsElapsed() / 1e6 / 20);
        // The same for six weeks (a month grid), and their month cells.
        t.restart();
        for (int w = 0; w < 10; ++w)
            book.load({now.addingSeconds(w * 42 * 86400.0), now.addingSeconds((w + 1) * 42 * 86400.0)}, true);
        const double monthMs = t.nsecsElapsed() / 1e6 / 10;
        t.restart();
        const QList<Date> days = calendarSpan::days(CalendarSpan::month, now, CalendarContext::current());
        for (int w = 0; w < 10; ++w)
            CalendarLayout::monthCells(book.items(), days, CalendarContext::current());
        std::printf("six weeks into the book's items: %.1f ms (%lld occurrences), into month cells %.1f ms\n", monthMs,
                    qint64(book.items().size()), t.nsecsElapsed() / 1e6 / 10);
    }

    StallProbe probe(std::chrono::milliseconds(50));
    probe.start();
    for (const QString &span : {QStringLiteral("week"), QStringLiteral("month"), QStringLiteral("day")}) {
        const Figures f = stepThrough(screen, span, steps, probe);
        std::printf("%-5s step, built and painted: median %.1f ms (%.1f ms before the paint; GUI thread CPU %.1f ms), worst %.1f ms, %zu steps, "
                    "longest stall %lld ms (goal: within a frame, 16 ms)\n",
                    qPrintable(span), f.median(), medianOf(f.built), medianOf(f.cpu), f.worst(), f.steps.size(), probe.longest().milliseconds);
    }

    // A search over three years: the store is read off the GUI thread.
    for (const QString &query : {QStringLiteral("review"), QStringLiteral("room 4"), QStringLiteral("nothing-like-this")}) {
        probe.resetLongest();
        QElapsedTimer t;
        t.start();
        bool done = false;
        qsizetype found = 0;
        auto run = [&]() -> QCoro::Task<void> {
            QCoro::Task<QList<CalendarItem>> searching = book.search(query);
            const QList<CalendarItem> items = co_await std::move(searching);
            found = items.size();
            done = true;
        };
        auto task = run();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::printf("search \"%s\": %lld results in %.1f ms, longest GUI stall %lld ms (goal: 100 ms, off the GUI thread)\n", qPrintable(query),
                    qint64(found), t.nsecsElapsed() / 1e6, probe.longest().milliseconds);
    }
    probe.stop();
    return 0;
}
