// Prints what hostile and very long mail costs: the preparation of its page
// (sanitiser, tracker pass, dark adaptation, fit block), of its printed and
// quoted forms, its page in a real web view from a warm pool (until painted,
// or until its time limit shows the text instead), and a plain-text body of
// two megabytes as the reading column shows it. Run with
// QT_QPA_PLATFORM=offscreen and QTWEBENGINE_DISABLE_SANDBOX=1 (as root);
// --no-web leaves the web views out.

#include "mail/compose/ComposeBuilders.h"
#include "mail/model/MailMessage.h"
#include "mail/text/HTMLSanitizer.h"
#include "mail/text/PrintLayout.h"
#include "platform/base/AppPaths.h"
#include "ui/compose/editor/EditorWebView.h"
#include "ui/compose/editor/RichTextEditor.h"
#include "ui/compose/editor/RichTextEditorController.h"
#include "ui/reading/MeasuredMessagePage.h"
#include "ui/reading/PlainTextBodyView.h"
#include "ui/web/MessagePageScripts.h"
#include "ui/web/MessagePages.h"
#include "ui/web/MessageWebView.h"
#include "ui/web/MessageWebViewHost.h"
#include "ui/web/MessageWebViewPool.h"
#include "ui/kit/KitLook.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <cstdio>
#include <functional>

using namespace qb;

namespace {

// One test message: the label printed at the start of its row, and its HTML. The label is a bare
// pointer, so it has to be a string literal or something else that outlives the list.
struct Input {
    const char *name;
    QString html;
};

QString repeated(const QString &piece, int n)
{
    // The full length is reserved first, so appending up to 100,000 pieces doesn't move the
    // growing string again and again.
    QString out;
    out.reserve(piece.size() * n);
    for (int i = 0; i < n; ++i)
        out += piece;
    return out;
}

// Makes the test messages afresh on each call, including the 20,000 newsletter rows. The loops in
// main call it once each, in the loop header, so this cost falls outside their clocks.
QList<Input> inputs()
{
    QString rows;
    // The row number fills all the %1 places, so each row has its own links and image addresses
    // and no two rows are alike. Every row carries inline colours, a picture of normal size and an
    // image of one pixel.
    for (int i = 0; i < 20000; ++i)
        rows += QStringLiteral("<tr><td style=\"padding:8px;color:#ffffff;background:#123\"><b>Story %1</b><br>"
                               "The committee met on Tuesday and agreed the new timetable. <a href=\"https://example.com/s/%1\">"
                               "Read more</a></td><td><img src=\"https://cdn.example.com/p/%1.jpg\" width=120 height=80>"
                               "<img src=\"https://t.example/o/%1\" width=1 height=1></td></tr>")
                    .arg(i);
    // The first input closes all its divisions: 100,000 times 7 characters and then 100,000 times
    // 6, or 1.3 million. The quotes and tables are never closed, so the parser has to end them
    // itself. In the misnested one each span ends while the division inside it is still open.
    return {
        {"100,000 nested divisions (1 MB)", repeated(QStringLiteral("<div>x "), 100000) + repeated(QStringLiteral("</div>"), 100000)},
        {"50,000 unclosed quotes (1 MB)", repeated(QStringLiteral("<blockquote type=cite>quoted "), 50000)},
        {"10,000 nested tables", repeated(QStringLiteral("<table><tr><td>cell "), 10000)},
        {"misnested end tags (1 MB)", repeated(QStringLiteral("<span><div></span>x"), 50000)},
        {"newsletter of 20,000 rows (10 MB)", QStringLiteral("<html><head><style>p{}</style></head><body><table>") + rows
                                                  + QStringLiteral("</table></body></html>")},
    };
}

// Returns the wall time of the call in milliseconds. Work that the call leaves for the event loop
// is not counted unless the call also processes events.
double timed(const std::function<void()> &work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return clock.nsecsElapsed() / 1e6;
}

// Processes events in short slices until the condition holds or the time is up, and returns the
// condition's final state. The limit is checked only between slices, so one long handler on the
// GUI thread can overrun it.
bool spinUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return done();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    QCommandLineOption noWeb(QStringLiteral("no-web"), QStringLiteral("Leave the web views out"));
    parser.addOption(noWeb);
    parser.process(app);
    QTemporaryDir root;
    // Set before any of the work below, so what is stored under the application's paths lands in a
    // folder that QTemporaryDir removes when main ends.
    AppPaths::setRoot(root.path());
    // The kit's look, as the program's root installs it.
    qb::KitLook look;

