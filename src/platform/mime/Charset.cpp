/*
 * Decodes message bytes by the charset name a mailer wrote. resolve first reduces the name to a
 * Kind, and for iconv to a converter name; the strict decoder for that Kind then returns text or
 * nothing. decodeCharset builds on the strict form and adds a chain of fallbacks, while
 * decodeUndeclared serves bytes that carry no name. iconv output passes through UTF-8 on its way
 * to a QString. The only lasting state is GMime's start and a set of iconv converters kept open.
 */
#include "platform/mime/Charset.h"

#include "platform/mime/GMimeSupport.h"

#include <QStringDecoder>
#include <cerrno>
#include <iconv.h>
#include <mutex>
#include <vector>

namespace qb::mime {
namespace {

// Windows-1252 for 0x80..0x9F; 0 marks the five bytes it leaves undefined.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

// Returning nothing on the first invalid sequence is what lets callers use this as a test for
// UTF-8 as well as a decoder.
std::optional<QString> decodeUtf8Strict(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    // A byte order mark says nothing to the reader.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

// Outside 0x80..0x9F a byte equals its code point; inside, the table decides: 0x85 is entry 5,
// U+2026. For an undefined byte such as 0x81, strict gives up, while lenient keeps it as U+0081.
// With strict false there is always a result, and decodeUndeclared relies on that.
std::optional<QString> decodeCp1252(QByteArrayView bytes, bool strict)
{
    QString out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 && b < 0xA0) {
            const char16_t u = kCp1252High[b - 0x80];
            if (u == 0) {
                if (strict)
                    return std::nullopt;
                out.append(QChar(b));
            } else {
                out.append(QChar(u));
            }
        } else {
            out.append(QChar(b));
        }
    }
    return out;
}

enum class Kind { Utf8, Ascii, Cp1252, Iconv, Unknown };

// iconvName is filled only for Kind::Iconv.
struct Resolved {
    Kind kind;
    QByteArray iconvName;
};

// Kind::Iconv is also the answer for names nobody knows, so it promises nothing: whether the name
// can be decoded shows only when iconv_open is tried.
Resolved resolve(QByteArrayView charsetView)
{
    QByteArray cs = charsetView.toByteArray().trimmed().toLower();
    // Removes quotes left around the name, so "'utf-8'" becomes utf-8. A lone quote is left by
    // this loop and taken by the next, and the empty name that remains means UTF-8.
    while (cs.size() >= 2 && (cs.startsWith('"') || cs.startsWith('\'')))
        cs = cs.mid(1);
    while (cs.endsWith('"') || cs.endsWith('\''))
        cs.chop(1);
    cs = cs.trimmed();
    if (cs.isEmpty() || cs == "utf-8" || cs == "utf8" || cs == "unicode-1-1-utf-8" || cs == "x-unicode20utf8")
        return {Kind::Utf8, {}};
    if (cs == "us-ascii" || cs == "ascii" || cs == "ansi_x3.4-1968" || cs == "iso646-us" || cs == "us")
        return {Kind::Ascii, {}};
    // Mail labelled Latin-1 is nearly always Windows-1252 (curly quotes).
    if (cs == "iso-8859-1" || cs == "iso8859-1" || cs == "iso_8859-1" || cs == "latin1" || cs == "latin-1"
        || cs == "l1" || cs == "windows-1252" || cs == "cp1252" || cs == "x-cp1252" || cs == "cp819"
        || cs == "iso_8859-1:1987")
        return {Kind::Cp1252, {}};
    if (cs == "unknown-8bit" || cs == "x-unknown" || cs == "unknown" || cs == "x-user-defined" || cs == "default"
        || cs == "charset")
        return {Kind::Unknown, {}};
    // Supersets that decode what mislabelled mail really holds.
    if (cs == "gb2312" || cs == "gbk" || cs == "x-gbk" || cs == "cp936" || cs == "euc-cn")
        return {Kind::Iconv, "GB18030"};
    if (cs == "ks_c_5601-1987" || cs == "ks_c_5601" || cs == "euc-kr" || cs == "ksc5601" || cs == "cp949")
        return {Kind::Iconv, "CP949"};
    if (cs == "shift_jis" || cs == "shift-jis" || cs == "sjis" || cs == "x-sjis" || cs == "ms_kanji")
        return {Kind::Iconv, "CP932"};
    if (cs == "big5" || cs == "x-big5")
        return {Kind::Iconv, "BIG5-HKSCS"};
    if (cs == "iso-8859-9" || cs == "latin5")
        return {Kind::Iconv, "CP1254"};
    if (cs == "tis-620" || cs == "iso-8859-11")
        return {Kind::Iconv, "CP874"};
    // GMime's alias table must be set up before the lookup below. The name it returns is copied
    // into the result.
    detail::ensureGMime();
    const char *name = g_mime_charset_iconv_name(cs.constData());
    return {Kind::Iconv, QByteArray(name ? name : cs.constData())};
}

// glibc unloads a charset module when its last converter closes, and every
// decode here opens and closes one: keep the common ones loaded so that each
// header does not pay for loading its module again.
void keepCommonConvertersLoaded()
{
    static std::once_flag once;
    std::call_once(once, [] {
        static auto *kept = new std::vector<iconv_t>; // never freed: the modules stay loaded
        for (const char *cs : {"ISO-8859-2", "ISO-8859-15", "WINDOWS-1251", "KOI8-R", "ISO-2022-JP", "CP932",
                               "EUC-JP", "GB18030", "BIG5-HKSCS", "CP949", "CP1254"}) {
            const iconv_t cd = iconv_open("UTF-8", cs);
            if (cd != reinterpret_cast<iconv_t>(-1))
                kept->push_back(cd);
        }
    });
}

// iconv into UTF-8. In lenient mode an invalid byte becomes U+FFFD.
std::optional<QString> decodeIconv(QByteArrayView bytes, const QByteArray &name, bool strict)
{
    keepCommonConvertersLoaded();
    iconv_t cd = iconv_open("UTF-8", name.constData());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    QByteArray out;
    out.reserve(bytes.size() * 2 + 16);
    // iconv's signature wants a non-const pointer, but it only moves the pointer and does not
    // write to the input.
    char *in = const_cast<char *>(bytes.data());
    size_t inLeft = bytes.size();
    char buffer[4096];
    bool ok = true;
    while (inLeft > 0) {
        char *outPtr = buffer;
        size_t outLeft = sizeof buffer;
        // iconv advances in and outPtr and lowers inLeft even when it fails, so what it has
        // converted is saved before rc is looked at.
        const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, outPtr - buffer);
        if (rc != static_cast<size_t>(-1))
            continue;
        // The buffer is full, not the input bad: go round again with an empty buffer from where in
        // now stands.
        if (errno == E2BIG)
            continue;
        if (strict) {
            // Leaves the loop instead of returning, so that cd is still closed below.
            ok = false;
            break;
        }
        out.append("\xEF\xBF\xBD");
        if (errno == EINVAL) // truncated sequence at the end
            break;
        // Skips just one byte and resumes, so an invalid byte between "a" and "b" gives "a",
        // U+FFFD, "b".
        ++in;
        --inLeft;
    }
    if (ok) {
        char *outPtr = buffer;
        size_t outLeft = sizeof buffer;
        // A null input makes iconv write out any character it still holds back; without this call
        // the end of a text could be missing.
        iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
        out.append(buffer, outPtr - buffer);
    }
    iconv_close(cd);
    if (!ok)
        return std::nullopt;
    QString text = QString::fromUtf8(out);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

} // namespace

