// Typing into the editor with a long quoted reply below the caret. What the
// user feels is the GUI thread: each key goes to the engine, and each content
// report (the whole HTML and its text) comes back over the web channel. The
// page reports once typing pauses, so long replies don't cost per key.

#include "mail/compose/ComposeModel.h"
#include "platform/base/StallProbe.h"
#include "ui/compose/ComposeView.h"
#include "ui/compose/editor/EditorWebView.h"
#include "ui/compose/editor/RichTextEditor.h"
#include "ui/compose/editor/RichTextEditorController.h"
#include "ui/kit/KitLook.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEngineScript>

#include <cstdio>

using namespace qb;

namespace {

// Builds the HTML of a reply: two empty lines for the caret, then one cited quote. The size is
// counted in QString characters, not encoded bytes, and is tested before each paragraph, so the
// quote ends slightly over the target. With 0 kilobytes the loop never runs and the quote is
// empty.
QString quotedReply(int kilobytes)
{
    QString quote;
    int paragraph = 0;
    while (quote.size() < kilobytes * 1024) {
        // Both %1 places take the same number, so paragraph 7 also links to page 7.
        quote += QStringLiteral("<div>Paragraph %1 of the earlier message, with <b>some</b> formatting, a "
                                "<a href=\"https://example.org/%1\">link</a> and enough words to wrap a line or "
                                "two in the editor's column.</div>")
                     .arg(++paragraph);
        // Paragraphs 40, 80, 120 and so on are followed by a quote nested one level deeper.
        if (paragraph % 40 == 0)
            quote += QStringLiteral("<blockquote><div>An older quote inside, line %1.</div></blockquote>").arg(paragraph);
    }
    return QStringLiteral("<div><br></div><div><br></div><blockquote type=\"cite\">") + quote
        + QStringLiteral("</blockquote>");
}

// Runs the event loop until the condition holds or the time is up. The condition is asked once
// more for the result, so one that comes true in the last pass still counts, and one with side
// effects runs them again. A condition that is always false makes this a pause during which the
// GUI thread keeps working.
bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

} // namespace

