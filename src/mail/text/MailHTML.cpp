/*
 * Prepares a message's HTML as text, with patterns and byte scans rather than a parsed document.
 * One group of functions decides whether a page can turn dark and strips light text colours; it
 * rests on the shared background and colour patterns and on lightness(). Another adds a doctype
 * and a fitting style block, and a third cuts out tracking pictures or reports remote loads. Apart
 * from patterns built on first use there is no shared state: each function takes a text and
 * returns an answer or a new text.
 */
#include "mail/text/MailHTML.h"

#include "mail/text/HTMLLoads.h"
#include "mail/text/OwnTracking.h"
#include "platform/base/Text.h"
#include "platform/base/TextPattern.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace qb::MailHTML {

namespace {

const TextPattern &ownBackground1()
{
    // The white-space run inside the lookahead matters: without it the outer run could give back a
    // space and "background: white" would pass as a painted ground. The word boundary after #fff
    // keeps a tint apart from white: "#fffbe6" counts as painted, "#fff" does not. A bgcolor
    // attribute counts whatever its value.
    static const TextPattern p(
        u"bgcolor\\s*=|background(-color|-image)?\\s*:\\s*(?!\\s*(transparent|none|inherit|initial|unset|white|#fff\\b|"
        u"#ffffff\\b|rgba?\\(\\s*255\\s*,\\s*255\\s*,\\s*255\\s*(,\\s*1(\\.0*)?\\s*)?\\)|rgba\\([^)]*,\\s*0(\\.0*)?\\s*\\)"
        u"))[^;\"']",
        TextPattern::CaseInsensitive);
    return p;
}

const TextPattern &ownBackground2()
{
    // Catches the old background attribute, which names a picture and has no colon, so the first
    // pattern misses it.
    static const TextPattern p(u"<(table|td|th|div|body)\\b[^>]*\\bbackground\\s*=", TextPattern::CaseInsensitive);
    return p;
}

// The lookbehind keeps "background-color" and "bgcolor" from being read as text colours. Group 1
// is the colour value in both patterns built from this macro, and callers pass it to lightness(),
// so a new group must not go in front of it. The boundary after the hex digits makes "#ffffff"
// match as six digits instead of stopping at three.
#define QB_COLOUR_PATTERN                                                                                              \
    u"(?<![\\w-])color\\s*[:=]\\s*[\"']?\\s*(#([0-9a-f]{3}|[0-9a-f]{6})\\b|rgba?\\(\\s*\\d+\\s*,\\s*\\d+\\s*,\\s*\\d+\\s*(,"  \
    u"\\s*[\\d.]+\\s*)?\\)|white)"

const TextPattern &colour()
{
    static const TextPattern p(QB_COLOUR_PATTERN, TextPattern::CaseInsensitive);
    return p;
}

const TextPattern &colourDeclaration()
{
    // Goes on past the value so that "!important" and the semicolon leave together with the colour
    // they belong to.
    static const TextPattern p(QB_COLOUR_PATTERN u"\\s*[\"']?\\s*(!important)?\\s*;?", TextPattern::CaseInsensitive);
    return p;
}

#undef QB_COLOUR_PATTERN

bool hasOwnBackground(const QString &html) { return ownBackground1().search(html) || ownBackground2().search(html); }

// A colour is light only above this value: #aaa gives 170/255, about 0.67, and is light, while
// #888 gives 136/255, about 0.53, and is not.
constexpr double kLightText = 0.6;

bool isAsciiWordByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c; }

// Only the bytes are folded to lower case, so the text compared with must already be lower case. A
// start before 0 or an end past the bytes is a plain mismatch, which lets callers subtract a
// prefix length without checking first.
bool bytesEqualIgnoringCase(const QByteArray &bytes, qsizetype at, QLatin1StringView lower)
{
    if (at < 0 || at + lower.size() > bytes.size())
        return false;
    for (qsizetype k = 0; k < lower.size(); ++k)
        if (lowerAscii(bytes[at + k]) != lower[k].toLatin1())
            return false;
    return true;
}

} // namespace

