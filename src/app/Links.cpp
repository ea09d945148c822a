#include "app/Links.h"

#include "mail/compose/ComposeBuilders.h"
#include "mail/text/ComposeHTML.h"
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
    const QUuid uuid = QUuid::fromString(*id);
    // Only the canonical form, in either letter case.
    if (uuid.isNull() || id->size() != 36)
        return std::nullopt;
    return DeepLink{uuid};
}

std::optional<MessageLink> parseMessageLink(const QUrl &url, const QString &scheme)
{
    if (!hasScheme(url, scheme) || url.host(QUrl::FullyDecoded).toLower() != QLatin1String("message"))
        return std::nullopt;
    const QUrlQuery query(url);
    MessageLink link;
    link.messageID = firstItem(query, QStringLiteral("mid"));
    if (link.messageID && !link.messageID->isEmpty())
        return link;
    link.accountID = firstItem(query, QStringLiteral("account")).value_or(QString());
    link.id = firstItem(query, QStringLiteral("id")).value_or(QString());
    if (link.accountID.isEmpty() || link.id.isEmpty())
        return std::nullopt;
    return link;
}

std::optional<QUrl> messageLinkFor(const MailMessage &message, const QString &scheme)
{
    if (scheme.isEmpty())
        return std::nullopt;
    // Every item fully percent-encoded: Message-IDs hold "+", "&" and "=",
    // which other readers of the link would take apart.
    auto item = [](const char *name, const QString &value) {
        return QString::fromLatin1(name) + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
    };
    QStringList items;
    const auto &mid = message->messageID;
    if (mid && !mid->isEmpty()) {
        items << item("mid", *mid);
    } else {
        items << item("account", message->accountID()) << item("id", message->id());
        if (mid)
            items << item("mid", QString());
    }
    QUrl url;
    url.setScheme(scheme);
    url.setHost(QStringLiteral("message"));
    url.setQuery(items.join(QLatin1Char('&')), QUrl::StrictMode);
    return url;
}

QStringList linksInArguments(const QStringList &arguments, const QString &scheme)
{
    QStringList links;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QUrl url(arguments.at(i), QUrl::StrictMode);
        if (!url.isValid())
            continue;
        if (hasScheme(url, scheme) || hasScheme(url, QStringLiteral("mailto")))
            links.append(arguments.at(i));
    }
    return links;
}

std::optional<SharedItems> SharedItems::decode(const QByteArray &json)
{
    try {
        const auto o = json::decodeBytes<QJsonObject>(json);
        SharedItems items;
        items.subject = json::optional<QString>(o, QStringLiteral("subject"));
        items.text = json::required<QString>(o, QStringLiteral("text"));
        items.links = json::required<QStringList>(o, QStringLiteral("links"));
        items.files = json::required<QStringList>(o, QStringLiteral("files"));
        return items;
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

namespace {

// Text put before a draft's own text, and before its HTML as HTML.
void putBeforeText(Draft &draft, const QString &text)
{
    if (text.isEmpty())
        return;
    draft.body = text + draft.body;
    if (draft.html)
        draft.html = ComposeHTML::htmlFromPlainText(text) + *draft.html;
}

} // namespace

void applyMailto(Draft &draft, const Mailto &mailto)
{
    draft = Compose::applyMailto(std::move(draft), mailto);
}

void SharedItems::apply(Draft &draft, const QList<OutgoingAttachment> &attachments) const
{
    if (subject)
        draft.subject = *subject;
    QStringList parts;
    if (!text.trimmed().isEmpty())
        parts.append(text);
    for (const auto &link : links)
        if (!link.isEmpty() && !text.contains(link))
            parts.append(link);
    putBeforeText(draft, parts.join(QStringLiteral("\n\n")));
    draft.attachments += attachments;
}

namespace SharedItemFolder {

QString root()
{
    return QDir(AppPaths::groupContainer()).filePath(QStringLiteral("Shared"));
}

void sweep(const QString &root, const QDateTime &now)
{
    const QDir dir(root);
    for (const auto &info : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        // Not every file system keeps a creation time; the last change of the
        // entry stands in for it there.
        QDateTime made = info.birthTime();
        if (!made.isValid())
            made = info.metadataChangeTime();
        if (made.isValid() && made.secsTo(now) <= keepSeconds)
            continue;
        if (info.isDir() && !info.isSymLink())
            QDir(info.filePath()).removeRecursively();
        else
            QFile::remove(info.filePath());
    }
}

} // namespace SharedItemFolder

} // namespace qb
