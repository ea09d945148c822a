/*
 * Turns names and bytes taken from messages into files in private folders. A name is first
 * cleaned, then given an extension if it needs one, then numbered until it is free in its folder.
 * Both attachments and data pictures end in writePrivateFile, which prepares the folder before it
 * looks for a name and creates the file. Failures to write are thrown as Error with one shared
 * text for the user and a separate detail.
 */
#include "ui/web/AttachmentDownloads.h"

#include "mail/text/SavedPicture.h"
#include "platform/base/AppPaths.h"
#include "platform/base/Error.h"
#include "platform/base/PrivateFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QTextBoundaryFinder>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace qb {

namespace {

// Both limits count UTF-8 bytes, not characters. A name over the first has its stem cut to the
// second, which leaves space for the dot and a usual extension.
constexpr qsizetype longestName = 200;
constexpr qsizetype longestStem = 180;

QString writeFailed()
{
    return QCoreApplication::translate("Localizable", "The file couldn't be saved.", "A file of a message could not be written.");
}

bool isTrimmed(QChar c) { return c.isSpace() || c == u'.'; }

// Removes the last whole user-perceived character.
void dropLastCharacter(QString &text)
{
    // Cutting at a grapheme boundary takes a letter together with its combining accents and never
    // splits a surrogate pair. With no earlier boundary the text becomes empty, so the caller's
    // loop ends.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    const qsizetype at = finder.toPreviousBoundary();
    text.truncate(at < 0 ? 0 : at);
}

bool knownExtension(const QString &extension)
{
    if (extension.isEmpty())
        return false;
    // Only the extension is matched; no file called "x" has to exist. The default type means that
    // the system found no match.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
    return type.isValid() && !type.isDefault();
}

} // namespace

std::pair<QString, QString> AttachmentDownloads::splitExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // Covers no dot at all (-1), a dot at the start and a dot at the end. "archive.tar.gz" splits
    // into "archive.tar" and "gz", while "v1. final" stays whole because of the space after its
    // dot.
    if (dot <= 0 || dot == name.size() - 1)
        return {name, QString()};
    const QString extension = name.mid(dot + 1);
    for (const QChar c : extension)
        if (c.isSpace() || c == u'/')
            return {name, QString()};
    return {name.left(dot), extension};
}

QString AttachmentDownloads::safeFileName(const QString &name)
{
    QString out = name;
    // Separators go before the ends are trimmed, so the result is a single path component:
    // "../../x" becomes "..-..-x" and then "-..-x".
    out.replace(u'/', u'-').replace(u':', u'-');
    qsizetype start = 0, end = out.size();
    while (start < end && isTrimmed(out[start]))
        ++start;
    while (end > start && isTrimmed(out[end - 1]))
        --end;
    out = out.mid(start, end - start);
    // 250 letters and ".pdf" make 254 bytes, so the stem shrinks to 180 and the result has 184. A
    // name of 198 bytes is left whole, though its stem is over 180.
    if (out.toUtf8().size() > longestName) {
        auto [stem, extension] = splitExtension(out);
        while (!stem.isEmpty() && stem.toUtf8().size() > longestStem)
            dropLastCharacter(stem);
        out = extension.isEmpty() ? stem : stem + u'.' + extension;
    }
    return out.isEmpty() ? QStringLiteral("Attachment") : out;
}

QString AttachmentDownloads::fileNameWithExtension(const MailAttachment &attachment)
{
    const QString name = safeFileName(attachment.filename);
    if (knownExtension(splitExtension(name).second))
        return name;
    // Parameters after the semicolon are dropped: "image/png; name=x" is looked up as "image/png",
    // and "photo" can become "photo.png".
    const QMimeType type = QMimeDatabase().mimeTypeForName(attachment.mimeType.section(u';', 0, 0).trimmed().toLower());
    if (!type.isValid() || type.isDefault() || type.preferredSuffix().isEmpty())
        return name;
    return name + u'.' + type.preferredSuffix();
}

QString AttachmentDownloads::uniqueFilePath(const QString &name, const QString &folder)
{
    const QString safe = safeFileName(name);
    const auto [stem, extension] = splitExtension(safe);
    const QDir dir(folder);
    QString candidate = dir.filePath(safe);
    // Counting starts at 2 because the plain name was the first candidate. The number goes before
    // the extension, so the file keeps its type: "report.pdf", then "report 2.pdf". The answer
    // holds only for the moment of the look; nothing reserves the name.
    for (int n = 2;; ++n) {
        // A dangling link counts as taken too.
        const QFileInfo info(candidate);
        if (!info.exists() && !info.isSymLink())
            return candidate;
        QString next = stem + u' ' + QString::number(n);
        if (!extension.isEmpty())
            next += u'.' + extension;
        candidate = dir.filePath(next);
    }
}

QString AttachmentDownloads::privateFolder(const QString &name)
{
    const QString path = QDir(AppPaths::privateTemp()).filePath(safeFileName(name));
    const QByteArray local = QFile::encodeName(path);
    // A folder left from an earlier call is fine here; what already exists under the name is
    // examined next.
    if (::mkdir(local.constData(), 0700) != 0 && errno != EEXIST)
        throw Error(writeFailed(), QStringLiteral("folder could not be made: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    struct stat info {};
    // lstat looks at the entry itself, so a link to a folder fails the folder test. This has to
    // come before chmod, which would follow a link.
    if (::lstat(local.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        throw Error(writeFailed(), QStringLiteral("folder is not a folder of ours"));
    if ((info.st_mode & 0777) != 0700 && ::chmod(local.constData(), 0700) != 0)
        throw Error(writeFailed(), QStringLiteral("folder could not be made private"));
    return path;
}

QString AttachmentDownloads::writePrivateFile(const QString &folderName, const QString &name, const QByteArray &bytes)
{
    const QString folder = privateFolder(folderName);
    // Each try searches for a free name again, since the last one was taken meanwhile. The limit
    // keeps a folder that others keep filling from holding the caller forever.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString path = uniqueFilePath(name, folder);
        // Another writer taking the name between our look and the open
        // makes us look again.
        if (PrivateFile::writeNew(path, bytes, writeFailed()))
            return path;
    }
    throw Error(writeFailed(), QStringLiteral("no free file name"));
}

QString AttachmentDownloads::writeAttachment(const MailAttachment &attachment, const QByteArray &bytes)
{
    return writePrivateFile(attachmentsFolderName(), fileNameWithExtension(attachment), bytes);
}

std::optional<QString> AttachmentDownloads::writeDataPicture(const QUrl &dataURL)
{
    if (dataURL.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const auto name = SavedPicture::fileNameForOpening(dataURL);
    const auto bytes = SavedPicture::dataOf(dataURL);
    // Checked before anything is written, so an address without a picture doesn't even create the
    // folder.
    if (!name || !bytes)
        return std::nullopt;
    return writePrivateFile(imagesFolderName(), *name, *bytes);
}

} // namespace qb
