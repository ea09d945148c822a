/*
 * Answers HTTPS requests on the loopback address with replies that a test has laid down
 * beforehand. The constructor makes a self-signed certificate, loads it with its key and starts
 * listening. Each connection then gets its own TLS socket and buffer, and a request is logged,
 * looked up by host and path, and answered after the delay its route asks for. Routes are read
 * when a request arrives, so a test must add them before it fetches. Two helpers make the picture
 * bytes that the routes serve.
 */
#include "SiteIconServer.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QTimer>
#include <stdexcept>

namespace qb::test {

SiteIconServer::SiteIconServer(const QStringList &hosts)
{
    const QString cert = m_dir.filePath(QStringLiteral("cert.pem")), key = m_dir.filePath(QStringLiteral("key.pem"));
    QStringList names;
    for (const QString &h : hosts)
        names.append(QStringLiteral("DNS:") + h);
    // The key is a P-256 one without a passphrase, so it can be loaded unattended. Clients match a
    // host against the alternative names, which is why each host is listed there and not just the
    // first one as the common name.
    QProcess p;
    p.start(QStringLiteral("openssl"),
            {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out",
             cert, "-days", "2", "-subj", "/CN=" + hosts.value(0), "-addext", "subjectAltName=" + names.join(u',')});
    // A missing openssl program also ends up here, since waitForFinished returns false for a
    // process that didn't start.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        throw std::runtime_error("openssl req failed");
    QFile cf(cert), kf(key);
    cf.open(QIODevice::ReadOnly);
    kf.open(QIODevice::ReadOnly);
    m_certificate = QSslCertificate(cf.readAll(), QSsl::Pem);
    m_key = QSslKey(kf.readAll(), QSsl::Ec, QSsl::Pem);
    // Port 0 lets the system pick a free port, so servers of parallel runs don't collide; port()
    // tells which one it was.
    if (!listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("listen failed");
}

void SiteIconServer::incomingConnection(qintptr handle)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(m_certificate);
    socket->setPrivateKey(m_key);
    // A request may arrive in several pieces, so they are gathered here until the blank line that
    // ends the headers. The buffer is freed with its socket.
    auto *buffer = new QByteArray;
    connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
        *buffer += socket->readAll();
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = buffer->left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        QString host;
        // Header names are matched in any case and the port is cut off: "Host: acme.example:4433"
        // gives "acme.example".
        for (const QByteArray &line : lines)
            if (line.toLower().startsWith("host:"))
                host = QString::fromLatin1(line.mid(5).trimmed()).section(u':', 0, 0);
        const QString path = QString::fromLatin1(first.value(1));
        // Logged before the lookup, so requests that end in a 404 are in the log too. The path
        // keeps its query string, and a route must match it exactly.
        log.append(host + path);
        buffer->clear();
        const Answer answer = m_routes.value(host + path, Answer{404, "text/plain", "not here"});
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\n";
        if (!answer.contentType.isEmpty())
            reply += "Content-Type: " + answer.contentType + "\r\n";
        if (!answer.location.isEmpty())
            reply += "Location: " + answer.location + "\r\n";
        reply += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n" + answer.body;
        QPointer<QSslSocket> alive(socket);
        // The delay holds back this connection alone, so a request made later can be answered
        // earlier. disconnectFromHost still sends what has been written before it closes.
        QTimer::singleShot(answer.delayMs, socket, [alive, reply] {
            if (!alive)
                return;
            alive->write(reply);
            alive->disconnectFromHost();
        });
    });
    socket->startServerEncryption();
}

QByteArray imageBytes(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray noisyPNG(int side, QColor colour)
{
    QImage image(side, side, QImage::Format_ARGB32);
    auto *random = QRandomGenerator::global();
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixelColor(x, y, colour.lighter(90 + int(random->bounded(20))));
    return imageBytes(image, "PNG");
}

} // namespace qb::test
