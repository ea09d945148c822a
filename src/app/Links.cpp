/*
 * Reads and builds the links that reach the program from outside: share links, links to a message
 * and mailto:. The scheme is passed in by the caller, and an empty one matches nothing. Parsers
 * answer with none for a link they don't accept, so callers can try one after another.
 * linksInArguments only picks out candidates by scheme; their content is left to the parsers.
 */
#include "app/Links.h"

#include "mail/compose/ComposeBuilders.h"
#include "mail/model/MailMessage.h"
#include "mail/text/ComposeHTML.h"
#include "organizer/MessageReminders.h"
#include "platform/base/AppPaths.h"
#include "platform/base/Json.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QUrlQuery>

namespace qb {

namespace {

bool hasScheme(const QUrl &url, const QString &scheme)
{
    return !scheme.isEmpty() && !url.scheme().isEmpty() && url.scheme().toLower() == scheme.toLower();
}

// The first of repeated items wins. None means the item is absent, while "id=" gives an empty
// text.
std::optional<QString> firstItem(const QUrlQuery &query, const QString &name)
{
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded))
        if (key == name)
            return value;
    return std::nullopt;
}

} // namespace

std::optional<DeepLink> DeepLink::parse(const QUrl &url, const QString &scheme)
{
    if (!hasScheme(url, scheme))
        return std::nullopt;
    const QString host = url.host(QUrl::FullyDecoded).toLower();
    if (host != QLatin1String("share"))
        return std::nullopt;
    const auto id = firstItem(QUrlQuery(url), QStringLiteral("id"));
    if (!id || id->isEmpty())
        return std::nullopt;
    // fromString also takes the form in braces, 38 characters long; the length test below keeps
    // only 32 digits with 4 hyphens.
    const QUuid uuid = QUuid::fromString(*id);
    // Only the canonical form, in either letter case.
    if (uuid.isNull() || id->size() != 36)
        return std::nullopt;
    return DeepLink{uuid};
}

std::optional<MessageLink> parseMessageLink(const QUrl &url, const QString &scheme)
{
    // Read as a to-do's link is: the same link, however it reached us.
    const std::optional<TodoItem::MessageLink> read = MessageReminders::messageLink(url, scheme);
    if (!read)
        return std::nullopt;
    return MessageLink{read->messageID, read->accountID, read->appID};
}

std::optional<QUrl> messageLinkFor(const MailMessage &message, const QString &scheme)
{
    if (scheme.isEmpty())
        return std::nullopt;
    // Every item fully percent-encoded: Message-IDs hold "+", "&" and "=",
    // which other readers of the link would take apart.
    auto item = [](const char *name, const QString &value) {
        // The Message-ID "a+b@c" becomes "mid=a%2Bb%40c".
        return QString::fromLatin1(name) + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
    };
    QStringList items;
    const auto &mid = message->messageID;
    // A Message-ID is enough by itself. Without one, the link names the account and the message's
    // own id.
    if (mid && !mid->isEmpty()) {
        items << item("mid", *mid);
    } else {
        items << item("account", message->accountID()) << item("id", message->id());
        // An empty "mid" item keeps a known but empty Message-ID apart from one that isn't set.
        if (mid)
            items << item("mid", QString());
    }
    QUrl url;
    url.setScheme(scheme);
    url.setHost(QStringLiteral("message"));
    // The items are encoded already, so the query is taken strictly as it stands.
    url.setQuery(items.join(QLatin1Char('&')), QUrl::StrictMode);
    return url;
}

QStringList linksInArguments(const QStringList &arguments, const QString &scheme)
{
    QStringList links;
    // Starts at 1 to pass over the program's path. An option such as "--mcp" parses as a relative
    // URL without a scheme and so drops out below.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QUrl url(arguments.at(i), QUrl::StrictMode);
        if (!url.isValid())
            continue;
        if (hasScheme(url, scheme) || hasScheme(url, QStringLiteral("mailto")))
            links.append(arguments.at(i));
    }
    return links;
}

void applyMailto(Draft &draft, const Mailto &mailto)
{
    // The draft is moved out and replaced by the result, so the caller's object is changed in
    // place.
    draft = Compose::applyMailto(std::move(draft), mailto);
}

} // namespace qb