    std::printf("preparation (ms), one run each\n");
    std::printf("%-36s %10s %10s %10s %10s\n", "input", "sanitiser", "page", "print", "reply");
    MailAccount account;
    account.id = QStringLiteral("a");
    account.address = QStringLiteral("me@example.com");
    account.name = QStringLiteral("Me");
    for (const Input &in : inputs()) {
        // The result is thrown away, only the time counts. Each of the four columns starts again
        // from the raw HTML, so they are separate costs and not steps that build on each other.
        const double sanitiser = timed([&] { sanitizedHTML(in.html); });
        const double page = timed([&] {
            MessagePages::preparePage(in.html, true, true, MailHTML::DarkMode::automatic, false);
        });
        // Filled in outside the clock, as is the received message below, so the print and reply
        // columns hold only the calls they name.
        PrintLayout::Message printed;
        printed.subject = QStringLiteral("Hostile");
        printed.html = in.html;
        printed.isBodyLoaded = true;
        const double print = timed([&] { PrintLayout::messagePage(printed, true, false); });
        MailMessageFields fields(QStringLiteral("a/INBOX|1"), QStringLiteral("a"));
        fields.subject = QStringLiteral("Hostile");
        fields.html = in.html;
        fields.from = MailAddress(QStringLiteral("Sender"), QStringLiteral("sender@example.org"));
        const MailMessage received(fields);
        const double reply = timed([&] { Compose::reply(received, false, account, false, {}); });
        std::printf("%-36s %10.1f %10.1f %10.1f %10.1f\n", in.name, sanitiser, page, print, reply);
    }

    QWidget window;
    auto *outer = new QVBoxLayout(&window);
    auto *area = new QScrollArea;
    area->setWidgetResizable(true);
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    // The stretch stays last because the widgets are inserted at index 0. It takes up the spare
    // height and keeps a short widget at the top of the column.
    column->addStretch(1);
    area->setWidget(inner);
    outer->addWidget(area);
    window.resize(700, 800);
    window.show();

