// The user's places for the assistant, and attachments made from files.

#include "ai/assistant/QuillAIFiles.h"

#include "platform/base/WorkPools.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

namespace qb::QuillAIFiles {

// Place names match exactly, case included. Apart from the screenshots fallback nothing is looked
// up on disk, so the folder returned may not exist. readPlaceFile builds its allowed parents from
// this function and its own list of names; a place added only here could be listed but not read.
std::optional<QString> folderOfPlace(const QString &place, const QString &home)
{
    const QDir h(home);
    if (place == QLatin1String("desktop"))
        return h.filePath(QStringLiteral("Desktop"));
    if (place == QLatin1String("downloads"))
        return h.filePath(QStringLiteral("Downloads"));
    if (place == QLatin1String("documents"))
        return h.filePath(QStringLiteral("Documents"));
    if (place == QLatin1String("screenshots")) {
        // Where the desktop's screenshot tool saves them; else the Desktop.
        const QString shots = h.filePath(QStringLiteral("Pictures/Screenshots"));
        return QFileInfo(shots).isDir() ? shots : h.filePath(QStringLiteral("Desktop"));
    }
    return std::nullopt;
}

QList<QuillAIFileInfo> recentFiles(const QString &place, const QString &name, const QString &home)
{
    const auto folder = folderOfPlace(place, home);
    if (!folder)
        return {};
    QStringList words;
    for (const QString &w : name.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        words.append(w);
    const QMimeDatabase types;
    QList<QuillAIFileInfo> found;
    const QFileInfoList entries = QDir(*folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        // isFile() follows links, so a link to a file elsewhere would pass without the first test.
        // readPlaceFile refuses links too, which keeps the listing and the reading in step.
        if (entry.isSymLink() || !entry.isFile() || entry.fileName().startsWith(QLatin1Char('.')))
            continue;
        if (place == QLatin1String("screenshots")) {
            const QString mime = types.mimeTypeForFile(entry.fileName(), QMimeDatabase::MatchExtension).name();
            if (!mime.startsWith(QLatin1String("image/")) && !mime.startsWith(QLatin1String("video/")))
                continue;
        }
        const QString lower = entry.fileName().toLower();
        // An empty name leaves no words, and all_of over nothing is true, so every file passes.
        if (!std::all_of(words.begin(), words.end(), [&](const QString &w) { return lower.contains(w); }))
            continue;
        QDateTime modified = entry.lastModified();
        found.append({entry.absoluteFilePath(), entry.fileName(), entry.size(),
                      modified.isValid() ? Date::fromDateTime(modified) : Date::distantPast()});
    }
    // The entries arrive unsorted, so the sort must come before the cut to 20. Files without a
    // valid time carry distantPast and land last.
    std::stable_sort(found.begin(), found.end(),
                     [](const QuillAIFileInfo &a, const QuillAIFileInfo &b) { return a.modified > b.modified; });
    return found.mid(0, 20);
}

namespace {

std::optional<OutgoingAttachment> readSized(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > sizeLimit)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Reads at most one byte past the limit: a file that grew meanwhile is refused.
    const QByteArray data = file.read(sizeLimit + 1);
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    // makeAttachment refuses data over sizeLimit, so a read that reached 26214401 bytes ends as
    // none and not as a truncated attachment.
    return makeAttachment(data, info.fileName());
}

} // namespace

std::optional<OutgoingAttachment> readPlaceFile(const QString &path, const QString &home)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        return std::nullopt;
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    // This must return before the loop: a place folder that does not exist also has an empty
    // canonical path, and two empty paths would compare equal.
    if (parent.isEmpty())
        return std::nullopt;
    bool allowed = false;
    for (const QString &place : {QStringLiteral("screenshots"), QStringLiteral("desktop"), QStringLiteral("downloads"),
                                 QStringLiteral("documents")}) {
        const auto folder = folderOfPlace(place, home);
        // Both sides are canonical, so a place that is itself reached through a link still
        // matches, while "Desktop/../x.txt" resolves to the home folder and matches none.
        // Equality, not a prefix, keeps out subfolders.
        if (folder && QFileInfo(*folder).canonicalFilePath() == parent)
            allowed = true;
    }
    if (!allowed)
        return std::nullopt;
    return readSized(info.absoluteFilePath());
}

QCoro::Task<std::optional<OutgoingAttachment>> readPlaceFileOffThread(QString path, QString home)
{
    QFuture<std::optional<OutgoingAttachment>> future = QtConcurrent::run(&waitingJobs(), [path, home] { return readPlaceFile(path, home); });
    auto result = co_await future;
    co_return result;
}

QCoro::Task<std::optional<OutgoingAttachment>> readChosenFile(QString path)
{
    {
        // The size first: a large file is never read at all.
        const QFileInfo info(path);
        if (!info.isFile() || info.size() > sizeLimit)
            co_return std::nullopt;
    }
    // readSized checks the size again on the worker, since the file may have changed after the
    // check above. Unlike readPlaceFile, this path has no folder or link rule.
    QFuture<std::optional<OutgoingAttachment>> future = QtConcurrent::run(&waitingJobs(), [path] { return readSized(path); });
    auto result = co_await future;
    co_return result;
}

std::optional<OutgoingAttachment> makeAttachment(const QByteArray &data, const QString &name)
{
    if (data.size() > sizeLimit)
        return std::nullopt;
    OutgoingAttachment a;
    a.filename = name;
    a.data = data;
    const QMimeDatabase types;
    const QMimeType type = types.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    // A name without a suffix stays octet-stream even when the database knows the whole name;
    // attachmentText then looks such a name up again.
    a.mimeType = type.isDefault() || QFileInfo(name).suffix().isEmpty() ? QStringLiteral("application/octet-stream")
                                                                        : type.name();
    return a;
}

std::optional<QString> attachmentText(const OutgoingAttachment &attachment)
{
    const QMimeDatabase types;
    QString mime = attachment.mimeType;
    if (mime.isEmpty() || mime == QLatin1String("application/octet-stream"))
        mime = types.mimeTypeForFile(attachment.filename, QMimeDatabase::MatchExtension).name();
    const QMimeType type = types.mimeTypeForName(mime);
    if (mime == QLatin1String("application/pdf")) {
        QBuffer buffer;
        buffer.setData(attachment.data);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument pdf;
        pdf.load(&buffer);
        if (pdf.status() != QPdfDocument::Status::Ready)
            return std::nullopt;
        QStringList pages;
        for (int i = 0; i < pdf.pageCount(); ++i)
            pages.append(pdf.getAllText(i).text());
        // A PDF of scanned pages without a text layer gives an empty string here, not none;
        // readFile answers both alike.
        return pages.join(QLatin1Char('\n')).trimmed();
    }
    if (mime == QLatin1String("text/plain") || mime == QLatin1String("text/csv") || type.inherits(QStringLiteral("text/plain"))
        || mime == QLatin1String("text/csv")) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // decode() is lazy: the conversion runs when it is assigned to a QString, so hasError() is
        // only meaningful after this line. An "é" stored as the single byte E9 before a blank is
        // invalid UTF-8 and sends the whole text to Latin-1, which has a character for each byte.
        QString text = utf8.decode(attachment.data);
        if (utf8.hasError())
            text = QString::fromLatin1(attachment.data);
        return text;
    }
    return std::nullopt;
}

} // namespace qb::QuillAIFiles
