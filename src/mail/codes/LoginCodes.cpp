/*
 * Finds the code, the link or both in one message of sign-in mail. find cuts its input to the
 * limits, takes the plain text as body or else the HTML turned into text, and goes on only if the
 * subject and the start of the body read like sign-in mail. Then findCode and findLink work
 * independently: each scores its candidates by their words and surroundings and keeps the first
 * with the highest score. Both depend on line breaks or anchors surviving up to that point, and
 * all searches use one shared set of compiled patterns.
 */
#include "mail/codes/LoginCodes.h"

#include "platform/base/HTMLToText.h"
#include "platform/base/TextPattern.h"
#include "mail/codes/LoginCodePatterns.h"

#include <QStringList>
#include <QTextBoundaryFinder>
#include <memory>

namespace qb::LoginCodes {

namespace {

using namespace LoginCodePatterns;

// Each pattern gets the same step limit, as the text searched comes from outside.
struct Patterns {
    TextPattern loginSignal{LoginCodePatterns::loginSignal(), TextPattern::None, searchStepLimit};
    TextPattern yourCodePhrase{LoginCodePatterns::yourCodePhrase(), TextPattern::None, searchStepLimit};
    TextPattern promoWords{LoginCodePatterns::promoWords(), TextPattern::None, searchStepLimit};
    TextPattern codeCandidate{LoginCodePatterns::codeCandidate(), TextPattern::None, searchStepLimit};
    TextPattern codeWord{LoginCodePatterns::codeWord(), TextPattern::None, searchStepLimit};
    TextPattern codeLabelBefore{LoginCodePatterns::codeLabelBefore(), TextPattern::None, searchStepLimit};
    TextPattern colonBefore{LoginCodePatterns::colonBefore(), TextPattern::None, searchStepLimit};
    TextPattern commerceContext{LoginCodePatterns::commerceContext(), TextPattern::None, searchStepLimit};
    TextPattern otherNumberLabel{LoginCodePatterns::otherNumberLabel(), TextPattern::None, searchStepLimit};
    // This pattern and the next carry no inline case flag, unlike the other HTML pattern, so the
    // option is set here.
    TextPattern lineEndingTags{LoginCodePatterns::lineEndingTags(), TextPattern::CaseInsensitive, searchStepLimit};
    TextPattern hiddenBlocks{LoginCodePatterns::hiddenBlocks(), TextPattern::CaseInsensitive, searchStepLimit};
    TextPattern webAddress{LoginCodePatterns::webAddress(), TextPattern::None, searchStepLimit};
    TextPattern anchorTag{LoginCodePatterns::anchorTag(), TextPattern::None, searchStepLimit};
    TextPattern signInURLWord{LoginCodePatterns::signInURLWord(), TextPattern::None, searchStepLimit};
    TextPattern linkVeto{LoginCodePatterns::linkVeto(), TextPattern::None, searchStepLimit};
    TextPattern signInLinkText{LoginCodePatterns::signInLinkText(), TextPattern::None, searchStepLimit};
    TextPattern confirmEmailPhrase{LoginCodePatterns::confirmEmailPhrase(), TextPattern::None, searchStepLimit};
};

// Built once, on first use, whichever thread comes first.
const Patterns &patterns()
{
    // A function-local static: the language makes other threads wait while the first one builds
    // it.
    static const Patterns p;
    return p;
}

// Moves through a text by user-perceived characters.
class Graphemes {
public:
    explicit Graphemes(const QString &text) : m_finder(QTextBoundaryFinder::Grapheme, text), m_size(text.size()) {}

    // The position `count` characters before `from`, or the start.
    qsizetype back(qsizetype from, int count)
    {
        // Each call sets the position anew, so calls may come in any order. Results are UTF-16
        // offsets, ready for slicing, though the count is in whole characters.
        m_finder.setPosition(from);
        qsizetype at = from;
        for (int i = 0; i < count && at > 0; ++i) {
            const qsizetype p = m_finder.toPreviousBoundary();
            if (p < 0)
                return 0;
            at = p;
        }
        return at;
    }
    // The position `count` characters after `from`, or the end.
    qsizetype forward(qsizetype from, int count)
    {
        m_finder.setPosition(from);
        qsizetype at = from;
        for (int i = 0; i < count && at < m_size; ++i) {
            const qsizetype p = m_finder.toNextBoundary();
            if (p < 0)
                return m_size;
            at = p;
        }
        return at;
    }

private:
    QTextBoundaryFinder m_finder;
    qsizetype m_size;
};

QString firstCharacters(const QString &text, int count)
{
    // A text has no more characters than UTF-16 units, so a short one needs no boundary search.
    if (text.size() <= count)
        return text;
    Graphemes g(text);
    return text.left(g.forward(0, count));
}

bool hasLowerLetter(QStringView s)
{
    for (QChar c : s)
        if (c >= u'a' && c <= u'z')
            return true;
    return false;
}

bool hasDigit(QStringView s)
{
    for (QChar c : s)
        if (c.isNumber())
            return true;
    return false;
}

bool allDigits(QStringView s)
{
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    // An empty view would pass the loop, so it is refused here.
    return !s.isEmpty();
}

QStringView trimmedSpacesAndTabs(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == u' ' || s[b] == u'\t'))
        ++b;
    while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t'))
        --e;
    return s.sliced(b, e - b);
}

