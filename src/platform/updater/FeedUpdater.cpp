/*
 * Looks for a newer version in a signed feed, downloads it, and puts it in the running program's
 * place. Each check is one run of the cycle() coroutine: fetch feed and signature, verify, compare
 * versions, ask or decide, then download and stage. The staged file is moved into place when the
 * application quits, or earlier if the delegate calls the function it was given. m_busy admits one
 * cycle at a time, and after each wait the code checks that the updater still exists before using
 * its members.
 */
#include "platform/updater/FeedUpdater.h"

#include "platform/base/KeptFile.h"
#include "platform/base/Wakeup.h"
#include "platform/network/HTTPClient.h"
#include "platform/userdefaults/UserDefaults.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QProcess>
#include <QVersionNumber>

#include <openssl/evp.h>

#include <cstdio>
#include <memory>

namespace qb {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("Updates", text);
}

} // namespace

namespace UpdateFeed {

// Checks an Ed25519 signature over the whole message. Raw keys are 32 bytes and signatures 64;
// other lengths are turned down before OpenSSL sees them.
bool signatureHolds(const QByteArray &message, const QByteArray &signature, const QByteArray &publicKey)
{
    if (publicKey.size() != 32 || signature.size() != 64)
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(publicKey.constData()),
                                    size_t(publicKey.size())),
        &EVP_PKEY_free);
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing; OpenSSL expects null here.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Only 1 means a match: 0 is a mismatch, and errors can be negative, which would count as true
    // in a plain test.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()), size_t(signature.size()),
                            reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size())) == 1;
}

// Gives the feed's entry, or a message to show the user. The signature is checked over the feed's
// exact bytes before any of them is parsed, so the JSON has to arrive here unchanged.
std::variant<Entry, QString> read(const QByteArray &feed, const QByteArray &signatureBase64, const QByteArray &publicKey)
{
    // Trimmed because strict decoding would fail on a line break at the end of the signature file.
    const auto decoded = QByteArray::fromBase64Encoding(signatureBase64.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || !signatureHolds(feed, *decoded, publicKey))
        return tr("The update isn't signed with this app's update key, so it was not installed.");
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(feed, &error);
    const QJsonObject o = doc.object();
    Entry entry;
    entry.version = o.value(QStringLiteral("version")).toString();
    entry.url = QUrl(o.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    const auto hash = QByteArray::fromHex(o.value(QStringLiteral("sha256")).toString().toLatin1());
    entry.sha256 = hash;
    const QJsonValue size = o.value(QStringLiteral("size"));
    // A missing size, or one given as a string, becomes 0 and is refused below.
    entry.size = size.isDouble() ? qint64(size.toDouble()) : 0;
    // A SHA-256 value is 64 hex digits, so 32 bytes here. Parse errors are tested this late
    // because a broken document merely yields empty fields.
    if (error.error != QJsonParseError::NoError || !doc.isObject() || entry.version.isEmpty() || hash.size() != 32 ||
        entry.size <= 0 || !entry.url.isValid())
        return tr("The update's description can't be read.");
    if (entry.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 || entry.url.host().isEmpty())
        return tr("The update doesn't come over a secure connection, so it was not installed.");
    return entry;
}

// Compares number by number, so "1.10" is newer than "1.9". A suffix is ignored: "2.0-beta" isn't
// newer than "2.0". A candidate with no leading number never counts as newer.
bool isNewer(const QString &candidate, const QString &running)
{
    const QVersionNumber a = QVersionNumber::fromString(candidate);
    const QVersionNumber b = QVersionNumber::fromString(running);
    if (a.isNull())
        return false;
    return QVersionNumber::compare(a, b) > 0;
}

} // namespace UpdateFeed

FeedUpdater::FeedUpdater(Config config, QObject *parent) : Updater(parent), m_config(std::move(config))
{
    m_schedule.setTimerType(Qt::VeryCoarseTimer);
    // QTimer takes milliseconds as an int, so longer intervals are held at its largest value, a
    // little under 25 days.
    m_schedule.setInterval(int(std::min<qint64>(m_config.checkEvery.count(), std::numeric_limits<int>::max())));
    connect(&m_schedule, &QTimer::timeout, this, [this] {
        if (!m_busy)
            checkInBackground();
    });
    // A staged update takes the program's place when the application quits.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
            if (m_staged)
                installStaged();
        });
}

FeedUpdater::~FeedUpdater() = default;

