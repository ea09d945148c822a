#include "mail/store/AttachmentFiles.h"

#include "platform/base/AppPaths.h"
#include "platform/base/Error.h"
#include "platform/base/KeptFile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace qb::AttachmentFiles {

namespace {

constexpr qsizetype longestPart = 160;

// Makes every missing level of `path` below the private temporary folder
// with owner-only access (with `makes` false, only looks). A level that is
// there must be a folder of ours itself, never a link to one elsewhere.
bool makeFolders(const QString &path, bool makes = true)
{
    const QString base = QDir::cleanPath(AppPaths::privateTemp());
    const QString target = QDir::cleanPath(path);
    if (!target.startsWith(base + u'/'))
        return false;
    QString at = base;
    for (const QString &level : target.mid(base.size() + 1).split(u'/', Qt::SkipEmptyParts)) {
        at += u'/' + level;
        const QByteArray local = QFile::encodeName(at);
        if (makes && ::mkdir(local.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        struct stat info {};
        if (::lstat(local.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
            return false;
    }
    return true;
}

QString escapedPart(const QString &name)
{
    // Escaping keeps distinct names distinct ("a/b" and "a_b" stay apart).
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u == u'/' || u == u'\\' || u == u':' || u == u'%' || u < 0x20 || u == 0x7F)
            out += QStringLiteral("%%1").arg(int(u), 2, 16, QChar(u'0')).toUpper();
        else
            out += c;
    }
    return out;
}

QString shortened(const QString &name)
{
    if (name.size() <= longestPart)
        return name;
    const QByteArray digest = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return name.left(longestPart - 17) + u'~' + QString::fromLatin1(digest);
}

} // namespace

QString root() { return AppPaths::privateTemp() + QStringLiteral("/Quillbox Attachments"); }

QString safePart(const QString &name)
{
    QString out = escapedPart(name);
    if (out.isEmpty())
        return QStringLiteral("%");
    if (out == QLatin1String(".") || out == QLatin1String(".."))
        out.replace(u'.', QStringLiteral("%2E"));
    return shortened(out);
}

QString fileNameWithExtension(const MailAttachment &attachment)
{
    QString name = attachment.filename.trimmed();
    if (name.isEmpty())
        name = QCoreApplication::translate("Localizable", "Attachment", "The file name of an attachment without one.");
    // A file name keeps its letters; only what would change the path is replaced.
    QString safe;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        safe += (u == u'/' || u == u'\\' || u == u':' || u < 0x20 || u == 0x7F) ? QChar(u'_') : c;
    }
    if (safe.startsWith(u'.'))
        safe.replace(0, 1, u'_');
    if (QFileInfo(safe).suffix().isEmpty()) {
        const QMimeType type = QMimeDatabase().mimeTypeForName(attachment.mimeType.trimmed().toLower());
        if (type.isValid() && !type.preferredSuffix().isEmpty())
            safe += u'.' + type.preferredSuffix();
    }
    if (safe.size() > longestPart) {
        const QString suffix = QFileInfo(safe).suffix().left(16);
        const QString stem = shortened(suffix.isEmpty() ? safe : safe.left(safe.size() - suffix.size() - 1));
        safe = suffix.isEmpty() ? stem : stem + u'.' + suffix;
    }
    return safe;
}

QString filePath(const MailAttachment &attachment, const QString &messageID, std::optional<quint32> uidValidity)
{
    const QString listing = uidValidity ? QString::number(*uidValidity) : QStringLiteral("none");
    return root() + u'/' + safePart(messageID) + u'@' + listing + u'/' + safePart(attachment.section) + u'/'
        + fileNameWithExtension(attachment);
}

bool isPresent(const QString &path)
{
    // Only a file of ours that is there itself: a link put in its place is not it.
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode)
        && info.st_uid == ::getuid() && info.st_size > 0 && makeFolders(QFileInfo(path).path(), false);
}

void write(const QString &path, const QByteArray &bytes)
{
    const QString failed =
        QCoreApplication::translate("Localizable", "The attachment couldn't be saved.", "An attachment file could not be written.");
    const QFileInfo place(path);
    if (!makeFolders(place.path()))
        throw Error(failed, QStringLiteral("attachment folder could not be made"));
    // The rename into place replaces whatever lies there, a link included, without writing through it.
    if (const KeptFileOutcome written = writeKeptFile(path, bytes, {true}); !written)
        throw Error(failed, QStringLiteral("attachment file could not be written: %1").arg(written.reason));
}

void removeFolder(const QString &folderID)
{
    QDir dir(root());
    if (!dir.exists())
        return;
    const QString prefix = escapedPart(folderID) + u'|';
    for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (name.startsWith(prefix))
            QDir(dir.filePath(name)).removeRecursively();
}

} // namespace qb::AttachmentFiles