// The nearest line above the candidate's own that is not blank, within `before`.
std::optional<QStringView> lineAbove(QStringView before)
{
    qsizetype end = before.lastIndexOf(u'\n');
    while (end >= 0) {
        const qsizetype start = before.lastIndexOf(u'\n', end - 1) + 1;
        const QStringView line = before.sliced(start, end - start);
        // Blank lines are passed over: for "Code\n\n" the empty second line is skipped and "Code"
        // is returned.
        if (!trimmedSpacesAndTabs(line).isEmpty())
            return line;
        if (start == 0)
            break;
        end = start - 1;
    }
    return std::nullopt;
}

} // namespace

bool looksLikeLoginMail(QStringView head)
{
    const Patterns &p = patterns();
    // A sign-in word is enough even beside promotional words; a mere code phrase is not. "Your
    // discount code: SAVE20" has only the phrase, and "discount" turns it down.
    return p.loginSignal.search(head) || (p.yourCodePhrase.search(head) && !p.promoWords.search(head));
}

bool asksToConfirm(QStringView head)
{
    return patterns().confirmEmailPhrase.search(head);
}

// True if the candidate is all its line holds apart from outer white space: "  482913 " passes,
// "482913." does not.
bool standsAlone(QStringView text, qsizetype start, qsizetype end)
{
    const qsizetype lineStart = start > 0 ? text.lastIndexOf(u'\n', start - 1) + 1 : 0;
    qsizetype lineEnd = text.indexOf(u'\n', end);
    if (lineEnd < 0)
        lineEnd = text.size();
    return text.sliced(lineStart, lineEnd - lineStart).trimmed() == text.sliced(start, end - start);
}

// Scores each code shape and returns the best without its spaces. For "Your login code\n482913"
// the code word before gives 3, the line of its own 1 and the six digits 1, so 5 in all.
std::optional<QString> findCode(const QString &text, bool subjectHasSignal)
{
    const Patterns &p = patterns();
    // Addresses go first, or digits inside a link could pass for a code. The offsets below all
    // refer to this cleaned text.
    const QString cleaned = p.webAddress.replaceAll(text, u" ");
    Graphemes graphemes(cleaned);
    const QStringView all(cleaned);
    std::optional<QString> chosen;
    int chosenScore = 0;
    p.codeCandidate.forEachMatch(cleaned, 0, [&](const TextPattern::Match &m) {
        const QStringView candidate = all.sliced(m.start, m.end - m.start);
        const qsizetype beforeStart = graphemes.back(m.start, 60);
        const QStringView before = all.sliced(beforeStart, m.start - beforeStart);
        const QStringView after = all.sliced(m.end, graphemes.forward(m.end, 40) - m.end);
        const qsizetype labelStart = std::max(beforeStart, graphemes.back(m.start, 16));
        // The label must touch the candidate, so 16 characters before it are enough to look at.
        if (p.otherNumberLabel.search(all.sliced(labelStart, m.start - labelStart)))
            return true;
        const bool alone = standsAlone(all, m.start, m.end);
        if (hasLowerLetter(candidate)) {
            // Lower-case shapes are also common in ordinary text, so they need both a line of
            // their own and a code word nearby.
            if (!alone || !(p.codeWord.search(before) || p.codeWord.search(after)))
                return true;
        }
        if (!hasDigit(candidate)) {
            const qsizetype lineStart = beforeStart + before.lastIndexOf(u'\n') + 1;
            const qsizetype tailStart = std::max(lineStart, graphemes.back(m.start, 40));
            const QStringView tail = all.sliced(tailStart, m.start - tailStart);
            // The tail holds only the candidate's own line, at most 40 characters of it. "Your
            // code is KXTPQR" passes the first test; "Your code for signing in: KXTPQR" passes the
            // second, with the colon next to the candidate and the code word further back.
            const bool labelled = p.codeLabelBefore.search(tail) || (p.colonBefore.search(tail) && p.codeWord.search(tail));
            QString around = before.toString();
            around += u' ';
            around += after;
            // Capitals without a digit near shopping words or money are dropped even when
            // labelled, since a voucher looks the same.
            if (p.commerceContext.search(around))
                return true;
            const auto above = alone ? lineAbove(before) : std::nullopt;
            // Without a label on its line, such a word must stand alone beneath a line with a code
            // word, as a code in a box under its caption does.
            if (!(above && p.codeWord.search(*above)) && !labelled)
                return true;
        }
        int score = 0;
        if (p.codeWord.search(before))
            score += 3;
        if (p.codeWord.search(after))
            score += 2;
        if (alone)
            score += 1;
        if (candidate.size() == 4 && allDigits(candidate)) {
            const int year = candidate.toInt();
            // Numbers that could be years need 3 points: 2024 stays with a code word before it, or
            // with one after it and a line of its own.
            if (year >= 1900 && year <= 2099 && score < 3)
                return true;
        }
        if (candidate.size() == 6 && allDigits(candidate))
            score += 1;
        // With a signal in the subject one point is enough. Without it, six digits alone on a line
        // just pass with 2, while six digits within a sentence need a code word.
        if (score < (subjectHasSignal ? 1 : 2))
            return true;
        // On equal scores the earlier candidate stays.
        if (chosen && chosenScore >= score)
            return true;
        chosen = candidate.toString().remove(u' ');
        chosenScore = score;
        return true;
    });
    return chosen;
}

