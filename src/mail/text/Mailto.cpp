/*
 * Reads mailto: links in two ways: parse() fills the fields of a new message, and handedOn()
 * rebuilds the link for another program. Both refuse an invalid URL or another scheme, split the
 * query while it is still encoded, skip items without "=" and compare field names in lower case.
 * The limits on addresses, subject and body apply in parse() only.
 */
#include "mail/text/Mailto.h"

#include "platform/base/Text.h"
#include "platform/base/TextScan.h"

namespace qb {

namespace {

QString decoded(QStringView part)
{
    // A plus sign stays a plus sign: it is no space in a mailto: link.
    return QUrl::fromPercentEncoding(part.toUtf8());
}

// Adds to what the list already holds, so several fields can feed it. Pieces that are empty after
// trimming, exact repeats and anything past the limit are dropped: "a, b,,a" gives a and b. The
// limit counts for each list separately.
void addAddresses(QStringList &list, const QString &text)
{
    for (const auto &piece : text.split(u',', Qt::SkipEmptyParts)) {
        const QString address = text::trimmedWhitespaceAndNewlines(piece);
        if (address.isEmpty() || list.size() >= Mailto::kMaxAddresses || list.contains(address))
            continue;
        list.append(address);
    }
}

QString lineFeedsOnly(QString s)
{
    // Pairs go first; otherwise "\r\n" would turn into two line feeds.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(u'\r', u'\n');
    return s;
}

} // namespace

// Recipients add up over the path and repeated fields, whereas a repeated subject or body replaces
// the earlier one.
std::optional<Mailto> Mailto::parse(const QUrl &url)
{
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("mailto"))
        return std::nullopt;

    Mailto m;
    addAddresses(m.to, url.path(QUrl::FullyDecoded));

    // Read by hand: an item without "=" is skipped, which QUrlQuery cannot tell
    // from one with an empty value.
    const QString query = url.query(QUrl::FullyEncoded);
    // Splitting comes before decoding, so an encoded ampersand, %26, stays inside its value.
    for (const auto item : QStringView(query).split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype eq = item.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString name = decoded(item.first(eq)).toLower();
        const QString value = decoded(item.sliced(eq + 1));
        if (name == QLatin1String("to"))
            addAddresses(m.to, value);
        else if (name == QLatin1String("cc"))
            addAddresses(m.cc, value);
        else if (name == QLatin1String("bcc"))
            addAddresses(m.bcc, value);
        else if (name == QLatin1String("subject"))
            m.subject = textscan::graphemePrefix(value, kMaxSubject);
        else if (name == QLatin1String("body"))
            m.body = textscan::graphemePrefix(lineFeedsOnly(value), kMaxBody);
    }
    return m;
}

std::optional<QUrl> Mailto::handedOn(const QUrl &url)
{
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("mailto"))
        return std::nullopt;
    // A field passes only if it is named here; one called "attach" is dropped.
    static const QStringList kept{QStringLiteral("to"), QStringLiteral("cc"), QStringLiteral("bcc"),
                                  QStringLiteral("subject"), QStringLiteral("body"), QStringLiteral("in-reply-to")};
    // Written out again in one plain form, so that a program that reads
    // the link its own way finds the same fields.
    QStringList items;
    const QString query = url.query(QUrl::FullyEncoded);
    for (const auto item : QStringView(query).split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype eq = item.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString name = decoded(item.first(eq)).toLower();
        // Encoding the decoded value again keeps "&" and "=" from starting a new field: "a%26b" is
        // decoded to "a&b" and leaves as "a%26b". A plus sign leaves as %2B, so a reader that
        // takes "+" for a space still finds a plus.
        if (kept.contains(name))
            items.append(name + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(decoded(item.sliced(eq + 1)), "@,")));
    }
    QUrl out;
    out.setScheme(QStringLiteral("mailto"));
    // The path is already percent-encoded. The default mode of setPath() would take each "%"
    // literally and encode it a second time.
    out.setPath(QString::fromLatin1(QUrl::toPercentEncoding(url.path(QUrl::FullyDecoded), "@,+")), QUrl::StrictMode);
    if (!items.isEmpty())
        out.setQuery(items.join(u'&'), QUrl::StrictMode);
    if (!out.isValid())
        return std::nullopt;
    return out;
}

} // namespace qb
