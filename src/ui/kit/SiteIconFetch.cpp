/*
 * Finds a site icon for a mail domain and keeps it in a folder, in a file named after the domain.
 * load() answers from that file when it can and otherwise runs fetch(), which asks several hosts
 * for the usual icon paths at once and then searches each host's page for an icon link. Requests
 * pass through follow() and start(), so a redirect meets the same checks of scheme, host and
 * address as the first URL. The first phase's tasks share one Arrivals object, which holds their
 * results and wakes fetch(). Domains should come from mailDomain(), because they become file and
 * host names.
 */
#include "ui/kit/SiteIconFetch.h"

#include "mail/text/PictureData.h"
#include "platform/base/KeptFile.h"
#include "platform/base/WorkPools.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroIODevice>
#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>
#include <vector>

namespace qb::SiteIconFetch {

namespace {

// A body of 64 to 2000000 bytes is accepted, both ends included.
constexpr qsizetype smallestIcon = 64;
constexpr qsizetype largestIcon = 2000000;
// A page is read this far at most, so an icon link must begin and end within the first 65536
// bytes.
constexpr qsizetype pageLimit = 65536;
constexpr int iconSide = 256;
constexpr int mostRedirects = 5;
const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);

// ASCII letters pass in lower case alone, so the text must be lower-cased first. Letters beyond
// ASCII pass for internationalised names; slashes, colons and percent signs do not.
bool isHostCharacter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || (c.unicode() > 0x7F && c.isLetterOrNumber());
}

bool isPNG(const QByteArray &bytes) { return bytes.startsWith(pngSignature); }

// Awaits the next emission of a signal. Later emissions (already queued or
// not) find the wait over and touch nothing, unlike a plain signal await.
template<typename T, typename Signal>
class NextSignal {
public:
    // Nothing is connected until await_suspend(), so an emission before the co_await goes unseen.
    // Callers must test their condition first and then wait without suspending in between. The
    // object must outlive the wait, because its destruction drops the connection that would resume
    // the coroutine.
    NextSignal(T *object, Signal signal) : m_object(object), m_signal(signal), m_link(std::make_shared<Link>()) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        auto over = std::make_shared<bool>(false);
        // The queued connection resumes the coroutine from the event loop, not inside the
        // emission, so the coroutine may then destroy the emitter. The lambda shares ownership of
        // the flag, which a call delivered after the awaiter's end still reads.
        m_link->connection = QObject::connect(
            m_object, m_signal, m_object,
            [over, waiting] {
                if (*over)
                    return;
                *over = true;
                // The flag is set before this, because resuming can run the coroutine past the
                // wait and destroy the awaiter.
                waiting.resume();
            },
            Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}

private:
    // Shared by the copies the coroutine machinery makes; the last one disconnects.
    struct Link {
        QMetaObject::Connection connection;
        ~Link() { QObject::disconnect(connection); }
    };
    T *m_object;
    Signal m_signal;
    std::shared_ptr<Link> m_link;
};

// Wakes a waiting step on any news of a reply: headers, data or its end
// (which the resource time-out guarantees).
class ReplyNews : public QObject {
    Q_OBJECT
public:
    explicit ReplyNews(QNetworkReply *reply)
    {
        connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyNews::news);
        connect(reply, &QNetworkReply::readyRead, this, &ReplyNews::news);
        connect(reply, &QNetworkReply::finished, this, &ReplyNews::news);
    }
signals:
    void news();
};

// Waking says that something happened, not what, so callers loop and test the reply again. The
// ReplyNews object lives in this coroutine's frame and takes its connections with it.
QCoro::Task<void> nextEvent(QNetworkReply *reply)
{
    ReplyNews news(reply);
    NextSignal wake(&news, &ReplyNews::news);
    co_await wake;
}

