#pragma once

#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>
#include <vector>

namespace qb::test {

// A port on 127.0.0.1 that stands for a server behind it: while open it
// passes every connection's bytes through to the server unchanged (TLS
// included); it can refuse connections (closed, as a server that is down),
// take them and close them at once (as a server that hangs up), and cut
// every connection it passes.
class TcpForwarder : public QObject {
    Q_OBJECT
public:
    enum class Mode { forward, hangUp };

    // The port is chosen now and kept while the forwarder lives.
    explicit TcpForwarder(quint16 targetPort);
    ~TcpForwarder() override;

    quint16 port() const { return m_port; }
    // Listens again on the same port; false when it can't.
    bool open(Mode mode = Mode::forward);
    // Stops listening (new connections are refused) and cuts the open ones.
    void close();
    void cutAll();
    // Connections taken since the forwarder was made.
    int accepted() const { return m_accepted; }

private:
    struct Pair;
    void onConnection();

    quint16 m_target;
    quint16 m_port = 0;
    Mode m_mode = Mode::forward;
    QTcpServer m_server;
    std::vector<std::unique_ptr<Pair>> m_pairs;
    int m_accepted = 0;
};

} // namespace qb::test
