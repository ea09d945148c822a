/*
 * Finds, downloads, saves and reads the attachments of a mail message for an agent. Bytes come
 * from a cache file when there is one, otherwise from a Fetcher; the one built by serverFetcher()
 * opens a mail session for each fetch, closes it and then waits until renewed sign-ins are stored.
 * read() turns the bytes into a picture, text, page stills, a video description or a reason why it
 * can't. Problems with choosing or downloading are thrown as MCPAttachmentProblem holding a whole
 * sentence, while trouble with the Downloads folder is a plain Error. Sign-ins that couldn't be
 * kept gather in a list shared by the fetches until takeNotices empties it.
 */
#include "mcp/MCPAttachments.h"
#include "platform/base/KeptFile.h"

#include "mail/backends/MailBackends.h"
#include "mail/database/RemoteIDStore.h"
#include "mail/model/MailErrors.h"
#include "mail/model/MailMessage.h"
#include "mail/service/ImapMailService.h"
#include "mail/settings/AccountSettings.h"
#include "mail/store/AttachmentFiles.h"
#include "mcp/MCPDocuments.h"
#include "mcp/MCPFolder.h"
#include "mcp/MCPMail.h"
#include "mcp/MCPPDFText.h"
#include "mcp/MCPSafety.h"
#include "mcp/MCPVideo.h"
#include "platform/base/AppPaths.h"
#include "platform/base/Async.h"
#include "platform/base/HTMLToText.h"
#include "platform/base/WorkPools.h"
#include "platform/keychain/SecretStore.h"
#include "platform/network/HTTPClient.h"
#include "platform/userdefaults/UserDefaults.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QStringDecoder>
#include <cmath>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace qb {

