/*
 * Maps Gmail's message records onto the mail model in two groups of functions that keep no state
 * between calls. For message lists, remoteMessage() gathers headers, label names, keywords, traits
 * and the unsubscribe offer, and preview() reads the snippet. For a whole message,
 * isTextCandidate() and isInlineCandidate() pick the parts that can make up the body, and
 * attachment() decides which parts are listed as files. attachment() takes the ids of the embedded
 * parts and the answer of hasNamedInvitation(), so both must be worked out before it is called. An
 * absent header or label gives an empty value, not an error.
 */
#include "mail/gmail/GmailConversion.h"

#include "mail/model/LabelKeyword.h"
#include "mail/model/ModifiedUtf7.h"
#include "platform/base/HTMLToText.h"
#include "platform/base/Text.h"
#include "platform/mime/Charset.h"
#include "platform/mime/MimePart.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace qb::gmail {

namespace {

// MIME types ignore case, and the type tests below compare with lower-case literals. A missing
// type becomes an empty string, which matches none of them.
QString lowerMimeType(const GmailPart &part) { return part.mimeType.value_or(QString()).toLower(); }

bool isTextType(const QString &lower)
{
    return lower.startsWith(QLatin1String("text/plain")) || lower.startsWith(QLatin1String("text/html"));
}

// An empty name counts as no name, the same as a missing one.
bool hasFilename(const GmailPart &part) { return part.filename && !part.filename->isEmpty(); }

bool isAttachmentByDisposition(const GmailPart &part)
{
    // Tested as a prefix because parameters may follow the word, as in "attachment;
    // filename=a.pdf".
    const auto disposition = part.header(u"Content-Disposition");
    return disposition && disposition->toLower().startsWith(QLatin1String("attachment"));
}

// A header of the top-level part, trimmed and lower-cased, for the traits.
std::optional<QString> traitHeader(const GmailMessage &message, QStringView name)
{
    if (!message.payload)
        return std::nullopt;
    const auto value = message.payload->header(name);
    if (!value)
        return std::nullopt;
    return text::trimmedWhitespaceAndNewlines(*value).toLower();
}

// Used on the trimmed values of traitHeader(), so a header holding only white space counts as
// absent.
bool present(const std::optional<QString> &value) { return value && !value->isEmpty(); }

// The charset a part's Content-Type names, as the MIME library knows it.
QByteArray charsetName(const GmailPart &part)
{
    const auto contentType = part.header(u"Content-Type");
    if (!contentType)
        return {};
    // The capture stops at a quote, semicolon or white space, so parameters after the charset are
    // left out. The pattern is built once and kept for later calls.
    static const QRegularExpression pattern(QStringLiteral("charset\\s*=\\s*\"?([^\";\\s]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(*contentType);
    if (!match.hasMatch())
        return {};
    // The whole match is split, not the capture: charset="ISO-8859-1" matches up to the closing
    // quote, its last piece is "ISO-8859-1 with the opening quote still on, and the loops below
    // strip that.
    const QStringList pieces = match.captured(0).split(QLatin1Char('='), Qt::SkipEmptyParts);
    QString name = pieces.isEmpty() ? QStringLiteral("utf-8") : pieces.last();
    while (name.startsWith(QLatin1Char('"')) || name.startsWith(QLatin1Char(' ')))
        name.remove(0, 1);
    while (name.endsWith(QLatin1Char('"')) || name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    const QString lower = name.toLower();
    // These names say that the bytes are not text in some charset. The empty answer sends
    // decodedText() to its UTF-8 reading.
    if (lower == QLatin1String("binary") || lower == QLatin1String("x-binary"))
        return {};
    // The MIME library reads the other East Asian names as their supersets already.
    if (lower == QLatin1String("iso-2022-jp"))
        return QByteArrayLiteral("ISO-2022-JP-2");
    return name.toLatin1();
}

} // namespace

QString folderDisplayName(const QString &path)
{
    // The whole path is compared, in any case. A folder below the inbox, such as "INBOX/Trips",
    // goes on to the split and shows as "Trips".
    if (path.toUpper() == QLatin1String("INBOX"))
        return QStringLiteral("Inbox");
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // A path of slashes alone has no parts and is decoded as it stands. Otherwise "Work/Caf&AOk-"
    // gives "Café".
    return decodeModifiedUTF7(parts.isEmpty() ? path : parts.last());
}

Date messageDate(const GmailMessage &message)
{
    if (!message.internalDate)
        return Date::distantPast();
    bool ok = false;
    const double milliseconds = message.internalDate->toDouble(&ok);
    if (!ok || !std::isfinite(milliseconds))
        return Date::distantPast();
    // Gmail counts milliseconds and the date takes seconds: "1700000000500" becomes 1700000000.5,
    // with the fraction kept.
    return Date::fromSecondsSince1970(milliseconds / 1000.0);
}

QList<MailAddress> parseAddressList(const QString &text)
{
    QStringList pieces;
    QString current;
    bool quoted = false;
    bool bracketed = false;
    for (QChar c : text) {
        // Only the two flags change here. Quotes and brackets still go into the piece below,
        // because MailAddress::parse() gets the text as it was written. Brackets inside quotes are
        // plain text and leave the flag alone.
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && c == QLatin1Char('<'))
            bracketed = true;
        else if (!quoted && c == QLatin1Char('>'))
            bracketed = false;
        // In "Sales, North" <a@b>, c@d the first comma is quoted and stays, and the second ends
        // the piece, so two pieces come out. The comma itself is dropped.
        if (c == QLatin1Char(',') && !quoted && !bracketed) {
            pieces.append(std::exchange(current, QString()));
            continue;
        }
        current.append(c);
    }
    // No comma follows the last piece, so it is added here. Empty text therefore still gives one
    // piece, an empty one, for the parser to judge.
    pieces.append(current);
    QList<MailAddress> out;
    for (const QString &piece : pieces)
        if (auto address = MailAddress::parse(piece))
            out.append(*address);
    return out;
}

std::optional<MailCategory> categoryFromLabels(const QStringList &labelIds)
{
    // The order of labelIds decides when a message has several category labels; there is no
    // ranking among the categories. Other labels are passed over.
    for (const QString &id : labelIds) {
        if (id == QLatin1String("CATEGORY_PERSONAL"))
            return MailCategory::primary;
        if (id == QLatin1String("CATEGORY_SOCIAL"))
            return MailCategory::social;
        if (id == QLatin1String("CATEGORY_PROMOTIONS"))
            return MailCategory::promotions;
        if (id == QLatin1String("CATEGORY_UPDATES"))
            return MailCategory::updates;
        if (id == QLatin1String("CATEGORY_FORUMS"))
            return MailCategory::forums;
    }
    return std::nullopt;
}

QStringList keywords(const QStringList &labelIds, const Labels &labels)
{
    QStringList out;
    for (const QString &id : labelIds) {
        // An id that is not in the label table is skipped, so a label newer than the table yields
        // no keyword until the table is loaded again.
        const auto it = labels.constFind(id);
        if (it == labels.constEnd() || !it->name.startsWith(hiddenLabelPrefix))
            continue;
        // Only the part after the prefix makes the keyword: "Quillbox/Later" hands "Later" to
        // labelKeyword().
        out.append(labelKeyword(it->name.mid(hiddenLabelPrefix.size())));
    }
    // Sorting makes the result independent of the order in which Gmail lists the ids, so equal
    // label sets compare equal.
    std::sort(out.begin(), out.end());
    return out;
}

QStringList labelNames(const GmailMessage &message, const Labels &labels)
{
    QStringList out;
    for (const QString &id : message.labelIds.value_or(QStringList())) {
        const auto it = labels.constFind(id);
        // The prefix test is the reverse of the one in keywords(), so one label never appears both
        // as a keyword and as a visible name. System labels such as INBOX are not names the user
        // gave.
        if (it == labels.constEnd() || it->isSystem() || it->name.startsWith(hiddenLabelPrefix))
            continue;
        out.append(it->name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

MailTraits traits(const GmailMessage &message)
{
    // Headers that bulk senders and their delivery services add. Any of them with a value marks
    // the message as bulk, whatever the value says.
    static const std::array<QLatin1StringView, 8> bulkSenderHeaders{
        QLatin1StringView("Feedback-ID"), QLatin1StringView("X-SES-Outgoing"), QLatin1StringView("X-SG-EID"),
        QLatin1StringView("X-PM-Message-Id"), QLatin1StringView("X-Mailgun-Sid"), QLatin1StringView("X-MC-User"),
        QLatin1StringView("X-Campaign"), QLatin1StringView("X-CampaignID")};
    MailTraits t;
    t.provider = categoryFromLabels(message.labelIds.value_or(QStringList()));
    t.unsubscribes = present(traitHeader(message, u"List-Unsubscribe"));
    t.isList = present(traitHeader(message, u"List-Id"));
    // An absent header compares unequal to each of these words, so all the flags stay false.
    // "list" marks a discussion and does not by itself make the message bulk.
    const auto precedence = traitHeader(message, u"Precedence");
    t.isDiscussion = precedence == QLatin1String("list");
    t.isBulk = precedence == QLatin1String("bulk") || precedence == QLatin1String("junk");
    if (!t.isBulk)
        t.isBulk = std::any_of(bulkSenderHeaders.begin(), bulkSenderHeaders.end(),
                               [&](QLatin1StringView name) { return present(traitHeader(message, QString(name))); });
    const auto autoSubmitted = traitHeader(message, u"Auto-Submitted");
    t.isAutomated = present(autoSubmitted) && *autoSubmitted != QLatin1String("no");
    return t;
}

std::optional<MailUnsubscribe> unsubscribe(const GmailMessage &message)
{
    if (!message.payload)
        return std::nullopt;
    return MailUnsubscribe::parse(message.payload->header(u"List-Unsubscribe"),
                                  message.payload->header(u"List-Unsubscribe-Post"));
}

RemoteMessage remoteMessage(const GmailMessage &message, quint32 uid, const Labels &labels)
{
    // A message fetched without its payload has no headers; each look-up then gives nothing and
    // the fields below come out empty. The look-up ignores case, so lower-case names will do.
    const auto header = [&](QStringView name) -> std::optional<QString> {
        return message.payload ? message.payload->header(name) : std::nullopt;
    };
    const auto addresses = [&](QStringView name) { return parseAddressList(header(name).value_or(QString())); };
    const QStringList labelIds = message.labelIds.value_or(QStringList());
    RemoteMessage m;
    m.uid = uid;
    const auto from = addresses(u"from");
    // The model holds one sender. Further addresses in the header are dropped, and a header
    // without a readable address gives an empty one.
    m.from = from.isEmpty() ? MailAddress() : from.first();
    m.to = addresses(u"to");
    m.cc = addresses(u"cc");
    m.bcc = addresses(u"bcc");
    m.replyTo = addresses(u"reply-to");
    m.subject = header(u"subject").value_or(QString());
    m.date = messageDate(message);
    m.isUnread = labelIds.contains(QLatin1String("UNREAD"));
    m.isFlagged = labelIds.contains(QLatin1String("STARRED"));
    m.messageID = header(u"message-id");
    m.inReplyTo = header(u"in-reply-to");
    m.keywords = keywords(labelIds, labels);
    m.gmailLabels = labelNames(message, labels);
    m.traits = traits(message);
    m.unsubscribe = unsubscribe(message);
    return m;
}

RemotePreview preview(const GmailMessage &message)
{
    RemotePreview p;
    p.text = snippetFromBody(message.snippet.value_or(QString()));
    // An estimate from the type of the top-level part alone: the tree is not walked, so it can
    // differ from what attachment() later lists.
    p.hasAttachments = message.payload && lowerMimeType(*message.payload) == QLatin1String("multipart/mixed");
    return p;
}

bool isCalendarType(const QString &lowerMimeType)
{
    return lowerMimeType.startsWith(QLatin1String("text/calendar"))
        || lowerMimeType.startsWith(QLatin1String("application/ics"));
}

bool isTextCandidate(const GmailPart &part)
{
    // attachment() skips parts by this same test, so a text part is either body text or a listed
    // file, never both.
    return isTextType(lowerMimeType(part)) && !hasFilename(part) && !isAttachmentByDisposition(part);
}

bool isInlineCandidate(const GmailPart &part)
{
    constexpr qint64 largestEmbedded = 5'000'000;
    if (!part.headers || !part.header(u"Content-ID"))
        return false;
    if (!lowerMimeType(part).startsWith(QLatin1String("image/")))
        return false;
    // A part of unknown size is accepted. With a known size the limit is exclusive: 4,999,999
    // bytes pass and 5,000,000 do not.
    return !part.body || !part.body->size || *part.body->size < largestEmbedded;
}

QString contentReference(const GmailPart &part)
{
    QString id = part.header(u"Content-ID").value_or(QString());
    const auto trimmable = [](QChar c) {
        return c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char(' ');
    };
    // The header wraps the id in angle brackets while the HTML refers to it bare: "<image001>"
    // becomes "cid:image001". Only the ends are trimmed.
    while (!id.isEmpty() && trimmable(id.front()))
        id.remove(0, 1);
    while (!id.isEmpty() && trimmable(id.back()))
        id.chop(1);
    return QStringLiteral("cid:") + id;
}

bool hasNamedInvitation(const QList<const GmailPart *> &parts)
{
    return std::any_of(parts.begin(), parts.end(), [](const GmailPart *part) {
        // The ".ics" ending counts too, since an invitation may be sent under a general type such
        // as application/octet-stream.
        return hasFilename(*part)
            && (isCalendarType(lowerMimeType(*part)) || part->filename->toLower().endsWith(QLatin1String(".ics")));
    });
}

std::optional<MailAttachment> attachment(const GmailPart &part, const QSet<QString> &embedded, bool namedInvitation)
{
    const QString lower = lowerMimeType(part);
    if (isTextType(lower) && !hasFilename(part) && !isAttachmentByDisposition(part))
        return std::nullopt;
    // Containers hold other parts and have no file of their own; an embedded image already shows
    // in the HTML and would otherwise appear twice.
    if (lower.startsWith(QLatin1String("multipart/")) || embedded.contains(part.partId.value_or(QString())))
        return std::nullopt;
    const bool calendar = isCalendarType(lower);
    // Invitations often come twice, once as an unnamed calendar part and once as a named file. The
    // unnamed one is listed only when no named one exists.
    if (calendar && !hasFilename(part) && namedInvitation)
        return std::nullopt;
    // A part without a name of its own is listed under a made one; only the
    // workings of a message (reports, signatures) are no file.
    static const QStringList workings{QStringLiteral("message/delivery-status"), QStringLiteral("message/disposition-notification"),
                                      QStringLiteral("application/pgp-signature"), QStringLiteral("application/pkcs7-signature"),
                                      QStringLiteral("application/x-pkcs7-signature"), QStringLiteral("application/pgp-encrypted")};
    if (!hasFilename(part) && workings.contains(lower))
        return std::nullopt;
    MailAttachment a;
    a.section = part.partId.value_or(QString());
    // The fallbacks run from specific to general. In the last, section "1.2" gives "part_1_2" plus
    // the extension for the type; the dots are replaced so that only the one before the extension
    // remains.
    a.filename = hasFilename(part) ? *part.filename
                 : calendar        ? QStringLiteral("invite.ics")
                 : lower.startsWith(QLatin1String("image/"))
                     ? QStringLiteral("Attachment")
                     : QStringLiteral("part_%1.%2").arg(QString(a.section).replace(u'.', u'_'), mime::extensionForMimeType(lower));
    a.mimeType = part.mimeType ? lower : QStringLiteral("application/octet-stream");
    if (part.body && part.body->size)
        a.size = *part.body->size;
    return a;
}

QString decodedText(const GmailPart &part, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QString();
    const QByteArray charset = charsetName(part);
    // Strict decoding refuses bytes that do not fit the named charset. A wrong, unknown or absent
    // name therefore ends in the UTF-8 reading below rather than in an error.
    if (!charset.isEmpty() && mime::isKnownCharset(charset))
        if (auto text = mime::decodeCharsetStrict(bytes, charset))
            return *text;
    return QString::fromUtf8(bytes);
}

} // namespace qb::gmail
