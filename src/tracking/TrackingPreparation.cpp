#include "tracking/TrackingPreparation.h"

#include "settings/PreferencesStore.h"
#include "mail/text/ComposeHTML.h"
#include "platform/base/Error.h"
#include "platform/base/Logging.h"
#include "platform/network/HTTPClient.h"
#include "tracking/MailTracker.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <openssl/rand.h>

namespace qb {

namespace {

QUrl appending(QUrl base, const QString &component)
{
    QString path = base.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    base.setPath(path + component);
    return base;
}

QString insertingPixel(QString html, const QString &pixel)
{
    const auto at = html.lastIndexOf(QLatin1String("</body>"), -1, Qt::CaseInsensitive);
    if (at < 0)
        return html + pixel;
    return html.insert(at, pixel);
}

// An address as a header value: the bare address without a name; else the
// name (quoted and escaped when it holds a special character) and <address>.
// Line breaks never reach the header.
QString headerValue(const MailAddress &a)
{
    auto clean = [](QString t) { return t.remove(QLatin1Char('\r')).remove(QLatin1Char('\n')); };
    const QString email = clean(a.email);
    if (a.name.isEmpty())
        return email;
    QString name = clean(a.name);
    static const QString specials = QStringLiteral(",;<>\"@:()[]\\");
    if (std::any_of(name.begin(), name.end(), [](QChar c) { return specials.contains(c); })) {
        name.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
        name = QLatin1Char('"') + name + QLatin1Char('"');
    }
    return name + QStringLiteral(" <") + email + QLatin1Char('>');
}

const QString trailingPunctuation = QStringLiteral(".,;:!?)]'\"");

QString linkingURLs(const QString &text)
{
    static const QRegularExpression url(QStringLiteral(R"(https?://[^\s<>"']+)"),
                                        QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype last = 0;
    auto it = url.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        QString address = m.captured(0);
        while (!address.isEmpty() && trailingPunctuation.contains(address.back()))
            address.chop(1);
        out += text.mid(last, m.capturedStart(0) - last);
        if (address.size() < 9) {
            out += m.captured(0);
        } else {
            const auto colon = address.indexOf(QLatin1Char(':'));
            const QString href = address.left(colon).toLower() + address.mid(colon);
            out += QStringLiteral("<a href=\"") + href + QStringLiteral("\">") + address + QStringLiteral("</a>")
                   + m.captured(0).mid(address.size());
        }
        last = m.capturedEnd(0);
    }
    out += text.mid(last);
    return out;
}

} // namespace

TrackingPreparation::TrackingPreparation(Options options) : m_options(std::move(options))
{
    if (!m_options.now)
        m_options.now = [] { return Date::now(); };
    if (!m_options.transport)
        m_options.transport = std::make_shared<URLSessionHTTPClient>();
}

QString TrackingPreparation::randomHex()
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw Error(QStringLiteral("The system's random generator failed."), QStringLiteral("RAND_bytes failed"));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes).toHex());
}

QString TrackingPreparation::linkingBareURLs(const QString &html)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString out;
    int depth = 0;
    bool inStyle = false;
    qsizetype last = 0;
    auto copyText = [&](const QString &text) { out += (depth > 0 || inStyle) ? text : linkingURLs(text); };
    auto it = tag.globalMatch(html);
    while (it.hasNext()) {
        const auto m = it.next();
        copyText(html.mid(last, m.capturedStart(0) - last));
        const QString lower = m.captured(0).toLower();
        if (lower.startsWith(QLatin1String("<a ")) || lower.startsWith(QLatin1String("<a>")))
            ++depth;
        else if (lower.startsWith(QLatin1String("</a")))
            depth = std::max(0, depth - 1);
        else if (lower.startsWith(QLatin1String("<style")))
            inStyle = true;
        else if (lower.startsWith(QLatin1String("</style")))
            inStyle = false;
        out += m.captured(0);
        last = m.capturedEnd(0);
    }
    copyText(html.mid(last));
    return out;
}

