/*
 * Turns a picture address from a message into bytes and a file name, and prepares the private
 * folder for pictures opened elsewhere. load() takes one of two paths: a data: address is decoded
 * in place through fileExtension() and dataOf(), while an http or https address is fetched and
 * named from the response header, the address or a translated default, in that order. For data:
 * addresses fileExtension() decides what counts as a picture, so load() and fileNameForOpening()
 * refuse the same types. Names from a server or an address pass through safeFileName() first.
 */
#include "mail/text/SavedPicture.h"

#include "platform/base/AppPaths.h"
#include "platform/network/HTTPClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace qb::SavedPicture {

NotAPictureError::NotAPictureError()
    : Error(QCoreApplication::translate("Localizable", "This isn't a picture."), QStringLiteral("not a picture"))
{
}

QString folder()
{
    const auto failed = [](const QString &reason) {
        return Error(QCoreApplication::translate("Localizable", "The folder for pictures couldn't be made."), reason);
    };
    const QString path = QDir(AppPaths::privateTemp()).filePath(QStringLiteral("Quillbox Images"));
    const QByteArray local = QFile::encodeName(path);
    // Creating first and accepting EEXIST leaves no gap between a check and the creation. Whatever
    // already stands at the path is judged by the lstat() below.
    if (::mkdir(local.constData(), 0700) != 0 && errno != EEXIST)
        throw failed(QStringLiteral("cannot create the pictures folder: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    // Another user's folder or a link put in its place would receive what
    // we write for the desktop to open.
    struct stat info {};
    // lstat() describes a link itself rather than its target, so even a link to a folder of ours
    // fails the S_ISDIR test.
    if (::lstat(local.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        throw failed(QStringLiteral("the pictures folder is not a folder of ours"));
    // A folder that was there before may have a wider mode: 0755 differs from 0700 and is narrowed
    // here. The ownership test has to come first, since chmod() follows links.
    if ((info.st_mode & 0777) != 0700 && ::chmod(local.constData(), 0700) != 0)
        throw failed(QStringLiteral("the pictures folder cannot be made private"));
    return path;
}

QString mediaType(const QUrl &dataURL)
{
    const QString text = QString::fromUtf8(dataURL.toEncoded());
    // Skips the five characters of "data:"; the minimum keeps sliced() within a shorter address.
    // For "data:image/PNG;base64,AAAA" the rest is "image/PNG;base64,AAAA", the semicolon sets end
    // to 9 and the result is "image/png". With neither separator the whole rest is taken. The
    // scheme itself is not checked here.
    const QStringView rest = QStringView(text).sliced(std::min<qsizetype>(5, text.size()));
    qsizetype end = rest.size();
    for (qsizetype i = 0; i < rest.size(); ++i)
        if (rest[i] == u';' || rest[i] == u',') {
            end = i;
            break;
        }
    return QUrl::fromPercentEncoding(rest.first(end).toUtf8()).trimmed().toLower();
}

std::optional<QString> fileExtension(const QUrl &dataURL)
{
    const QString type = mediaType(dataURL);
    // Raster pictures only: an SVG file can carry scripts when a browser opens it.
    if (!type.startsWith(QLatin1String("image/")) || type.startsWith(QLatin1String("image/svg")))
        return std::nullopt;
    const QMimeType mime = QMimeDatabase().mimeTypeForName(type);
    if (!mime.isValid())
        return std::nullopt;
    // The suffix comes without a dot, so callers put one in front of it.
    const QString suffix = mime.preferredSuffix();
    if (suffix.isEmpty())
        return std::nullopt;
    return suffix;
}

std::optional<QByteArray> dataOf(const QUrl &dataURL)
{
    if (dataURL.scheme().toLower() != QLatin1String("data"))
        return std::nullopt;
    const QByteArray text = dataURL.toEncoded();
    // The first comma ends the header; later ones belong to the payload.
    const qsizetype comma = text.indexOf(',');
    if (comma < 0)
        return std::nullopt;
    const QByteArray header = text.first(comma).toLower();
    // Percent-decoding has to come before base64, because "+", "/" and "=" may arrive as %2B, %2F
    // and %3D.
    const QByteArray payload = QByteArray::fromPercentEncoding(text.sliced(comma + 1));
    if (header.endsWith(";base64")) {
        QByteArray compact = payload;
        // Line breaks and spaces inside base64 are harmless, but the strict decoding below would
        // reject the whole picture for them.
        compact.removeIf([](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; });
        const auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        return *decoded;
    }
    return payload;
}

std::optional<QString> fileNameForOpening(const QUrl &dataURL)
{
    const auto extension = fileExtension(dataURL);
    if (!extension)
        return std::nullopt;
    return QLatin1String("Image ") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8) + u'.' + *extension;
}

QString safeFileName(const QString &name)
{
    QString out;
    for (const QChar c : name)
        out += (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F) ? QChar(u'_') : c;
    // These two name folders, not files. The empty result lets load() go on to its next source for
    // a name.
    if (out == QLatin1String(".") || out == QLatin1String(".."))
        return {};
    return out;
}

std::optional<QString> suggestedFileName(const QByteArray &disposition)
{
    // Held back until every part is read, so that a usable filename* wins wherever it stands: with
    // filename="a.png" followed by filename*=UTF-8''b.png the result is "b.png".
    std::optional<QString> plain;
    for (const QByteArray &piece : disposition.split(';')) {
        const QByteArray part = piece.trimmed();
        const qsizetype equals = part.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray name = part.first(equals).trimmed().toLower();
        QByteArray value = part.sliced(equals + 1).trimmed();
        if (name == "filename*") {
            // charset'language'percent-encoded text; only UTF-8 and ASCII are read.
            const qsizetype first = value.indexOf('\''), second = first < 0 ? -1 : value.indexOf('\'', first + 1);
            // An extended name that can't be read is passed over, which leaves the plain one as
            // the fallback.
            if (second < 0)
                continue;
            const QByteArray charset = value.first(first).toLower();
            if (charset != "utf-8" && charset != "us-ascii")
                continue;
            const QString text = QString::fromUtf8(QByteArray::fromPercentEncoding(value.sliced(second + 1)));
            if (!text.isEmpty())
                return text;
        } else if (name == "filename" && !plain) {
            // The size test keeps a lone quotation mark from counting as both the opening and the
            // closing one.
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.sliced(1, value.size() - 2).replace("\\\"", "\"");
            if (!value.isEmpty())
                plain = QString::fromUtf8(value);
        }
    }
    return plain;
}

// The address is taken by value so that the coroutine owns it across the wait; `http` is only a
// reference and must outlive the task.
QCoro::Task<Loaded> load(QUrl url, HTTPClient &http, bool allowsRemoteContent)
{
    const QString imageName =
        QCoreApplication::translate("Localizable", "Image", "The name a saved picture gets when it has none of its own.");
    // Handled before the permission test, since a data: picture needs no network.
    if (url.scheme().toLower() == QLatin1String("data")) {
        const auto extension = fileExtension(url);
        if (!extension)
            throw NotAPictureError();
        auto bytes = dataOf(url);
        if (!bytes)
            throw Error(QCoreApplication::translate("Localizable", "The picture couldn't be read."),
                        QStringLiteral("malformed data address"));
        co_return Loaded{*bytes, imageName + u'.' + *extension};
    }
    const QString scheme = url.scheme().toLower();
    // Refuses before a request is built, so nothing goes out for a blocked picture.
    if (!allowsRemoteContent || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw NotAPictureError();
    HTTPRequest request;
    request.request = QNetworkRequest(url);
    const HTTPResponse response = co_await http.send(request);
    if (response.status < 200 || response.status >= 300)
        throw Error(QCoreApplication::translate("Localizable", "The picture couldn't be downloaded."),
                    QStringLiteral("picture download answered %1").arg(response.status));
    // The server's name for it, else the address's last part, else "Image".
    QString name;
    if (const auto disposition = response.header("Content-Disposition"))
        name = safeFileName(suggestedFileName(*disposition).value_or(QString()).trimmed());
    // Full decoding can bring back control characters, such as a line feed from %0A, so this name
    // is cleaned too.
    if (name.isEmpty())
        name = safeFileName(url.fileName(QUrl::FullyDecoded));
    if (name.isEmpty() || name == QLatin1String("/"))
        name = imageName;
    co_return Loaded{response.body, name};
}

} // namespace qb::SavedPicture