// The addresses to connect to for `host`: the test route, or the host's
// public addresses (none when any address is not public).
QCoro::Task<QList<QHostAddress>> addressesOf(QString host, Session session)
{
    // The test route skips both the lookup and the public address check: each host leads to this
    // machine.
    if (session.testRoute)
        co_return QList<QHostAddress>{QHostAddress(QHostAddress::LocalHost)};
    // Names kept for tests and local networks never have a public site.
    for (const char *reserved : {".example", ".test", ".invalid", ".localhost", ".local", ".internal", ".lan", ".home.arpa"})
        if (host.endsWith(QLatin1String(reserved)) || host == QLatin1String(reserved + 1))
            co_return QList<QHostAddress>{};
    for (const char *reserved : {"localhost", "example.com", "example.net", "example.org"})
        if (host == QLatin1String(reserved) || host.endsWith(u'.' + QLatin1String(reserved)))
            co_return QList<QHostAddress>{};
    // A host that is itself an address needs no lookup but must pass the same test.
    QHostAddress literal;
    if (literal.setAddress(host))
        co_return isPublicAddress(literal) ? QList<QHostAddress>{literal} : QList<QHostAddress>{};
    // Named, not a temporary of the co_await: g++ 12 destroys such temporaries twice.
    auto lookup = QtConcurrent::run(&waitingJobs(), [host] { return QHostInfo::fromName(host); });
    // fromName() blocks until the resolver answers, so it runs on a pool while this coroutine is
    // suspended.
    const QHostInfo info = co_await lookup;
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
        co_return QList<QHostAddress>{};
    for (const QHostAddress &a : info.addresses())
        if (!isPublicAddress(a))
            co_return QList<QHostAddress>{};
    co_return info.addresses();
}

// Sends a GET of `url` (https only) to an address checked beforehand, the
// name kept for the Host header and the certificate. Redirects are not
// followed here.
QCoro::Task<QNetworkReply *> start(QUrl url, Session session)
{
    // A URL carrying a user name or password is refused too. As follow() comes through here for
    // each hop, a redirect to plain http ends the chain.
    if (!session.network || url.scheme() != QLatin1String("https") || url.host().isEmpty() || !url.userInfo().isEmpty())
        co_return nullptr;
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    const QList<QHostAddress> addresses = co_await addressesOf(host, session);
    if (addresses.isEmpty())
        co_return nullptr;
    // The request goes to the checked address itself. With the name left in the URL, the network
    // stack would look it up again and might get a different, unchecked address.
    QUrl target = url;
    const QHostAddress &address = addresses.first();
    // An IPv6 address needs brackets in a URL, or its colons would be confused with the port
    // separator.
    target.setHost(address.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + address.toString() + u']' : address.toString());
    if (session.testRoute)
        target.setPort(session.testRoute->port);
    QNetworkRequest request(target);
    QByteArray hostHeader = host.toUtf8();
    // The port comes from the original URL, so the test route's port does not show up here. Port
    // 8443 is appended as ":8443"; 443 and an unset port (-1) add nothing.
    if (url.port() > 0 && url.port() != 443)
        hostHeader += ':' + QByteArray::number(url.port());
    request.setRawHeader("Host", hostHeader);
    request.setRawHeader("Accept", "image/*,text/html;q=0.5");
    // The target URL holds an address, so the name to check the certificate against has to be
    // given separately.
    request.setPeerVerifyName(host);
    // Left to follow redirects itself, the manager would connect to hosts that addressesOf() has
    // not checked.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Cookies are neither sent nor stored, and the two cache settings below bypass the cache in
    // both directions.
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(session.requestTimeoutMs);
    if (session.testRoute) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // This replaces the default authorities, so on the test route a certificate must chain to
        // the test's own.
        ssl.setCaCertificates(session.testRoute->trusted);
        request.setSslConfiguration(ssl);
    }
    // The callback gets the URL with its host name, not the address in target, and runs once for
    // each hop.
    if (session.requested)
        session.requested(url);
    // Tested again, because the lookup suspended this coroutine and the callback has run since the
    // first test.
    if (!session.network)
        co_return nullptr;
    QNetworkReply *reply = session.network->get(request);
    // The signal is looked up by name at run time, so any QObject declaring stopped() can serve as
    // scope, as Arrivals does. Renaming the signal would still compile but break the link.
    if (session.scope)
        QObject::connect(session.scope, SIGNAL(stopped()), reply, SLOT(abort()));
    // Nothing we take is larger: a longer body is not kept in memory.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > largestIcon)
            reply->abort();
    });
    // The transfer time-out starts over whenever bytes move, so a slow trickle could outlast it.
    // This timer bounds the whole request and, as a child of the reply, goes away with it.
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline->start(session.resourceTimeoutMs);
    co_return reply;
}

