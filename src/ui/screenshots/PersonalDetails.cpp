/*
 * Finds the stretches of a text that give people away: mail addresses by pattern, phone numbers
 * through libphonenumber, and the words of given names. ranges() runs the three searches in that
 * order, and a later hit that overlaps an earlier one is dropped whole; the result is sorted by
 * start. names() and namesOf() choose whose names count, words() cuts them up, and starRanges()
 * runs ranges() over a list of texts. Results are UTF-16 offsets into the text as given, so the
 * phone search, which works in UTF-8, and the name search, which works on a folded copy, both map
 * their hits back.
 */
#include "ui/screenshots/PersonalDetails.h"

#include "mail/model/MailMessage.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <phonenumbers/phonenumbermatch.h>
#include <phonenumbers/phonenumbermatcher.h>
#include <phonenumbers/phonenumberutil.h>

namespace qb::PersonalDetails {

// Kept in lower case, since isAutomatedLocalPart() compares with case and names() lowers the
// address first.
const QStringList noReplyWords{
    QStringLiteral("noreply"), QStringLiteral("no-reply"), QStringLiteral("donotreply"), QStringLiteral("do-not-reply"),
    QStringLiteral("notification"), QStringLiteral("news"), QStringLiteral("info"), QStringLiteral("hello"),
    QStringLiteral("support"), QStringLiteral("team"), QStringLiteral("mailer"),
};

namespace {

bool overlaps(const Range &a, const Range &b)
{
    // Ranges are half-open, so neighbours such as 0–5 and 5–9 do not overlap, and an empty range
    // overlaps nothing.
    return a.start < a.end && b.start < b.end && a.start < b.end && b.start < a.end;
}

bool overlapsAny(const Range &r, const QList<Range> &found)
{
    for (const Range &f : found)
        if (overlaps(r, f))
            return true;
    return false;
}

// The text folded for comparing without case and diacritics, with the
// origin of each folded character in the text.
struct Folded {
    QString text;
    // One entry for each UTF-16 unit of the folded text, so the two must grow together.
    std::vector<qsizetype> origin;
};

// Each character is decomposed, loses its combining marks and is case-folded, so "É" becomes "e".
// One character may give several units or none, which is why the origins are recorded.
Folded fold(const QString &s)
{
    Folded f;
    f.text.reserve(s.size());
    f.origin.reserve(std::size_t(s.size()));
    for (qsizetype i = 0; i < s.size(); ++i) {
        // A surrogate pair is normalized as one character, and all it yields points back to its
        // first half.
        const bool pair = s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate();
        const QString one = s.mid(i, pair ? 2 : 1).normalized(QString::NormalizationForm_D);
        for (const QChar c : one) {
            if (c.category() == QChar::Mark_NonSpacing)
                continue;
            f.text.append(c.toCaseFolded());
            f.origin.push_back(i);
        }
        if (pair)
            ++i;
    }
    return f;
}

// An index outside the text counts as no letter, so callers may ask about the places just before
// the start and just after the end. Either half of a surrogate pair answers for the whole
// character.
bool isLetterAt(const QString &s, qsizetype i)
{
    if (i < 0 || i >= s.size())
        return false;
    if (s.at(i).isLowSurrogate() && i > 0 && s.at(i - 1).isHighSurrogate())
        return QChar::isLetter(QChar::surrogateToUcs4(s.at(i - 1), s.at(i)));
    if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
        return QChar::isLetter(QChar::surrogateToUcs4(s.at(i), s.at(i + 1)));
    return s.at(i).isLetter();
}

// Needs an index inside the text, at the start of a character.
qsizetype afterChar(const QString &s, qsizetype i)
{
    return (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) ? i + 2 : i + 1;
}

QString region()
{
    const QString name = QLocale::system().name();   // en_US
    const QString territory = name.section(QLatin1Char('_'), 1, 1);
    // The region is used to read numbers written without a country code; a locale name with no
    // two-letter territory, such as "C", falls back to US.
    return territory.size() == 2 ? territory : QStringLiteral("US");
}

} // namespace

bool isAutomatedLocalPart(const QString &localPart)
{
    for (const QString &word : noReplyWords) {
        // The search goes on after a rejected hit: in "newsome.news" the hit at 0 is followed by a
        // letter, but the one at 8 stands alone and decides.
        for (qsizetype at = localPart.indexOf(word); at >= 0; at = localPart.indexOf(word, at + 1)) {
            if (!isLetterAt(localPart, at - 1) && !isLetterAt(localPart, at + word.size()))
                return true;
        }
    }
    return false;
}

QStringList names(const QList<QString> &recipientNames, const QString &senderAddress, const QString &senderName)
{
    QStringList out;
    for (const QString &n : recipientNames)
        if (!n.isEmpty())
            out << n;
    const QStringList pieces = senderAddress.split(QLatin1Char('@'), Qt::SkipEmptyParts);
    const QString local = pieces.isEmpty() ? QString() : pieces.first().toLower();
    // An empty address is not taken as automated, so the sender's name still counts.
    if (!isAutomatedLocalPart(local) && !senderName.isEmpty())
        out << senderName;
    return out;
}

QStringList namesOf(const MailMessage &message)
{
    QList<QString> recipients;
    for (const MailAddress &a : message->to)
        recipients << a.name;
    for (const MailAddress &a : message->cc)
        recipients << a.name;
    return names(recipients, message->from->email, message->from->name);
}

// "Mary-Ann O'Neil" gives "Mary-Ann" and "O'Neil"; runs of other characters leave no empty words.
QStringList words(const QString &name)
{
    QStringList out;
    QString current;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        const bool keep = isLetterAt(name, i) || c == QLatin1Char('\'') || c == QLatin1Char('-');
        if (keep) {
            current.append(c);
        } else if (!current.isEmpty()) {
            out << current;
            current.clear();
        }
    }
    if (!current.isEmpty())
        out << current;
    return out;
}

