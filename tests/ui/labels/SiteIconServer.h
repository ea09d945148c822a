#pragma once

// A small HTTPS server on 127.0.0.1 for the site-icon tests: answers by
// host and path, with a certificate made for the test hosts, and keeps a
// log of every request.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QHash>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>

namespace qb::test {

class SiteIconServer : public QTcpServer {
    Q_OBJECT
public:
    struct Answer {
        int status = 200;
        QByteArray contentType = "image/png";   // empty: no Content-Type header
        QByteArray body;
        int delayMs = 0;
        QByteArray location;                    // a Location header
    };

    // A certificate for every host in `hosts`.
    explicit SiteIconServer(const QStringList &hosts);

    void route(const QString &host, const QString &path, Answer answer) { m_routes.insert(host + path, answer); }
    quint16 port() const { return serverPort(); }
    const QSslCertificate &certificate() const { return m_certificate; }
    // "host/path" of every request, in arrival order.
    QStringList log;

protected:
    void incomingConnection(qintptr handle) override;

private:
    QTemporaryDir m_dir;
    QSslCertificate m_certificate;
    QSslKey m_key;
    QHash<QString, Answer> m_routes;
};

// A PNG of `side` pixels, filled with noise so that it is never tiny.
QByteArray noisyPNG(int side, QColor colour = QColor(40, 120, 200));
QByteArray imageBytes(const QImage &image, const char *format);

} // namespace qb::test