std::optional<QString> decodeCharsetStrict(QByteArrayView bytes, QByteArrayView charset)
{
    const Resolved r = resolve(charset);
    switch (r.kind) {
    case Kind::Utf8:
        return decodeUtf8Strict(bytes);
    case Kind::Ascii:
        // The check is needed because fromLatin1 would accept high bytes too.
        if (!isAscii(bytes))
            return std::nullopt;
        return QString::fromLatin1(bytes);
    case Kind::Cp1252:
        return decodeCp1252(bytes, true);
    case Kind::Iconv:
        return decodeIconv(bytes, r.iconvName, true);
    case Kind::Unknown:
        return std::nullopt;
    }
    return std::nullopt;
}

bool isKnownCharset(QByteArrayView charset)
{
    const Resolved r = resolve(charset);
    if (r.kind == Kind::Unknown)
        return false;
    if (r.kind != Kind::Iconv)
        return true;
    // Opening a converter is the only sure test of the name; it is closed again at once.
    iconv_t cd = iconv_open("UTF-8", r.iconvName.constData());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    iconv_close(cd);
    return true;
}

// The order goes from most to least certain. Text labelled us-ascii that holds C3 A9 fails the
// strict step, then reads correctly as UTF-8.
QString decodeCharset(QByteArrayView bytes, QByteArrayView charset)
{
    if (bytes.isEmpty())
        return {};
    if (auto text = decodeCharsetStrict(bytes, charset))
        return *text;
    if (auto text = decodeUtf8Strict(bytes))
        return *text;
    // A known multi-byte charset with a damaged byte keeps the rest of its text.
    const Resolved r = resolve(charset);
    // Lenient decoding gives nothing only when no converter opens for the name, so a made-up
    // charset moves on to Windows-1252.
    if (r.kind == Kind::Iconv) {
        if (auto text = decodeIconv(bytes, r.iconvName, false))
            return *text;
    }
    if (auto text = decodeCp1252(bytes, true))
        return *text;
    // Reached when a byte is undefined in Windows-1252; Latin-1 maps every byte and cannot fail.
    return QString::fromLatin1(bytes);
}

QString decodeUndeclared(QByteArrayView bytes)
{
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    if (auto text = decodeUtf8Strict(bytes))
        return *text;
    return *decodeCp1252(bytes, false);
}

bool isAscii(QByteArrayView bytes)
{
    // char may be signed, and then no value would reach 0x80 without the cast. Empty input counts
    // as ASCII, and so does a NUL.
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace qb::mime
