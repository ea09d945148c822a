#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

class QDeadlineTimer;
class QLocalServer;
class QLocalSocket;

namespace qb {

// One interactive copy over one data folder. The copy that runs holds a
// lock on a file in the data folder for as long as it lives, and listens on
// a local socket of that folder in the program's private runtime folder
// (mode 0700, so only this user reaches it). A later start offers its links
// to the copy holding the lock; it never runs beside it, also when that copy
// doesn't answer. Only the holder of the lock listens, so a socket it finds
// there without a holder is a gone copy's. The headless modes (the MCP
// server) never take the lock: they read the data beside the app.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Start {
        first,        // no other copy: this one holds the lock and listens
        handedOver,   // the running copy took the links
        notAnswering, // another copy holds the lock and didn't answer in time
    };

    // Empty paths: the data folder's lock file, and that folder's socket in
    // the private runtime folder.
    explicit SingleInstance(QString socketPath = {}, QString lockPath = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    QString socketPath() const { return m_path; }
    QString lockPath() const { return m_lockPath; }

    // Blocking, before the event loop runs. Offers `links` (possibly none:
    // the window is asked for) to a running copy; a copy that is ending
    // meanwhile is waited for and then replaced, all within `limit`.
    Start start(const QStringList &links, std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Takes the lock when no copy holds it and listens; false when another
    // copy holds it.
    bool listen();
    bool isListening() const;
    bool holdsLock() const { return m_holds; }
    // The process id the holder of the lock wrote in it, when one holds it.
    std::optional<qint64> holder() const;

    // Asked at each later start: false lets it go unanswered (a copy that is
    // quitting), and that start waits for this copy to end. None: always.
    void setAnswering(std::function<bool()> answering) { m_answering = std::move(answering); }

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
    enum class Offer { answered, unanswered, nobody };
    enum class Lock { taken, held, unavailable };
    Lock takeLock();
    Offer offer(const QStringList &links, const QDeadlineTimer &deadline);
    bool listenHere();
    void onConnection();

    QString m_path;
    QString m_lockPath;
    int m_lockFd = -1;
    bool m_holds = false;
    QLocalServer *m_server = nullptr;
    std::function<bool()> m_answering;
};

} // namespace qb
