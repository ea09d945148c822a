// A screenshot of a long newsletter shown in a message web view first, as
// the screenshot button sits on a shown message: its page made off the GUI thread, the
// page shown in the editor's web view, and its picture: the export form
// rendered off screen and encoded as PNG. Prints each step's time and the
// longest stall of the GUI thread's event loop (goal: within 3 s in all,
// no stall over 50 ms). Offscreen, with QTWEBENGINE_DISABLE_SANDBOX=1 as root.
#include "platform/base/StallProbe.h"
#include "ui/screenshots/ScreenshotModel.h"
#include "ui/screenshots/ScreenshotPage.h"
#include "ui/screenshots/ScreenshotWebView.h"
#include "ui/web/MessageWebView.h"
#include "ui/web/MessageWebViewPool.h"
#include "ui/kit/KitLook.h"

#include <QApplication>
#include <QCoro/QCoroFuture>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QtConcurrent>
#include <cstdio>
#include <memory>

using namespace qb;

namespace {

QString newsletter(int kilobytes)
{
    QString html = QStringLiteral("<html><head><style>.story{font:15px Georgia;color:#222}.cta{background:#0a7;color:#fff;"
                                  "padding:8px 14px;border-radius:4px}</style></head><body style=\"background:#f4f1ea\">"
                                  "<table width=\"100%\" cellpadding=0 cellspacing=0><tr><td align=center>"
                                  "<table width=600 style=\"background:#fff\">");
    int n = 0;
    while (html.size() < kilobytes * 1024) {
        html += QStringLiteral("<tr><td class=\"story\" style=\"padding:18px 24px;border-bottom:1px solid #eee\">"
                               "<h2 style=\"margin:0 0 8px\">Story %1: the week in review</h2>"
                               "<p>Our readers wrote in about the harbour festival, the new ferry timetable and the "
                               "library's late opening. Call 415-555-01%2 or write to desk%1@news.example.com to be heard. "
                               "<a href=\"https://news.example.com/s/%1\">Read more</a> — "
                               "<span style=\"color:#f4f1ea\">hidden preheader text %1</span></p>"
                               "<p><a class=\"cta\" href=\"https://news.example.com/go/%1\">Get tickets</a></p></td></tr>")
                    .arg(n)
                    .arg(n % 90 + 10);
        ++n;
    }
    html += QStringLiteral("</table></td></tr></table></body></html>");
    return html;
}

template<typename T>
T wait(QCoro::Task<T> task)
{
    bool done = false;
    std::optional<T> value;
    [](QCoro::Task<T> t, bool &d, std::optional<T> &v) -> QCoro::Task<void> {
        v = co_await std::move(t);
        d = true;
    }(std::move(task), done, value);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return std::move(*value);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The kit's look, as the program's root installs it.
    qb::KitLook look;
    int kilobytes = 200;
    QString saveTo;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QString::fromLocal8Bit(argv[i]) == QLatin1String("--kb"))
            kilobytes = std::max(1, QString::fromLocal8Bit(argv[++i]).toInt());
        else if (QString::fromLocal8Bit(argv[i]) == QLatin1String("--save"))
            saveTo = QString::fromLocal8Bit(argv[++i]);
    }
    const QString html = newsletter(kilobytes);
    MailMessageFields fields(QStringLiteral("n1"), QStringLiteral("a1"));
    fields.subject = QStringLiteral("The Harbour Weekly");
    fields.from = MailAddress(QStringLiteral("The Harbour Weekly"), QStringLiteral("news@harbour.example.com"));
    fields.to = {MailAddress(QStringLiteral("Ann Osei"), QStringLiteral("ann@example.org"))};
    fields.html = html;
    fields.isBodyLoaded = true;
    const MailMessage message(fields);

    // The screenshot button sits on a shown message: its page is in a web
    // view before the editor opens, as in the application (the engine's
    // first view in a process costs more than those after it).
    QElapsedTimer shownFirst;
    shownFirst.start();
    std::unique_ptr<MessageWebView> reading(MessageWebViewPool::makeWebView(false));
    reading->resize(700, 600);
    reading->show();
    bool readingLoaded = false;
    QObject::connect(reading.get(), &QWebEngineView::loadFinished, [&] { readingLoaded = true; });
    reading->messagePage()->loadOwn(html);
    while (!readingLoaded)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const qint64 readingMs = shownFirst.elapsed();

    StallProbe probe(std::chrono::milliseconds(50));
    probe.start();
    QElapsedTimer all, step;
    all.start();
    step.start();

    // The page, made as the window's start does it: off the GUI thread.
    ScreenshotPage::Parts parts;
    parts.subject = message->subject;
    parts.from = message->from;
    parts.to = message->to;
    parts.date = QStringLiteral("Mar 3, 2025, 10:42");
    auto make = [parts, html]() mutable {
        const auto [frame, isPlain] = ScreenshotPage::frameDocument(html, QString(), true);
        parts.frame = frame;
        parts.isPlain = isPlain;
        return ScreenshotPage::html(parts);
    };
    QFuture<QString> making = QtConcurrent::run(std::move(make));
    while (!making.isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const QString page = making.result();
    const qint64 madeMs = step.restart();

    ScreenshotWebView view(false);
    ScreenshotModel model(message, false, false);
    model.setWebView(&view);
    QObject::connect(view.channel(), &ScreenshotChannel::posted, &model, &ScreenshotModel::receive);
    view.resize(960, 700);
    view.show();
    view.loadPage(page);
    while (!model.isReady())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const qint64 readyMs = step.restart();
    const auto stallLoading = probe.longest();
    probe.resetLongest();

    const std::optional<QByteArray> png = wait(model.picture());
    const qint64 exportMs = step.restart();
    const auto stallExport = probe.longest();
    const qint64 totalMs = all.elapsed();
    probe.stop();

    const QImage image = png ? QImage::fromData(*png, "PNG") : QImage();
    std::printf("newsletter: %d KB of HTML (%lld characters), page of %lld characters\n", kilobytes,
                static_cast<long long>(html.size()), static_cast<long long>(page.size()));
    std::printf("  the message shown first:        %6lld ms\n", static_cast<long long>(readingMs));
    std::printf("  page made off the GUI thread:   %6lld ms\n", static_cast<long long>(madeMs));
    std::printf("  shown in the editor, ready:     %6lld ms   longest stall %lld ms (%s)\n", static_cast<long long>(readyMs),
                static_cast<long long>(stallLoading.milliseconds), qPrintable(stallLoading.what));
    std::printf("  exported to PNG (off screen):   %6lld ms   longest stall %lld ms (%s)\n", static_cast<long long>(exportMs),
                static_cast<long long>(stallExport.milliseconds), qPrintable(stallExport.what));
    std::printf("  in all:                         %6lld ms   (goal: within 3,000 ms, no stall over 50 ms)\n",
                static_cast<long long>(totalMs));
    std::printf("  picture: %d x %d px, %lld KB of PNG\n", image.width(), image.height(),
                static_cast<long long>(png ? png->size() / 1024 : 0));
    // The picture itself, to look at.
    if (png && !saveTo.isEmpty()) {
        QFile out(saveTo);
        if (out.open(QIODevice::WriteOnly))
            out.write(*png);
    }
    return png ? 0 : 1;
}