QString rawValue(DarkMode mode)
{
    switch (mode) {
    case DarkMode::automatic:
        return QStringLiteral("automatic");
    case DarkMode::light:
        return QStringLiteral("light");
    case DarkMode::dark:
        return QStringLiteral("dark");
    }
    // Reached only by a number outside the enum, as the switch covers all three modes.
    return {};
}

std::optional<DarkMode> darkModeFromRawValue(QStringView raw)
{
    // Compares with rawValue() itself, so the two directions cannot drift apart. The match is
    // exact, case included.
    for (const auto mode : allDarkModes)
        if (raw == rawValue(mode))
            return mode;
    return std::nullopt;
}

QString title(DarkMode mode)
{
    switch (mode) {
    case DarkMode::automatic:
        return QCoreApplication::translate("Localizable", "Automatic");
    case DarkMode::light:
        return QCoreApplication::translate("Localizable", "Light Background");
    case DarkMode::dark:
        return QCoreApplication::translate("Localizable", "Dark (Beta)");
    }
    return {};
}

QString explanation(DarkMode mode)
{
    switch (mode) {
    case DarkMode::automatic:
        return QCoreApplication::translate(
            "Localizable",
            "Mail written without colours of its own turns dark; designed mail, a receipt or a newsletter, keeps the "
            "light ground its sender chose, a little softer. The sun and moon by a message switch it.");
    case DarkMode::light:
        return QCoreApplication::translate("Localizable", "Every message on a light ground, as it was sent.");
    case DarkMode::dark:
        return QCoreApplication::translate("Localizable",
                                           "Every message turned dark, designed mail too. A logo drawn dark on a clear "
                                           "ground can get lost; the sun by a message brings its light ground back.");
    }
    return {};
}

// Weighs red, green and blue by 0.2126, 0.7152 and 0.0722, so "#ff0" gives 0.2126 + 0.7152 =
// 0.9278. Text it cannot read gives 0, which callers take as dark and therefore leave alone.
double lightness(const QString &colourText)
{
    const QString s = text::trimmedSpacesAndTabs(colourText.toLower());
    if (s == QLatin1String("white"))
        return 1;
    quint32 red = 0, green = 0, blue = 0;
    if (s.startsWith(u'#')) {
        QString hex = s.sliced(1);
        // Short hex doubles each digit: "abc" becomes "aabbcc".
        if (hex.size() == 3)
            hex = QString(hex[0]) + hex[0] + hex[1] + hex[1] + hex[2] + hex[2];
        if (hex.size() != 6)
            return 0;
        uint value = 0;
        for (const QChar c : hex) {
            const int digit = text::hexDigitValue(c.unicode());
            if (digit < 0)
                return 0;
            value = value * 16 + uint(digit);
        }
        red = (value >> 16) & 0xFF;
        green = (value >> 8) & 0xFF;
        blue = value & 0xFF;
    } else {
        QList<double> numbers;
        static const QRegularExpression nonDigits(QStringLiteral("[^0-9]"));
        for (const auto &piece : s.split(nonDigits, Qt::SkipEmptyParts))
            numbers.append(piece.toDouble());
        // Alpha plays no part. "rgba(255,255,255,0.5)" splits at every non-digit into 255, 255,
        // 255, 0 and 5, since the decimal point splits too, and the first three are kept.
        if (s.startsWith(QLatin1String("rgba")) && numbers.size() > 3)
            numbers = numbers.first(3);
        if (numbers.size() != 3)
            return 0;
        return (0.2126 * numbers[0] + 0.7152 * numbers[1] + 0.0722 * numbers[2]) / 255.0;
    }
    return (0.2126 * red + 0.7152 * green + 0.0722 * blue) / 255.0;
}