namespace {

QString namesLine(const QList<MailAttachment> &attachments)
{
    // The numbers start at 1, as choose() expects them, and names are cut to 60 characters to keep
    // its error sentences short.
    QStringList parts;
    for (qsizetype i = 0; i < attachments.size(); ++i)
        parts.append(QString::number(i + 1) + QStringLiteral(". ") + attachments[i].filename.left(60));
    return parts.join(QStringLiteral(", "));
}

QString trimmedNoBreaks(const QString &text)
{
    // White space other than line breaks, at both ends.
    qsizetype start = 0, end = text.size();
    // Line breaks don't count as blank here, so " 2 " becomes "2", but "\n2" stays as it is and
    // choose() looks for it as a name.
    auto blank = [](QChar c) { return c.isSpace() && c != QLatin1Char('\n') && c != QLatin1Char('\r'); };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

QString utf8Lossy(const QByteArray &bytes)
{
    // Bytes that aren't valid UTF-8 become replacement characters instead of an error, so text in
    // another encoding still comes through in part.
    return QString::fromUtf8(bytes);
}

// A picture as the agents get it: at most 1600 points on its longer side,
// as a JPEG of quality 80.
std::optional<QByteArray> shrunkJpeg(QImage image)
{
    // Qt reports a failed decode as a null image, so callers can pass on what a reader returned
    // without checking it first.
    if (image.isNull())
        return std::nullopt;
    // Pictures are only ever made smaller: 4000 × 3000 becomes 1600 × 1200, while 800 × 600 keeps
    // its size.
    if (std::max(image.width(), image.height()) > 1600)
        image = image.scaled(1600, 1600, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray out;
    QBuffer target(&out);
    target.open(QIODevice::WriteOnly);
    QImageWriter writer(&target, "jpeg");
    writer.setQuality(80);
    // JPEG has no transparency, so the picture is brought to a format without an alpha channel
    // before it is written.
    if (!writer.write(image.convertToFormat(QImage::Format_RGB32)))
        return std::nullopt;
    return out;
}

// The notifier must stay declared before the settings, which are constructed with it.
// serverFetcher() holds both through a shared pointer because each mail service is handed the
// address of the settings.
struct SettingSwitches {
    SettingsNotifier notifier;
    AccountSettings settings{notifier, UserDefaults::standard()};
};

// The renewed sign-ins a fetch was handed, written to the keyring; the
// fetch waits for them so that its answer can say one wasn't kept.
struct KeptSignIns {
    // QCoro tasks start running when they are called, so each write here is already under way and
    // settle() only waits for it to end.
    std::vector<QCoro::Task<void>> writes;

    QCoro::Task<void> settle()
    {
        for (auto &w : writes)
            co_await w;
        writes.clear();
    }
};

// The parameters are taken by value because the write outlives the callback that starts it, whose
// arguments are references. A failed write doesn't fail the fetch: the mail has been reached with
// the new sign-in, so the trouble is only reported.
QCoro::Task<void> keepSignIn(std::shared_ptr<SecretStore> secrets, QString accountID, QString value, QString accountName,
                             std::shared_ptr<QStringList> notices)
{
    try {
        co_await secrets->write(value, SecretStore::accountPasswordName(accountID));
    } catch (const std::exception &) {
        // Gone at the next start: the agent's answer and the app's MCP log say so.
        const QString text = QStringLiteral("The renewed sign-in of ") + accountName
            + QStringLiteral(" couldn't be saved in the keyring, so Quillbox will ask to sign in again after a "
                             "restart. Unlock the keyring or sign in again in Settings → Accounts.");
        // The same list is emptied by takeNotices, which is how this text reaches the agent's
        // answer.
        notices->append(text);
        MCPFolder::addLog(text, QStringLiteral("Quillbox"));
    }
}

} // namespace

MCPAttachments::MCPAttachments(const MCPMail &mail, Fetcher fetcher) : m_mail(mail), m_fetcher(std::move(fetcher)) {}

std::shared_ptr<RemoteIDStore> MCPAttachments::remoteIDs()
{
    return std::make_shared<RemoteIDStore>(
        MCPFolder::dataRoot() + QStringLiteral("/Mail/") + QString::fromLatin1(RemoteIDStore::fileName),
        RemoteIDStore::ReadOnly{});
}

// Builds the functions that reach the mail server, all sharing one `source` step that finds the
// account, its secret and a new service. `mail` is captured by reference and must outlive the
// returned Fetcher; the other shared things are kept alive by the functions themselves.
MCPAttachments::Fetcher MCPAttachments::serverFetcher(const MCPMail &mail, std::shared_ptr<SecretStore> secrets,
                                                      SignInClients clients)
{
    struct Source {
        MailAccount account;
        QString secret;
        quint32 uid;
        QString folder;
        std::shared_ptr<ImapMailService> service;
        std::shared_ptr<KeptSignIns> signIns;
    };
    auto transport = std::make_shared<URLSessionHTTPClient>();
    // The same switches the application reads, from the same settings file.
    auto defaults = std::make_shared<SettingSwitches>();
    auto notices = std::make_shared<QStringList>();
    auto source = [&mail, secrets, clients, transport, defaults, notices](MailMessage message) -> QCoro::Task<Source> {
        const QString cannot = QStringLiteral("Quillbox can't download this message's attachments.");
        // Without a UID and a known folder there is nothing to ask the server for, so such a
        // message is refused before any connection.
        const auto folder = message->uid ? mail.folder(message->folderID) : std::nullopt;
        if (!folder)
            throw MCPAttachmentProblem(cannot);
        std::optional<MailAccount> account;
        // Only the allowed accounts are searched, so a message from any other account stops here,
        // before its secret is read from the keyring.
        for (const auto &a : mail.allowedAccounts())
            if (a.id == message.accountID()) {
                account = a;
                break;
            }
        if (!account)
            throw MCPAttachmentProblem(cannot);
        const auto secret = co_await secrets->read(SecretStore::accountPasswordName(account->id));
        if (!secret)
            throw MCPAttachmentProblem(QStringLiteral("Quillbox has no password saved for ") + account->displayName()
                                       + QStringLiteral(" on this computer."));
        auto service = MailBackends{clients.google, clients.googleSecret, clients.microsoft, transport, remoteIDs(),
                                    &defaults->settings}
                           .makeService();
        // These are the service's own limits. waitFor() puts another one around the whole fetch,
        // including the keyring read.
        service->timeout = std::chrono::milliseconds(20000);
        service->outgoingTimeout = std::chrono::milliseconds(60000);
        auto signIns = std::make_shared<KeptSignIns>();
        const QString accountName = account->displayName();
        // This callback can't wait for the keyring, so it starts the write and leaves the task in
        // `signIns` for settle(). It holds `signIns` and not the service, which would otherwise
        // keep itself alive through its own callback.
        service->secretRotated = [secrets, signIns, notices, accountName](const QString &accountID, const QString &value) {
            signIns->writes.push_back(keepSignIn(secrets, accountID, value, accountName, notices));
        };
        co_return Source{*account, *secret, *message->uid, folder->path, service, signIns};
    };
    Fetcher f;
    f.body = [source](MailMessage message) -> QCoro::Task<RemoteBody> {
        const auto s = co_await source(message);
        auto session = co_await s.service->session(s.account, s.secret, false);
        // C++ doesn't allow co_await inside a catch block, so the error is kept here and thrown
        // again once the session is closed and the sign-ins are settled.
        std::exception_ptr error;
        RemoteBody body;
        try {
            if (!session->isIMAP())
                co_await session->folders();
            body = co_await session->body(s.uid, s.folder);
        } catch (...) {
            error = std::current_exception();
        }
        try {
            // A failure to close is dropped: either the body is already here, or the earlier error
            // says more about what went wrong.
            co_await session->close();
        } catch (...) {
        }
        // This comes before the error is thrown again, so a sign-in renewed during a failed fetch
        // is still stored. It also means that a notice about it is in the list before the caller
        // hears the result.
        co_await s.signIns->settle();
        if (error)
            std::rethrow_exception(error);
        co_return body;
    };
    // Keeps the same order as the body fetch: ask, close, settle the sign-ins, and only then throw
    // or return. A change to one of the two belongs in the other as well.
    f.attachment = [source](MailMessage message, MailAttachment attachment) -> QCoro::Task<QByteArray> {
        const auto s = co_await source(message);
        auto session = co_await s.service->session(s.account, s.secret, false);
        std::exception_ptr error;
        QByteArray bytes;
        try {
            if (!session->isIMAP())
                co_await session->folders();
            bytes = co_await session->attachment(attachment, s.uid, s.folder);
        } catch (...) {
            error = std::current_exception();
        }
        try {
            co_await session->close();
        } catch (...) {
        }
        co_await s.signIns->settle();
        if (error)
            std::rethrow_exception(error);
        co_return bytes;
    };
    // Hands the notices over and leaves the list empty, so each one is told once.
    f.takeNotices = [notices] { return std::exchange(*notices, {}); };
    return f;
}

namespace {

// Runs a fetch under the time limit; every failure becomes one sentence.
template<typename F>
auto waitFor(F make, std::chrono::milliseconds limit) -> QCoro::Task<TaskResult<F>>
{
    try {
        const QString name = QStringLiteral("mcp attachment");
        auto value = co_await withTimeout(name, limit, std::move(make));
        co_return value;
    } catch (const MCPAttachmentProblem &) {
        // This is already a sentence for the agent, so it goes on unchanged, without the wording
        // that the last handler puts in front.
        throw;
    } catch (const TimeoutError &) {
        throw MCPAttachmentProblem(QStringLiteral("The mail server did not send the attachment in time."));
    } catch (const std::exception &e) {
        throw MCPAttachmentProblem(QStringLiteral("Quillbox couldn't download it: ") + describeMailError(e));
    }
}

} // namespace

QCoro::Task<QList<MailAttachment>> MCPAttachments::attachments(MailMessage message) const
{
    // The attachments of a stored body are preferred to the list kept with the message itself.
    const auto body = m_mail.body(message);
    QList<MailAttachment> list = body ? body->attachments : message->attachments.list();
    // An empty list is believed only when the message isn't marked as having attachments. If it is
    // marked, the list isn't known here yet and the server is asked for the body.
    if (!list.isEmpty() || !message->hasAttachments)
        co_return list;
    if (!m_fetcher.body)
        throw MCPAttachmentProblem(QStringLiteral("Quillbox can't download this message's attachments."));
    auto fetch = m_fetcher.body;
    // The function, the message and the limit are copied out first, so the running fetch doesn't
    // depend on this object's members.
    auto run = [fetch, message]() { return fetch(message); };
    const auto limit = timeout;
    const RemoteBody fetched = co_await waitFor(run, limit);
    co_return fetched.attachments;
}

// Picks the attachment an agent means by its number or name. With a.pdf and b.png, the values 2,
// 2.9, "2" and "B.PNG" all give b.png. A value that says nothing, such as null or an empty string,
// is enough only when there is a single attachment. Each refusal but the one for an empty list
// names what there is, so the agent can ask again.
MailAttachment MCPAttachments::choose(const QJsonValue &wanted, const QList<MailAttachment> &attachments)
{
    if (attachments.isEmpty())
        throw MCPAttachmentProblem(QStringLiteral("This message has no attachments."));
    const QString names = namesLine(attachments);
    std::optional<qint64> number;
    if (wanted.isDouble()) {
        const double d = wanted.toDouble();
        // Fractions are cut off, and a value that isn't finite becomes 0, which the range check
        // below refuses.
        number = std::isfinite(d) ? qint64(std::trunc(d)) : 0;
    } else if (wanted.isBool()) {
        // True counts as 1 and so picks the first attachment; false counts as 0 and is refused.
        number = wanted.toBool() ? 1 : 0;
    } else if (wanted.isString()) {
        const QString t = trimmedNoBreaks(wanted.toString());
        static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
        // A string of digits is taken as a number and never as a name: "2024" for a message with
        // three attachments ends in "No attachment 2024".
        if (integer.match(t).hasMatch()) {
            bool ok = false;
            number = t.toLongLong(&ok);
            // Digits too many for 64 bits become 0, which no attachment has.
            if (!ok)
                number = 0;
        } else if (!t.isEmpty()) {
            // The first match wins, so when two attachments share a name the later one can be had
            // only by its number.
            for (const auto &a : attachments)
                if (a.filename.compare(t, Qt::CaseInsensitive) == 0)
                    return a;
            throw MCPAttachmentProblem(QStringLiteral("No attachment named “") + t + QStringLiteral("”. It has: ")
                                       + names + QStringLiteral("."));
        }
    }
    if (number) {
        if (*number >= 1 && *number <= attachments.size())
            return attachments[*number - 1];
        throw MCPAttachmentProblem(QStringLiteral("No attachment ") + QString::number(*number)
                                   + QStringLiteral(". It has: ") + names + QStringLiteral("."));
    }
    if (attachments.size() == 1)
        return attachments.first();
    throw MCPAttachmentProblem(QStringLiteral("Say which attachment, by its number or name: ") + names
                               + QStringLiteral("."));
}

// Counts in steps of 1000, not 1024: 999 gives "999 bytes", 1500 gives "2 KB" and 1500000 gives
// "1.5 MB". Kilobytes are rounded to whole numbers, and larger units keep one decimal.
QString MCPAttachments::byteCount(qint64 bytes)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    if (bytes < 1000)
        return QString::number(bytes) + (bytes == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    if (bytes < 1000 * 1000)
        return QString::number(qRound64(double(bytes) / 1000.0)) + QStringLiteral(" KB");
    const auto oneDecimal = [](double v) {
        QString s = QString::number(v, 'f', 1);
        // Drops an empty decimal, so 2000000 bytes read "2 MB" and not "2.0 MB".
        if (s.endsWith(QLatin1String(".0")))
            s.chop(2);
        return s;
    };
    if (bytes < 1000LL * 1000 * 1000)
        return oneDecimal(double(bytes) / 1e6) + QStringLiteral(" MB");
    return oneDecimal(double(bytes) / 1e9) + QStringLiteral(" GB");
}

QString MCPAttachments::listing(const QList<MailAttachment> &attachments)
{
    QStringList lines;
    // The numbers follow the order of the list, and choose() counts the same way, so a number
    // shown here fits only a list in that same order.
    for (qsizetype i = 0; i < attachments.size(); ++i) {
        const auto &a = attachments[i];
        QString line = QStringLiteral("  ") + QString::number(i + 1) + QStringLiteral(". ") + a.filename
            + QStringLiteral(" (") + a.mimeType;
        if (a.size)
            line += QStringLiteral(", ") + byteCount(*a.size);
        lines.append(line + QLatin1Char(')'));
    }
    return lines.join(QLatin1Char('\n'));
}

// The path holds the message, the attachment's section and its file name, so two attachments with
// the same name in one message don't overwrite each other.
QString MCPAttachments::cacheFile(const MailAttachment &attachment, const MailMessage &message)
{
    return AttachmentFiles::root() + QStringLiteral("/mcp/") + AttachmentFiles::safePart(message.id())
        + QLatin1Char('/') + AttachmentFiles::safePart(attachment.section) + QLatin1Char('/')
        + AttachmentFiles::fileNameWithExtension(attachment);
}

QCoro::Task<QByteArray> MCPAttachments::data(MailAttachment attachment, MailMessage message) const
{
    // The listed size decides, before the cache or the server is asked: 25000000 bytes still pass,
    // one more is refused.
    if (attachment.size && *attachment.size > 25000000)
        throw MCPAttachmentProblem(QStringLiteral("“") + attachment.filename + QStringLiteral("” is ")
                                   + byteCount(*attachment.size)
                                   + QStringLiteral(": larger than Quillbox hands to an AI. The user can open it in "
                                                    "Quillbox."));
    const QString file = cacheFile(attachment, message);
    // An empty cache file counts as missing, so the attachment is fetched again.
    if (const auto cached = MCPFolder::readFile(file); cached && !cached->isEmpty())
        co_return *cached;
    if (!m_fetcher.attachment)
        throw MCPAttachmentProblem(QStringLiteral("Quillbox can't download this message's attachments."));
    auto fetch = m_fetcher.attachment;
    auto run = [fetch, message, attachment]() { return fetch(message, attachment); };
    const auto limit = timeout;
    const QByteArray bytes = co_await waitFor(run, limit);
    // The cache only saves a later download. If it can't be written, the bytes already fetched are
    // still returned.
    try {
        AttachmentFiles::write(file, bytes);
    } catch (...) {
    }
    co_return bytes;
}

QString MCPAttachments::downloadsFolder()
{
    // When the application has its own root, downloads stay inside it. Otherwise the user's
    // Downloads folder is used, or the home folder if the system names none.
    const auto root = AppPaths::root();
    QString base = !root.isEmpty() ? root + QStringLiteral("/Downloads")
                                   : QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (base.isEmpty())
        base = QDir::homePath();
    return base + QStringLiteral("/Quillbox");
}

QCoro::Task<QString> MCPAttachments::save(MailAttachment attachment, MailMessage message) const
{
    // Going through data() means that saving keeps to the same size limit and uses the same cache
    // as reading.
    const auto bytes = co_await data(attachment, message);
    const QString folder = downloadsFolder();
    if (!QDir().mkpath(folder))
        throw Error(QStringLiteral("Quillbox could not make the folder ") + folder + QStringLiteral("."));
    const QString name = AttachmentFiles::fileNameWithExtension(attachment);
    const QFileInfo info(name);
    // Only the last dot splits the name, so a second "notes.tar.gz" is saved as "notes.tar 2.gz".
    const QString stem = info.completeBaseName(), suffix = info.suffix();
    // The first try uses the plain name, and later ones add a number from 2 up to 9999 before the
    // suffix.
    for (int n = 1; n < 10000; ++n) {
        const QString candidate = folder + QLatin1Char('/')
            + (n == 1 ? name
                      : stem + QLatin1Char(' ') + QString::number(n) + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix));
        const auto local = candidate.toLocal8Bit();
        // Never over an existing file, and never through a link planted there.
        const int fd = ::open(local.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            // Only a taken name leads to the next number. Other errors, such as a missing
            // permission, end the search at once, since another name in the same folder would
            // hardly help.
            if (errno == EEXIST)
                continue;
            throw Error(QStringLiteral("Quillbox could not save ") + name + QStringLiteral(" in Downloads."));
        }
        // The result is kept for later so that the file is closed on both paths before a failed
        // one is removed.
        const bool written = writeEveryByte(fd, bytes) == 0;
        // The time goes in as hexadecimal seconds, padded to eight digits: 1700000000 becomes
        // 6553f100. The mark is an extra: on a file system that can't hold it, the file is still
        // saved.
        const auto mark = QStringLiteral("0083;%1;Quillbox;")
                              .arg(qint64(Date::now().secondsSince1970()), 8, 16, QLatin1Char('0'))
                              .toLatin1();
        ::fsetxattr(fd, "user.quarantine", mark.constData(), size_t(mark.size()), 0);
        ::close(fd);
        // Removes the partly written file, so that the user doesn't find a truncated one and the
        // name is free for another try.
        if (!written) {
            ::unlink(local.constData());
            throw Error(QStringLiteral("Quillbox could not save ") + name + QStringLiteral(" in Downloads."));
        }
        co_return candidate;
    }
    throw Error(QStringLiteral("Quillbox could not find a free name for ") + name + QStringLiteral(" in Downloads."));
}

std::optional<MCPAttachments::Picture> MCPAttachments::picture(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!reader.canRead())
        return std::nullopt;
    const QByteArray format = reader.format().toLower();
    const QSize size = reader.size();
    static const QHash<QByteArray, QString> passing{{"png", QStringLiteral("image/png")},
                                                    {"jpeg", QStringLiteral("image/jpeg")},
                                                    {"jpg", QStringLiteral("image/jpeg")},
                                                    {"gif", QStringLiteral("image/gif")},
                                                    {"webp", QStringLiteral("image/webp")}};
    // A picture goes out unchanged only if its format, its dimensions and its byte count all fit:
    // a 1200 × 800 PNG of 300 KB does, while the same picture at 2 MB, or any BMP, is made into a
    // JPEG. An unknown size is -1 × -1 and would pass the comparison with 1600, which is why
    // isValid() is asked too. An animated GIF keeps its frames only on this path.
    if (std::max(size.width(), size.height()) <= 1600 && size.isValid() && bytes.size() <= 1500000
        && passing.contains(format))
        return Picture{bytes, passing.value(format)};
    // The new JPEG doesn't carry the original's orientation tag, so the rotation has to be applied
    // to the pixels, and this must be set before read().
    reader.setAutoTransform(true);
    const auto jpeg = shrunkJpeg(reader.read());
    if (!jpeg)
        return std::nullopt;
    return Picture{*jpeg, QStringLiteral("image/jpeg")};
}

