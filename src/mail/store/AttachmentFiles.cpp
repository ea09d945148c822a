#include "mail/store/AttachmentFiles.h"

#include "platform/base/AppPaths.h"
#include "platform/base/Error.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSaveFile>

namespace qb::AttachmentFiles {

namespace {

constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr qsizetype longestPart = 160;

// Makes every missing level of `path` below the private temporary folder
// with owner-only access.
bool makeFolders(const QString &path)
{
    const QString base = QDir::cleanPath(AppPaths::privateTemp());
    const QString target = QDir::cleanPath(path);
    if (!target.startsWith(base + u'/'))
        return false;
    QString at = base;
    for (const QString &level : target.mid(base.size() + 1).split(u'/', Qt::SkipEmptyParts)) {
        at += u'/' + level;
        if (QFileInfo(at).isDir())
            continue;
        if (!QDir().mkdir(at, ownerOnly) && !QFileInfo(at).isDir())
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
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0;
}

void write(const QString &path, const QByteArray &bytes)
{
    const QString failed =
        QCoreApplication::translate("Localizable", "The attachment couldn't be saved.", "An attachment file could not be written.");
    if (!makeFolders(QFileInfo(path).path()))
        throw Error(failed, QStringLiteral("attachment folder could not be made"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(failed, file.errorString());
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw Error(failed, file.errorString());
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