// Tells whether dpkg owns the program's file. Links are resolved first, and a path that doesn't
// exist gives an empty string and so false. The call blocks for up to three seconds; a dpkg-query
// that is missing, too slow or unsuccessful counts as not packaged.
bool FeedUpdater::isPackaged(const QString &program)
{
    const QString path = QFileInfo(program).canonicalFilePath();
    if (!path.startsWith(QLatin1String("/usr/")) || path.startsWith(QLatin1String("/usr/local/")))
        return false;
    QProcess query;
    query.start(QStringLiteral("dpkg-query"), {QStringLiteral("-S"), path});
    return query.waitForFinished(3000) && query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0;
}

bool FeedUpdater::automaticallyDownloads() const
{
    return m_config.defaults && m_config.defaults->boolLenient(QString::fromLatin1(automaticDownloadKey));
}

void FeedUpdater::setAutomaticallyDownloads(bool on)
{
    if (m_config.defaults)
        m_config.defaults->set(QString::fromLatin1(automaticDownloadKey), on);
}

void FeedUpdater::setAutomaticallyChecks(bool on)
{
    if (on)
        m_schedule.start();
    else
        m_schedule.stop();
}

// The task is dropped on purpose: a QCoro coroutine starts at once and runs on without its Task
// object. The same holds for the two checks below.
void FeedUpdater::checkInBackground()
{
    auto running = cycle(UpdateCheck::background);
    Q_UNUSED(running);
}

void FeedUpdater::checkForInformation()
{
    auto running = cycle(UpdateCheck::information);
    Q_UNUSED(running);
}

void FeedUpdater::checkByUser()
{
    auto running = cycle(UpdateCheck::userInitiated);
    Q_UNUSED(running);
}

// Ends a cycle. m_busy is cleared before the delegate hears of it, so the delegate may start
// another check from its callback.
void FeedUpdater::finish(UpdateCheck kind)
{
    m_busy = false;
    if (m_delegate.cycleFinished)
        m_delegate.cycleFinished(kind);
}

