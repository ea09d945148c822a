#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>

class QLocalServer;
class QLocalSocket;

namespace qb {

// One interactive copy at a time, over a local socket in the program's
// private runtime folder (mode 0700, so only this user reaches it). A new
// start offers its links to the running copy; only a copy that answers
// takes them over, and it is waited for only briefly. A copy that is gone or
// doesn't answer is replaced: the new start listens in its place. The
// headless modes never listen, so they never take a start over.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `socketPath` empty: "instance" in the private runtime folder.
    explicit SingleInstance(QString socketPath = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    QString socketPath() const { return m_path; }

    // Blocking, before the event loop runs: true when a running copy
    // answered that it took `links` (possibly none: it shows its window).
    // Takes the start-up lock, which listen() or the destructor releases.
    bool handOver(const QStringList &links, std::chrono::milliseconds limit = std::chrono::milliseconds(2000));
    // Listens for later starts in place of a copy that is gone.
    bool listen();
    bool isListening() const;

    // At most this many links of at most this many characters each are taken.
    static constexpr int maxLinks = 100;
    static constexpr int maxLinkLength = 8192;
    static constexpr int maxMessage = 1 << 20;

    // The message a start sends, and its reading (none when malformed).
    static QByteArray encodeLinks(const QStringList &links);
    static std::optional<QStringList> decodeLinks(const QByteArray &line);

signals:
    // Another start handed over its links (empty: it only wants the window).
    void handedOver(const QStringList &links);

private:
    void takeLock();
    void releaseLock();
    void onConnection();

    QString m_path;
    int m_lockFd = -1;
    QLocalServer *m_server = nullptr;
};

} // namespace qb