bool canDarken(const QString &html)
{
    if (hasOwnBackground(html))
        return false;
    bool light = false;
    // Returning false ends the walk at the first light colour. Were it to go on, a later dark
    // colour would overwrite the answer.
    colour().forEachMatch(html, 0, [&](const TextPattern::Match &m) {
        light = lightness(m.captured(html, 1).toString()) > kLightText;
        return !light;
    });
    return !light;
}

QString darkAdapted(const QString &html)
{
    // On a ground the sender painted, light text may be what makes the page readable, so such a
    // page keeps its colours.
    if (hasOwnBackground(html))
        return html;
    bool anyLight = false;
    colour().forEachMatch(html, 0, [&](const TextPattern::Match &m) {
        anyLight = lightness(m.captured(html, 1).toString()) > kLightText;
        return !anyLight;
    });
    // Lets a page without light text go back unchanged, before the replacing pass.
    if (!anyLight)
        return html;
    // Each declaration is judged by itself: "color:#fff;" is dropped, while "color:#222;", at
    // about 0.13, is put back as it stood.
    return colourDeclaration().replaceAll(html, [&](const TextPattern::Match &m) {
        const QStringView whole = m.captured(html, 0);
        return lightness(m.captured(html, 1).toString()) > kLightText ? QString() : whole.toString();
    });
}

QString withDoctype(const QString &html)
{
    // White space and a byte order mark may stand before the doctype, so both are skipped before
    // the nine characters of "<!doctype" are compared in any letter case. Without a doctype,
    // browsers lay the page out in quirks mode.
    qsizetype i = 0;
    while (i < html.size() && (html[i].isSpace() || html[i] == QChar(0xFEFF)))
        ++i;
    if (QStringView(html).sliced(i).left(9).toString().toLower() == QLatin1String("<!doctype"))
        return html;
    return QStringLiteral("<!doctype html>") + html;
}

// The block is meant to stand ahead of the message's own styles, so its rules without !important
// give way to later ones of equal specificity. Elements whose inline style names max-width are
// left out of the forced width, which keeps the sender's limit. Pictures with width and height
// attributes get an automatic height, or narrowing them would distort them. The rule for one exact
// inline style depends on its spelling, spaces included. Scroll bars are hidden, but the page
// still scrolls.
QString fitBlock(int baseFontSize)
{
    return QStringLiteral("<style id=\"quillbox-fit\">html{overflow-x:auto;}"
                          "body{overflow-wrap:break-word;font-size:")
        + QString::number(baseFontSize)
        + QStringLiteral("px;font-family:-apple-system,BlinkMacSystemFont,\"Helvetica Neue\",Helvetica,Arial,sans-serif;}"
                         "div[style*=\"font-size: 14px; line-height: 1.4; color: #171717\"]{font-size:inherit!important;}"
                         ":is(div,center,blockquote,section,article,header,footer,p,ul,ol,pre,iframe,video):not([style*="
                         "max-width i]){max-width:100% !important;}"
                         "blockquote:not([style*=margin]){margin-left:1.2em;margin-right:0;}"
                         "img:not([style*=max-width i]){max-width:100% !important;}"
                         "img[width][height]{height:auto !important;}"
                         "pre{white-space:pre-wrap;}"
                         "html{scrollbar-width:none;}"
                         "::-webkit-scrollbar{display:none;width:0;height:0;}"
                         "</style>"
                         "<meta http-equiv=\"Content-Security-Policy\" content=\"upgrade-insecure-requests\">");
}

namespace {

const TextPattern &headTag()
{
    // The head element only: "<header>" is a body element, and a policy
    // placed there would be ignored.
    static const TextPattern p(u"<head\\b[^>]*>", TextPattern::CaseInsensitive);
    return p;
}

} // namespace

// Belongs before withDoctype(): without a head tag the block goes in at index 0, which would put
// it in front of a doctype added earlier. A second call would add a second block.
QString fitted(const QString &html, int baseFontSize)
{
    QString out = html;
    const auto head = headTag().firstMatch(html);
    out.insert(head ? head->end : 0, fitBlock(baseFontSize));
    return out;
}