namespace {

// MP4 and QuickTime movies name their length in their movie header, and a
// header without a usable one leaves it unknown; FFmpeg knows or estimates
// it for the other containers.
std::optional<double> seconds(const QByteArray &bytes, const MCPVideo::Look &look)
{
    // FFmpeg names the MP4 and QuickTime family with a list that begins with "mov,", hence the
    // test for a prefix. An empty container name is sent to the header reader too.
    if (look.container.isEmpty() || look.container.startsWith(QLatin1String("mov,")))
        return MCPDocuments::movieSeconds(bytes);
    return look.seconds;
}

std::optional<QByteArray> still(const QByteArray &bytes, const MCPVideo::Look &look)
{
    if (auto jpeg = shrunkJpeg(look.still))
        return jpeg;
    // Motion JPEG frames are pictures already, even where the movie's
    // header is too sparse for the decoder.
    const auto frame = MCPDocuments::middleJpegFrame(bytes);
    if (!frame)
        return std::nullopt;
    // A frame that can't be decoded gives a null image, which shrunkJpeg() turns into none.
    return shrunkJpeg(QImage::fromData(*frame, "JPEG"));
}

} // namespace

QString MCPAttachments::movieLength(std::optional<double> seconds)
{
    // A hostile header's length beyond any clock reads as unknown.
    if (!seconds || !std::isfinite(*seconds) || *seconds <= 0 || *seconds >= 1e15)
        return QStringLiteral("of unknown length");
    // The seconds are rounded before they are split, so 59.6 reads "1:00" and not "0:60"; 3725
    // reads "1:02:05". The limit checked above also keeps this conversion within 64 bits.
    const auto whole = qint64(std::round(*seconds));
    const auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    if (whole >= 3600)
        return QString::number(whole / 3600) + QLatin1Char(':') + two(whole % 3600 / 60) + QLatin1Char(':') + two(whole % 60);
    return QString::number(whole / 60) + QLatin1Char(':') + two(whole % 60);
}

