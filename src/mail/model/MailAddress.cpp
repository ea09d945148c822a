/*
 * Reads names and addresses from text, prepares them for display and converts them to and from
 * JSON. splitAddressList cuts a recipient text into raw pieces, and parse can read such a piece as
 * it stands because it trims for itself. On the display side everything starts from shownName:
 * nameReadsAsOtherAddress searches it for a spelled-out address, nameNeedsAddress adds a test of
 * the raw name, and shortLabel follows that verdict. Equality and hashing work on canonically
 * equivalent text, so the two agree when addresses serve as hash keys.
 */
#include "mail/model/MailAddress.h"

#include "mail/model/Graphemes.h"
#include "platform/base/Json.h"
#include "platform/base/Text.h"
#include "platform/base/TextPattern.h"

#include <QRegularExpression>

#include <algorithm>

namespace qb {

namespace {

// Finds the last grapheme equal to `c`; returns its offset or -1.
qsizetype lastGrapheme(const std::vector<QStringView> &gs, QChar c, QStringView base)
{
    // A bracket that carries a combining mark is a longer grapheme and doesn't count. The offset
    // comes from subtracting pointers, so the views must have been cut from base itself.
    for (auto it = gs.rbegin(); it != gs.rend(); ++it)
        if (it->size() == 1 && it->front() == c)
            return it->data() - base.data();
    return -1;
}

bool isQuote(QChar c) { return c == QLatin1Char('"') || c == QLatin1Char('\''); }

const TextPattern &addressPattern()
{
    static const TextPattern re(QStringLiteral("^[^@\\s<>,;]+@[^@\\s<>,;]+\\.[^@\\s<>,;]+$"));
    return re;
}

} // namespace

QString MailAddress::shownName() const
{
    return text::shownInLine(name).simplified();
}

QString MailAddress::shownEmail() const
{
    return text::shownInLine(email);
}

bool MailAddress::nameReadsAsOtherAddress() const
{
    // Look-alike at signs count too ("noreply\uff20bank.example"), and the
    // ways people spell one out ("noreply(at)bank.example", "[at]", " at ").
    static const QString part = QStringLiteral("[^\\s<>()\\[\\]{}\"',;:@\\x{FF20}\\x{FE6B}");
    // The bare word "at" needs white space on both sides, so "Kate.Smith" isn't cut in two, while
    // "Sales at shop.example" reads as an address. The outer group is number 1, which the loop
    // below replaces.
    static const QString at = QStringLiteral("(\\s*[@\\x{FF20}\\x{FE6B}]\\s*|\\s*[(\\[{]\\s*(?:at|@)\\s*[)\\]}]\\s*|\\s+at\\s+)");
    // The class in part is left open on purpose. Closed with "]+" it lets the local part hold
    // dots; closed with ".]+" it shuts them out, so that each domain label ends at a dot or one of
    // its two look-alikes.
    static const QRegularExpression address(part + QStringLiteral("]+") + at + part + QStringLiteral(".]+")
                                                + QStringLiteral("(?:[.\\x{3002}\\x{FF0E}]") + part + QStringLiteral(".]+)+"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QString shown = shownName();
    for (auto it = address.globalMatch(shown); it.hasNext();) {
        const auto match = it.next();
        QString found = match.captured(0);
        found.replace(match.capturedStart(1) - match.capturedStart(0), match.capturedLength(1), QLatin1Char('@'));
        if (found.compare(email, Qt::CaseInsensitive) != 0)
            return true;
    }
    return false;
}

bool MailAddress::nameNeedsAddress() const
{
    // The raw name is searched, not the shown one, so a control counts even when it isn't drawn.
    const auto held = name.toUcs4();
    return nameReadsAsOtherAddress() || std::any_of(held.begin(), held.end(), [](uint c) { return text::isBidiControl(c); });
}

QString MailAddress::shortLabel() const
{
    const QString shown = shownName();
    if (shown.isEmpty())
        return shownEmail();
    if (nameNeedsAddress())
        return shown + QStringLiteral(" <") + shownEmail() + QLatin1Char('>');
    return shown;
}

std::optional<MailAddress> MailAddress::parse(const QString &text)
{
    const QString t = text::trimmedWhitespaceAndNewlines(text);
    const auto gs = graphemes(t);
    const qsizetype lt = lastGrapheme(gs, QLatin1Char('<'), t);
    const qsizetype gt = lastGrapheme(gs, QLatin1Char('>'), t);

    QString name;
    QString candidate;
    if (lt >= 0 && gt >= 0 && lt < gt) {
        candidate = t.mid(lt + 1, gt - lt - 1);
        const QString namePart = text::trimmedSpacesAndTabs(t.left(lt));
        const auto nameGs = graphemes(namePart);
        const bool quoted = nameGs.size() >= 2 && nameGs.front() == u"\"" && nameGs.back() == u"\"";
        if (quoted) {
            name = namePart.mid(1, namePart.size() - 2);
            name.replace(QStringLiteral("\\\""), QStringLiteral("\""));
            name.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        } else {
            // Without a full pair of double quotes, stray quotes of both kinds come off each end.
            // The two loops stop where they meet, so a name of nothing but quotes ends up empty.
            qsizetype begin = 0;
            qsizetype end = namePart.size();
            while (begin < end && isQuote(namePart.at(begin)))
                ++begin;
            while (end > begin && isQuote(namePart.at(end - 1)))
                --end;
            name = namePart.mid(begin, end - begin);
        }
    } else {
        candidate = t;
    }
    candidate = text::trimmedSpacesAndTabs(candidate);
    // The whole candidate must match: a line break before the end is no address.
    if (!addressPattern().matchesWhole(candidate))
        return std::nullopt;
    return MailAddress(name, candidate);
}

QJsonObject MailAddress::toJson() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("name"), name);
    json::put(o, QStringLiteral("email"), email);
    return o;
}

MailAddress MailAddress::fromJson(const QJsonObject &o)
{
    return MailAddress(json::required<QString>(o, QStringLiteral("name")), json::required<QString>(o, QStringLiteral("email")));
}

bool operator==(const MailAddress &a, const MailAddress &b)
{
    return text::equal(a.name, b.name) && text::equal(a.email, b.email);
}

size_t qHash(const MailAddress &a, size_t seed)
{
    // Hashing the NFC forms gives an accented letter the same hash whether it is stored as one
    // code point or two, as equality requires.
    return qHashMulti(seed, text::nfc(a.name), text::nfc(a.email));
}

QStringList splitAddressList(const QString &text)
{
    QStringList out;
    QString piece;
    bool inQuotes = false;
    bool inAngle = false;
    bool escapeNext = false;
    for (QStringView g : graphemes(text)) {
        const bool single = g.size() == 1;
        const QChar c = single ? g.front() : QChar();
        if (escapeNext) {
            piece += g;
            escapeNext = false;
        } else if (inQuotes && single && c == QLatin1Char('\\')) {
            piece += g;
            escapeNext = true;
        } else if (single && c == QLatin1Char('"')) {
            piece += g;
            inQuotes = !inQuotes;
        } else if (inQuotes) {
            piece += g;
        } else if (single && c == QLatin1Char('<')) {
            piece += g;
            inAngle = true;
        } else if (single && c == QLatin1Char('>')) {
            piece += g;
            inAngle = false;
        } else if (inAngle) {
            piece += g;
        } else if (single && (c == QLatin1Char(',') || c == QLatin1Char(';'))) {
            out.append(piece);
            piece.clear();
        } else {
            piece += g;
        }
    }
    // The last piece is added even when empty: "a," gives "a" and an empty piece.
    out.append(piece);
    return out;
}

} // namespace qb
