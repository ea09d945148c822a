/*
 * Turns a list of shared items into a folder on disk that the application picks up through a link.
 * handOver() finds the group's container, makes a folder named by a fresh id and lets collect()
 * sort the attachments into copied files, links and texts of one Collected. manifestJSON() then
 * writes these down as shared.json beside the copies. The link carrying the id is opened last, so
 * the application is not called before the folder is complete. A failure after the folder is made
 * removes it again, while an attachment that yields nothing is passed over.
 */
#include "share-extension/ShareHandOver.h"

#include "platform/base/AppPaths.h"
#include "platform/base/KeptFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QScopeGuard>
#include <QUuid>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qb::share {

namespace {

const QString groupID = QStringLiteral("group.app.quillbox");

// A JSON string as the platform's writer makes it: "/" escaped too, other
// characters as UTF-8.
QByteArray utf8Of(const QString &text)
{
    // Built as UTF-16 and converted once at the end, so that a character made of two surrogates,
    // which the loop sees as two units, still becomes one UTF-8 sequence. For example a/b becomes
    // "a\/b", quotes included.
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"': out += QStringLiteral("\\\""); break;
        case u'\\': out += QStringLiteral("\\\\"); break;
        case u'/': out += QStringLiteral("\\/"); break;
        case u'\n': out += QStringLiteral("\\n"); break;
        case u'\r': out += QStringLiteral("\\r"); break;
        case u'\t': out += QStringLiteral("\\t"); break;
        case u'\b': out += QStringLiteral("\\b"); break;
        case u'\f': out += QStringLiteral("\\f"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out.toUtf8();
}

} // namespace

ShareInfo ShareInfo::ours()
{
    ShareInfo info;
    info.appGroup = groupID;
    info.urlScheme = QStringLiteral(QUILLBOX_SHARE_SCHEME);
    // Answers for this program's own group alone; with another group handOver() gets no container
    // and ends before it touches the disk.
    info.containerFor = [](const QString &group) -> std::optional<QString> {
        if (group != groupID)
            return std::nullopt;
        return AppPaths::groupContainer();
    };
    return info;
}

ShareHandOver::ShareHandOver()
{
    // Tries the application's own program first and falls back to the desktop's handler for the
    // link's scheme, both when no program is found and when the one found does not start.
    open = [](const QUrl &link) {
        // The application outlives this program: it gets none of its
        // channels, whose reader may be gone by the time it writes.
        const auto start = [&link](const QString &program) {
            QProcess process;
            process.setProgram(program);
            process.setArguments({link.toString(QUrl::FullyEncoded)});
            process.setStandardInputFile(QProcess::nullDevice());
            process.setStandardOutputFile(QProcess::nullDevice());
            process.setStandardErrorFile(QProcess::nullDevice());
            return process.startDetached();
        };
        const QString program = applicationProgram();
        if (!program.isEmpty() && start(program))
            return;
        start(QStringLiteral("xdg-open"));
    };
    // A fresh id for each share keeps two shares at the same time in separate folders. It is both
    // the folder's name and the id in the link, so it has to be usable as either.
    newID = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); };
}

QString ShareHandOver::applicationProgram()
{
    // The variable wins and is taken as it stands, without a look at whether the program exists;
    // if it does not start, the opener still has its fallback.
    const QString given = qEnvironmentVariable("QUILLBOX_APP");
    if (!given.isEmpty())
        return given;
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("quillbox"));
    if (QFileInfo(beside).isExecutable())
        return beside;
    // Empty when the search path has no such program either, which the opener takes as the sign to
    // go straight to its fallback.
    return QStandardPaths::findExecutable(QStringLiteral("quillbox"));
}

QVariantMap ShareHandOver::manifest(const Collected &c)
{
    QVariantMap m{
        {QStringLiteral("text"), c.texts.join(QStringLiteral("\n\n"))},
        {QStringLiteral("links"), c.links},
        {QStringLiteral("files"), c.files},
    };
    // Without a subject the key is left out, not written as empty, so a reader can tell the two
    // apart; manifestJSON() does the same.
    if (c.subject)
        m.insert(QStringLiteral("subject"), *c.subject);
    return m;
}

