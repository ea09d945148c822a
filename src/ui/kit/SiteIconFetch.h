#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSet>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

namespace qb {

// Finding, downloading and keeping the icon of the web site behind a
// sender's mail domain, one file per domain. Requests go over https only,
// to public addresses only (the name is resolved first and the connection
// made to the address checked), redirects included. Every failure ends in
// "no icon".
namespace SiteIconFetch {

// The requests of site icons. Tests route every host to a local server
// through `testRoute`; nothing else ever reaches a private address.
struct Session {
    // Requests stop being made once the manager is gone.
    QPointer<QNetworkAccessManager> network;
    int requestTimeoutMs = 8000;
    int resourceTimeoutMs = 20000;
    struct TestRoute {
        quint16 port = 0;                       // every host is this port on 127.0.0.1
        QList<QSslCertificate> trusted;         // the local server's certificate
    };
    std::optional<TestRoute> testRoute;
    // A group whose `stopped()` signal aborts the requests made for it.
    QPointer<QObject> scope;
    // Called with every URL requested (for tests and the log).
    std::function<void(const QUrl &)> requested;
};

// The site domain of an address ("mail.acme.example" of "a@Mail.Acme.example"),
// or none. Only a host name of letters, digits, "-" and "." counts.
std::optional<QString> mailDomain(const QString &address);
// The part of a host its owner registered: the last two labels, three under
// a listed two-level suffix ("acme.co.uk").
QString registrableDomain(const QString &host);
const QSet<QString> &twoLevelSuffixes();
const QSet<QString> &freeMailDomains();
// The registrable domain, the domain, "www." + the registrable domain; no repeats.
QStringList hostList(const QString &domain);

// The icon link a page declares (apple-touch first, else the first icon),
// resolved against the page's URL.
std::optional<QUrl> iconURL(const QString &page, const QUrl &pageURL);
std::optional<QString> attribute(const QString &name, const QString &tag);

// Whether an address may be asked: not loopback, private, link-local,
// shared, multicast or unspecified.
bool isPublicAddress(const QHostAddress &address);

// One icon download: the bytes of a 200 answer of 64 to 2,000,000 bytes that
// is not HTML and decodes to a picture at least 8 pixels wide.
QCoro::Task<std::optional<QByteArray>> fetchImage(QUrl url, Session session);
// The first 65,536 bytes of a page as text.
QCoro::Task<std::optional<QString>> fetchPage(QUrl url, Session session);
// Discovery and download without the cache: the fixed icon paths on every
// host at once (the earliest candidate that yields wins), then each host's
// page's icon link.
QCoro::Task<std::optional<QByteArray>> fetch(QString domain, Session session);
// The domain's icon from its cache file in `folder`, else from the network,
// the outcome written back (an empty file marks a failure, asked again
// after `retryAfter` seconds). PNG bytes, or none.
QCoro::Task<std::optional<QByteArray>> load(QString domain, QString folder, Session session, double retryAfter);

} // namespace SiteIconFetch

} // namespace qb