QString MCPAttachments::movieLength(const QByteArray &bytes)
{
    // This looks through the whole movie on the caller's thread. read() instead uses one look,
    // made on a worker thread, for both the length and the still.
    return movieLength(seconds(bytes, MCPVideo::look(bytes)));
}

std::optional<QByteArray> MCPAttachments::videoStill(const QByteArray &bytes)
{
    return still(bytes, MCPVideo::look(bytes));
}

// Goes by the file name's extension, in any case, and gives none for other kinds, so that read()
// can go on to its plain text checks.
std::optional<QString> MCPAttachments::documentText(const QByteArray &bytes, const QString &filename, bool rtfKind)
{
    const QString extension = QFileInfo(filename).suffix().toLower();
    if (extension == QLatin1String("docx"))
        return MCPDocuments::docxText(bytes);
    if (extension == QLatin1String("odt"))
        return MCPDocuments::odtText(bytes);
    if (extension == QLatin1String("doc"))
        return MCPDocuments::docText(bytes);
    if (extension == QLatin1String("rtfd"))
        return MCPDocuments::rtfdText(bytes);
    // A part declared as RTF is read as such even without the .rtf extension, but the extensions
    // tested above come before the declared kind.
    if (extension == QLatin1String("rtf") || rtfKind)
        return MCPDocuments::rtfText(bytes);
    return std::nullopt;
}