QByteArray ShareHandOver::manifestJSON(const Collected &c)
{
    // Puts the comma before each item but the first, so an empty list gives [] and no comma is
    // left at the end.
    const auto list = [](const QStringList &items) {
        QByteArray out = "[";
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (i)
                out += ',';
            out += utf8Of(items[i]);
        }
        return out + "]";
    };
    // Keys in sorted order: files, links, subject, text.
    QByteArray out = "{\"files\":" + list(c.files) + ",\"links\":" + list(c.links);
    if (c.subject)
        out += ",\"subject\":" + utf8Of(*c.subject);
    // The order of keys comes from the order of these lines alone; a new key has to be put in at
    // its sorted place.
    out += ",\"text\":" + utf8Of(c.texts.join(QStringLiteral("\n\n"))) + "}";
    return out;
}

std::optional<QString> ShareHandOver::copyUnique(const QString &source, const QString &wanted, const QString &folder,
                                                const std::function<bool()> &cancelled)
{
    // Regular files only, after the links: a FIFO, a device or a socket
    // would block the copy or never end it. Opened without waiting and
    // looked at through the descriptor, so what is read is what was looked at.
    const QString resolved = QFileInfo(source).canonicalFilePath();
    // Empty for a path that does not exist, a link that leads nowhere among them.
    if (resolved.isEmpty())
        return std::nullopt;
    const int in = ::open(QFile::encodeName(resolved).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (in < 0)
        return std::nullopt;
    // Closes the source on each way out below, the early returns included.
    const auto closeIn = qScopeGuard([in] { ::close(in); });
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);
    // Keeps only what follows the last slash, so that the copy lands in the folder itself:
    // "a/b.txt" gives "b.txt". Without a slash the index is -1 and the whole name stays; "a/"
    // leaves nothing and becomes "Attachment".
    QString name = wanted.mid(wanted.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("Attachment");
    const QFileInfo parts(name);
    const QString extension = parts.suffix();
    // The number goes before the last extension, so a second "scan.tar.gz" becomes "scan.tar 2.gz"
    // and a second "notes" becomes "notes 2".
    const QString base = extension.isEmpty() ? name : name.left(name.size() - extension.size() - 1);
    const QDir dir(folder);
    QString candidate = name;
    // exists() follows links and says false for one that leads nowhere, hence the second question:
    // such a link takes up the name too.
    for (int n = 2; QFileInfo::exists(dir.filePath(candidate)) || QFileInfo(dir.filePath(candidate)).isSymLink(); ++n)
        candidate = base + QLatin1Char(' ') + QString::number(n) + (extension.isEmpty() ? QString() : QLatin1Char('.') + extension);
    // The copy is the user's alone, whatever the source's mode.
    const QByteArray target = QFile::encodeName(dir.filePath(candidate));
    // O_EXCL makes the open fail if the name was taken after the search above; the copy is then
    // given up and nothing is overwritten.
    const int out = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0)
        return std::nullopt;
    bool ok = true;
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        // Asked before each piece of at most 64 KiB, so a long copy can be stopped midway.
        if (cancelled && cancelled()) {
            ok = false;
            break;
        }
        const ssize_t got = ::read(in, buffer.data(), size_t(buffer.size()));
        if (got == 0)
            break;
        if (got < 0) {
            // A signal broke into the read before it got anything. Going round again asks
            // `cancelled` first, so a signal that means stop is heeded here.
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        ok = writeEveryByte(out, buffer.constData(), std::size_t(got)) == 0;
        if (!ok)
            break;
    }
    // Some file systems report a failed write only on closing, so the copy counts as good only
    // after this.
    if (::close(out) != 0)
        ok = false;
    // Removes the partial copy, so that a failed file neither stays in the folder nor blocks its
    // name for the next one.
    if (!ok) {
        ::unlink(target.constData());
        return std::nullopt;
    }
    return candidate;
}

QString ShareHandOver::fileName(const std::optional<QString> &suggested, const QString &loaded)
{
    const QFileInfo file(loaded);
    // The sender's name comes first, but takes the loaded file's extension if it has none:
    // "Report" loaded from "x1.pdf" becomes "Report.pdf", while "Report.txt" stays as it is.
    if (suggested && !suggested->isEmpty()) {
        if (!QFileInfo(*suggested).suffix().isEmpty())
            return *suggested;
        if (!file.suffix().isEmpty())
            return *suggested + QLatin1Char('.') + file.suffix();
        return *suggested;
    }
    return file.fileName();
}

