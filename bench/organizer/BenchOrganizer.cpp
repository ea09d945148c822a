// The Notes screen over many notes: typing into a long note, where every
// key is stored in the collection (whose file is written off the GUI thread
// a moment after the last key), editing the note whole (Select All and
// Backspace, a megabyte pasted, both undone), and typing a search into the
// list. What the user feels is the GUI thread: the time each key takes, and
// the longest stall of its event loop while the keys come at a typist's pace.

#include "common/BenchFigures.h"
#include "organizer/Organizer.h"
#include "platform/base/AppPaths.h"
#include "platform/base/StallProbe.h"
#include "ui/organizer/NoteListModel.h"
#include "ui/organizer/NoteTextView.h"
#include "ui/organizer/NotesScreen.h"
#include "ui/kit/KitLook.h"

#include <QApplication>
#include <QClipboard>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace qb;

namespace {

const char *words[] = {"plan", "milk", "meeting", "Café", "budget", "tickets", "garden", "invoice", "review", "call",
                       "window", "paint", "report", "holiday", "dentist", "train", "books", "zebra", "quartz", "salad"};

QString noteText(int i, int lines)
{
    QString text = QStringLiteral("Note %1 about %2\n").arg(i).arg(QString::fromUtf8(words[i % 20]));
    for (int l = 0; l < lines; ++l) {
        if (l % 7 == 3)
            text += QStringLiteral("☐ ");
        text += QStringLiteral("%1 %2 and %3, line %4 of note %5\n")
                    .arg(QString::fromUtf8(words[(i + l) % 20]), QString::fromUtf8(words[(i * 7 + l) % 20]),
                         QString::fromUtf8(words[(i * 3 + l * 5) % 20]))
                    .arg(l)
                    .arg(i);
    }
    return text;
}

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct Figures {
    std::vector<double> keys;
    double median() const
    {
        auto v = keys;
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
    double worst() const { return keys.empty() ? 0 : *std::max_element(keys.begin(), keys.end()); }
};

// One key: sent, then the loop run until it has nothing left to do for it.
double typeKey(QWidget *target, char c)
{
    QElapsedTimer t;
    t.start();
    QTest::keyClick(target, c);
    QCoreApplication::processEvents();
    return double(t.nsecsElapsed()) / 1e6;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

// The figures with goals, and whether each was met: the exit status.
struct Goals {
    int missed = 0;
    const char *check(double value, double goal)
    {
        if (value < goal)
            return "ok";
        ++missed;
        return "MISSED";
    }
};

// A step of the note's editing as a person does it (a key with its
// modifiers): the time until the loop is idle again, and the longest hold of
// the window from the key until a moment after, what follows from it included.
struct Step {
    double keyMs = 0;
    StallProbe::Stall hold;
};

Step editStep(StallProbe &probe, QWidget *target, int key, Qt::KeyboardModifiers modifiers)
{
    settle(100);
    probe.resetLongest();
    Step step;
    QElapsedTimer t;
    const double from = bench::monotonicSeconds();
    t.start();
    QTest::keyClick(target, Qt::Key(key), modifiers);
    QCoreApplication::processEvents();
    step.keyMs = double(t.nsecsElapsed()) / 1e6;
    // Spans on the monotonic clock, to line up with perf record -k CLOCK_MONOTONIC.
    if (qEnvironmentVariableIsSet("BENCH_DEBUG"))
        std::fprintf(stderr, "key %d: %.6f,%.6f\n", key, from, bench::monotonicSeconds());
    settle(400);
    step.hold = probe.longest();
    return step;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("notes"), QStringLiteral("Notes in the collection"), QStringLiteral("n"), QStringLiteral("10000")});
    parser.addOption({QStringLiteral("note-kb"), QStringLiteral("Size of the long note"), QStringLiteral("kb"), QStringLiteral("1024")});
    parser.addOption({QStringLiteral("keys"), QStringLiteral("Keys to type"), QStringLiteral("k"), QStringLiteral("200")});
    parser.process(app);
    const int count = parser.value(QStringLiteral("notes")).toInt();
    const int noteKB = parser.value(QStringLiteral("note-kb")).toInt();
    const int keys = parser.value(QStringLiteral("keys")).toInt();

    QTemporaryDir home;
    AppPaths::setRoot(home.path());
    // The kit's look, as the program's root installs it.
    qb::KitLook look;
    QString longText;
    {
        // The notes file as the application left it at its last quit.
        Organizer::Options o;
        Organizer seeding(o);
        QList<Note> all;
        all.reserve(count);
        for (int i = 0; i < count; ++i) {
            Note n = Note::make(noteText(i, 4 + i % 12), Date(1000.0 + i));
            all.append(n);
        }
        int line = 0;
        longText = QStringLiteral("Long note\n");
        while (longText.size() < noteKB * 1024)
            longText += noteText(line++, 1);
        Note big = Note::make(longText, Date(5e8));
        big.setCurrentStyles({NoteStyle{0, 9, std::nullopt, std::nullopt, std::nullopt, 1},
                              NoteStyle{10, 40, true, std::nullopt, std::nullopt, std::nullopt}});
        all.append(big);
        seeding.notes().setItems(all);
        seeding.saveAll();
    }
    QElapsedTimer loading;
    loading.start();
    Organizer organizer(Organizer::Options{});
    const double loadMs = double(loading.nsecsElapsed()) / 1e6;
    const Note big = organizer.notes().items().last();
    const qint64 fileBytes = QFileInfo(AppPaths::applicationSupport() + QStringLiteral("/notes.json")).size();
    std::printf("notes: %d plus one of %d KB; notes.json %.1f MB, loaded in %.0f ms; cores %s; load %s; %s\n", count,
                noteKB, double(fileBytes) / 1e6, loadMs, qPrintable(bench::coresUsed()), qPrintable(bench::loadAverage()),
                qPrintable(QGuiApplication::platformName()));

    NotesScreenState state;
    QWidget window;
    auto *row = new QHBoxLayout(&window);
    auto *list = new NoteListColumn(organizer, state, {}, &window);
    auto *detail = new NoteDetailColumn(organizer, state, {}, &window);
    list->setFixedWidth(330);
    row->addWidget(list);
    row->addWidget(detail, 1);
    window.resize(1200, 800);
    window.show();
    QApplication::setActiveWindow(&window);
    QElapsedTimer opening;
    opening.start();
    organizer.notes().setSelectedID(big.id);
    QCoreApplication::processEvents();
    // The GUI thread holds the window all the while: goal 50 ms, as for the window's other steps.
    Goals goals;
    const double openMs = double(opening.nsecsElapsed()) / 1e6;
    std::printf("opening the long note: %.0f ms (goal < 50 ms) %s\n", openMs, goals.check(openMs, 50));
    NoteTextView *editor = detail->editor();
    if (!editor) {
        std::fprintf(stderr, "no editor\n");
        return 1;
    }
    // The rest of the note comes in a piece a turn: the longest turn meanwhile.
    {
        StallProbe filling(std::chrono::milliseconds(16));
        filling.start();
        QElapsedTimer all;
        all.start();
        while (editor->isFilling())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double allMs = double(all.nsecsElapsed()) / 1e6;
        settle(50);
        const auto stall = filling.longest();
        std::printf("  the rest of the note in: %.0f ms; longest stall meanwhile %lld ms (%s) (goal < 50 ms) %s\n", allMs,
                    static_cast<long long>(stall.milliseconds), qPrintable(stall.what),
                    goals.check(double(stall.milliseconds), 50));
        filling.stop();
    }
    editor->setFocus();
    // The caret in the middle of the note.
    QTextCursor c = editor->textCursor();
    c.setPosition(editor->document()->characterCount() / 2);
    editor->setTextCursor(c);
    settle(300);

    // The share of each key spent storing the change (the report to the
    // collection and what follows from it), beside the editor's own work.
    std::vector<double> storing;
    {
        auto inner = editor->onChange;
        editor->onChange = [inner, &storing](const QString &text, const QList<NoteStyle> &styles) {
            QElapsedTimer t;
            t.start();
            inner(text, styles);
            storing.push_back(double(t.nsecsElapsed()) / 1e6);
        };
    }
    StallProbe probe(std::chrono::milliseconds(16));
    probe.start();
    Figures typing;
    int saves = 0;
    QObject::connect(&organizer.notes(), &LocalCollectionBase::saved, [&] { ++saves; });
    const char *sentence = "the quick brown fox jumps over the lazy dog ";
    for (int k = 0; k < keys; ++k) {
        typing.keys.push_back(typeKey(editor, sentence[k % 44]));
        settle(30); // a fast typist: a key every 30 ms or so
    }
    settle(800); // the delayed save
    std::sort(storing.begin(), storing.end());
    const auto stall = probe.longest();
    std::printf("typing in the long note: %d keys, per key median %.2f ms, 95th percentile %.2f ms, worst %.2f ms "
                "(goal < 16.7 ms) %s; longest stall %lld ms (%s); %d file writes\n",
                keys, typing.median(), percentile(typing.keys, 0.95), typing.worst(), goals.check(typing.worst(), 16.7),
                stall.milliseconds, qPrintable(stall.what), saves);
    std::printf("  of which storing each change: median %.2f ms\n", storing.empty() ? 0.0 : storing[storing.size() / 2]);
    const Note stored = *organizer.notes().item(big.id);
    if (stored.text.size() != longText.size() + keys) {
        std::fprintf(stderr, "the note holds %lld characters, not %lld\n", qlonglong(stored.text.size()),
                     qlonglong(longText.size() + keys));
        return 1;
    }

    // The whole note at once, as a person edits it: Select All and Backspace,
    // a megabyte pasted in its place, and both taken back with Ctrl+Z. On a
    // display the selection is also offered as the primary selection.
    const QString before = stored.text;
    const QString pasted = longText;
    QGuiApplication::clipboard()->setText(pasted);
    settle(100);
    struct Edit {
        const char *what;
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    const Edit edits[] = {
        {"Select All", Qt::Key_A, Qt::ControlModifier},
        {"Backspace over it all", Qt::Key_Backspace, Qt::NoModifier},
        {"pasting 1 MB", Qt::Key_V, Qt::ControlModifier},
        {"Ctrl+Z of the paste", Qt::Key_Z, Qt::ControlModifier},
        {"Ctrl+Z of the Backspace", Qt::Key_Z, Qt::ControlModifier},
    };
    double selectAndDelete = 0;
    for (const Edit &e : edits) {
        const Step step = editStep(probe, editor, e.key, e.modifiers);
        const double held = std::max(step.keyMs, double(step.hold.milliseconds));
        if (e.key == Qt::Key_A) {
            selectAndDelete = held;
            std::printf("  %s: %.1f ms until idle, longest hold %lld ms (%s)\n", e.what, step.keyMs,
                        static_cast<long long>(step.hold.milliseconds), qPrintable(step.hold.what));
            continue;
        }
        if (e.key == Qt::Key_Backspace) {
            selectAndDelete = std::max(selectAndDelete, held);
            std::printf("  %s: %.1f ms until idle, longest hold %lld ms (%s)\n", e.what, step.keyMs,
                        static_cast<long long>(step.hold.milliseconds), qPrintable(step.hold.what));
            std::printf("Select All and Backspace in the long note: longest hold %.0f ms (goal < 50 ms) %s\n",
                        selectAndDelete, goals.check(selectAndDelete, 50));
            continue;
        }
        std::printf("%s: %.1f ms until idle, longest hold %.0f ms (%s) (goal < 50 ms) %s\n", e.what, step.keyMs, held,
                    qPrintable(step.hold.what), goals.check(held, 50));
    }
    settle(800);
    const QString after = organizer.notes().item(big.id)->text;
    if (after != before) {
        std::fprintf(stderr, "after the Ctrl+Z the note holds %lld characters, not the %lld it had\n",
                     qlonglong(after.size()), qlonglong(before.size()));
        return 1;
    }

    // Searching the list: a word typed a letter at a time, then cleared.
    probe.resetLongest();
    Figures search;
    QWidget *field = list->search()->field();
    field->setFocus();
    for (const char *word : {"note 4242", "cafe"}) {
        for (const char *ch = word; *ch; ++ch) {
            search.keys.push_back(typeKey(field, *ch));
            settle(30);
        }
        std::printf("  \"%s\": %d notes listed\n", word, list->notesModel()->rowCount());
        for (const char *ch = word; *ch; ++ch) {
            QElapsedTimer t;
            t.start();
            QTest::keyClick(field, Qt::Key_Backspace);
            QCoreApplication::processEvents();
            search.keys.push_back(double(t.nsecsElapsed()) / 1e6);
            settle(30);
        }
    }
    const auto searchStall = probe.longest();
    std::printf("searching %d notes: %zu keys, per key median %.2f ms, worst %.2f ms; longest stall %lld ms (%s)\n",
                count + 1, search.keys.size(), search.median(), search.worst(), searchStall.milliseconds,
                qPrintable(searchStall.what));
    probe.stop();
    organizer.saveAll();
    std::printf("%s\n", goals.missed == 0 ? "every goal met" : qPrintable(QStringLiteral("%1 goals MISSED").arg(goals.missed)));
    return goals.missed == 0 ? 0 : 1;
}
