#pragma once

// A TCP relay on 127.0.0.1 in front of a server: it counts what the server
// sends, can hold new connections back (the server seems away) and can cut,
// once, the first connection that has carried a given number of bytes, or
// drop every connection for a while.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <optional>

namespace qb::test {

class RoadProxy : public QObject {
    Q_OBJECT
public:
    explicit RoadProxy(quint16 targetPort, QObject *parent = nullptr);
    ~RoadProxy() override;

    quint16 port() const { return m_server.serverPort(); }

    // Bytes from the server to clients, over every connection so far.
    qint64 bytesDown() const { return m_bytesDown; }
    int connections() const { return m_connections; }
    // What the server sent over each connection, in the order they came.
    QList<qint64> bytesPerConnection() const;
    void resetCounts();

    // While held, clients connect but nothing reaches the server.
    void hold(bool on);
    // Cuts the first connection that has carried `bytes` from the server,
    // once; with `goesAway`, the server then seems away (below) at once.
    void cutOnceAfter(qint64 bytes, bool goesAway = false)
    {
        m_cutAfter = bytes;
        m_awayAfterCut = goesAway;
    }
    bool hasCut() const { return m_cut; }
    // While away, every connection is dropped: those open now and each new
    // one as soon as it comes, the way a restarting server does.
    void setAway(bool on);
    bool isAway() const { return m_away; }

private:
    struct Pair {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> server;
        qint64 down = 0;
        bool started = false;
    };
    void accept();
    void start(Pair *pair);
    void close(Pair *pair, bool abort);

    QTcpServer m_server;
    quint16 m_target;
    QList<Pair *> m_pairs;
    qint64 m_bytesDown = 0;
    int m_connections = 0;
    bool m_held = false;
    std::optional<qint64> m_cutAfter;
    bool m_cut = false;
    bool m_awayAfterCut = false;
    bool m_away = false;
};

} // namespace qb::test
