// Bodies and attachments: a message fetched whole ("full") and its part tree
// walked into text, HTML with its inline images embedded, and attachments.

#include "mail/gmail/GmailSession.h"

#include "mail/database/RemoteIDStore.h"
#include "mail/model/MailServiceError.h"
#include "mail/text/InlineBody.h"
#include "platform/mime/MimeParameters.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <functional>

namespace qb {

namespace {

// A part and those below it for the choice of readable parts; a body text
// part counts as text or HTML when `readable` says so, numbered by its place
// in the flat part list.
InlineBodyNode inlineNode(const GmailPart &part, const QHash<const GmailPart *, qsizetype> &number,
                          const std::function<bool(const GmailPart &)> &readable)
{
    InlineBodyNode node;
    node.mimeType = part.mimeType.value_or(QString()).toLower();
    node.contentId = part.header(u"Content-ID").value_or(QString()).trimmed();
    if (node.mimeType.startsWith(QLatin1String("message/"))) {
        node.kind = InlineBodyNode::Kind::message;
    } else if (node.mimeType.startsWith(QLatin1String("multipart/"))) {
        node.kind = InlineBodyNode::Kind::multipart;
        // The "start" parameter of multipart/related names the root part by its Content-ID. It is
        // read from the full header because mimeType is used here for the bare type.
        const mime::HeaderValue type = mime::parseHeaderValue(part.header(u"Content-Type").value_or(QString()).toUtf8());
        node.start = mime::decodeParameters(type.parameters).value("start").trimmed();
        for (const GmailPart &child : part.parts)
            node.children.append(inlineNode(child, number, readable));
    } else if (gmail::isTextCandidate(part) && readable(part)) {
        node.kind = node.mimeType.startsWith(QLatin1String("text/html")) ? InlineBodyNode::Kind::html
                                                                          : InlineBodyNode::Kind::text;
        // The lookup goes by address, so the part must belong to the same tree the numbers were
        // made from. A part outside it gets -1, which is no valid place in the list.
        node.part = number.value(&part, -1);
    }
    return node;
}

// Both kinds must be present. Two HTML leaves without a text one give false, and remoteBody() then
// keeps the first HTML part as the body.
bool mixesTextAndHTML(const QList<const InlineBodyNode *> &leaves)
{
    const auto has = [&](InlineBodyNode::Kind kind) {
        return std::any_of(leaves.cbegin(), leaves.cend(), [kind](const InlineBodyNode *n) { return n->kind == kind; });
    };
    return has(InlineBodyNode::Kind::text) && has(InlineBodyNode::Kind::html);
}

} // namespace

QCoro::Task<RemoteBody> GmailSession::body(UID uid, QString folder)
{
    auto self = shared_from_this();
    const UIDs one{uid};
    // With `everything` set the limit of 0 is not consulted; it does not mean "read nothing".
    const std::map<UID, RemoteBody> found = co_await self->fetchBodies(one, folder, 0, true);
    const auto it = found.find(uid);
    // A UID without a Gmail id and a message that was not returned both show up as a missing
    // entry.
    if (it == found.end())
        throw MailServiceError::messageNotFound();
    co_return it->second;
}

QCoro::Task<std::map<MailSession::UID, RemoteBody>> GmailSession::bodies(UIDs uids, QString folder)
{
    return fetchBodies(std::move(uids), std::move(folder), 0, true);
}

QCoro::Task<std::map<MailSession::UID, RemoteBody>> GmailSession::prefetchBodies(UIDs uids, QString folder,
                                                                                 qint64 partLimit)
{
    // The one caller that passes `everything` as false: text parts larger than partLimit are left
    // unread, so a body from here may lack its text or HTML.
    return fetchBodies(std::move(uids), std::move(folder), partLimit, false);
}

QCoro::Task<std::map<MailSession::UID, RemoteBody>> GmailSession::fetchBodies(UIDs uids, QString folder,
                                                                              qint64 partLimit, bool everything)
{
    auto self = shared_from_this();
    const QString key = self->labelKey(folder);
    const QHash<UID, QString> ids = self->remoteIDs(uids, key);
    // Fetched messages carry only Gmail's id, so the map is turned round to find the UID each
    // belongs to. Messages that do not come back are simply absent from the result, with no error.
    QHash<QString, UID> uidOf;
    for (auto it = ids.constBegin(); it != ids.constEnd(); ++it)
        uidOf.insert(it.value(), it.key());
    const QList<GmailMessage> messages = co_await self->fetchMessages(uidOf.keys(), QStringLiteral("full"));
    std::map<UID, RemoteBody> out;
    for (const GmailMessage &message : messages) {
        const auto uid = uidOf.constFind(message.id);
        if (uid == uidOf.constEnd())
            continue;
        out[*uid] = co_await self->remoteBody(message, partLimit, everything);
    }
    co_return out;
}

QCoro::Task<RemoteBody> GmailSession::remoteBody(GmailMessage message, qint64 partLimit, bool everything)
{
    auto self = shared_from_this();
    RemoteBody body;
    if (!message.payload)
        co_return body;
    // These pointers lead into `message`, which is a by-value parameter and so lives in the
    // coroutine frame. They stay valid across every co_await below as long as the payload is not
    // changed.
    const QList<const GmailPart *> parts = message.payload->allParts();

    const GmailPart *plain = nullptr;
    const GmailPart *html = nullptr;
    // The first candidate of each type wins; later ones matter only if the body turns out to be
    // mixed.
    for (const GmailPart *part : parts) {
        if (!gmail::isTextCandidate(*part))
            continue;
        const QString type = part->mimeType.value_or(QString()).toLower();
        if (!plain && type.startsWith(QLatin1String("text/plain")))
            plain = part;
        if (!html && type.startsWith(QLatin1String("text/html")))
            html = part;
    }
    if (plain)
        body.text = co_await self->partText(plain, message.id, partLimit, everything);
    if (html)
        body.html = co_await self->partText(html, message.id, partLimit, everything);

    // A message whose readable parts mix text and HTML (a text part beside
    // an HTML one, a list footer after the alternatives) shows them all, in
    // order, as one HTML body. The other text parts are read only then.
    if (body.html) {
        // The place in `parts` is the common key: it links a node of the tree to the text read for
        // it.
        QHash<const GmailPart *, qsizetype> number;
        for (qsizetype i = 0; i < parts.size(); ++i)
            number.insert(parts[i], i);
        const std::function<bool(const GmailPart &)> anyText = [](const GmailPart &) { return true; };
        // First pass, without any request: each text candidate is taken as readable, just to see
        // whether the shape mixes both kinds and the remaining parts are worth fetching.
        const QList<InlineBodyNode> shape{inlineNode(*message.payload, number, anyText)};
        if (mixesTextAndHTML(readableParts(shape))) {
            QHash<qsizetype, QString> texts;
            // The plain part may have been refused by the limit and then has no entry. The HTML
            // entry needs no such test, since this block runs only when body.html is set.
            if (plain && body.text)
                texts.insert(number.value(plain), *body.text);
            texts.insert(number.value(html), *body.html);
            for (const GmailPart *part : parts) {
                if (part == plain || part == html || !gmail::isTextCandidate(*part))
                    continue;
                const std::optional<QString> text = co_await self->partText(part, message.id, partLimit, everything);
                if (text)
                    texts.insert(number.value(part), *text);
            }
            // Parts that gave no text drop out, and the choice among
            // alternatives is made again with what each really holds.
            const std::function<bool(const GmailPart &)> read = [&](const GmailPart &p) {
                return texts.contains(number.value(&p, -1));
            };
            const QList<InlineBodyNode> roots{inlineNode(*message.payload, number, read)};
            QList<InlineBodyPart> chosen;
            for (const InlineBodyNode *leaf : readableParts(roots))
                chosen.append({leaf->kind == InlineBodyNode::Kind::html, texts.value(leaf->part)});
            // If nothing could be joined, body.html keeps the first HTML part read above.
            if (std::optional<QString> joined = joinedInlineBody(chosen))
                body.html = std::move(*joined);
        }
    }

    // Part ids of images now inside the HTML. gmail::attachment() is given the set, so it must be
    // complete before the attachments are listed.
    QSet<QString> embedded;
    if (body.html) {
        for (const GmailPart *part : parts) {
            if (!gmail::isInlineCandidate(*part))
                continue;
            const QString reference = gmail::contentReference(*part);
            // An image the HTML does not refer to is not fetched and stays out of `embedded`. The
            // test ignores case, as the replacement below does, so the two agree.
            if (!body.html->contains(reference, Qt::CaseInsensitive))
                continue;
            // Inline images are read whole whatever the read-ahead limit.
            const std::optional<QByteArray> bytes = co_await self->partData(part, message.id, 0, true);
            if (!bytes)
                continue;
            // Gmail delivers base64url, while a data: URL needs ordinary base64, hence decoding
            // and encoding again. An image/png part becomes "data:image/png;base64," followed by
            // its bytes.
            const QString url = QStringLiteral("data:") + part->mimeType.value_or(QString()) + QStringLiteral(";base64,")
                + QString::fromLatin1(bytes->toBase64());
            body.html->replace(reference, url, Qt::CaseInsensitive);
            embedded.insert(part->partId.value_or(QString()));
        }
    }

    const bool namedInvitation = gmail::hasNamedInvitation(parts);
    for (const GmailPart *part : parts)
        if (auto attachment = gmail::attachment(*part, embedded, namedInvitation))
            body.attachments.append(*attachment);
    co_return body;
}

QCoro::Task<std::optional<QByteArray>> GmailSession::partData(const GmailPart *part, QString messageID,
                                                              qint64 partLimit, bool everything)
{
    auto self = shared_from_this();
    // The content is either in the part itself or behind an attachment id that costs another
    // request. An empty result covers every way of having none: no body, over the limit, neither
    // source present, or undecodable data.
    if (!part->body)
        co_return std::nullopt;
    const GmailBody body = *part->body;
    // The limit is inclusive: with partLimit 1000, a part of 1000 bytes is read and one of 1001 is
    // not. A part that states no size counts as 0 and passes any limit that is not negative.
    if (!everything && body.size.value_or(0) > partLimit)
        co_return std::nullopt;
    if (body.data)
        co_return gmail::fromBase64URL(*body.data);
    if (!body.attachmentId)
        co_return std::nullopt;
    const GmailAttachment attachment = co_await self->m_client.get<GmailAttachment>(
        QStringLiteral("messages/") + messageID + QStringLiteral("/attachments/") + *body.attachmentId);
    if (!attachment.data)
        co_return std::nullopt;
    co_return gmail::fromBase64URL(*attachment.data);
}

QCoro::Task<std::optional<QString>> GmailSession::partText(const GmailPart *part, QString messageID, qint64 partLimit,
                                                           bool everything)
{
    auto self = shared_from_this();
    // An unread part stays an empty optional and does not become an empty string; remoteBody()
    // relies on this to drop such parts from the joined body.
    const std::optional<QByteArray> bytes = co_await self->partData(part, messageID, partLimit, everything);
    if (!bytes)
        co_return std::nullopt;
    co_return gmail::decodedText(*part, *bytes);
}

QCoro::Task<GmailMessage> GmailSession::messageByUID(UID uid, QString folder, QString format)
{
    auto self = shared_from_this();
    const QString key = self->labelKey(folder);
    // The UID is a local number that means something only under this folder's key, so the store
    // has to translate it before Gmail can be asked.
    const std::optional<QString> id = self->m_ids->remoteID(self->m_accountID, key, uid);
    if (!id)
        throw MailServiceError::messageNotFound();
    const GmailQuery query{{QStringLiteral("format"), format}};
    co_return co_await self->m_client.get<GmailMessage>(QStringLiteral("messages/") + *id, query);
}

QCoro::Task<QByteArray> GmailSession::attachment(MailAttachment attachment, UID uid, QString folder)
{
    auto self = shared_from_this();
    const GmailMessage message = co_await self->messageByUID(uid, folder, QStringLiteral("full"));
    if (!message.payload)
        throw MailServiceError::messageNotFound();
    const GmailPart *found = nullptr;
    // The section of an attachment is compared with Gmail's part id. The message is fetched again
    // to find the part, since the content may be reachable only through the attachment id in it.
    for (const GmailPart *part : message.payload->allParts()) {
        if (part->partId && *part->partId == attachment.section) {
            found = part;
            break;
        }
    }
    if (!found)
        throw MailServiceError::messageNotFound();
    // Read whole whatever its size, because the caller asked for this very part.
    const std::optional<QByteArray> bytes = co_await self->partData(found, message.id, 0, true);
    if (!bytes)
        throw MailServiceError::messageNotFound();
    co_return *bytes;
}

} // namespace qb