QString textFromHTML(const QString &html)
{
    const Patterns &p = patterns();
    // Line ends are marked before the tags are lost: "<td>Code</td><td>482913</td>" becomes two
    // lines, which standsAlone and lineAbove depend on. The blocks removed next keep their own
    // tags through this step.
    QString s = p.lineEndingTags.replaceAll(html, u"\n");
    s = p.hiddenBlocks.replaceAll(s, u" ");
    QStringList lines;
    for (const QString &piece : s.split(u'\n')) {
        const QString line = flatTextFromHTML(piece);
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines.join(u'\n');
}

std::optional<QUrl> findLink(const std::optional<QString> &text, const std::optional<QString> &html)
{
    const Patterns &p = patterns();
    struct Candidate {
        QUrl url;
        QString linkText;
    };
    std::vector<Candidate> candidates;
    // Anchors are collected before plain addresses, so an anchor wins a tie.
    if (html) {
        const QString capped = html->left(htmlLimit);
        p.anchorTag.forEachMatch(capped, 0, [&](const TextPattern::Match &m) {
            if (!m.took(1) || !m.took(2))
                return true;
            // The href is HTML as well, so it is converted like the label. Spaces left in it would
            // fail the strict parse.
            const QString address = flatTextFromHTML(m.captured(capped, 1).toString()).remove(u' ');
            const QUrl url(address, QUrl::StrictMode);
            if (url.isValid())
                candidates.push_back({url, flatTextFromHTML(m.captured(capped, 2).toString())});
            return true;
        });
    }
    if (text) {
        const QString capped = text->left(textLimit);
        p.webAddress.forEachMatch(capped, 0, [&](const TextPattern::Match &m) {
            const QUrl url(m.captured(capped, 0).toString(), QUrl::StrictMode);
            if (url.isValid())
                candidates.push_back({url, QString()});
            return true;
        });
    }
    std::optional<QUrl> best;
    int bestScore = 0;
    for (const Candidate &c : candidates) {
        // Only a web page: a scheme that merely begins with "http" is another
        // program's link.
        const QString scheme = c.url.scheme().toLower();
        if ((scheme != u"http" && scheme != u"https") || c.url.host().isEmpty())
            continue;
        const QString absolute = c.url.toString(QUrl::FullyEncoded);
        if (p.linkVeto.search(absolute))
            continue;
        const bool addressWord = p.signInURLWord.search(absolute);
        const bool textWord = p.signInLinkText.search(c.linkText);
        int score = 0;
        if (addressWord && textWord) {
            score = 3;
        } else if (addressWord) {
            score = 2;
        } else if (textWord) {
            const qsizetype pathAndQuery = c.url.path(QUrl::FullyEncoded).size()
                + (c.url.hasQuery() ? c.url.query(QUrl::FullyEncoded).size() : 0);
            // A label alone is weak evidence, so the address must at least lead somewhere: the
            // home page "/" has length 1 and is dropped, "/a/8f3k2p" has 9 and stays.
            if (pathAndQuery < 8)
                continue;
            score = 1;
        } else {
            continue;
        }
        if (!best || bestScore < score) {
            best = c.url;
            bestScore = score;
        }
    }
    return best;
}

std::optional<LoginCode> find(const QString &subject, const std::optional<QString> &text,
                              const std::optional<QString> &html)
{
    const QString theSubject = subject.left(subjectLimit);
    const std::optional<QString> theText = text ? std::optional<QString>(text->left(textLimit)) : std::nullopt;
    const std::optional<QString> theHTML = html ? std::optional<QString>(html->left(htmlLimit)) : std::nullopt;
    QString body;
    // Only a missing or empty text gives way to the HTML; one of blanks alone still counts as the
    // body.
    if (theText && !theText->isEmpty())
        body = *theText;
    else if (theHTML)
        body = textFromHTML(*theHTML).left(textLimit);
    const QString head = theSubject + u'\n' + firstCharacters(body, 300);
    if (!looksLikeLoginMail(head))
        return std::nullopt;
    const Patterns &p = patterns();
    const bool subjectSignal = p.loginSignal.search(theSubject);
    LoginCode found;
    // The subject goes in as a line of its own, so a code there is found too and, coming first,
    // wins a tie.
    found.code = findCode(theSubject + u'\n' + body, subjectSignal);
    // Gets both forms, since the anchors are wanted even when the body came from the plain text.
    found.link = findLink(theText, theHTML);
    // Stays false without a link, whatever the wording asks for.
    found.confirms = found.link && asksToConfirm(head);
    if (found.isEmpty())
        return std::nullopt;
    return found;
}

} // namespace qb::LoginCodes