    if (!parser.isSet(noWeb)) {
        auto &pool = MessageWebViewPool::shared();
        pool.replenish();
        // Two warm views are awaited so that the first page isn't charged for starting one. If
        // they are not ready in 10 seconds the measurement goes on without them.
        spinUntil([&] { return pool.warmCount() >= 2; }, 10000);
        std::printf("\nin a web view from a warm pool, until painted (time limit %d ms)\n",
                    MessageWebViewHost::kLoadTimeLimitMs);
        int n = 0;
        for (const Input &in : inputs()) {
            MeasuredMessagePage::Options o;
            o.html = in.html;
            // The running number gives each input a message ID of its own, from hostile-0 to
            // hostile-4.
            o.messageID = QStringLiteral("hostile-%1").arg(n++);
            bool painted = false;
            // The callback writes to a local of this pass, so the page must be deleted before the
            // pass ends, as it is below.
            o.painted = [&] { painted = true; };
            QElapsedTimer clock;
            clock.start();
            auto *page = new MeasuredMessagePage(o);
            column->insertWidget(0, page);
            // A minute more than the host's own limit, so its switch to plain text can happen and
            // be reported before this wait gives up.
            spinUntil([&] { return painted; }, MessageWebViewHost::kLoadTimeLimitMs + 60000);
            const double ms = clock.nsecsElapsed() / 1e6;
            // The order matters: a page that never painted is reported as such first, and only a
            // painted one is asked whether it shows the message or the text in its place.
            std::printf("%-36s %10.1f ms  %s\n", in.name, ms,
                        !painted ? "never painted" : page->failure() ? "its text shown instead" : "painted");
            delete page;
            // The pool refills here, between two measurements, so that the next page starts from
            // the same state.
            spinUntil([&] { return pool.warmCount() >= 2; }, 10000);
        }
        pool.drain();

        // A reply to it in the rich-text editor, until its page is loaded.
        std::printf("\na reply in the rich-text editor, until loaded\n");
        MailAccount me;
        me.id = QStringLiteral("a");
        me.address = QStringLiteral("me@example.com");
        for (const Input &in : inputs()) {
            MailMessageFields fields(QStringLiteral("a/INBOX|1"), QStringLiteral("a"));
            fields.subject = QStringLiteral("Hostile");
            fields.html = in.html;
            fields.from = MailAddress(QStringLiteral("Sender"), QStringLiteral("sender@example.org"));
            // The editor holds a pointer to this controller. It is declared first and the editor
            // is deleted at the end of the pass, so the pointer stays good for the editor's whole
            // life.
            RichTextEditorController controller;
            RichTextEditor::Options options;
            // The reply is composed before the clock starts, so only the editor's loading is
            // timed. A draft without HTML gives an empty document.
            options.initialHTML = Compose::reply(MailMessage(fields), false, me, false, {}).html.value_or(QString());
            QElapsedTimer clock;
            clock.start();
            auto *editor = new RichTextEditor(&controller, options, {});
            column->insertWidget(0, editor);
            bool loaded = false;
            // Only a successful load sets the flag. After a failed one the wait runs its full two
            // minutes and the row says "never loaded".
            QObject::connect(editor, &RichTextEditor::loaded, [&](bool ok) { loaded = ok; });
            spinUntil([&] { return loaded; }, 120000);
            std::printf("%-36s %10.1f ms  %s\n", in.name, clock.nsecsElapsed() / 1e6, loaded ? "loaded" : "never loaded");
            delete editor;
        }

        // Where a page's time goes: the engine alone, then each of our scripts.
        std::printf("\nthe engine alone (loaded and laid out), then each page script run once after it (ms)\n");
        // The scripts run in this order on one and the same page, so each one meets the document
        // as the ones before it left it. The table's header and its rows both follow this list.
        const QList<std::pair<const char *, QString>> scripts{
            {"links", MessagePageScripts::links()}, {"fold", MessagePageScripts::fold()},
            {"fit", MessagePageScripts::fit()},     {"size", MessagePageScripts::size()},
            {"colours", MessagePageScripts::colours()}};
        std::printf("%-36s %8s %8s", "input", "inert", "engine");
        for (const auto &[name, source] : scripts)
            std::printf(" %8s", name);
        std::printf("\n");
        // The engine's time for a page, from loading to its first measurement.
        const auto engine = [&](const QString &text, MessageWebPage *&shown, QWebEngineView &bare) {
            shown = new MessageWebPage(MessageWebViewPool::profile(), &bare);
            bare.setPage(shown);
            bare.resize(640, 800);
            column->insertWidget(0, &bare);
            bool loaded = false;
            // Any end of the load sets the flag, successful or not, so a failed page doesn't hold
            // the benchmark for five minutes.
            QObject::connect(shown, &MessageWebPage::ownLoadFinished, [&](bool) { loaded = true; });
            QElapsedTimer clock;
            clock.start();
            shown->loadOwn(text);
            spinUntil([&] { return loaded; }, 300000);
            bool done = false;
            // Asking for scrollHeight forces the engine to lay the page out before it can answer,
            // so the callback marks the end of layout and not just of loading. The empty function
            // takes whatever scripts in this world post.
            shown->runJavaScript(QStringLiteral("window.quillboxPost=function(){};document.documentElement.scrollHeight"),
                                 QWebEngineScript::ApplicationWorld, [&](const QVariant &) { done = true; });
            spinUntil([&] { return done; }, 300000);
            return clock.nsecsElapsed() / 1e6;
        };
        for (const Input &in : inputs()) {
            // As received, only made inert: what the engine costs without our preparation.
            double inert = 0;
            {
                // The inner block destroys this view before the next one is made, so the prepared
                // page doesn't share the column with it.
                QWebEngineView plain;
                MessageWebPage *shown = nullptr;
                inert = engine(sanitizedHTML(in.html), shown, plain);
            }
            // On the stack although the column's widget becomes its parent. It is destroyed at the
            // end of the pass, which takes it out of the layout and out of its parent's children.
            QWebEngineView bare;
            auto *page = new MessageWebPage(MessageWebViewPool::profile(), &bare);
            bare.setPage(page);
            bare.resize(640, 800);
            column->insertWidget(0, &bare);
            bool loaded = false;
            QObject::connect(page, &MessageWebPage::ownLoadFinished, [&](bool) { loaded = true; });
            // Prepared ahead of the clock, so the "engine" column shows only what loading and
            // laying out the prepared page costs. Its distance from "inert" is the effect of the
            // preparation on the engine.
            const QString prepared =
                MessagePages::preparePage(in.html, true, false, MailHTML::DarkMode::automatic, false).page;
            QElapsedTimer clock;
            clock.start();
            page->loadOwn(prepared);
            spinUntil([&] { return loaded; }, 120000);
            // Laid out: the first measurement forces it.
            bool done = false;
            // This also leaves the empty quillboxPost in the application world, where the scripts
            // timed below run.
            page->runJavaScript(QStringLiteral("window.quillboxPost=function(){};document.documentElement.scrollHeight"),
                                QWebEngineScript::ApplicationWorld, [&](const QVariant &) { done = true; });
            spinUntil([&] { return done; }, 120000);
            std::printf("%-36s %8.1f %8.1f", in.name, inert, clock.nsecsElapsed() / 1e6);
            for (const auto &[name, source] : scripts) {
                // The flag is still true from the previous script and has to be cleared, or the
                // wait would end at once.
                done = false;
                clock.restart();
                // The height is read after the script, so the layout its changes call for is
                // counted as its own cost and not passed on to the next script. The leading
                // semicolon ends the script's last statement.
                page->runJavaScript(source + QStringLiteral(";document.documentElement.scrollHeight"),
                                    QWebEngineScript::ApplicationWorld, [&](const QVariant &) { done = true; });
                spinUntil([&] { return done; }, 120000);
                std::printf(" %8.1f", clock.nsecsElapsed() / 1e6);
            }
            std::printf("\n");
        }
    }

