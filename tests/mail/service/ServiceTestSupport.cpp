/*
 * Plays the far ends of sign-ins and mail connections inside the test process. The browser takes
 * the redirect address out of a sign-in page's URL and requests it over HTTP, the web server
 * records a request and then asks the handler for its path, and the relay picks a behaviour for
 * each connection by its number. All of it runs on signals of Qt's event loop, so nothing moves
 * until the test runs that loop. The callbacks hold `this`, so each helper must outlive the
 * traffic it serves.
 */
#include "ServiceTestSupport.h"

#include <QJsonDocument>
#include <QNetworkReply>

namespace qb::test {

QString idToken(const QJsonObject &claims)
{
    return QStringLiteral("eyJhbGciOiJub25lIn0.")
        + QString::fromLatin1(QJsonDocument(claims).toJson(QJsonDocument::Compact)
                                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
        + QStringLiteral(".sig");
}

BrowserOpener StandInBrowser::operator()(Respond respond)
{
    return visits([respond](const QUrlQuery &page) { return QStringList{respond(page)}; });
}

BrowserOpener StandInBrowser::visits(Visits visits)
{
    return [this, visits](const QUrl &url) {
        opened.append(url);
        const QUrlQuery query(url);
        // Returns before the redirect has answered, so `pageStatus` and `statuses` fill in later.
        visit(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded), visits(query));
        return true;
    };
}

void StandInBrowser::visit(QString redirect, QStringList queries)
{
    if (queries.isEmpty())
        return;
    const QUrl back(redirect + u'?' + queries.takeFirst());
    QNetworkReply *reply = m_network.get(QNetworkRequest(back));
    // The next visit starts only once this reply has finished, which keeps `statuses` in query
    // order. A reply without an HTTP status, such as a refused connection, records 0.
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, redirect, queries] {
        pageStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        statuses.append(pageStatus);
        reply->deleteLater();
        visit(redirect, queries);
    });
}

QString codeFor(const QUrlQuery &page)
{
    return QStringLiteral("code=the-code&state=") + page.queryItemValue(QStringLiteral("state"));
}

QString LocalWebServer::Request::field(const QString &name) const
{
    QByteArray b = body;
    // QUrlQuery leaves a plus as it is, while forms use it for a space. Replacing it before
    // percent-decoding keeps encoded pluses: `a+b%2Bc` reads as `a b+c`.
    b.replace('+', ' ');
    const QUrlQuery form(QString::fromUtf8(b));
    return form.queryItemValue(name, QUrl::FullyDecoded);
}

LocalWebServer::LocalWebServer()
{
    // A QUrl argument matches slashes too, so this one route takes paths of several segments.
    m_server.route("/<arg>", [this](const QUrl &, const QHttpServerRequest &r) {
        Request req;
        req.path = r.url().path();
        req.method = r.method() == QHttpServerRequest::Method::Post ? "POST" : "GET";
        req.body = r.body();
        req.query = r.query();
        req.contentType = r.value("Content-Type");
        // Recorded before the handler is looked up, so requests answered with 404 count as well.
        m_requests.append(req);
        Answer a{404, "not found", "text/plain"};
        if (auto it = m_handlers.find(req.path); it != m_handlers.end())
            a = it->second(req);
        return QHttpServerResponse(a.contentType, a.body, QHttpServerResponse::StatusCode(a.status));
    });
    m_port = m_server.listen(QHostAddress::LocalHost, 0);
    EXPECT_GT(m_port, 0);
}

void LocalWebServer::serve(const QString &path, QByteArray body, int status, QByteArray type)
{
    on(path, [body, status, type](const Request &) { return Answer{status, body, type}; });
}

QList<LocalWebServer::Request> LocalWebServer::requests(const QString &path) const
{
    QList<Request> out;
    for (const auto &r : m_requests)
        if (r.path == path)
            out.append(r);
    return out;
}

ServiceAddresses tokenEndpointsOn(const LocalWebServer &web)
{
    ServiceAddresses a;
    a.microsoftSignIn = web.base();
    a.googleToken = web.base() + QStringLiteral("/token");
    return a;
}

TcpRelay::TcpRelay(quint16 target) : m_target(target)
{
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
    EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
}

TcpRelay::~TcpRelay()
{
    for (QTcpSocket *s : m_sockets)
        delete s;
}

void TcpRelay::accept()
{
    while (QTcpSocket *in = m_server.nextPendingConnection()) {
        // The socket now belongs to `m_sockets`, which the destructor empties, and no longer to
        // the server.
        in->setParent(nullptr);
        m_sockets.append(in);
        // With the plan {Close, Relay}, connection 0 is closed and 1, 2 and later ones are
        // relayed.
        const Behaviour b = m_plan.value(m_count, m_plan.isEmpty() ? Behaviour::Silent : m_plan.last());
        ++m_count;
        if (b == Behaviour::Close) {
            in->close();
            continue;
        }
        if (b == Behaviour::Greet)
            in->write(m_greeting);
        if (b == Behaviour::Silent || b == Behaviour::Greet)
            continue;
        auto *out = new QTcpSocket;
        m_sockets.append(out);
        // Bytes that come before the target is connected stay in the buffer of `in`; the
        // `connected` handler below sends them on.
        QObject::connect(in, &QTcpSocket::readyRead, out, [in, out] {
            if (out->state() == QAbstractSocket::ConnectedState)
                out->write(in->readAll());
        });
        QObject::connect(out, &QTcpSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
        QObject::connect(in, &QTcpSocket::disconnected, out, [out] { out->disconnectFromHost(); });
        QObject::connect(out, &QTcpSocket::disconnected, in, [in] { in->disconnectFromHost(); });
        QObject::connect(out, &QTcpSocket::connected, in, [in, out] { out->write(in->readAll()); });
        out->connectToHost(QHostAddress::LocalHost, m_target);
    }
}

} // namespace qb::test