// A reply without a status, such as a failed connection, gives 0, which is neither a redirect nor
// 200.
int statusOf(QNetworkReply *reply) { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

// The reply of `url` after following its redirects (each one checked as
// the first request was), or nullptr. The caller deletes the reply.
QCoro::Task<QNetworkReply *> follow(QUrl url, Session session, bool wholeBody)
{
    // Hops 0 to 5 allow six requests, so five redirects are followed and a sixth gives nullptr.
    for (int hop = 0; hop <= mostRedirects; ++hop) {
        QNetworkReply *reply = co_await start(url, session);
        if (!reply)
            co_return nullptr;
        if (wholeBody) {
            // The extra second lets the reply's own deadline fire first, so the wait normally ends
            // with a finished reply.
            co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(session.resourceTimeoutMs + 1000));
        } else {
            // The headers are enough to know about a redirect.
            while (!reply->isFinished() && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
                co_await nextEvent(reply);
        }
        const int status = statusOf(reply);
        // A 3xx reply without a Location goes back to the caller, whose test for 200 turns it
        // down.
        if (status >= 300 && status < 400 && reply->hasRawHeader("Location")) {
            // A relative Location such as "/icon.png" is resolved against the current hop's URL,
            // not the first one.
            const QUrl next = url.resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
            reply->abort();
            reply->deleteLater();
            url = next;
            continue;
        }
        co_return reply;
    }
    co_return nullptr;
}

// The results of the first phase's requests, by candidate.
class Arrivals : public QObject {
    Q_OBJECT
public:
    // Each slot has three states: an empty outer optional is still running, an empty inner one
    // ended without an image, and a filled inner one holds the image's bytes.
    std::vector<std::optional<std::optional<QByteArray>>> results;
    std::vector<QCoro::Task<void>> tasks;
    void stop() { emit stopped(); }
signals:
    void arrived();
    void stopped();
};

} // namespace

// Suffixes below which names are registered one label deeper. registrableDomain() knows no others,
// so a further one has to be added here.
const QSet<QString> &twoLevelSuffixes()
{
    static const QSet<QString> suffixes{
        "co.uk", "org.uk", "ac.uk", "gov.uk", "ltd.uk", "me.uk", "net.uk", "co.jp", "ne.jp", "or.jp", "ac.jp",
        "go.jp", "com.au", "net.au", "org.au", "edu.au", "gov.au", "co.nz", "org.nz", "co.za", "com.br", "com.mx",
        "com.ar", "com.cn", "com.hk", "com.tw", "com.sg", "com.my", "com.tr", "co.in", "co.kr", "co.il", "co.id",
        "com.pl", "com.ua", "com.co", "com.pe", "com.ph", "com.vn", "com.eg", "com.sa", "com.pk", "co.th", "com.ng"};
    return suffixes;
}

// Entries are whole domains in lower case: look up a lower-cased domain, and expect no match for a
// subdomain.
const QSet<QString> &freeMailDomains()
{
    static const QSet<QString> domains{
        "gmail.com", "googlemail.com", "outlook.com", "hotmail.com", "hotmail.co.uk", "live.com", "msn.com",
        "yahoo.com", "yahoo.co.uk", "yahoo.co.jp", "ymail.com", "aol.com", "icloud.com", "me.com", "mac.com",
        "proton.me", "protonmail.com", "pm.me", "tutanota.com", "tuta.io", "gmx.com", "gmx.de", "gmx.net",
        "web.de", "mail.com", "yandex.ru", "yandex.com", "mail.ru", "zoho.com", "fastmail.com", "qq.com"};
    return domains;
}

