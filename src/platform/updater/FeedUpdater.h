#pragma once

#include "platform/updater/Updater.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <optional>
#include <variant>

namespace qb {

class HTTPClient;
class UserDefaults;

// The update feed: "https://<site host>/updates/linux-x86_64.json", its
// Ed25519 signature (base64, of the feed's exact bytes) beside it with
// ".sig" appended, and in it the version, the HTTPS address of the new
// program, its SHA-256 and its size.
namespace UpdateFeed {

struct Entry {
    QString version;
    QUrl url;
    QByteArray sha256;   // 32 bytes
    qint64 size = 0;
    bool operator==(const Entry &) const = default;
};

// The most a feed and its signature are read to; anything longer is refused.
inline constexpr qint64 mostFeedBytes = 1 << 20;
inline constexpr qint64 mostSignatureBytes = 4096;

// Whether `signature` is `key`'s Ed25519 signature of `message`.
bool signatureHolds(const QByteArray &message, const QByteArray &signature, const QByteArray &publicKey);
// The feed's entry once its signature holds and it names an HTTPS download;
// else why not.
std::variant<Entry, QString> read(const QByteArray &feed, const QByteArray &signatureBase64, const QByteArray &publicKey);
// Whether `candidate` is a newer version than `running` (numbers compared part by part).
bool isNewer(const QString &candidate, const QString &running);

} // namespace UpdateFeed

// The Updater over the signed feed. It never installs a download whose
// feed is not signed with the configured key, that does not come over
// HTTPS, or whose bytes do not match the feed. An update is staged beside
// the program and put in its place at quit (or at once, with a restart).
// A copy installed from a package never updates itself: the package
// manager does that.
class FeedUpdater : public Updater {
    Q_OBJECT
public:
    struct Config {
        QString siteHost;
        QString publicKey;   // base64 of the 32-byte key
        QString runningVersion;
        // The installed program that an update replaces.
        QString program;
        std::shared_ptr<HTTPClient> http;
        UserDefaults *defaults = nullptr;
        bool packaged = false;
        QString feedPath = QStringLiteral("updates/linux-x86_64.json");
        std::chrono::milliseconds checkEvery{std::chrono::hours(24)};
    };

    explicit FeedUpdater(Config config, QObject *parent = nullptr);
    ~FeedUpdater() override;

    // Whether this copy came from a package (its program under /usr, known to dpkg).
    static bool isPackaged(const QString &program);

    bool automaticallyDownloads() const override;
    void setAutomaticallyDownloads(bool on) override;
    void setAutomaticallyChecks(bool on) override;
    bool isBusy() const override { return m_busy; }
    void checkInBackground() override;
    void checkForInformation() override;
    void checkByUser() override;

    QString stagedPath() const { return m_config.program + QStringLiteral(".update"); }
    std::optional<QString> stagedVersion() const { return m_staged; }
    // Puts the staged program in the installed one's place; true when done.
    bool installStaged();
    // Starts the program again after installNow (the application sets it).
    std::function<void()> restart;

    static constexpr const char *automaticDownloadKey = "updatesDownloadAutomatically";

private:
    QCoro::Task<std::variant<UpdateFeed::Entry, QString>> fetchFeed();
    QCoro::Task<void> cycle(UpdateCheck kind);
    QCoro::Task<bool> downloadAndStage(UpdateFeed::Entry entry);
    void finish(UpdateCheck kind);

    Config m_config;
    bool m_busy = false;
    std::optional<QString> m_staged;
    QTimer m_schedule;
};

} // namespace qb
