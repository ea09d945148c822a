#include "mail/store/LoginCodes.h"

#include "mail/text/HTMLToText.h"

#include <QUrl>
#include <algorithm>
#include <string>
#include <string_view>

namespace qb::LoginCodes {

namespace {

constexpr auto caseless = QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;

// How far after an announcing phrase a code may stand, in characters.
constexpr qsizetype codeReach = 80;

// Whether the text can hold no word of the hint or the code phrases: a
// quick look that spares most mail both patterns. Only plain ASCII text is
// judged (elsewhere caseless matching folds letters this cannot see); each
// needle is part of at least one word of every alternative of the two.
bool surelyNoPhrase(std::initializer_list<QStringView> texts)
{
    static constexpr std::string_view needles[] = {"cod",   "verif", "time",  "otp",     "log",       "sign",
                                                   "factor", "2fa",  "auth",  "magic",   "confirm",   "anmeld",
                                                   "connexion", "inicio", "accesso"};
    // No needle holds a line break, so the subject and the text are
    // looked at apart, each in a buffer kept for the next.
    thread_local std::string lower;
    for (QStringView text : texts) {
        lower.resize(std::size_t(text.size()));
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if (c >= 0x80)
                return false;
            lower[std::size_t(i)] = char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
        }
        if (std::any_of(std::begin(needles), std::end(needles),
                        [](std::string_view n) { return lower.find(n) != std::string::npos; }))
            return false;
    }
    return true;
}

bool hasDigit(const QString &s)
{
    return std::any_of(s.begin(), s.end(), [](QChar c) { return c.isDigit(); });
}

// A code-like token: 4 to 8 digits (maybe split once by a space or dash),
// or 6 to 8 capitals and digits holding at least one digit.
std::optional<QString> codeIn(const QString &text, qsizetype from, qsizetype to)
{
    static const QRegularExpression token(QStringLiteral(R"((?<![\w.,/:-])(\d{3,4}[ -]\d{3,4}|\d{4,8}|[A-Z0-9]{6,8})(?![\w/@]|[.,]\d))"));
    auto it = token.globalMatch(text.mid(from, to - from));
    while (it.hasNext()) {
        const auto match = it.next();
        const QString found = match.captured(1);
        if (!hasDigit(found))
            continue;
        const QString digits = QString(found).remove(u' ').remove(u'-');
        // A year is no code.
        if (digits.size() == 4 && (digits.startsWith(QLatin1String("19")) || digits.startsWith(QLatin1String("20"))))
            continue;
        return digits;
    }
    return std::nullopt;
}

std::optional<QString> findCode(const QString &text)
{
    // "123456 is your code" names the code before the phrase.
    static const QRegularExpression before(QStringLiteral(R"((?<![\w])(\d{4,8})\s+(is|est|ist|es|è)\s)"), caseless);
    if (const auto m = before.match(text); m.hasMatch() && codePhrasePattern().match(text, m.capturedEnd()).hasMatch())
        return m.captured(1);
    auto phrases = codePhrasePattern().globalMatch(text);
    while (phrases.hasNext()) {
        const auto m = phrases.next();
        if (auto code = codeIn(text, m.capturedEnd(), std::min(text.size(), m.capturedEnd() + codeReach)))
            return code;
    }
    auto hints = hintPattern().globalMatch(text);
    while (hints.hasNext()) {
        const auto m = hints.next();
        if (auto code = codeIn(text, m.capturedEnd(), std::min(text.size(), m.capturedEnd() + codeReach / 2)))
            return code;
    }
    return std::nullopt;
}

std::optional<QUrl> findLink(const QString &text, const std::optional<QString> &html, bool *confirms)
{
    static const QRegularExpression href(QStringLiteral(R"(href\s*=\s*["']?(https://[^"'\s>]+))"), caseless);
    static const QRegularExpression bare(QStringLiteral(R"((https://[^\s<>"')\]]+))"), caseless);
    static const QRegularExpression signInWords(
        QStringLiteral(R"(verif|confirm|activat|log-?in|sign-?in|signin|magic|auth|token|otp)"), caseless);
    static const QRegularExpression confirmWords(QStringLiteral(R"(confirm|verif|activat)"), caseless);
    QStringList links;
    if (html) {
        auto it = href.globalMatch(*html);
        while (it.hasNext())
            links.append(it.next().captured(1).replace(QLatin1String("&amp;"), QLatin1String("&")));
    }
    auto it = bare.globalMatch(text);
    while (it.hasNext())
        links.append(it.next().captured(1));
    for (const QString &link : std::as_const(links)) {
        const QUrl url(link, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty() || !signInWords.match(url.path() + u'?' + url.query()).hasMatch())
            continue;
        *confirms = confirmWords.match(url.path() + u'?' + url.query()).hasMatch();
        return url;
    }
    return std::nullopt;
}

} // namespace

const QRegularExpression &hintPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(\b(verify|verification|one[- ]time|otp|passcode|pass code|security code|log ?in|sign[- ]?in|)"
                       R"(two[- ]factor|2fa|authenticat\w*|magic link|confirmation code|confirm your|)"
                       R"(bestätigungscode|anmeld\w*|code de vérification|connexion|código de verificación|)"
                       R"(inicio de sesión|codice di verifica|accesso|verificatiecode|inloggen)\b)"),
        caseless);
    return pattern;
}

const QRegularExpression &codePhrasePattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"((is your\b[^\n]{0,40}?\bcode|your\b[^\n]{0,40}?\bcode\b|\bcode\s*[:：]|\bcode is\b|)"
                       R"(ist dein\b[^\n]{0,30}?code|dein code|ihr code|votre code|est votre code|)"
                       R"(tu código|su código|es tu código|il tuo codice|je code|uw code))"),
        caseless);
    return pattern;
}

const QRegularExpression &promoPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(\b(promo\w*|discount\w*|coupon\w*|voucher\w*|gift ?card\w*|order (number|no\.?|#)|)"
                       R"(tracking (number|no\.?)|invoice\w*)\b|\d+\s*%\s*off\b)"),
        caseless);
    return pattern;
}

bool surelyNone(const QString &subject, const QString &text, const std::optional<QString> &html)
{
    // A blank text is read from the HTML, which is not looked at here.
    return !(html && QStringView(text).trimmed().isEmpty()) && surelyNoPhrase({subject, text});
}

std::optional<store::LoginCode> find(const QString &subject, const QString &text, const std::optional<QString> &html)
{
    if (surelyNone(subject, text, html))
        return std::nullopt;
    const QString body = QStringView(text).trimmed().isEmpty() && html ? flatTextFromHTML(*html) : text;
    const QString all = subject + u'\n' + body;
    if (!hintPattern().match(all).hasMatch() && !codePhrasePattern().match(all).hasMatch())
        return std::nullopt;
    store::LoginCode found;
    if (auto code = findCode(all); code && !promoPattern().match(all).hasMatch())
        found.code = code;
    else if (code && hintPattern().match(all).hasMatch())
        found.code = code;
    bool confirms = false;
    if (!found.code)
        if (auto link = findLink(body, html, &confirms)) {
            found.link = link;
            found.confirms = confirms;
        }
    if (!found.code && !found.link)
        return std::nullopt;
    return found;
}

} // namespace qb::LoginCodes
