/*
 * Fetches the current announcement from the web host and decides from a stored mark whether it is
 * still to be shown. `fetch` only reads the mark; the caller records the showing with `markSeen`,
 * without which the same announcement can come back.
 */
#include "core/Announcement.h"

#include "platform/base/Json.h"
#include "platform/network/HTTPClient.h"
#include "platform/userdefaults/UserDefaults.h"

#include <QUrl>

namespace qb {

QJsonObject Announcement::toJson() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("id"), id);
    json::put(o, QStringLiteral("title"), title);
    json::put(o, QStringLiteral("text"), text);
    json::put(o, QStringLiteral("at"), at);
    return o;
}

Announcement Announcement::fromJson(const QJsonObject &o)
{
    Announcement a;
    a.id = json::required<qint64>(o, QStringLiteral("id"));
    a.title = json::required<QString>(o, QStringLiteral("title"));
    a.text = json::required<QString>(o, QStringLiteral("text"));
    a.at = json::required<double>(o, QStringLiteral("at"));
    return a;
}

// The host is taken by value, but `defaults` and `http` are references used after suspension, so
// both must outlive the task.
QCoro::Task<std::optional<Announcement>> Announcement::fetch(QString siteHost, UserDefaults &defaults, HTTPClient &http,
                                                             Date now)
{
    if (siteHost.isEmpty())
        co_return std::nullopt;
    const QUrl url(QStringLiteral("https://") + siteHost + QStringLiteral("/api/announcement"), QUrl::StrictMode);
    // A host text that doesn't form a strict URL ends here, before any request.
    if (!url.isValid() || url.host().isEmpty())
        co_return std::nullopt;
    QNetworkRequest request(url);
    // Goes past the cache, so a replaced or withdrawn announcement is noticed.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(10000);
    request.setRawHeader("Accept", "application/json");
    HTTPRequest get{request};
    HTTPResponse response;
    try {
        response = co_await http.send(std::move(get));
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
    if (response.status != 200)
        co_return std::nullopt;
    Announcement a;
    try {
        a = json::decodeBytes<Announcement>(response.body);
    } catch (const DecodingError &) {
        co_return std::nullopt;
    }
    if (a.title.isEmpty())
        co_return std::nullopt;
    // With a mark, only the number counts, not the age: mark 7 lets 8 through but not 7. A value
    // of another type is treated as no mark.
    if (const auto seen = defaults.integerStrict(seenKey()); seen && defaults.object(seenKey()).typeId() == QMetaType::LongLong)
        co_return *seen < a.id ? std::optional(a) : std::nullopt;
    // Without a mark, age decides: `at` is turned from milliseconds into seconds and must lie less
    // than 1209600 seconds, 14 days, back.
    const double age = now.secondsSince1970() - a.at / 1000.0;
    if (age < 1209600.0)
        co_return a;
    co_return std::nullopt;
}

void Announcement::markSeen(qint64 id, UserDefaults &defaults)
{
    const auto stored = defaults.object(seenKey());
    const qint64 seen = stored.typeId() == QMetaType::LongLong ? stored.toLongLong() : 0;
    // Taking the larger number keeps the mark from falling: with 7 stored, marking 5 leaves 7.
    defaults.set(seenKey(), std::max(seen, id));
}

} // namespace qb
