// The attachment files of templates: one folder per template under the files root.
#include "organizer/LocalCollection.h"
#include "organizer/MailTemplate.h"
#include "organizer/FinderOrder.h"

#include "mail/compose/DraftChecks.h"
#include "platform/base/AppPaths.h"
#include "platform/base/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <algorithm>

namespace qb {

namespace FileNames {

namespace {

// Trimming dots turns "." and ".." into nothing, so neither can name a folder. It also takes the
// leading dot off hidden names, which files() would not list.
bool isTrimmedAtEnds(QChar c)
{
    return c.isSpace() || c == QLatin1Char('.') || c.category() == QChar::Separator_Line
        || c.category() == QChar::Separator_Paragraph;
}

// The last dot decides: "a.tar.gz" gives "a.tar" and "gz". With no dot, or just one at the start,
// the whole name is the stem.
std::pair<QString, QString> splitExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {name, {}};
    return {name.left(dot), name.mid(dot + 1)};
}

// Takes both halves of a surrogate pair, since half a pair is no valid character and wouldn't
// survive the way to UTF-8.
void dropLastCharacter(QString &s)
{
    if (s.size() >= 2 && s[s.size() - 1].isLowSurrogate() && s[s.size() - 2].isHighSurrogate())
        s.chop(2);
    else
        s.chop(1);
}

} // namespace

QString safe(const QString &name)
{
    QString out = name;
    out.replace(QLatin1Char('/'), QLatin1Char('-')).replace(QLatin1Char(':'), QLatin1Char('-'));
    qsizetype start = 0, end = out.size();
    while (start < end && isTrimmedAtEnds(out[start]))
        ++start;
    while (end > start && isTrimmedAtEnds(out[end - 1]))
        --end;
    out = out.mid(start, end - start);
    // The limit is in UTF-8 bytes, not in QString units. 250 letters "a" with ".pdf" make 254
    // bytes; the stem is cut to 180 and the result has 184.
    if (out.toUtf8().size() > 200) {
        auto [stem, extension] = splitExtension(out);
        while (!stem.isEmpty() && stem.toUtf8().size() >= 181)
            dropLastCharacter(stem);
        out = extension.isEmpty() ? stem : stem + QLatin1Char('.') + extension;
    }
    return out.isEmpty() ? QStringLiteral("Attachment") : out;
}

QString uniquePath(const QString &folder, const QString &name)
{
    const QString safeName = safe(name);
    const auto [stem, extension] = splitExtension(safeName);
    const QDir dir(folder);
    QString candidate = dir.filePath(safeName);
    for (int n = 2;; ++n) {
        const QFileInfo info(candidate);
        // exists() follows links and says no for one whose target is gone, so the link itself is
        // asked about too; its name is taken.
        if (!info.exists() && !info.isSymLink())
            return candidate;
        // Built from the first stem each time, so "a.pdf" is followed by "a 2.pdf" and "a 3.pdf",
        // not "a 2 3.pdf". Nothing is created here: the path is free just at the moment of the
        // check.
        QString next = stem + QLatin1Char(' ') + QString::number(n);
        if (!extension.isEmpty())
            next += QLatin1Char('.') + extension;
        candidate = dir.filePath(next);
    }
}

} // namespace FileNames

QString MailTemplate::filesRoot()
{
    return QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("Templates"));
}

QString MailTemplate::folder(const QString &id, const QString &root)
{
    // The id goes through safe() to stay one path component. removeUnusedFiles() compares folder
    // names made the same way, so the two must change together.
    return QDir(root).filePath(FileNames::safe(id));
}

QStringList MailTemplate::files(const QString &id, const QString &root)
{
    const QDir dir(folder(id, root));
    QStringList out;
    // A folder that doesn't exist gives an empty list. Links are skipped, so what they point to is
    // neither counted nor attached.
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot))
        if (info.isFile() && !info.isSymLink())
            out.append(info.absoluteFilePath());
    std::stable_sort(out.begin(), out.end(), [&](const QString &a, const QString &b) {
        return finderCompare(QFileInfo(a).fileName(), QFileInfo(b).fileName()) < 0;
    });
    return out;
}

QStringList MailTemplate::copyFiles(const QStringList &sources, const QString &id, const QString &root)
{
    const QString into = folder(id, root);
    if (!QDir().mkpath(into))
        throw Error(QCoreApplication::translate("Organizer", "The folder for the template's files couldn't be made."));
    QStringList copied;
    for (const QString &source : sources) {
        // Looked up after the previous copy has landed, so two sources both named "a.pdf" become
        // "a.pdf" and "a 2.pdf".
        const QString target = FileNames::uniquePath(into, QFileInfo(source).fileName());
        QFile from(source);
        if (!from.copy(target))
            throw Error(from.errorString());
        copied.append(target);
    }
    return copied;
}

std::optional<QString> MailTemplate::addFiles(const QStringList &sources, const QString &id, const QString &root,
                                              LocalCollection<MailTemplate> &templates, Date now)
{
    try {
        copyFiles(sources, id, root);
    } catch (const Error &e) {
        return QCoreApplication::translate("Organizer", "Couldn't keep the file: %1").arg(e.userMessage());
    }
    // Reached when all copies succeeded. The new time makes the template differ from the stored
    // one, without which put() would neither save nor signal.
    if (auto stored = templates.item(id)) {
        stored->updatedAt = now;
        templates.put(*stored);
    }
    qint64 total = 0;
    // Adds up the whole folder, files from earlier calls included. Exactly 25,000,000 bytes gives
    // no warning, and a warning doesn't undo the copies.
    for (const QString &f : files(id, root))
        total += std::max<qint64>(0, QFileInfo(f).size());
    if (total > filesLimit)
        return QCoreApplication::translate("Organizer", "The files add up to %1. Most mail servers refuse messages over 25 MB.")
            .arg(Compose::sizeText(total));
    return std::nullopt;
}

void MailTemplate::removeFile(const QString &path)
{
    QFile::remove(path);
}

void MailTemplate::removeFolder(const QString &id, const QString &root)
{
    const QString path = folder(id, root);
    // A link is removed itself; removeRecursively() would empty the folder it points to.
    if (QFileInfo(path).isSymLink())
        QFile::remove(path);
    else
        QDir(path).removeRecursively();
}

void MailTemplate::removeUnusedFiles(const QSet<QString> &ids, const QString &root)
{
    // No templates (or a templates file that didn't load): keep every folder.
    if (ids.isEmpty())
        return;
    QSet<QString> kept;
    // Folders on disk bear the safe() form of the id, so comparing with the raw ids would delete
    // folders still in use.
    for (const QString &id : ids)
        kept.insert(FileNames::safe(id));
    const QDir dir(root);
    // System brings in broken links, which would otherwise be passed over. Hidden entries aren't
    // listed and so stay.
    for (const QFileInfo &info : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        if (kept.contains(info.fileName()))
            continue;
        if (info.isDir() && !info.isSymLink())
            QDir(info.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(info.absoluteFilePath());
    }
}

QList<OutgoingAttachment> MailTemplate::attachments(const QString &id, const QString &root)
{
    QList<OutgoingAttachment> out;
    const QMimeDatabase types;
    for (const QString &path : files(id, root)) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        OutgoingAttachment a;
        a.filename = QFileInfo(path).fileName();
        // Judged by the extension alone, without reading the content; an unknown one gets the
        // general binary type.
        const QMimeType type = types.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
        a.mimeType = type.isValid() && !type.isDefault() ? type.name() : QStringLiteral("application/octet-stream");
        a.data = f.readAll();
        out.append(a);
    }
    return out;
}

} // namespace qb
