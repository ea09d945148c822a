/*
 * Translates between Graph's records and texts and the forms the mail code works with. On the way
 * in, messages become flags, folders become paths and date texts become dates; on the way out,
 * addresses, dates, search texts and page links are shaped for a request. Input that can't be read
 * leads to a fallback value instead of an error. Folder paths rest on one shared rule:
 * folderPathComponent keeps "/" out of each name, so folderPath can join with it and
 * pathComponents can split on it.
 */
#include "mail/graph/GraphHelpers.h"

#include "mail/model/LabelKeyword.h"
#include "mail/model/ModifiedUtf7.h"
#include "platform/base/Text.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>
#include <set>

namespace qb {

MessageFlags messageFlags(const GraphMessage &message)
{
    MessageFlags flags;
    // An answer without isRead counts as read; only an explicit false makes the message unread.
    flags.isUnread = message.isRead.has_value() && !*message.isRead;
    // Any other status, such as "complete", leaves the message unflagged.
    flags.isFlagged = message.flag && message.flag->flagStatus
        && message.flag->flagStatus->toLower() == QLatin1String("flagged");
    if (message.categories)
        for (const QString &category : *message.categories)
            flags.keywords.append(labelKeyword(category));
    return flags;
}

bool hasSelect(const QString &link)
{
    const qsizetype mark = link.indexOf(QLatin1Char('?'));
    if (mark < 0)
        return false;
    const QString before = link.left(mark);
    const QString query = link.mid(mark + 1);
    // A link that is only a query, or only a path, has no option list.
    if (before.isEmpty() || query.isEmpty())
        return false;
    for (const QString &piece : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        QString name = equals < 0 ? piece : piece.left(equals);
        // In a piece such as "=$select" the name is empty, so the text after the sign is taken as
        // the name and counts as a selection.
        if (name.isEmpty())
            name = piece.mid(equals + 1);
        // Decoding comes before the comparison so that "%24select=id" is recognised too.
        const QString decoded = QUrl::fromPercentEncoding(name.toUtf8());
        const QString key = (decoded.isEmpty() ? name : decoded).toLower();
        if (key == QLatin1String("$select") || key == QLatin1String("select"))
            return true;
    }
    return false;
}

QString withSelect(const QString &link, const QString &fields)
{
    if (hasSelect(link))
        return link;
    // With the fields "id", "/me/messages?$top=5" gains "&$select=id" and "/me/messages" gains
    // "?$select=id". The fields go in as given, so they must already be fit for a query.
    return link + (link.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?"))
        + QStringLiteral("$select=") + fields;
}

QString folderPathComponent(const QString &displayName)
{
    QString name = displayName;
    // This has to come before the encoding, which turns U+2215 into plain ASCII: "A/B" ends as
    // "A&IhU-B".
    name.replace(QLatin1Char('/'), QChar(0x2215));
    return encodeModifiedUTF7(name);
}

QString displayNameOfComponent(const QString &component) { return decodeModifiedUTF7(component); }

// Climbs from the folder to its ancestors, putting each name in front: a folder C under B under A
// gives "A/B/C". The pointer moves through entries of byID, so the map must stay unchanged during
// the walk.
QString folderPath(const GraphFolder &folder, const std::map<QString, GraphFolder> &byID)
{
    QStringList names{folderPathComponent(folder.displayName)};
    // Starting with the folder's own id stops the walk at once for a folder that names itself as
    // its parent.
    std::set<QString> seen{folder.id};
    const GraphFolder *current = &folder;
    while (current->parentFolderId) {
        const auto it = byID.find(*current->parentFolderId);
        // A loop in the parent links ends the path where it closes.
        if (it == byID.end() || !seen.insert(it->first).second)
            break;
        current = &it->second;
        names.prepend(folderPathComponent(current->displayName));
    }
    return names.join(QLatin1Char('/'));
}

QStringList pathComponents(const QString &path) { return path.split(QLatin1Char('/'), Qt::SkipEmptyParts); }

// Entries that stay keep their order and spelling: adding "work" to "Work", "Home" changes
// nothing, and removing "work" leaves "Home".
QStringList updatedCategories(const QStringList &current, const QStringList &names, bool adding)
{
    const auto inList = [](const QStringList &list, const QString &name) {
        for (const QString &entry : list)
            if (text::equalIgnoringCase(entry, name))
                return true;
        return false;
    };
    if (adding) {
        QStringList out = current;
        for (const QString &name : names)
            if (!inList(current, name))
                out.append(name);
        return out;
    }
    QStringList out;
    for (const QString &entry : current)
        if (!inList(names, entry))
            out.append(entry);
    return out;
}

QList<GraphBatchRequest> numberedGets(const QStringList &urls)
{
    QList<GraphBatchRequest> out;
    out.reserve(urls.size());
    // The size before the append is the position of the address, so the id of an answer leads back
    // to its place in urls even when the answers arrive in another order.
    for (const QString &url : urls)
        out.append(GraphBatchRequest{QString::number(out.size()), QStringLiteral("GET"), url, std::nullopt});
    return out;
}

QJsonArray graphRecipients(const QList<MailAddress> &addresses)
{
    QJsonArray out;
    for (const MailAddress &a : addresses) {
        QJsonObject address;
        address.insert(QStringLiteral("name"), a.name);
        address.insert(QStringLiteral("address"), a.email);
        QJsonObject recipient;
        recipient.insert(QStringLiteral("emailAddress"), address);
        out.append(recipient);
    }
    return out;
}

Date receiptDate(const std::optional<QString> &receivedDateTime)
{
    if (!receivedDateTime)
        return Date::distantPast();
    static const QRegularExpression fraction(QStringLiteral("\\.\\d+"));
    static const QRegularExpression form(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(Z|z|[+-]\\d{2}:\\d{2})$"));
    QString text = *receivedDateTime;
    // The pattern below takes whole seconds only, so the fraction is dropped here, not rounded.
    text.remove(fraction);
    const auto match = form.match(text);
    if (!match.hasMatch())
        return Date::distantPast();
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    // The pattern checks digits only; this turns away values such as month 13 or hour 24.
    if (!date.isValid() || !time.isValid())
        return Date::distantPast();
    int offset = 0;
    const QString zone = match.captured(7);
    // Six characters mean a numeric offset such as "+02:00"; a lone "Z" leaves the offset at zero.
    if (zone.size() == 6) {
        const int hours = zone.mid(1, 2).toInt();
        const int minutes = zone.mid(4, 2).toInt();
        if (hours > 23 || minutes > 59)
            return Date::distantPast();
        offset = (hours * 3600 + minutes * 60) * (zone.at(0) == QLatin1Char('-') ? -1 : 1);
    }
    const QDateTime utc(date, time, Qt::UTC);
    // The offset is subtracted to reach UTC: 10:30:00+02:00 has an offset of 7200 seconds and
    // becomes 08:30:00Z.
    return Date::fromSecondsSince1970(double(utc.toSecsSinceEpoch() - offset));
}

QString internetDateTime(Date date)
{
    // Rounding down, not toward zero, keeps times before 1970 in the right second: -0.5 becomes
    // -1, which is 23:59:59 on the last day of 1969.
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(qint64(std::floor(date.secondsSince1970())), Qt::UTC);
    return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

QString encodeQueryText(const QString &text, bool forFilter)
{
    QString out;
    const auto keep = [forFilter](char32_t c) {
        if (QChar::isLetter(c) || QChar::isMark(c) || QChar::isDigit(c))
            return true;
        switch (c) {
        case U'-':
        case U'.':
        case U'_':
        case U'~':
        case U' ':
        case U'@': return true;
        case U'\'': return !forFilter;
        default: return false;
        }
    };
    // Going by whole code points keeps a character outside the basic plane in one piece; half of a
    // surrogate pair has no UTF-8 form of its own.
    for (const char32_t c : text.toUcs4()) {
        const QString character = QString::fromUcs4(&c, 1);
        if (keep(c)) {
            out += character;
            continue;
        }
        // Each UTF-8 byte becomes a percent sign and two hex digits: "&" gives "%26" and "€" gives
        // "%E2%82%AC". The cast to uchar keeps bytes above 0x7F from turning into negative
        // numbers.
        for (const char byte : character.toUtf8())
            out += QStringLiteral("%%1").arg(uchar(byte), 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

MailTraits traitsFromHeaders(const std::function<std::optional<QString>(const QString &)> &header)
{
    const auto read = [&](const char *name) {
        // A missing header and a blank one both read as empty text, and lower case lets the
        // comparisons below ignore letter case.
        return text::trimmedWhitespaceAndNewlines(header(QString::fromLatin1(name)).value_or(QString())).toLower();
    };
    MailTraits traits;
    traits.unsubscribes = !read("List-Unsubscribe").isEmpty();
    traits.isList = !read("List-Id").isEmpty();
    const QString precedence = read("Precedence");
    // "list" marks a discussion but not bulk mail; such a message can still become bulk through
    // one of the sender headers below.
    traits.isDiscussion = precedence == QLatin1String("list");
    traits.isBulk = precedence == QLatin1String("bulk") || precedence == QLatin1String("junk");
    if (!traits.isBulk) {
        for (const char *name : {"Feedback-ID", "X-SES-Outgoing", "X-SG-EID", "X-PM-Message-Id", "X-Mailgun-Sid",
                                 "X-MC-User", "X-Campaign", "X-CampaignID"}) {
            if (!read(name).isEmpty()) {
                traits.isBulk = true;
                break;
            }
        }
    }
    const QString autoSubmitted = read("Auto-Submitted");
    // RFC 3834 uses "no" for mail sent by a person, so that value counts like a missing header.
    traits.isAutomated = !autoSubmitted.isEmpty() && autoSubmitted != QLatin1String("no");
    return traits;
}

} // namespace qb
