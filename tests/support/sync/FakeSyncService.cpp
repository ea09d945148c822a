/*
 * Keeps the whole store in memory and answers over HTTPS. handleRequest() takes a request through
 * fixed stages: it is recorded, then may meet the outage, a queued failure, the path check and the
 * token check, and only then reaches the documents. The switches that tests set are read at those
 * stages, so they act on the next request without a restart.
 */
#include "support/sync/FakeSyncService.h"

#include "support/servers/ImapTestCertificate.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

namespace qb::test {

FakeSyncService::FakeSyncService()
{
    const auto &c = ImapTestCertificate::get();
    sslSetup(c.certificate, c.key);
    m_port = listen(QHostAddress::LocalHost, 0);
}

QUrl FakeSyncService::endpoint() const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1/api/sync").arg(m_port));
}

QString FakeSyncService::host() const
{
    return QStringLiteral("127.0.0.1");
}

void FakeSyncService::failNext(int status, int count, const QByteArray &method)
{
    for (int i = 0; i < count; ++i)
        m_failures.append({method, status});
}

QList<FakeSyncService::Request> FakeSyncService::requestsWith(const QByteArray &method) const
{
    QList<Request> out;
    for (const auto &r : m_requests)
        if (r.method == method)
            out.append(r);
    return out;
}

// Requests are included with their paths, tokens and bodies, so a blob since replaced or deleted,
// or one that was refused, still shows up.
QByteArray FakeSyncService::everythingStored() const
{
    QByteArray all;
    for (const auto &group : m_groups)
        for (auto it = group.begin(); it != group.end(); ++it)
            all += it.key().toUtf8() + ' ' + it->blob.toUtf8() + '\n';
    for (const auto &r : m_requests)
        all += r.path.toUtf8() + ' ' + r.authorization + ' ' + r.body + '\n';
    return all;
}

// Returns true on every path, which tells the base class that the request has been answered.
bool FakeSyncService::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    Request r;
    switch (request.method()) {
    case QHttpServerRequest::Method::Get: r.method = "GET"; break;
    case QHttpServerRequest::Method::Put: r.method = "PUT"; break;
    case QHttpServerRequest::Method::Delete: r.method = "DELETE"; break;
    default: r.method = "OTHER"; break;
    }
    r.path = request.url().path();
    r.authorization = request.value("authorization");
    r.contentType = request.value("content-type");
    r.body = request.body();
    m_requests.append(r);

    auto responder = makeResponder(request, socket);
    auto answer = [&](int status, const QByteArray &body) {
        responder.write(body, "application/json", QHttpServerResponder::StatusCode(status));
    };
    if (m_down) {
        answer(503, R"({"error":"unavailable"})");
        return true;
    }
    // The first entry that fits is used up. With PUT/500 and any/503 queued, a GET passes over the
    // first and gets 503; the next PUT gets 500.
    for (qsizetype i = 0; i < m_failures.size(); ++i) {
        if (m_failures[i].first.isEmpty() || m_failures[i].first == r.method) {
            answer(m_failures.takeAt(i).second, R"({"error":"failing on demand"})");
            return true;
        }
    }
    const QString prefix = QStringLiteral("/api/sync/");
    if (!r.path.startsWith(prefix)) {
        answer(404, R"({"error":"not found"})");
        return true;
    }
    // A path that ends with the group gives one part, group/phone gives two. A trailing slash also
    // gives two, the second empty, so a GET of "group/" ends in 405.
    const QStringList parts = r.path.mid(prefix.size()).split(QLatin1Char('/'));
    const QString group = parts.value(0);
    if (group.size() != 32 || parts.size() > 2) {
        answer(404, R"({"error":"not found"})");
        return true;
    }
    if (!r.authorization.startsWith("Bearer ")) {
        answer(401, R"({"error":"no token"})");
        return true;
    }
    // The token is bound before the method is looked at, so even a request that ends in 405 claims
    // the group. Deleting documents does not free it.
    const auto bound = m_tokens.constFind(group);
    if (bound == m_tokens.constEnd())
        m_tokens.insert(group, r.authorization);
    else if (*bound != r.authorization) {
        answer(401, R"({"error":"wrong token"})");
        return true;
    }
    if (parts.size() == 1 && r.method == "GET") {
        QJsonArray docs;
        // value() does not create the group; an unknown one lists as empty.
        const auto &devices = m_groups.value(group);
        for (auto it = devices.begin(); it != devices.end(); ++it)
            docs.append(QJsonObject{{QStringLiteral("device"), it.key()},
                                    {QStringLiteral("blob"), it->blob},
                                    {QStringLiteral("updated"), it->updated}});
        QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("docs"), docs}}).toJson(QJsonDocument::Compact);
        // Cut after encoding and still sent with 200, so the client meets it as broken JSON. A
        // refused list leaves the flag set.
        if (m_cutNext) {
            m_cutNext = false;
            body.truncate(body.size() / 2);
        }
        answer(200, body);
        return true;
    }
    if (parts.size() == 2 && r.method == "PUT") {
        const auto json = QJsonDocument::fromJson(r.body).object();
        if (r.contentType != "application/json" || !json.value(QStringLiteral("blob")).isString()) {
            answer(400, R"({"error":"bad body"})");
            return true;
        }
        // A clock of its own: each stored PUT is 1000 later than the last, however fast they come.
        m_clock += 1000;
        m_groups[group][parts[1]] = Stored{json.value(QStringLiteral("blob")).toString(), m_clock};
        answer(204, {});
        return true;
    }
    if (parts.size() == 2 && r.method == "DELETE") {
        m_groups[group].remove(parts[1]);
        answer(204, {});
        return true;
    }
    answer(405, R"({"error":"method"})");
    return true;
}

} // namespace qb::test