TrackingPreparation::Registered TrackingPreparation::addingTracking(const QString &html, const QString &id,
                                                                    const QUrl &base, bool tracksLinks)
{
    const QString pixel = QStringLiteral("<img src=\"%1\" width=\"1\" height=\"1\" alt=\"\" "
                                         "style=\"display:block;width:1px;height:1px;border:0\">")
                              .arg(appending(base, QStringLiteral("o/") + id).toString(QUrl::FullyEncoded));
    if (!tracksLinks)
        return {insertingPixel(html, pixel), {}};
    static const QRegularExpression anchor(QStringLiteral(R"((<a\b[^>]*?\bhref\s*=\s*)(["'])(https?://[^"']+)\2)"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QString text = linkingBareURLs(html);
    QStringList links;
    QString out;
    qsizetype last = 0;
    auto it = anchor.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += text.mid(last, m.capturedStart(0) - last);
        last = m.capturedEnd(0);
        QString address = m.captured(3);
        address.replace(QLatin1String("&amp;"), QLatin1String("&"));
        qsizetype index = links.indexOf(address);
        if (index < 0) {
            if (links.size() >= linkLimit) {
                out += m.captured(0);
                continue;
            }
            links.append(address);
            index = links.size() - 1;
        }
        const QUrl tracked = appending(base, QStringLiteral("c/%1/%2").arg(id).arg(index));
        out += m.captured(1) + m.captured(2) + tracked.toString(QUrl::FullyEncoded) + m.captured(2);
    }
    out += text.mid(last);
    return {insertingPixel(out, pixel), links};
}

QCoro::Task<std::optional<TrackingPreparation::Registered>>
TrackingPreparation::registerMessage(OutgoingMessage message, QString id, QString key, std::optional<QString> channel)
{
    const auto registration = m_options.site ? m_options.site(QStringLiteral("api/track")) : std::nullopt;
    const auto base = m_options.site ? m_options.site(QStringLiteral("t")) : std::nullopt;
    if (!registration || !base)
        co_return std::nullopt;
    const QString source = message.html ? *message.html : ComposeHTML::htmlFromPlainText(message.body);
    const bool tracksLinks = m_options.preferences && m_options.preferences->tracksLinkClicks();
    Registered result = addingTracking(source, id, *base, tracksLinks);
    QJsonObject body{{QStringLiteral("id"), id},
                     {QStringLiteral("key"), key},
                     {QStringLiteral("links"), QJsonArray::fromStringList(result.links)}};
    if (channel)
        body.insert(QStringLiteral("channel"), *channel);
    HTTPRequest request;
    request.request = QNetworkRequest(*registration);
    request.request.setTransferTimeout(8000);
    request.request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // No stored cookies, cache or credentials go to the tracking service.
    request.request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.method = "POST";
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    auto transport = m_options.transport;
    try {
        HTTPResponse response = co_await transport->send(std::move(request));
        if (response.status < 200 || response.status > 299) {
            qCInfo(lcApp).noquote()
                << QStringLiteral("tracking: the site took no message (%1); sent untracked").arg(response.status);
            co_return std::nullopt;
        }
    } catch (const std::exception &e) {
        qCInfo(lcApp).noquote() << QStringLiteral("tracking: %1; sent untracked").arg(userMessageOf(e));
        co_return std::nullopt;
    }
    co_return result;
}

QCoro::Task<OutgoingMessage> TrackingPreparation::prepare(OutgoingMessage message, MailAccount account)
{
    const bool tracks = message.tracksOpens ? *message.tracksOpens
                                            : (m_options.preferences && m_options.preferences->tracksSentMail());
    const bool asks = m_options.preferences && m_options.preferences->asksReadReceipts();
    if (!tracks && !asks)
        co_return message;
    auto headers = message.headers;
    if (asks)
        headers[QStringLiteral("Disposition-Notification-To")] = headerValue(message.from);
    QString id, key;
    try {
        id = randomHex();
        key = randomHex();
    } catch (const std::exception &e) {
        qCInfo(lcApp).noquote() << QStringLiteral("tracking: %1; sent untracked").arg(userMessageOf(e));
        co_return message;
    }
    std::optional<QString> channel;
    std::optional<Registered> result;
    if (tracks) {
        channel = m_options.channel ? m_options.channel() : std::nullopt;
        result = co_await registerMessage(message, id, key, channel);
    }
    if (!result && !asks)
        co_return message;

    MailTracker::Tracked record;
    record.id = id;
    record.key = key;
    record.accountID = account.id;
    record.messageID = message.messageID;
    record.subject = message.subject;
    record.recipients = message.to + message.cc + message.bcc;
    record.links = result ? result->links : QStringList();
    record.sentAt = m_options.now();
    record.asksReceipt = asks;
    record.tracksOpens = result.has_value();
    record.channel = result ? channel : std::nullopt;
    if (m_options.tracker)
        m_options.tracker->addPrepared(record);

    OutgoingMessage out = message;
    if (result)
        out.html = result->html;
    out.headers = headers;
    co_return out;
}

} // namespace qb
