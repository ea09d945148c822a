#pragma once

// Helpers shared by the mail service tests: a local HTTP server that plays
// token endpoints and document hosts, id tokens and a stand-in browser for
// sign-ins.

#include "mail/service/BrowserSignIn.h"
#include "mail/service/ServiceAddresses.h"
#include "support/TestSupport.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace qb::test {

// An unsigned id token carrying `claims`.
QString idToken(const QJsonObject &claims);

// The system browser of sign-in tests: it goes from the sign-in page straight
// back to the page's redirect address with what `respond` makes of the page's
// query, and keeps the pages it opened and the status the redirect answered.
// With `visits`, the redirect address is visited once for each query made,
// one after the other, as when other local programs get there first.
class StandInBrowser {
public:
    using Respond = std::function<QString(const QUrlQuery &)>;
    using Visits = std::function<QStringList(const QUrlQuery &)>;
    BrowserOpener operator()(Respond respond);
    BrowserOpener visits(Visits visits);

    QList<QUrl> opened;
    int pageStatus = 0;
    QList<int> statuses;   // of every visit, in order

private:
    void visit(QString redirect, QStringList queries);
    QNetworkAccessManager m_network;
};

// What the browser brings back from a sign-in that went well: a code and the page's state.
QString codeFor(const QUrlQuery &page);

// Points the service addresses somewhere for one test and restores them.
class ScopedAddresses {
public:
    explicit ScopedAddresses(ServiceAddresses addresses) : m_saved(ServiceAddresses::current())
    {
        ServiceAddresses::setCurrent(std::move(addresses));
    }
    ~ScopedAddresses() { ServiceAddresses::setCurrent(m_saved); }

private:
    ServiceAddresses m_saved;
};

// A local HTTP server: each path answers from a handler; every request is recorded.
class LocalWebServer {
public:
    struct Request {
        QString path;
        QByteArray method;
        QByteArray body;
        QUrlQuery query;
        QByteArray contentType;
        // The form fields of a URL-encoded body.
        QString field(const QString &name) const;
    };
    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
    };
    using Handler = std::function<Answer(const Request &)>;

    LocalWebServer();
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    void on(const QString &path, Handler handler) { m_handlers[path] = std::move(handler); }
    // Answers `path` with the same body every time.
    void serve(const QString &path, QByteArray body, int status = 200, QByteArray type = "application/json");
    QList<Request> requests(const QString &path) const;
    int count(const QString &path) const { return int(requests(path).size()); }

private:
    QHttpServer m_server;
    quint16 m_port = 0;
    std::map<QString, Handler> m_handlers;
    QList<Request> m_requests;
};

// A TCP server on 127.0.0.1 that treats each connection as told: stays
// silent, closes it at once, or relays it to another port (so a test can let a
// real server answer only the second connection).
class TcpRelay {
public:
    enum class Behaviour { Silent, Close, Relay, Greet };
    explicit TcpRelay(quint16 target = 0);
    ~TcpRelay();
    quint16 port() const { return m_server.serverPort(); }
    // Behaviour of the n-th connection (from 0); later ones repeat the last.
    void setPlan(QList<Behaviour> plan) { m_plan = std::move(plan); }
    int connections() const { return m_count; }
    // What Greet sends before it falls silent.
    void setGreeting(QByteArray line) { m_greeting = std::move(line); }

private:
    void accept();
    QTcpServer m_server;
    quint16 m_target;
    QList<Behaviour> m_plan{Behaviour::Silent};
    QByteArray m_greeting;
    int m_count = 0;
    QList<QTcpSocket *> m_sockets;
};

// The service addresses with Microsoft's and Google's token endpoints on `web`.
ServiceAddresses tokenEndpointsOn(const LocalWebServer &web);

} // namespace qb::test
