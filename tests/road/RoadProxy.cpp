/*
 * Relays TCP between local clients and one local port, counts the bytes sent down, and can delay,
 * refuse or cut connections. Each accepted client gets a Pair, which start joins to a server
 * socket; when either side ends, close ends the other. Pairs stay listed until the proxy is
 * destroyed.
 */
#include "RoadProxy.h"

namespace qb::test {

RoadProxy::RoadProxy(quint16 targetPort, QObject *parent) : QObject(parent), m_target(targetPort)
{
    // Port 0 lets the system choose a free one.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &RoadProxy::accept);
}

RoadProxy::~RoadProxy()
{
    for (Pair *p : std::as_const(m_pairs)) {
        if (p->client)
            p->client->abort();
        if (p->server)
            p->server->abort();
        // Aborting can call close on this pair at once, so the pair is freed last.
        delete p;
    }
}

void RoadProxy::resetCounts()
{
    // The pairs keep their own counts, so bytesPerConnection still includes earlier traffic.
    m_bytesDown = 0;
    m_connections = 0;
}

QList<qint64> RoadProxy::bytesPerConnection() const
{
    QList<qint64> out;
    for (const Pair *p : m_pairs)
        out.append(p->down);
    return out;
}

void RoadProxy::hold(bool on)
{
    // Pairs already started keep flowing.
    m_held = on;
    if (!on)
        for (Pair *p : std::as_const(m_pairs))
            if (!p->started)
                start(p);
}

void RoadProxy::setAway(bool on)
{
    m_away = on;
    if (on)
        for (Pair *p : std::as_const(m_pairs))
            close(p, true);
}

void RoadProxy::accept()
{
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        client->setParent(this);
        // Refused clients are counted but get no pair.
        if (m_away) {
            ++m_connections;
            client->abort();
            client->deleteLater();
            continue;
        }
        auto *pair = new Pair;
        pair->client = client;
        m_pairs.append(pair);
        ++m_connections;
        connect(client, &QTcpSocket::disconnected, this, [this, pair] { close(pair, false); });
        if (!m_held)
            start(pair);
    }
}

void RoadProxy::start(Pair *pair)
{
    pair->started = true;
    if (!pair->client)
        return;
    auto *server = new QTcpSocket(this);
    pair->server = server;
    // Writes before the connection is made wait in the socket's buffer.
    server->connectToHost(QHostAddress::LocalHost, m_target);
    // Bytes that came during a hold raise no new signal, so they are passed on here.
    if (pair->client->bytesAvailable())
        server->write(pair->client->readAll());
    connect(pair->client, &QTcpSocket::readyRead, this, [pair] {
        if (pair->client && pair->server)
            pair->server->write(pair->client->readAll());
    });
    connect(server, &QTcpSocket::readyRead, this, [this, pair] {
        if (!pair->server || !pair->client)
            return;
        const QByteArray data = pair->server->readAll();
        pair->down += data.size();
        m_bytesDown += data.size();
        pair->client->write(data);
        // With a limit of 12000, a connection at 11000 that receives 4000 more is cut at 15000.
        // This happens once per proxy.
        if (m_cutAfter && !m_cut && pair->down >= *m_cutAfter) {
            m_cut = true;
            if (m_awayAfterCut)
                setAway(true);
            else
                close(pair, true);
        }
    });
    connect(server, &QTcpSocket::disconnected, this, [this, pair] { close(pair, false); });
    connect(server, &QTcpSocket::errorOccurred, this, [this, pair] { close(pair, false); });
}

void RoadProxy::close(Pair *pair, bool abort)
{
    for (QTcpSocket *s : {pair->client.data(), pair->server.data()}) {
        if (!s)
            continue;
        // Aborting drops unsent bytes; disconnecting sends them first.
        if (abort)
            s->abort();
        else
            s->disconnectFromHost();
    }
}

} // namespace qb::test
