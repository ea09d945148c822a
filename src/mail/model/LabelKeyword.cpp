/*
 * Converts label names to IMAP keywords and back. fromName normalises to NFC and writes the UTF-8
 * bytes as hex; nameFrom checks the prefix, turns the hex back into bytes and decodes them
 * strictly, giving none at the first fault. canonical runs the two in turn, so keywords that
 * differ only in letter case or normalisation compare equal. nameMatchKey and makesLabel work on
 * plain names instead.
 */
#include "mail/model/LabelKeyword.h"

#include "platform/base/Text.h"

#include <unicode/uchar.h>

namespace qb::labelkeyword {

namespace {

// The keyword must be at least as long as the prefix, since it is indexed without a check;
// nameFrom tests the length first.
bool prefixMatches(QStringView keyword)
{
    // ASCII case-insensitive: a server may change the case of the atom.
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        const char16_t a = keyword[i].unicode();
        const char16_t b = char16_t(prefix[i].unicode());
        const auto lower = [](char16_t c) { return (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : c; };
        if (lower(a) != lower(b))
            return false;
    }
    return true;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char b = p[i];
        char32_t cp;
        int extra;
        // Smallest code point this length may carry: C0 80 decodes to 0, below 0x80, and is
        // refused as overlong.
        char32_t min;
        if (b < 0x80) {
            cp = b, extra = 0, min = 0;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F, extra = 1, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F, extra = 2, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07, extra = 3, min = 0x10000;
        } else {
            return std::nullopt;
        }
        // A sequence cut off by the end of the input is refused before its missing bytes are read.
        if (i + extra >= n)
            return std::nullopt;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char c = p[i + k];
            if ((c & 0xC0) != 0x80)
                return std::nullopt;
            // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
            cp = (cp << 6) | (c & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return std::nullopt;
        out.append(QString::fromUcs4(&cp, 1));
        i += extra + 1;
    }
    return out;
}

} // namespace

QString fromName(const QString &name)
{
    // NFC comes first, so that a composed and a decomposed é yield the same keyword. For "Work"
    // the hex part is 576f726b.
    const QByteArray bytes = text::nfc(name).toUtf8();
    QString out;
    out.reserve(prefix.size() + bytes.size() * 2);
    out += prefix;
    out += QString::fromLatin1(bytes.toHex());
    return out;
}

std::optional<QString> nameFrom(QStringView keyword)
{
    // The prefix alone carries no name, hence <= rather than <.
    if (keyword.size() <= prefix.size() || !prefixMatches(keyword))
        return std::nullopt;
    const QStringView rest = keyword.mid(prefix.size());
    // Any non-ASCII character would fail the hex test below anyway, so the
    // parity of the UTF-16 length is that of the UTF-8 bytes here.
    if (rest.size() % 2 != 0)
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(rest.size() / 2);
    for (qsizetype i = 0; i < rest.size(); i += 2) {
        const int hi = text::hexDigitValue(rest[i].unicode());
        const int lo = text::hexDigitValue(rest[i + 1].unicode());
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes.append(char(hi * 16 + lo));
    }
    auto name = strictUtf8(bytes);
    if (!name || name->isEmpty())
        return std::nullopt;
    return name;
}

std::optional<QString> canonical(QStringView keyword)
{
    if (auto name = nameFrom(keyword))
        return fromName(*name);
    return std::nullopt;
}

QString nameMatchKey(const QString &name) { return text::nfc(name).toLower(); }

bool namesMatch(const QString &a, const QString &b) { return nameMatchKey(a) == nameMatchKey(b); }

bool makesLabel(QStringView name)
{
    bool visible = false;
    for (const char32_t c : name.toUcs4()) {
        const bool control = c < 0x20 || (c >= 0x7f && c <= 0x9f);
        const bool separator = c == 0x2028 || c == 0x2029;
        if (control || separator || text::isBidiControl(c))
            return false;
        // One visible character is enough, but the loop goes on, as a later control character
        // still rules the name out.
        if (!u_isUWhiteSpace(UChar32(c)) && !u_hasBinaryProperty(UChar32(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
            visible = true;
    }
    return visible;
}

} // namespace qb::labelkeyword