// Fetches the feed, then its signature from the same address with ".sig" added. Past the first
// co_await it works from local copies alone, since the updater may be destroyed while a request is
// under way.
QCoro::Task<std::variant<UpdateFeed::Entry, QString>> FeedUpdater::fetchFeed()
{
    const QString cantReach = tr("Quillbox couldn't reach its update service. Check your connection and try again.");
    if (m_config.siteHost.isEmpty() || !m_config.http)
        co_return cantReach;
    const QUrl feedURL(QStringLiteral("https://") + m_config.siteHost + QLatin1Char('/') + m_config.feedPath);
    const QUrl signatureURL(feedURL.toString() + QStringLiteral(".sig"));
    if (!feedURL.isValid())
        co_return cantReach;
    const auto key = QByteArray::fromBase64Encoding(m_config.publicKey.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const std::shared_ptr<HTTPClient> http = m_config.http;
    HTTPResponse feed, signature;
    try {
        // Both stay on the update site, and neither may be larger than a
        // feed or a signature ever is.
        QNetworkRequest feedRequest(feedURL);
        feedRequest.setTransferTimeout(20000);
        feedRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
        setLargestAnswer(feedRequest, UpdateFeed::mostFeedBytes);
        HTTPRequest getFeed{feedRequest};
        feed = co_await http->send(getFeed);
        QNetworkRequest signatureRequest(signatureURL);
        signatureRequest.setTransferTimeout(20000);
        signatureRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
        setLargestAnswer(signatureRequest, UpdateFeed::mostSignatureBytes);
        HTTPRequest getSignature{signatureRequest};
        signature = co_await http->send(getSignature);
    } catch (...) {
        co_return cantReach;
    }
    // A feed that can't be fetched is a connection problem to the user; a feed without its
    // signature, or a configured key that can't be decoded, is a signing problem.
    if (feed.status != 200)
        co_return cantReach;
    if (signature.status != 200 || !key)
        co_return tr("The update isn't signed with this app's update key, so it was not installed.");
    co_return UpdateFeed::read(feed.body, signature.body, *key);
}

// Downloads the entry's file and keeps it for installStaged(). Returns false if the request fails,
// the status isn't 200, the size or hash differs from the signed entry, or the file can't be
// written; m_staged is then left as it was.
QCoro::Task<bool> FeedUpdater::downloadAndStage(UpdateFeed::Entry entry)
{
    QPointer<FeedUpdater> self(this);
    const std::shared_ptr<HTTPClient> http = m_config.http;
    HTTPResponse download;
    try {
        QNetworkRequest request(entry.url);
        request.setTransferTimeout(120000);
        // Never to another scheme or host, and never more than the feed said.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
        setLargestAnswer(request, entry.size);
        HTTPRequest get{request};
        download = co_await http->send(get);
    } catch (...) {
        co_return false;
    }
    // `self` is tested first, as the lines after this use members.
    if (!self || download.status != 200 || download.body.size() != entry.size ||
        QCryptographicHash::hash(download.body, QCryptographicHash::Sha256) != entry.sha256)
        co_return false;
    if (!writeKeptFile(stagedPath(), download.body))
        co_return false;
    // Readable and executable by all, writable by the owner (0755), as the file is to become the
    // program.
    QFile::setPermissions(stagedPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                            QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    m_staged = entry.version;
    // The delegate may keep this and call it at any time, so it holds a guarded pointer.
    // Restarting depends on the move having succeeded.
    const auto installNow = [self] {
        if (self && self->installStaged() && self->restart)
            self->restart();
    };
    if (m_delegate.willInstallAtQuit)
        m_delegate.willInstallAtQuit(entry.version, installNow);
    co_return true;
}

// Moves the staged file over the program. m_staged is cleared on success, so quitting after an
// immediate install doesn't try again; if the move fails it stays set, and quitting makes another
// attempt.
bool FeedUpdater::installStaged()
{
    if (!m_staged)
        return false;
    // One rename: the running program keeps its own file until it ends.
    if (std::rename(QFile::encodeName(stagedPath()).constData(), QFile::encodeName(m_config.program).constData()) != 0)
        return false;
    m_staged.reset();
    return true;
}

// One check from start to finish. A call during another cycle returns without telling the delegate
// anything; a check refused by mayCheck still gets its cycleFinished.
QCoro::Task<void> FeedUpdater::cycle(UpdateCheck kind)
{
    if (m_busy)
        co_return;
    if (m_delegate.mayCheck && !m_delegate.mayCheck(kind)) {
        if (m_delegate.cycleFinished)
            m_delegate.cycleFinished(kind);
        co_return;
    }
    // Set before the first wait, so a second call can't slip in between.
    m_busy = true;
    QPointer<FeedUpdater> self(this);
    const bool byUser = kind == UpdateCheck::userInitiated;
    // No request is made for a packaged program: updating it is the package manager's task.
    if (m_config.packaged) {
        if (m_delegate.noUpdateFound)
            m_delegate.noUpdateFound();
        if (byUser && m_interface)
            m_interface->managedByPackageManager();
        finish(kind);
        co_return;
    }
    const auto fetched = co_await fetchFeed();
    if (!self)
        co_return;
    // The reason is shown only to a user who asked; other checks fail quietly.
    if (const auto *why = std::get_if<QString>(&fetched)) {
        if (byUser && m_interface)
            m_interface->failed(*why);
        finish(kind);
        co_return;
    }
    const UpdateFeed::Entry entry = std::get<UpdateFeed::Entry>(fetched);
    if (!UpdateFeed::isNewer(entry.version, m_config.runningVersion)) {
        if (m_delegate.noUpdateFound)
            m_delegate.noUpdateFound();
        if (byUser && m_interface)
            m_interface->upToDate(m_config.runningVersion);
        finish(kind);
        co_return;
    }
    if (m_delegate.updateFound)
        m_delegate.updateFound(entry.version);
    // Stays false for an information check, which ends after reporting the version. A background
    // check follows the automatic download setting, and a user's check waits for an answer.
    bool install = false;
    if (kind == UpdateCheck::background) {
        install = automaticallyDownloads();
    } else if (byUser) {
        if (m_delegate.willShowUpdate)
            m_delegate.willShowUpdate(true);
        if (m_interface) {
            auto answered = Wakeup::create();
            // Shared with the callback, which may be held longer than this coroutine lives. While
            // the offer is open m_busy stays set, so scheduled checks are skipped.
            auto choice = std::make_shared<bool>(false);
            m_interface->offer(entry.version, [answered, choice](bool yes) {
                *choice = yes;
                answered->wake();
            });
            co_await answered->wait();
            if (!self)
                co_return;
            install = *choice;
        }
    }
    if (install) {
        if (m_delegate.downloadBegins)
            m_delegate.downloadBegins(entry.version);
        const bool staged = co_await downloadAndStage(entry);
        if (!self)
            co_return;
        if (!staged) {
            if (m_delegate.downloadFailed)
                m_delegate.downloadFailed();
            if (byUser && m_interface)
                m_interface->failed(tr("The update couldn't be downloaded or didn't match its description, so it was not installed."));
        }
    }
    finish(kind);
}

} // namespace qb