QString removingOwnTracking(const QString &html)
{
    // Both marks must occur somewhere in the text, which spares other messages the conversion to
    // bytes.
    if (!html.contains(OwnTracking::kOpenPath) || !html.contains(OwnTracking::kSharedLabel))
        return html;
    // All positions from here on are byte offsets in UTF-8. Cuts fall only at "<" and ">", bytes
    // that never occur inside a longer character, so no character is split.
    const QByteArray bytes = html.toUtf8();
    const QByteArray openPath(OwnTracking::kOpenPath.data(), OwnTracking::kOpenPath.size());

    std::vector<std::pair<qsizetype, qsizetype>> ranges; // [from, to] inclusive
    // The last "<" or ">" before a position, kept by one forward scan so that
    // many addresses outside tags cost a single pass.
    qsizetype scanned = 0;
    qsizetype lastAngle = -1;
    qsizetype pos = 0;
    while (true) {
        const qsizetype s = bytes.indexOf(openPath, pos);
        if (s < 0)
            break;
        const qsizetype e = s + openPath.size();
        // The search resumes after this hit even when a test below refuses it, so the loop moves
        // on each time.
        pos = e;
        bool hostFits = false;
        for (const auto prefix : OwnTracking::kHostPrefixes)
            if (bytesEqualIgnoringCase(bytes, s - prefix.size(), prefix)) {
                hostFits = true;
                break;
            }
        if (!hostFits)
            continue;
        for (; scanned < s; ++scanned)
            if (bytes[scanned] == '<' || bytes[scanned] == '>')
                lastAngle = scanned;
        // If the nearest angle bracket before the address is "<", the address lies inside a tag;
        // if it is ">", it is text between tags and stays.
        if (lastAngle < 0 || bytes[lastAngle] != '<')
            continue;
        const qsizetype gt = bytes.indexOf('>', e);
        if (gt < 0)
            continue;
        // The byte after "<img" must not continue a word, so "<image" is not taken for a picture
        // tag.
        if (!bytesEqualIgnoringCase(bytes, lastAngle, QLatin1StringView("<img")) || lastAngle + 4 >= bytes.size()
            || isAsciiWordByte(bytes[lastAngle + 4]))
            continue;
        // Ranges have to be ascending and apart, since the copying below subtracts the end of one
        // from the start of the next.
        if (!ranges.empty() && lastAngle <= ranges.back().second)
            continue;
        ranges.emplace_back(lastAngle, gt);
        pos = gt + 1;
    }
    if (ranges.empty())
        return html;
    QByteArray out;
    out.reserve(bytes.size());
    qsizetype copied = 0;
    // Copies what lies between the ranges. With 100 bytes and one range from 10 to 29, bytes 0 to
    // 9 are copied, copying resumes at 30, and the last 70 follow, 80 in all.
    for (const auto &[from, to] : ranges) {
        out.append(bytes.constData() + copied, from - copied);
        copied = to + 1;
    }
    out.append(bytes.constData() + copied, bytes.size() - copied);
    return QString::fromUtf8(out);
}

bool loadsRemoteContent(const QString &html)
{
    // A base address on the network takes every relative address there.
    const auto base = HTMLLoads::baseAddress(html);
    const bool remoteBase = base && HTMLLoads::isRemote(*base);
    bool remote = false;
    // Stops at the first remote load, since a later local one would overwrite the answer. A remote
    // base alone is not enough: a page that loads nothing gives false.
    HTMLLoads::forEach(html, [&](const HTMLTag &, const HTMLLoads::Load &load) {
        remote = HTMLLoads::isRemote(load.address) || (remoteBase && HTMLLoads::isRelative(load.address));
        return !remote;
    });
    return remote;
}

} // namespace qb::MailHTML