void ShareHandOver::collect(ItemProvider &provider, const QString &folder, Collected &into)
{
    // The result says whether the link was a local file, not whether the copy succeeded. A local
    // file that cannot be copied is thus skipped and does not end up among the links, where its
    // path would mean nothing to a recipient.
    const auto copyFileURL = [&](const QUrl &url) {
        if (!url.isLocalFile())
            return false;
        if (const auto name = copyUnique(url.toLocalFile(), QFileInfo(url.toLocalFile()).fileName(), folder, cancelled))
            into.files.append(*name);
        return true;
    };
    // The order of these questions decides what a provider that offers several forms is taken as.
    // The first form it conforms to is the only one tried, so nothing is shared twice.
    if (provider.conforms(Type::fileURL)) {
        if (const auto url = provider.loadURL())
            copyFileURL(*url);
        return;
    }
    if (provider.conforms(Type::url)) {
        if (const auto url = provider.loadURL(); url && !copyFileURL(*url))
            into.links.append(url->toString(QUrl::FullyEncoded));
        return;
    }
    // The particular types come before the general one, as a provider may conform to both and is
    // asked for the file under the first match.
    for (const QString &type : {Type::image, Type::movie, Type::pdf, Type::data}) {
        if (!provider.conforms(type))
            continue;
        const auto suggested = provider.suggestedName();
        // The copy is made inside the callback because the file need not exist any longer once
        // loadFile() returns.
        provider.loadFile(type, [&](const QString &path) {
            if (const auto name = copyUnique(path, fileName(suggested, path), folder, cancelled))
                into.files.append(*name);
        });
        return;
    }
    if (provider.conforms(Type::plainText)) {
        if (const auto text = provider.loadText(); text && !text->isEmpty())
            into.texts.append(*text);
    }
}

ShareHandOver::Outcome ShareHandOver::handOver(const QList<InputItem> &items, const ShareInfo &info)
{
    Outcome outcome;
    const std::optional<QString> container =
        info.appGroup && info.containerFor ? info.containerFor(*info.appGroup) : std::nullopt;
    // Nothing has been made yet, so there is nothing to remove; the outcome goes back as not
    // completed.
    if (!container || !info.urlScheme)
        return outcome;
    const QString id = newID();
    // The hand-over folders hold what the user shared: theirs alone.
    const QString shared = AppPaths::privateFolder(QDir(*container).filePath(QStringLiteral("Shared")));
    const QString folder = QDir(shared).filePath(id);
    if (!QDir().mkpath(folder))
        return outcome;
    AppPaths::privateFolder(folder);
    // The outcome is filled in only at the very end, so what goes back from here still has its
    // defaults: not completed, with no id, folder or link.
    const auto cancel = [&] {
        QDir(folder).removeRecursively();
        return outcome;
    };
    Collected collected;
    for (const InputItem &item : items) {
        // The first title that is not empty becomes the subject; later ones are dropped, while the
        // texts of all items are kept.
        if (!collected.subject && !item.title.isEmpty())
            collected.subject = item.title;
        if (!item.contentText.isEmpty())
            collected.texts.append(item.contentText);
        for (const auto &provider : item.attachments)
            if (provider)
                collect(*provider, folder, collected);
    }
    // A copy stopped by `cancelled` looks to collect() like one that failed, so the question is
    // put again here. A subject alone is not enough to share.
    if ((cancelled && cancelled()) || (collected.texts.isEmpty() && collected.links.isEmpty() && collected.files.isEmpty()))
        return cancel();
    // Written after the copies, since only then are the names known under which they were kept.
    if (!writeKeptFile(QDir(folder).filePath(QStringLiteral("shared.json")), manifestJSON(collected), {true}))
        return cancel();
    const QUrl link(*info.urlScheme + QStringLiteral("://share?id=") + id, QUrl::StrictMode);
    if (!link.isValid() || link.scheme().isEmpty())
        return cancel();
    if (open)
        open(link);
    outcome.completed = true;
    outcome.id = id;
    outcome.folder = folder;
    outcome.link = link;
    return outcome;
}

} // namespace qb::share