QList<Range> ranges(const QString &text, const QStringList &names)
{
    QList<Range> found;
    static const QRegularExpression address(QStringLiteral("[A-Za-z0-9._%+\\-]+@[A-Za-z0-9.\\-]+\\.[A-Za-z]{2,}"));
    for (auto it = address.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        found.append({m.capturedStart(), m.capturedEnd()});
    }

    // Phone numbers, found in the UTF-8 text: offsets are carried back.
    const QByteArray utf8 = text.toUtf8();
    {
        using namespace i18n::phonenumbers;
        const PhoneNumberUtil &util = *PhoneNumberUtil::GetInstance();
        // POSSIBLE is the loosest matching, so short hits are sifted out below. The highest limit
        // on tries keeps the matcher from giving up in a text full of other digits.
        PhoneNumberMatcher matcher(util, std::string(utf8.constData(), std::size_t(utf8.size())), region().toStdString(),
                                   PhoneNumberMatcher::POSSIBLE, std::numeric_limits<int>::max());
        PhoneNumberMatch match;
        while (matcher.HasNext() && matcher.Next(&match)) {
            const int startByte = match.start();
            const int length = int(match.raw_string().size());
            if (startByte < 0 || startByte + length > utf8.size())
                continue;
            const QString raw = QString::fromStdString(match.raw_string());
            int digits = 0;
            for (const QChar c : raw)
                digits += c.isDigit() ? 1 : 0;
            // "555-0123" has seven digits and stays; "12 345" has five and goes.
            if (digits < 7)
                continue;
            // Decoding the bytes before the hit counts its UTF-16 offset: in "é 555-0123" the
            // number starts at byte 3 but at offset 2.
            const qsizetype start = QString::fromUtf8(utf8.constData(), startByte).size();
            const Range r{start, start + raw.size()};
            if (r.end > text.size() || text.mid(r.start, raw.size()) != raw)
                continue;   // the two index forms disagree: skipped
            if (!overlapsAny(r, found))
                found.append(r);
        }
    }

    // Words under three units are left out, as they would hit too much ordinary text; the set
    // saves searching twice for a shared surname.
    QSet<QString> nameWords;
    for (const QString &n : names)
        for (const QString &w : words(n))
            if (w.size() >= 3)
                nameWords.insert(w);
    const Folded folded = fold(text);
    for (const QString &w : nameWords) {
        const QString needle = fold(w).text;
        // An empty needle would match everywhere and never move the search on.
        if (needle.isEmpty())
            continue;
        for (qsizetype at = folded.text.indexOf(needle); at >= 0; at = folded.text.indexOf(needle, at + needle.size())) {
            // The name "Jose" finds "José": the hit covers folded units 0 to 3, whose origins give
            // the range 0–4 in the text.
            const qsizetype start = folded.origin[std::size_t(at)];
            const qsizetype lastOrigin = folded.origin[std::size_t(at + needle.size() - 1)];
            const qsizetype end = afterChar(text, lastOrigin);
            // Part of a longer word is no name.
            if (isLetterAt(text, start - 1) || isLetterAt(text, end))
                continue;
            const Range r{start, end};
            if (!overlapsAny(r, found))
                found.append(r);
        }
    }
    std::sort(found.begin(), found.end(), [](const Range &a, const Range &b) { return a.start < b.start; });
    return found;
}

QList<StarRange> starRanges(const QStringList &texts, const QStringList &names)
{
    QList<StarRange> out;
    // The index is the text's place in the list, so a text without hits adds nothing and shifts no
    // other.
    for (qsizetype i = 0; i < texts.size(); ++i)
        for (const Range &r : ranges(texts[i], names))
            out.append({i, r.start, r.end});
    return out;
}

} // namespace qb::PersonalDetails
