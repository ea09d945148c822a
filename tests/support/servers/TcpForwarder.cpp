/*
 * Joins each client accepted in forward mode to a second socket that connects to the target port,
 * and copies bytes both ways from Qt signals, so it moves only while an event loop runs. The
 * constructor merely picks the port; open() starts the listening. Pairs stay in m_pairs, dead ones
 * too, until the destructor.
 */
#include "TcpForwarder.h"

#include <QHostAddress>

namespace qb::test {

struct TcpForwarder::Pair {
    QPointer<QTcpSocket> client;
    QPointer<QTcpSocket> server;

    void cut()
    {
        if (client)
            client->abort();
        if (server)
            server->abort();
    }
    ~Pair()
    {
        cut();
        delete client.data();
        delete server.data();
    }
};

TcpForwarder::TcpForwarder(quint16 targetPort) : m_target(targetPort)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TcpForwarder::onConnection);
    // A free port, kept for the forwarder's life: listened on now and let go.
    QTcpServer probe;
    // Port 0 lets the system choose. If that fails, m_port stays 0 and open() returns false.
    if (probe.listen(QHostAddress::LocalHost, 0))
        m_port = probe.serverPort();
}

TcpForwarder::~TcpForwarder()
{
    m_server.close();
    m_pairs.clear();
}

bool TcpForwarder::open(Mode mode)
{
    // Set even while listening: the new mode counts for later connections, and pairs already
    // joined go on.
    m_mode = mode;
    if (m_server.isListening())
        return true;
    return m_port != 0 && m_server.listen(QHostAddress::LocalHost, m_port);
}

void TcpForwarder::close()
{
    m_server.close();
    cutAll();
}

void TcpForwarder::cutAll()
{
    for (const auto &p : m_pairs)
        p->cut();
}

void TcpForwarder::onConnection()
{
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        ++m_accepted;
        if (m_mode == Mode::hangUp) {
            client->close();
            client->deleteLater();
            continue;
        }
        auto pair = std::make_unique<Pair>();
        pair->client = client;
        // Takes the socket from m_server, its parent, so that the pair owns it.
        client->setParent(nullptr);
        auto *server = new QTcpSocket();
        pair->server = server;
        const QPointer<QTcpSocket> c = client;
        const QPointer<QTcpSocket> s = server;
        connect(client, &QTcpSocket::readyRead, this, [c, s] {
            if (c && s)
                s->write(c->readAll());
        });
        // Bytes that came before readyRead was connected cause no signal of their own, so they are
        // sent on here.
        connect(server, &QTcpSocket::connected, this, [c, s] {
            if (c && s && c->bytesAvailable() > 0)
                s->write(c->readAll());
        });
        connect(server, &QTcpSocket::readyRead, this, [c, s] {
            if (c && s)
                c->write(s->readAll());
        });
        // disconnectFromHost() first sends what is still queued, so the last bytes before a
        // hang-up are not dropped.
        connect(client, &QTcpSocket::disconnected, this, [s] {
            if (s)
                s->disconnectFromHost();
        });
        connect(server, &QTcpSocket::disconnected, this, [c] {
            if (c)
                c->disconnectFromHost();
        });
        server->connectToHost(QHostAddress::LocalHost, m_target);
        m_pairs.push_back(std::move(pair));
    }
}

} // namespace qb::test
