#include "mail/service/ImapMailService.h"
#include "mail/service/ReportText.h"
#include "mail/text/InlineBody.h"
#include "platform/base/HTMLToText.h"
#include "platform/mime/PartTree.h"
#include "platform/mime/TransferEncoding.h"

#include <QMimeDatabase>
#include <QRegularExpression>

namespace qb {

namespace {

bool isBlankText(const std::optional<QString> &text)
{
    if (!text)
        return true;
    for (const QChar c : *text)
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
            return false;
    return true;
}

const QRegularExpression &htmlTest()
{
    static const QRegularExpression re(
        QStringLiteral("<(div|br|p|span|table|html|body|!--)\\b|</(div|p|span|table|html|body)>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// A MIME type token as RFC 2045 allows it: "image/" and a subtype of token
// characters. Anything else could break out of the data address it goes into.
bool isImageTypeToken(const QString &type)
{
    static const QRegularExpression re(QStringLiteral("^image/[A-Za-z0-9!#$&^_.+-]+$"));
    return re.match(type).hasMatch();
}

// The image type to write into a data address: the declared one when it is a
// proper image type, else what the bytes are (mailers send pictures as
// application/octet-stream), else nothing and the picture is not embedded.
std::optional<QString> embeddedImageType(const QString &declared, const QByteArray &bytes)
{
    if (isImageTypeToken(declared))
        return declared;
    static const QMimeDatabase db;
    const QString sniffed = db.mimeTypeForData(bytes).name().toLower();
    if (isImageTypeToken(sniffed))
        return sniffed;
    return std::nullopt;
}

// Characters that may continue a Content-ID: a reference to "cid:a1" must not
// be taken for the start of "cid:a10".
bool continuesContentId(QChar c)
{
    if (c.isLetterOrNumber())
        return true;
    static const QString more = QStringLiteral(".@_-+=$%~!#*/?^`{|}");
    return more.contains(c);
}

// Replaces every whole reference, letter case ignored; returns whether any was found.
bool replaceReference(QString &html, const QString &reference, const QString &replacement)
{
    bool found = false;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = html.indexOf(reference, from, Qt::CaseInsensitive);
        if (at < 0)
            break;
        const qsizetype end = at + reference.size();
        if (end < html.size() && continuesContentId(html.at(end))) {
            from = end;
            continue;
        }
        html.replace(at, reference.size(), replacement);
        from = at + replacement.size();
        found = true;
    }
    return found;
}

QString trimmedContentId(const QString &id)
{
    qsizetype begin = 0;
    qsizetype end = id.size();
    const auto strip = [](QChar c) { return c == u'<' || c == u'>' || c == u' '; };
    while (begin < end && strip(id.at(begin)))
        ++begin;
    while (end > begin && strip(id.at(end - 1)))
        --end;
    return id.mid(begin, end - begin);
}

bool isCalendarPart(const mime::MimePart &p)
{
    const QString type = p.mimeType.toLower();
    return type.startsWith(u"text/calendar") || type.startsWith(u"application/ics")
        || p.filename.value_or(QString()).toLower().endsWith(u".ics");
}

bool hasName(const mime::MimePart &p) { return p.filename && !p.filename->isEmpty(); }

// A part that carries the workings of a message rather than a file: a
// delivery report or read receipt, a signature, the control part of
// encrypted mail.
bool isProtocolPart(const QString &lowerType)
{
    for (const char *type : {"message/delivery-status", "message/disposition-notification", "message/global-delivery-status",
                             "message/global-disposition-notification", "application/pgp-signature",
                             "application/pkcs7-signature", "application/x-pkcs7-signature", "application/pgp-encrypted"})
        if (lowerType.startsWith(QLatin1String(type)))
            return true;
    return false;
}

// The name a part is saved and shown under. Control characters go, blanks
// around it go, and what is left passes the library's rule (no path
// separators or other characters file systems refuse, never "." or "..";
// a fallback name from the section and type otherwise).
QString attachmentFilename(const mime::MimePart &part)
{
    if (part.mimeType.toLower().startsWith(u"text/calendar") && !hasName(part))
        return QStringLiteral("invite.ics");
    mime::MimePart named = part;
    if (named.filename) {
        QString clean;
        clean.reserve(named.filename->size());
        for (const QChar c : *named.filename)
            if (c.category() != QChar::Other_Control)
                clean.append(c);
        named.filename = clean.trimmed();
    }
    return mime::safeFilename(named);
}

MailAttachment attachmentOf(const mime::MimePart &part)
{
    MailAttachment a;
    a.section = mime::sectionText(part.section);
    a.filename = attachmentFilename(part);
    a.mimeType = ImapMailService::mimeTypeOnly(part.contentType());
    a.encoding = part.transferEncoding;
    a.size = part.size;
    return a;
}

// A part and those below it for the choice of readable parts; each text or
// HTML part's text goes to `texts`, numbered by its place there.
InlineBodyNode inlineNode(const QList<mime::MimePart> &parts, const mime::PartNode &node, QList<InlineBodyPart> &texts)
{
    const mime::MimePart &p = parts[node.index];
    InlineBodyNode out;
    out.mimeType = p.mimeType;
    out.contentId = p.contentId.value_or(QString()).trimmed();
    if (p.isMessage()) {
        out.kind = InlineBodyNode::Kind::message;
    } else if (p.isMultipart()) {
        out.kind = InlineBodyNode::Kind::multipart;
        out.start = p.parameters.value("start").trimmed();
        for (const mime::PartNode &child : node.children)
            out.children.append(inlineNode(parts, child, texts));
    } else {
        // The library reads one part's text as it reads the bodies (charset,
        // flowed lines).
        std::optional<QString> text, html;
        mime::computeBodies({p}, text, html);
        if (html || text) {
            out.kind = html ? InlineBodyNode::Kind::html : InlineBodyNode::Kind::text;
            out.part = texts.size();
            texts.append({bool(html), html ? *html : *text});
        }
    }
    return out;
}

// The message's readable parts as one HTML body when text and HTML are mixed.
std::optional<QString> joinedInlineParts(const mime::MimeMessage &message)
{
    QList<InlineBodyPart> texts;
    QList<InlineBodyNode> roots;
    for (const mime::PartNode &root : mime::partTree(message.parts))
        roots.append(inlineNode(message.parts, root, texts));
    QList<InlineBodyPart> chosen;
    for (const InlineBodyNode *leaf : readableParts(roots))
        chosen.append(texts[leaf->part]);
    return joinedInlineBody(chosen);
}

} // namespace

RemoteBody ImapMailService::remoteBody(const mime::MimeMessage &message, const QList<mime::MimePart> &imageParts,
                                       const FetchedParts &data)
{
    RemoteBody body;
    QSet<QString> used;
    if (message.htmlBody) {
        InlinedHTML inlined = inlineImages(imageParts, data, joinedInlineParts(message).value_or(*message.htmlBody));
        body.html = std::move(inlined.html);
        used = std::move(inlined.usedSections);
        body.text = message.textBody;
    } else if (message.textBody && htmlTest().match(*message.textBody).hasMatch()) {
        body.html = *message.textBody;
        body.text = flatTextFromHTML(*message.textBody);
    } else {
        body.text = message.textBody;
    }
    if (const auto report = reportTexts(message)) {
        body.text = trimmedPartText(body.text, *report);
        if (body.html)
            body.html = appendPreformatted(*body.html, *report);
    }
    for (const auto &part : attachmentParts(message, used))
        body.attachments.append(attachmentOf(part));
    return body;
}

ImapMailService::InlinedHTML ImapMailService::inlineImages(const QList<mime::MimePart> &parts,
                                                           const FetchedParts &data, QString html)
{
    InlinedHTML out;
    for (const auto &part : parts) {
        if (!part.contentId)
            continue;
        const QString id = trimmedContentId(*part.contentId);
        if (id.isEmpty())
            continue;
        const QString reference = QStringLiteral("cid:") + id;
        const QString section = mime::sectionText(part.section);
        const auto bytes = data.constFind(section);
        if (bytes == data.cend() || !html.contains(reference, Qt::CaseInsensitive))
            continue;
        const QByteArray decoded =
            mime::decodeTransfer(*bytes, part.transferEncoding.value_or(QString()).toLatin1());
        const auto type = embeddedImageType(mimeTypeOnly(part.contentType()), decoded);
        if (!type)
            continue;
        const QString address =
            QStringLiteral("data:") + *type + QStringLiteral(";base64,") + QString::fromLatin1(decoded.toBase64());
        if (replaceReference(html, reference, address))
            out.usedSections.insert(section);
    }
    out.html = std::move(html);
    return out;
}

QList<mime::MimePart> ImapMailService::attachmentParts(const mime::MimeMessage &message,
                                                       const QSet<QString> &usedSections)
{
    QList<mime::MimePart> list = message.attachments();
    QSet<QString> listed;
    for (const auto &p : list)
        listed.insert(mime::sectionText(p.section));
    QList<mime::Section> messageParts;
    for (const auto &p : message.parts)
        if (p.mimeType.toLower().startsWith(u"message/"))
            messageParts.append(p.section);

    for (const auto &p : message.parts) {
        const QString section = mime::sectionText(p.section);
        if (listed.contains(section) || usedSections.contains(section))
            continue;
        const bool inside = std::any_of(messageParts.cbegin(), messageParts.cend(),
                                        [&](const mime::Section &m) { return mime::isProperPrefix(m, p.section); });
        if (inside)
            continue;
        const QString type = p.mimeType.toLower();
        if (type.startsWith(u"multipart"))
            continue;
        if ((type.startsWith(u"text/plain") || type.startsWith(u"text/html"))
            && p.disposition.value_or(QString()).toLower() != u"attachment")
            continue;
        // A part without a name of its own is listed under a made one: a
        // file the sender's program didn't name is still the user's. Only
        // the parts that are no file stay out: reports (the body shows
        // their text) and the workings of signed or encrypted mail.
        if (!hasName(p) && isProtocolPart(type))
            continue;
        list.append(p);
    }

    const auto namedCalendar =
        std::find_if(list.cbegin(), list.cend(), [](const mime::MimePart &p) { return isCalendarPart(p) && hasName(p); });
    if (namedCalendar != list.cend())
        list.removeIf([](const mime::MimePart &p) { return isCalendarPart(p) && !hasName(p); });
    return list;
}

QString ImapMailService::mimeTypeOnly(const QString &contentType)
{
    const QStringList pieces = contentType.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return contentType;
    QString first = pieces.first();
    while (!first.isEmpty() && (first.front() == u' ' || first.front() == u'\t'))
        first.remove(0, 1);
    while (!first.isEmpty() && (first.back() == u' ' || first.back() == u'\t'))
        first.chop(1);
    return first.toLower();
}

bool ImapMailService::isBodyBlank(const mime::MimeMessage &message)
{
    return isBlankText(message.textBody) && isBlankText(message.htmlBody);
}

bool ImapMailService::isEmptyBody(const RemoteBody &body)
{
    return isBlankText(body.text) && isBlankText(body.html) && body.attachments.isEmpty();
}

void ImapMailService::collectParts(FetchedParts &into, const imap::ImapConnection::PartData &parts)
{
    for (const auto &[section, bytes] : parts)
        if (!into.contains(section))
            into.insert(section, bytes);
}

} // namespace qb