// Takes the part after the @, lower-cased and stripped of blanks and tabs, and gives nothing
// unless it is a dotted name. "Example.COM " becomes "example.com", while "localhost" fails for
// want of a dot.
std::optional<QString> mailDomain(const QString &address)
{
    const QStringList pieces = address.split(u'@', Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        return std::nullopt;
    QString domain = pieces[1].toLower();
    qsizetype start = 0, end = domain.size();
    while (start < end && (domain[start] == u' ' || domain[start] == u'\t'))
        ++start;
    while (end > start && (domain[end - 1] == u' ' || domain[end - 1] == u'\t'))
        --end;
    domain = domain.mid(start, end - start);
    if (!domain.contains(u'.') || domain.contains(u' ') || domain.endsWith(u'.'))
        return std::nullopt;
    // The domain names a cache file and a URL host: nothing else may pass.
    if (domain.startsWith(u'.') || domain.contains(QStringLiteral("..")))
        return std::nullopt;
    for (const QChar c : domain)
        if (!isHostCharacter(c))
            return std::nullopt;
    // An address literal is no mail domain, nor any form a resolver reads
    // as one ("127.1", "0x7f.0.0.1"): a top-level domain begins with a letter.
    const QString top = domain.section(u'.', -1);
    if (top.isEmpty() || !top.front().isLetter())
        return std::nullopt;
    return domain;
}

// "mail.shop.co.uk" ends in the listed "co.uk" and gives "shop.co.uk"; "news.shop.com" gives
// "shop.com". A host of one or two labels comes back unchanged.
QString registrableDomain(const QString &host)
{
    const QStringList labels = host.split(u'.', Qt::SkipEmptyParts);
    if (labels.size() < 3)
        return host;
    const QString lastTwo = labels[labels.size() - 2] + u'.' + labels.last();
    if (twoLevelSuffixes().contains(lastTwo))
        return labels[labels.size() - 3] + u'.' + lastTwo;
    return lastTwo;
}

QStringList hostList(const QString &domain)
{
    const QString registrable = registrableDomain(domain);
    QStringList hosts;
    for (const QString &h : {registrable, domain, QStringLiteral("www.") + registrable})
        if (!hosts.contains(h))
            hosts.append(h);
    return hosts;
}

// Finds quoted values only. An empty pair of quotes is a match with an empty string, not nullopt.
// The name goes into the pattern unescaped, so it must hold no regular expression characters.
std::optional<QString> attribute(const QString &name, const QString &tag)
{
    const QRegularExpression pattern(QStringLiteral("\\b") + name + QStringLiteral("\\s*=\\s*[\"']([^\"']*)[\"']"),
                                     QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(tag);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

std::optional<QUrl> iconURL(const QString &page, const QUrl &pageURL)
{
    static const QRegularExpression links(QStringLiteral("<link\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    std::optional<QString> chosen;
    // Rank 2 is worse than either real rank, so the first usable link is taken. The strict
    // comparison below keeps the earliest of equals: icon, touch icon, icon chooses the touch
    // icon.
    int chosenRank = 2;
    for (auto it = links.globalMatch(page); it.hasNext();) {
        const QString tag = it.next().captured(0);
        const auto rel = attribute(QStringLiteral("rel"), tag);
        if (!rel)
            continue;
        const auto href = attribute(QStringLiteral("href"), tag);
        if (!href)
            continue;
        // Whole words are compared, so "shortcut icon" counts as an icon and "mask-icon" does not.
        const QStringList tokens = rel->toLower().split(u' ', Qt::SkipEmptyParts);
        int rank;
        if (tokens.contains(QLatin1String("apple-touch-icon")) || tokens.contains(QLatin1String("apple-touch-icon-precomposed")))
            rank = 0;
        else if (tokens.contains(QLatin1String("icon")))
            rank = 1;
        else
            continue;
        if (rank < chosenRank) {
            chosen = *href;
            chosenRank = rank;
        }
    }
    if (!chosen)
        return std::nullopt;
    QString href = *chosen;
    // The href is raw HTML, where the & of a query is written as an entity; left alone it would
    // spoil the query.
    href.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    const QUrl relative(href);
    if (!relative.isValid())
        return std::nullopt;
    // The result may have any scheme or host; start() turns down what is not https when the icon
    // is fetched.
    const QUrl absolute = pageURL.resolved(relative);
    if (!absolute.isValid())
        return std::nullopt;
    return absolute;
}

namespace {

// The IPv4 address an IPv6 one stands for, when the form carries one that
// the network delivers to: mapped (::ffff:0:0/96), translated
// (::ffff:0:0:0/96), compatible (::/96), 6to4 (2002::/16) and the NAT64
// well-known prefix (64:ff9b::/96).
std::optional<quint32> carriedIPv4(const Q_IPV6ADDR &a)
{
    // Tests the bytes from `from` up to but not including `to`.
    const auto zero = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            if (a[i] != 0)
                return false;
        return true;
    };
    // Joins four bytes in network order: 10, 0, 0, 1 gives 0x0A000001, the form QHostAddress
    // takes.
    const auto v4At = [&](int i) {
        return (quint32(a[i]) << 24) | (quint32(a[i + 1]) << 16) | (quint32(a[i + 2]) << 8) | quint32(a[i + 3]);
    };
    if (zero(0, 10) && a[10] == 0xff && a[11] == 0xff)
        return v4At(12);
    if (zero(0, 8) && a[8] == 0xff && a[9] == 0xff && a[10] == 0 && a[11] == 0)
        return v4At(12);
    // "::" and "::1" are no carried addresses; the checks below close them.
    if (zero(0, 12) && v4At(12) > 1)
        return v4At(12);
    // 6to4 keeps the IPv4 address right after the prefix, in bytes 2 to 5: 2002:a00:1:: carries
    // 10.0.0.1.
    if (a[0] == 0x20 && a[1] == 0x02)
        return v4At(2);
    if (a[0] == 0x00 && a[1] == 0x64 && a[2] == 0xff && a[3] == 0x9b && zero(4, 12))
        return v4At(12);
    return std::nullopt;
}

} // namespace

bool isPublicAddress(const QHostAddress &given)
{
    // The carried IPv4 address alone decides. This must come before the subnet list, whose ::/8
    // entry would also refuse the wrapped form of a public address. The recursion ends after one
    // step, since the inner address is IPv4.
    if (given.protocol() == QAbstractSocket::IPv6Protocol) {
        // A private IPv4 address wrapped in an IPv6 form is still private.
        if (const auto v4 = carriedIPv4(given.toIPv6Address()))
            return isPublicAddress(QHostAddress(*v4));
    }
    const QHostAddress &address = given;
    if (address.isNull() || address.isLoopback() || address.isMulticast() || address.isBroadcast()
        || address.isLinkLocal() || address.isUniqueLocalUnicast() || address.isSiteLocal()
        || address == QHostAddress(QHostAddress::AnyIPv4) || address == QHostAddress(QHostAddress::AnyIPv6))
        return false;
    static const QList<QPair<QHostAddress, int>> closed = [] {
        QList<QPair<QHostAddress, int>> list;
        for (const char *subnet : {
                 "0.0.0.0/8", "10.0.0.0/8", "100.64.0.0/10", "127.0.0.0/8", "169.254.0.0/16", "172.16.0.0/12",
                 "192.0.0.0/24", "192.0.2.0/24", "192.88.99.0/24", "192.168.0.0/16", "198.18.0.0/15",
                 "198.51.100.0/24", "203.0.113.0/24", "240.0.0.0/4",
                 // Unique local, link-local, the NAT64 local-use prefix (its
                 // IPv4 part may sit anywhere), discard-only, IETF protocol
                 // assignments (Teredo among them: it hides the IPv4 address
                 // it carries), documentation, and the rest of ::/8.
                 "fc00::/7", "fe80::/10", "64:ff9b:1::/48", "100::/64", "2001::/23", "2001:db8::/32", "::/8"})
            list.append(QHostAddress::parseSubnet(QString::fromLatin1(subnet)));
        return list;
    }();
    for (const auto &subnet : closed)
        if (address.isInSubnet(subnet))
            return false;
    return true;
}

// Returns the body as it was received; the decoding below only proves that it is a usable picture.
QCoro::Task<std::optional<QByteArray>> fetchImage(QUrl url, Session session)
{
    QNetworkReply *reply = co_await follow(url, session, true);
    if (!reply)
        co_return std::nullopt;
    // Each way out from here releases the reply. deleteLater() is used because the reply may still
    // be delivering a signal further up the stack.
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(reply, [](QNetworkReply *r) { r->deleteLater(); });
    if (reply->error() != QNetworkReply::NoError || statusOf(reply) != 200)
        co_return std::nullopt;
    // Some servers answer a missing icon with a page and status 200. The test is for containment
    // because a charset may follow the type.
    const QByteArray type = reply->rawHeader("Content-Type").toLower();
    if (type.contains("text/html"))
        co_return std::nullopt;
    // Asking for one byte over the limit tells a body of exactly 2000000 bytes, which passes, from
    // a longer one.
    const QByteArray body = reply->read(largestIcon + 1);
    if (body.size() < smallestIcon || body.size() > largestIcon || !reply->atEnd())
        co_return std::nullopt;
    // Decoding can take long, so it runs on a pool with its own handle on the bytes.
    auto decoding = QtConcurrent::run(&longJobs(), [body] { return PictureData::largestFrameThumbnail(body, iconSide); });
    const auto picture = co_await decoding;
    // Tiny pictures, such as a 1x1 placeholder, count as no icon.
    if (!picture || picture->width() < 8)
        co_return std::nullopt;
    co_return body;
}

// follow() returns once the headers are in, and the body is then read piece by piece. The reply's
// error is not consulted, so text read before a break in the connection is still returned.
QCoro::Task<std::optional<QString>> fetchPage(QUrl url, Session session)
{
    QNetworkReply *reply = co_await follow(url, session, false);
    if (!reply)
        co_return std::nullopt;
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(reply, [](QNetworkReply *r) { r->deleteLater(); });
    if (statusOf(reply) != 200)
        co_return std::nullopt;
    QByteArray buffer;
    for (;;) {
        // The request shrinks as the buffer grows, so the limit holds: with 60000 bytes read, at
        // most 5536 more are taken.
        buffer += reply->read(pageLimit - buffer.size());
        if (buffer.size() >= pageLimit || reply->isFinished()) {
            buffer += reply->read(pageLimit - buffer.size());
            break;
        }
        // Waits only when nothing is buffered; bytes already there are read on the next pass, as
        // no further signal need announce them.
        if (reply->bytesAvailable() == 0)
            co_await nextEvent(reply);
    }
    // Stops the download of whatever lies beyond the limit.
    reply->abort();
    if (buffer.isEmpty())
        co_return std::nullopt;
    // Read as UTF-8 whatever the page declares. A character cut at the limit turns into a
    // replacement character, which leaves the tags before it intact.
    co_return QString::fromUtf8(buffer);
}

QCoro::Task<std::optional<QByteArray>> fetch(QString domain, Session session)
{
    const QStringList hosts = hostList(domain);
    QList<QUrl> candidates;
    // The path is the outer loop, so touch icons on every host rank before any favicon.ico: with
    // three hosts, slots 0 to 2 and 3 to 5.
    for (const char *path : {"/apple-touch-icon.png", "/favicon.ico"})
        for (const QString &host : hosts) {
            const QUrl url(QStringLiteral("https://") + host + QLatin1String(path));
            if (url.isValid())
                candidates.append(url);
        }

    // Phase one: every candidate at once; the earliest in order that yields
    // wins, and ending the phase aborts the requests still running.
    auto arrivals = std::make_shared<Arrivals>();
    // Sized before the first task starts, because tasks write to their slots by index.
    arrivals->results.resize(std::size_t(candidates.size()));
    Session group = session;
    // Requests of this phase are aborted by arrivals->stop(); phase two goes back to the caller's
    // session.
    group.scope = arrivals.get();
    // The lambda captures nothing on purpose: parameters are copied into the coroutine's frame,
    // while captures would die with the temporary lambda. The weak pointer avoids a cycle, as
    // Arrivals holds the tasks, and lets a late task find it gone.
    for (qsizetype i = 0; i < candidates.size(); ++i)
        arrivals->tasks.push_back([](std::weak_ptr<Arrivals> state, std::size_t at, QUrl url, Session session) -> QCoro::Task<void> {
            auto bytes = co_await fetchImage(url, session);
            if (auto alive = state.lock()) {
                alive->results[at] = std::move(bytes);
                emit alive->arrived();
            }
        }(arrivals, std::size_t(i), candidates[i], group));
    std::optional<QByteArray> winner;
    for (;;) {
        bool waiting = false;
        // The scan stops at the first slot still running, even if a later one has an image. With
        // slot 0 failed, 1 running and 2 filled it waits for 1, and takes 2 only if 1 fails.
        for (const auto &slot : arrivals->results) {
            if (!slot) {
                waiting = true;
                break;
            }
            if (*slot) {
                winner = **slot;
                break;
            }
        }
        if (winner || !waiting)
            break;
        // An emission before this point has already filled its slot, which the scan above has
        // seen.
        NextSignal arrival(arrivals.get(), &Arrivals::arrived);
        co_await arrival;
    }
    arrivals->stop();
    if (winner)
        co_return winner;

    // Phase two: each host's page, one at a time.
    for (const QString &host : hosts) {
        const QUrl page(QStringLiteral("https://") + host + u'/');
        const auto text = co_await fetchPage(page, session);
        if (!text)
            continue;
        const auto icon = iconURL(*text, page);
        if (!icon)
            continue;
        // An icon that fails to load does not end the search; the next host's page is tried.
        if (auto bytes = co_await fetchImage(*icon, session))
            co_return bytes;
    }
    co_return std::nullopt;
}

// A file with content is the icon; an empty one marks a search that found nothing, dated by its
// modification time. `retryAfter` is in seconds.
QCoro::Task<std::optional<QByteArray>> load(QString domain, QString folder, Session session, double retryAfter)
{
    const QString path = QDir(folder).filePath(domain);
    QFile file(path);
    if (QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        file.close();
        if (!bytes.isEmpty()) {
            if (isPNG(bytes))
                co_return bytes;
            // Other formats are converted once and written back, so the next call returns at the
            // PNG test. Bytes that cannot be converted are returned as they are.
            if (const auto png = PictureData::largestFramePNG(bytes, iconSide)) {
                writeKeptFile(path, *png);
                co_return *png;
            }
            co_return bytes;
        }
        const QDateTime marked = QFileInfo(path).lastModified();
        // With a retryAfter of 3600, a mark 600 seconds old gives no icon without any request,
        // while one 4000 seconds old leads to a new search.
        if (marked.isValid() && marked.msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0 < retryAfter)
            co_return std::nullopt;
    }
    std::optional<QByteArray> bytes = co_await fetch(domain, session);
    if (bytes && !isPNG(*bytes))
        if (const auto png = PictureData::largestFramePNG(*bytes, iconSide))
            bytes = *png;
    QDir().mkpath(folder);
    // Without an icon this writes the empty file that later calls read as the mark.
    writeKeptFile(path, bytes.value_or(QByteArray()));
    co_return bytes;
}

} // namespace qb::SiteIconFetch

#include "SiteIconFetch.moc"