QCoro::Task<MCPAttachments::Reading> MCPAttachments::read(QByteArray bytes, MailAttachment attachment,
                                                           std::optional<QString> executable)
{
    QMimeDatabase mimes;
    // The declared type comes first, and the file name's extension is asked only when the MIME
    // database doesn't know that type. A part declared as application/octet-stream therefore
    // counts as unknown here, though documentText() can still recognise it by its name.
    QMimeType kind = mimes.mimeTypeForName(attachment.mimeType.toLower());
    if (!kind.isValid())
        kind = mimes.mimeTypeForFile(attachment.filename, QMimeDatabase::MatchExtension);
    const bool known = kind.isValid() && !kind.isDefault();
    // inherits() also accepts subtypes, and Qt treats text types as kinds of text/plain, so the
    // more specific checks below must stay ahead of the plain text one.
    auto is = [&](const char *name) { return known && kind.inherits(QString::fromLatin1(name)); };

    if (known && kind.name().startsWith(QLatin1String("image/"))) {
        if (auto p = picture(bytes))
            co_return *p;
        co_return Unreadable{QStringLiteral("Quillbox couldn't read this picture.")};
    }
    if (known && kind.name().startsWith(QLatin1String("video/"))) {
        // One pass of the decoder gives both the length and the still; it
        // runs off the server's thread so that other calls are answered meanwhile.
        QFuture<MCPVideo::Look> looking = QtConcurrent::run(&longJobs(), [bytes] { return MCPVideo::look(bytes); });
        const MCPVideo::Look look = co_await looking;
        // A movie that can't be decoded still gets an answer: its length may read "of unknown
        // length" and its still may be none, but its size is given.
        co_return Video{movieLength(seconds(bytes, look)) + QStringLiteral(", ") + byteCount(bytes.size()),
                        still(bytes, look)};
    }
    if (is("application/pdf")) {
        std::optional<MCPPDFText::Reading> reading;
        // Without a program to read PDFs with, nothing is tried, and the agent hears the same as
        // after a failed reading.
        if (executable) {
            const QString program = *executable;
            reading = co_await MCPPDFText::read(bytes, program);
        }
        if (!reading)
            co_return Unreadable{QStringLiteral("Quillbox couldn't read this PDF.")};
        const QString trimmed = reading->text.trimmed();
        // Any text at all is preferred to pictures; the stills are used only when nothing but
        // white space was found.
        if (!trimmed.isEmpty())
            co_return Text{trimmed};
        if (reading->stills && !reading->stills->isEmpty()) {
            const auto n = reading->stills->size();
            // Three stills of a PDF with ten pages give "its first 3 of 10 pages", and a single
            // page in full gives "its 1 page".
            const QString phrase = n < reading->pages
                ? QStringLiteral("its first ") + QString::number(n) + QStringLiteral(" of ")
                    + QString::number(reading->pages) + QStringLiteral(" pages")
                : QStringLiteral("its ") + QString::number(reading->pages)
                    + (reading->pages == 1 ? QStringLiteral(" page") : QStringLiteral(" pages"));
            co_return Pages{QStringLiteral("A PDF with no text in it (a scan): ") + phrase + QStringLiteral(" as pictures"),
                            *reading->stills};
        }
        co_return Unreadable{QStringLiteral("This PDF has no text in it (a scan, maybe): ")
                             + QString::number(reading->pages) + QStringLiteral(" pages.")};
    }
    // Hidden parts are removed while the markup is still there, because in flat text they could no
    // longer be told from what the user sees.
    if (is("text/html"))
        co_return Text{flatTextFromHTML(MCPSafety::stripHiddenHTML(utf8Lossy(bytes)))};
    if (auto document = documentText(bytes, attachment.filename, is("text/rtf") || is("application/rtf")))
        co_return Text{*document};
    if (is("text/plain") || is("application/json") || is("application/xml") || is("text/xml") || is("text/csv"))
        co_return Text{utf8Lossy(bytes)};
    // Catches text types that the MIME database doesn't know by name, going by the declared type
    // alone.
    if (attachment.mimeType.toLower().startsWith(QLatin1String("text/")))
        co_return Text{utf8Lossy(bytes)};
    co_return Unreadable{QStringLiteral("Quillbox can't read “") + attachment.filename + QStringLiteral("” (")
                         + attachment.mimeType
                         + QStringLiteral(") as text. download_attachment saves it to the user's Downloads.")};
}

} // namespace qb