int main(int argc, char **argv)
{
    // The web engine reads this from the environment as it starts, so it is set before the
    // application or a web view exists.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    // The kit's look, as the program's root installs it.
    qb::KitLook look;
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("quote-kb"), QStringLiteral("Size of the quoted reply"), QStringLiteral("kb"), QStringLiteral("200")});
    parser.addOption({QStringLiteral("keys"), QStringLiteral("Keys to type"), QStringLiteral("n"), QStringLiteral("120")});
    parser.process(app);
    const int kb = parser.value(QStringLiteral("quote-kb")).toInt();
    const int keys = parser.value(QStringLiteral("keys")).toInt();

    QWidget window;
    RichTextEditorController controller;
    int reports = 0;
    qint64 reportBytes = 0;
    qint64 handlingNs = 0;
    QElapsedTimer clock;
    RichTextEditor::Options options;
    options.initialHTML = quotedReply(kb);
    options.takesFocusOnLoad = true;
    RichTextEditor::Handlers handlers;
    // QString holds two bytes per character, hence the doubling: 1,000 characters of HTML and 200
    // of text count as 2,400 bytes. The timer covers only this handler's own work, not the trip
    // through the channel.
    handlers.onChange = [&](const QString &html, const QString &text) {
        QElapsedTimer t;
        t.start();
        ++reports;
        reportBytes += (html.size() + text.size()) * 2;
        handlingNs += t.nsecsElapsed();
    };
    auto *editor = new RichTextEditor(&controller, options, handlers);
    // What crosses from the page to the GUI thread per message.
    qint64 messageBytes = 0;
    int messages = 0;
    // Each message is serialised to compact JSON only to learn its size, in UTF-8 bytes. That work
    // runs on the GUI thread too, so it is part of what the stall probe sees during typing.
    QObject::connect(editor->webView()->bridge(), &EditorBridge::posted, [&](const QVariantMap &message) {
        ++messages;
        messageBytes += QJsonDocument::fromVariant(message).toJson(QJsonDocument::Compact).size();
    });
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(editor);
    window.resize(800, 700);
    window.show();
    QApplication::setActiveWindow(&window);
    bool loaded = false;
    // The result is stored as it comes, so a load that reports failure leaves the flag false and
    // the wait below continues to its limit.
    QObject::connect(editor, &RichTextEditor::loaded, [&](bool ok) { loaded = ok; });
    if (!waitFor([&] { return loaded; }, 60000)) {
        std::fprintf(stderr, "bench_editor: the editor page did not load\n");
        return 1;
    }
    bool channel = false;
    // The script's answer comes back through the event loop, so a pass returns what an earlier
    // query found and sends a new one. The wait's result is not used: after 20 seconds the typing
    // starts regardless.
    waitFor([&] {
        editor->webView()->page()->runJavaScript(QStringLiteral("typeof window.editorPost === 'function'"),
                                                 QWebEngineScript::MainWorld, [&](const QVariant &v) { channel = v.toBool(); });
        return channel;
    }, 20000);
    // A web view hands keyboard input to an inner widget, its focus proxy. Key events go straight
    // there, or to the view itself while it has no proxy.
    QWidget *target = editor->webView()->focusProxy() ? editor->webView()->focusProxy() : editor->webView();
    waitFor([] { return false; }, 500);

    // Messages posted during loading are already in the counters, so typing is measured as the
    // difference from these two values.
    const int startMessages = messages;
    const qint64 startBytes = messageBytes;
    StallProbe probe(std::chrono::milliseconds(16));
    probe.start();
    clock.start();
    QElapsedTimer keyTime;
    qint64 longestKeyNs = 0;
    qint64 keyNs = 0;
    const QString words = QStringLiteral("the quick brown fox jumps over the lazy dog ");
    for (int i = 0; i < keys; ++i) {
        keyTime.start();
        // The phrase has 44 characters with its final space, so key 44 starts again at "the"
        // without joining two words. The default 120 keys type it twice and 32 characters more.
        QTest::keyClick(target, words.at(i % words.size()).toLatin1());
        // Read before the pause, so the 80 ms between keys are not part of the key's time.
        const qint64 ns = keyTime.nsecsElapsed();
        keyNs += ns;
        longestKeyNs = std::max(longestKeyNs, ns);
        // About 12 keys a second, a brisk typist.
        waitFor([] { return false; }, 80);
    }
    const qint64 typingMs = clock.elapsed();
    // Taken before the extra second below, so messages that arrive after the last key's pause are
    // left out of the typing figures. The probe runs on through that second and still sees the
    // work of a late report.
    const int messagesBefore = messages;
    const qint64 bytesBefore = messageBytes;
    waitFor([&] { return false; }, 1000);
    probe.stop();

    std::printf("editor with a %d KB quoted reply, %d keys typed in %lld ms\n", kb, keys, static_cast<long long>(typingMs));
    std::printf("  key press on the GUI thread: mean %.2f ms, longest %.2f ms\n", keyNs / 1e6 / keys, longestKeyNs / 1e6);
    std::printf("  content reports: %d (%.1f per key) of %.1f KB of content, handled in %.3f ms each\n", reports,
                double(reports) / keys, reports ? reportBytes / 1024.0 / reports : 0.0,
                reports ? handlingNs / 1e6 / reports : 0.0);
    std::printf("  messages from the page while typing: %d, %.1f KB in all (content, formatting)\n",
                messagesBefore - startMessages, (bytesBefore - startBytes) / 1024.0);
    const StallProbe::Stall worst = probe.longest();
    std::printf("  longest GUI-thread stall while typing: %lld ms (%s)   goal: under 16 ms\n",
                static_cast<long long>(worst.milliseconds), qPrintable(worst.what.isEmpty() ? QStringLiteral("-") : worst.what));

    // The same reports handed to a composer: the compose model takes the
    // content and the view around the editor follows the draft.
    Draft draft;
    draft.kind = Draft::Kind::reply;
    draft.to = {QStringLiteral("Bob Stone <bob@example.com>")};
    draft.subject = QStringLiteral("Re: The long thread");
    draft.html = quotedReply(kb);
    // Each attachment is 400,000 repeats of a single byte, 1.2 MB for the three. They have the
    // name and type of a picture but no image data.
    for (int i = 0; i < 3; ++i)
        draft.attachments.append(OutgoingAttachment{QUuid::createUuid(), QStringLiteral("photo-%1.png").arg(i),
                                                    QStringLiteral("image/png"), QByteArray(400'000, char(i)), {}});
    ComposeModel model(draft, false, false);
    ComposeView::Host host;
    host.isInline = true;
    ComposeView composer(&model, {}, nullptr, host);
    composer.resize(800, 700);
    composer.show();
    waitFor([] { return false; }, 300);
    const QString body = *draft.html;
    QString typed;
    QElapsedTimer reportTime;
    qint64 composerNs = 0;
    qint64 longestComposerNs = 0;
    // Each pass hands over the whole document again, with the typed text one character longer
    // above an unchanged quote: the third report starts with "the". No events are processed
    // between the calls, so the times hold only the work done inside editorChanged, not repaints
    // left for later.
    for (int i = 0; i < keys; ++i) {
        typed += words.at(i % words.size());
        const QString html = QStringLiteral("<div>") + typed + QStringLiteral("</div>") + body;
        reportTime.start();
        model.editorChanged(html, typed);
        const qint64 ns = reportTime.nsecsElapsed();
        composerNs += ns;
        longestComposerNs = std::max(longestComposerNs, ns);
    }
    std::printf("  a content report in the composer (model and view, 3 picture attachments): mean %.3f ms, longest %.3f ms\n",
                composerNs / 1e6 / keys, longestComposerNs / 1e6);
    return 0;
}
