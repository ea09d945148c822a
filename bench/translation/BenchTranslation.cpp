// bench_translation [--kb N]: a Spanish newsletter of N KB (default 200)
// translated on this computer through Apertium's real pairs, as a person
// reading it would: its page in a message web view (the text nodes the page
// script collects, answers put back every six pieces), the same newsletter
// as plain text, and the page again into Catalan, chained through English.
// Prints the pieces and characters, the time to the first translated piece
// and to the end, the characters translated a second, the partial results
// shown and the GUI thread's longest stall (goal: none over 50 ms).
// Offscreen, with QTWEBENGINE_DISABLE_SANDBOX=1 as root.
#include "mail/text/ApertiumTranslationEngine.h"
#include "mail/text/MessageTranslation.h"
#include "platform/base/StallProbe.h"
#include "platform/translation/ApertiumModes.h"
#include "platform/translation/ApertiumTranslator.h"
#include "ui/web/MessagePages.h"
#include "ui/web/MessageWebView.h"
#include "ui/web/MessageWebViewHost.h"
#include "ui/web/MessageWebViewPool.h"

#include "common/BenchFigures.h"
#include "ui/kit/KitLook.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <cstdio>

using namespace qb;

namespace {

// A paragraph takes its sentences from this list by index modulo its length, so entries can be
// added or removed freely, though that changes the text being timed and figures from before and
// after no longer compare.
const char *const kSentences[] = {
    "La reunión del equipo será el martes a las diez de la mañana en la sala grande.",
    "Este mes abrimos tres nuevas rutas por la sierra y el centro de visitantes cierra a las ocho.",
    "Los voluntarios pintaron de nuevo las señales entre el lago y el viejo molino.",
    "El sábado nos encontramos en el aparcamiento a las nueve para la limpieza de primavera.",
    "Gracias a todos los que participaron en la encuesta sobre los horarios del autobús.",
    "La biblioteca municipal ofrece talleres gratuitos de fotografía para niños y mayores.",
    "Recuerde que el plazo para inscribirse en la carrera popular termina el próximo viernes.",
    "El mercado de productores locales vuelve a la plaza mayor cada domingo por la mañana.",
};
const char *const kHeadings[] = {"Noticias de la semana", "Próximos eventos", "La voz de los vecinos",
                                 "Ofertas para socios"};

// Four neighbouring sentences starting at i * 3, wrapping at the end of the list: paragraph 2
// takes sentences 6, 7, 0 and 1. With eight sentences the step of 3 reaches every start before
// repeating, so paragraph 8 is paragraph 0 again. Nothing is random, so two runs at the same size
// translate the same text.
QString paragraph(int i)
{
    QString p;
    for (int k = 0; k < 4; ++k)
        p += QString::fromUtf8(kSentences[(i * 3 + k) % std::size(kSentences)]) + u' ';
    return p.trimmed();
}

// A newsletter's page: headings, paragraphs with a bold word and a link
// inside (three text nodes each), table cells and a footer, to `kilobytes`.
QString newsletterPage(int kilobytes)
{
    QString html = QStringLiteral("<html><body><table width=600 style=\"font:15px sans-serif\"><tr><td>");
    int i = 0;
    // The size counts UTF-16 units, markup included, and is tested only before a round. The page
    // therefore ends past the limit by up to one round, plus the footer.
    while (html.size() < kilobytes * 1024) {
        // A heading comes before paragraphs 0, 6, 12 and so on; i / 6 picks the next one each
        // time, and paragraph 24 is back at the first.
        if (i % 6 == 0)
            html += QStringLiteral("<h2>%1</h2>").arg(QString::fromUtf8(kHeadings[(i / 6) % std::size(kHeadings)]));
        const QString p = paragraph(i);
        // The paragraph is split at the first space from a third of its length on, so no word is
        // broken by the bold one put in. That space is left out of both halves because the
        // template has its own.
        const qsizetype cut = p.indexOf(u' ', p.size() / 3);
        // The two halves are filled in by one call and the number by the next, which takes the
        // remaining %3. The number makes each link's address different.
        html += QStringLiteral("<p>%1 <b>importante</b> %2 <a href=\"https://noticias.example/%3\">Leer más</a></p>")
                    .arg(p.left(cut), p.mid(cut + 1))
                    .arg(i);
        ++i;
    }
    html += QStringLiteral("<p style=\"font-size:12px\">Recibe este boletín porque es socio. "
                           "<a href=\"https://noticias.example/baja\">Darse de baja</a></p></td></tr></table>"
                           "</body></html>");
    return html;
}

// The same headings and paragraphs without markup, set apart by blank lines. As no tags count
// towards the size, this holds more prose than the page does for the same `kilobytes`. The last
// line starts with "> ", which gives the text a quoted block.
QString newsletterText(int kilobytes)
{
    QString text;
    int i = 0;
    while (text.size() < kilobytes * 1024) {
        if (i % 6 == 0)
            text += QString::fromUtf8(kHeadings[(i / 6) % std::size(kHeadings)]) + QStringLiteral("\n\n");
        text += paragraph(i) + QStringLiteral("\n\n");
        ++i;
    }
    return text + QStringLiteral("> Recibe este boletín porque es socio.\n");
}

// What one run measured. A `firstMs` of -1 means that no finished piece was reported, and `shown`
// stays 0 when the plain text never changed.
struct Figures {
    qint64 pieces = 0;
    qint64 characters = 0;
    qint64 firstMs = -1;
    qint64 wholeMs = 0;
    int shown = 0;
    StallProbe::Stall stall;
    QString outcome;
};

// Translates into `target` and returns once the phase is no longer working, whether that is
// success or failure. The phase is tested straight after translate(), so it has to be working by
// the time that call returns.
Figures run(MessageTranslation &translation, const Language &target, StallProbe &probe)
{
    Figures f;
    QElapsedTimer clock;
    // The connections belong to this object. It is declared after the figures and the clock, so it
    // is destroyed first and its lambdas can't be called with dangling references when the same
    // translation is run again.
    QObject context;
    QObject::connect(&translation, &MessageTranslation::progressChanged, &context, [&] {
        if (translation.progress()) {
            // Copied at every change, since progress() can be empty; the last total seen is the
            // one kept.
            f.pieces = translation.progress()->total;
            if (translation.progress()->done > 0 && f.firstMs < 0)
                f.firstMs = clock.elapsed();
        }
    });
    QObject::connect(&translation, &MessageTranslation::plainTextChanged, &context, [&] { ++f.shown; });
    // The probe is shared between runs, so the longest stall of the one before has to be cleared
    // first.
    probe.resetLongest();
    clock.start();
    translation.translate(target);
    // main never enters an event loop of its own, so the events that carry the translation forward
    // are run here.
    while (translation.phase().kind == MessageTranslation::Phase::working)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    f.wholeMs = clock.elapsed();
    f.stall = probe.longest();
    // Any end other than translated is reported by the phase's own text, which print() shows in
    // place of "translated".
    f.outcome = translation.phase().kind == MessageTranslation::Phase::translated ? QStringLiteral("translated")
                                                                                 : translation.phase().text;
    return f;
}

// `characters` is the length of the source text, counted by the caller. The rate is per second
// from milliseconds: 200000 characters in 40000 ms print as 5000. A run of 0 ms prints 0 instead
// of dividing by it.
void print(const char *what, const Figures &f, qint64 characters)
{
    std::printf("%s\n", what);
    std::printf("  pieces %lld, characters %lld: %s\n", static_cast<long long>(f.pieces),
                static_cast<long long>(characters), qPrintable(f.outcome));
    std::printf("  first piece back   %6lld ms\n", static_cast<long long>(f.firstMs));
    std::printf("  translated         %6lld ms   %.0f characters a second\n", static_cast<long long>(f.wholeMs),
                f.wholeMs > 0 ? characters * 1000.0 / double(f.wholeMs) : 0.0);
    if (f.shown > 0)
        std::printf("  partial results shown %d times\n", f.shown);
    std::printf("  longest stall of the GUI thread %lld ms (%s)   (goal: none over 50 ms)\n",
                static_cast<long long>(f.stall.milliseconds), qPrintable(f.stall.what));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The kit's look, as the program's root installs it.
    qb::KitLook look;
    QLoggingCategory::setFilterRules(QStringLiteral("quillbox.*.info=false"));
    int kilobytes = 200;
    // The bound leaves room for a value after --kb, and the inner ++i steps over it. A value that
    // is not a number reads as 0 and is raised to 1 KB.
    for (int i = 1; i + 1 < argc; ++i)
        if (QString::fromLocal8Bit(argv[i]) == QLatin1String("--kb"))
            kilobytes = std::max(1, QString::fromLocal8Bit(argv[++i]).toInt());

    ApertiumTranslator apertium;
    ApertiumTranslationEngine engine(apertium, ApertiumModes::installed());
    const Cld2LanguageRecognizer recognizer;
    if (!engine.isAvailable()) {
        std::fprintf(stderr, "bench_translation: apertium with its pairs is not installed (scripts/setup)\n");
        return 1;
    }
    std::printf("bench_translation: a %d KB Spanish newsletter; cores %s, load %s\n", kilobytes,
                qPrintable(bench::coresUsed()), qPrintable(bench::loadAverage()));

    // One short piece: what a pipeline costs to start.
    {
        // The block ends this probe and translation before the page is built, so neither is still
        // at work during the larger runs.
        StallProbe probe(std::chrono::milliseconds(50));
        probe.start();
        MessageTranslation t(engine, recognizer);
        t.connectText(QStringLiteral("Hola a todos, la reunión será el martes."));
        const Figures f = run(t, Language::fromIdentifier(QStringLiteral("en")), probe);
        std::printf("one sentence, Spanish to English: %lld ms (%s)\n", static_cast<long long>(f.wholeMs),
                    qPrintable(f.outcome));
    }

    const QString html = newsletterPage(kilobytes);
    auto *host = new MessageWebViewHost;
    host->setEmbedded(true);
    host->resize(700, 900);
    MessageTranslation page(engine, recognizer);
    host->setTranslation(&page);
    host->show();
    bool painted = false;
    // Connected before setPage(), so that the first painting can't be missed. Waiting for it keeps
    // the loading of the page out of the translation's times.
    QObject::connect(host, &MessageWebViewHost::paintedPage, [&] { painted = true; });
    MessagePage made;
    made.page = html;
    made.key = MessagePages::contentKey(html, false);
    host->setPage(made, false);
    while (!painted)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);