    // A plain-text body of two megabytes: made, shown and painted, then
    // scrolled to its end.
    QString text;
    // Of every 120 lines the middle 40 are quoted: 40 to 79, then 160 to 199. The view thus gets
    // many changes between plain and quoted text. The length is tested before each line, so the
    // text ends less than one line over the target.
    for (int i = 0; text.size() < 2'000'000; ++i)
        text += ((i / 40) % 3 == 1 ? QStringLiteral("> ") : QString())
            + QStringLiteral("Line %1 of the minutes: the committee agreed the new timetable, see https://example.com/%1.\n").arg(i);
    std::printf("\nplain text of %lld characters\n", qlonglong(text.size()));
    PlainTextBodyView *view = nullptr;
    // Covers construction and insertion only. The layout request this posts is handled in the next
    // step.
    const double made = timed([&] {
        view = new PlainTextBodyView(text, 15);
        column->insertWidget(0, view);
    });
    // Processing events first lets the pending layout run, then repaint draws at once instead of
    // waiting for a paint event. The second round handles what the painting itself posted.
    const double shown = timed([&] {
        area->verticalScrollBar()->setValue(0);
        QCoreApplication::processEvents();
        window.repaint();
        QCoreApplication::processEvents();
    });
    const double end = timed([&] {
        // Goes to the end of the range as it is known at this moment.
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        window.repaint();
        QCoreApplication::processEvents();
    });
    // Lines laid out against all lines shows how much of the text the view had to measure to
    // display its start and its end.
    std::printf("made %.1f ms, first screen laid out and painted %.1f ms, scrolled to the end and painted %.1f ms;"
                " %d of %lld lines laid out, %d points tall\n",
                made, shown, end, view->laidOutParagraphs(), qlonglong(view->paragraphCount()), view->height());
    return 0;
}
