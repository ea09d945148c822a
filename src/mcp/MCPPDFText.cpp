/*
 * Gets the text of a PDF through a helper process, so that a document that hangs or crashes the
 * PDF library costs the helper and not the caller. read() hands the helper a temporary copy, run()
 * is the helper's side and produces JSON, and decode() turns that back into a Reading. run() and
 * decode() must agree on the keys "pages", "text" and "stills".
 */
#include "mcp/MCPPDFText.h"

#include "mcp/MCPFolder.h"
#include "platform/base/AppPaths.h"

#include <QBuffer>
#include <QCoro/QCoroProcess>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QProcess>
#include <QUuid>

namespace qb::MCPPDFText {

QByteArray run(const QString &path)
{
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None || document.status() != QPdfDocument::Status::Ready)
        return {};
    const int pages = document.pageCount();
    QString text;
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            text += QLatin1Char('\n');
        text += document.getAllText(i).text();
    }
    QJsonObject o{{QStringLiteral("pages"), pages}, {QStringLiteral("text"), text}};
    // Pages are joined with line breaks, so a scan of three pages still yields two characters;
    // trimming makes it count as having no text.
    if (text.trimmed().isEmpty()) {
        QJsonArray stills;
        for (int i = 0; i < std::min(pages, 3); ++i) {
            // 1400 points on the longer side, as a picture of the page.
            QSizeF size = document.pagePointSize(i);
            // A page without a size, or one that fails to render or encode, is skipped, so the
            // stills can be fewer than three and their places do not give page numbers.
            if (size.isEmpty())
                continue;
            // A page of 612 by 792 points becomes 1082 by 1400 pixels; smaller pages are enlarged
            // alike.
            size.scale(1400, 1400, Qt::KeepAspectRatio);
            const QImage image = document.render(i, size.toSize());
            if (image.isNull())
                continue;
            QByteArray jpeg;
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "jpeg");
            writer.setQuality(75);
            if (!writer.write(image.convertToFormat(QImage::Format_RGB32)))
                continue;
            stills.append(QString::fromLatin1(jpeg.toBase64()));
        }
        o[QStringLiteral("stills")] = stills;
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Needs a numeric "pages" and a string "text". The empty output run() gives for an unreadable file
// does not parse and so ends as none here. Without "stills" the field stays unset, which differs
// from an empty list.
std::optional<Reading> decode(const QByteArray &json)
{
    QJsonParseError err{};
    const auto doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const auto o = doc.object();
    const auto pages = o.value(QStringLiteral("pages"));
    const auto text = o.value(QStringLiteral("text"));
    if (!pages.isDouble() || !text.isString())
        return std::nullopt;
    Reading r{qint64(pages.toDouble()), text.toString(), std::nullopt};
    const auto stills = o.value(QStringLiteral("stills"));
    if (stills.isArray()) {
        QList<QByteArray> list;
        for (const auto &s : stills.toArray())
            list.append(QByteArray::fromBase64(s.toString().toLatin1()));
        r.stills = list;
    }
    return r;
}

// Takes its arguments by value because the coroutine outlives the call: references could dangle
// after the first co_await.
QCoro::Task<std::optional<Reading>> read(QByteArray bytes, QString executable, std::chrono::milliseconds limit)
{
    if (executable.isEmpty())
        co_return std::nullopt;
    // A private copy (0600 in our 0700 folder), never in the shared /tmp.
    const QString copy = AppPaths::privateTemp() + QStringLiteral("/quillbox-pdf-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".pdf");
    if (!MCPFolder::writeAtomically(copy, bytes))
        co_return std::nullopt;
    QProcess process;
    process.setProgram(executable);
    process.setArguments({QStringLiteral("--pdf-text"), copy});
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setStandardInputFile(QProcess::nullDevice());
    auto coro = qCoro(process);
    const bool started = co_await coro.start();
    if (!started) {
        QFile::remove(copy);
        co_return std::nullopt;
    }
    // Past the limit the helper is asked to end and gets five seconds, then is killed, with a
    // blocking wait of up to one more. The copy is removed after that, on this path as on the
    // others.
    if (!co_await coro.waitForFinished(limit)) {
        process.terminate();
        co_await coro.waitForFinished(std::chrono::milliseconds(5000));
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(1000);
        }
        QFile::remove(copy);
        co_return std::nullopt;
    }
    // The exit code is not consulted: output broken off by a crash is incomplete JSON, which
    // decode() turns into none.
    const auto output = process.readAllStandardOutput();
    QFile::remove(copy);
    co_return decode(output);
}

} // namespace qb::MCPPDFText