    StallProbe probe(std::chrono::milliseconds(50));
    probe.start();
    // What the page shows as text, for the count of characters.
    qint64 pageCharacters = 0;
    {
        // The script's answer comes back later through the event loop. The wait must finish inside
        // this block, because the callback writes to `read` by reference.
        bool read = false;
        host->webView()->page()->runJavaScript(QStringLiteral("document.body.innerText.length"),
                                               QWebEngineScript::ApplicationWorld, [&](const QVariant &v) {
                                                   pageCharacters = v.toLongLong();
                                                   read = true;
                                               });
        while (!read)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    const Figures pageFigures = run(page, Language::fromIdentifier(QStringLiteral("en")), probe);
    print("page, Spanish to English (text nodes through the page script):", pageFigures, pageCharacters);

    // Puts the Spanish back before the second run, so that Catalan is made from the same source
    // and `pageCharacters` is right for both.
    page.showOriginal();
    const Figures chained = run(page, Language::fromIdentifier(QStringLiteral("ca")), probe);
    print("page, Spanish to Catalan (chained through English):", chained, pageCharacters);

    const QString text = newsletterText(kilobytes);
    MessageTranslation plain(engine, recognizer);
    plain.connectText(text);
    const Figures plainFigures = run(plain, Language::fromIdentifier(QStringLiteral("en")), probe);
    print("plain text, Spanish to English (its quote blocks):", plainFigures, text.size());

    // Read while the web view and the translations still exist, so what they hold in this process
    // is counted.
    std::printf("resident memory %.0f MB\n", bench::residentMB());
    // The host was given the address of `page`, a local of main, so it is deleted here while that
    // is still alive.
    delete host;
    return 0;
}
