/*
 * Turns raw header bytes into Qt strings and dates, trying a cheap route before GMime. Text
 * without "=?" and dates in the usual form are read with Qt alone; what remains is copied into a
 * NUL-terminated buffer and handed to GMime. Each GMime route calls ensureGMime first, then copies
 * the result into a Qt type and releases it. The only state kept between calls is GMime's one-time
 * start and the converters held open with it.
 */
#include "platform/imap/MimeGlue.h"

#include <QStringDecoder>
#include <iconv.h>
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")
#include <mutex>
#include <vector>

namespace qb::imap::mime {

static void ensureGMime()
{
    // call_once also makes a second thread wait until the first has finished g_mime_init, so no
    // caller here reaches GMime half started.
    static std::once_flag once;
    std::call_once(once, [] {
        g_mime_init();
        // glibc unloads a charset module when its last converter closes, and
        // GMime closes its converter after every encoded word: keep the common
        // ones loaded so each header does not pay for loading them again.
        static auto *kept = new std::vector<iconv_t>; // never freed: the modules stay loaded
        for (const char *cs : {"ISO-8859-1", "ISO-8859-2", "ISO-8859-15", "WINDOWS-1252", "WINDOWS-1251",
                               "KOI8-R", "ISO-2022-JP", "SHIFT_JIS", "EUC-JP", "GB18030", "BIG5", "EUC-KR"}) {
            // A charset the system's iconv lacks gives -1 and is skipped; the list only saves
            // time, so a missing entry does no harm.
            const iconv_t cd = iconv_open("UTF-8", cs);
            if (cd != iconv_t(-1))
                kept->push_back(cd);
        }
    });
}

// A NUL counts as not ASCII here, so text holding one goes to fromRaw8bit.
static bool isAscii(QByteArrayView raw)
{
    for (char c : raw)
        if (uchar(c) >= 0x80 || c == 0)
            return false;
    return true;
}

// UTF-8 must be tried first because Windows-1252 accepts nearly any bytes: the UTF-8 pair C3 A9
// would come out as two characters instead of one. Latin-1 maps every byte, so the last step
// always gives a string.
static QString fromRaw8bit(QByteArrayView raw)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8.decode(raw);
    if (!utf8.hasError())
        return s;
    if (auto w = decodeCharset(raw, QStringLiteral("windows-1252")))
        return *w;
    return QString::fromLatin1(raw);
}

QString decodeHeaderText(QByteArrayView raw)
{
    if (raw.isEmpty())
        return {};
    if (!raw.contains("=?"))
        return isAscii(raw) ? QString::fromLatin1(raw) : fromRaw8bit(raw);
    ensureGMime();
    QByteArray z(raw.data(), raw.size());
    // GMime reads a C string and would stop at the first NUL, losing the text after it.
    z.replace('\0', ' ');
    char *decoded = g_mime_utils_header_decode_text(nullptr, z.constData());
    if (!decoded)
        return fromRaw8bit(raw);
    QString s = QString::fromUtf8(decoded);
    // The string belongs to the caller and comes from GLib's allocator, so it goes back through
    // g_free once copied.
    g_free(decoded);
    return s;
}

// The usual form "Tue, 15 Dec 2026 10:00:00 +0100 (CET)" without GMime's
// allocations; anything else goes to GMime.
static std::optional<QDateTime> parseCommonDate(QByteArrayView t)
{
    qsizetype i = 0;
    auto skipWs = [&] {
        while (i < t.size() && (t[i] == ' ' || t[i] == '\t'))
            ++i;
    };
    // Reads at most maxDigits digits and leaves i behind the last one taken: with a limit of 2,
    // "2026" gives 20 and leaves "26". False means there was no digit at all.
    auto num = [&](int maxDigits, int &out) {
        const qsizetype start = i;
        int n = 0;
        while (i < t.size() && i - start < maxDigits && t[i] >= '0' && t[i] <= '9')
            n = n * 10 + (t[i++] - '0');
        out = n;
        return i > start;
    };
    skipWs();
    // Only the comma in fourth place is checked, not the day name. In "15 Dec 2026" that place
    // holds "D", so nothing is skipped.
    if (i + 4 <= t.size() && t[i + 3] == ',') {
        i += 4;
        skipWs();
    }
    int day = 0, year = 0, hh = 0, mm = 0, ss = 0;
    if (!num(2, day))
        return std::nullopt;
    skipWs();
    // sliced(i, 3) below requires three bytes to be there.
    if (i + 3 > t.size())
        return std::nullopt;
    static const char *months[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    int month = 0;
    for (int k = 0; k < 12; ++k)
        if (t.sliced(i, 3).compare(QByteArrayView(months[k], 3), Qt::CaseInsensitive) == 0)
            month = k + 1;
    if (!month)
        return std::nullopt;
    i += 3;
    skipWs();
    const qsizetype yearStart = i;
    // A two-digit year fails here and is left to GMime to interpret.
    if (!num(4, year) || i - yearStart != 4)
        return std::nullopt;
    skipWs();
    // The size test must come before t[i++], which both reads the colon and steps over it.
    if (!num(2, hh) || i >= t.size() || t[i++] != ':' || !num(2, mm))
        return std::nullopt;
    if (i < t.size() && t[i] == ':') {
        ++i;
        if (!num(2, ss))
            return std::nullopt;
    }
    skipWs();
    int offset = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        const int sign = t[i] == '-' ? -1 : 1;
        ++i;
        const qsizetype zs = i;
        int z = 0;
        if (!num(4, z) || i - zs != 4)
            return std::nullopt;
        // The four digits are one number, hours times 100 plus minutes: "+0530" gives 530, so 5 *
        // 3600 + 30 * 60 = 19800 seconds.
        offset = sign * ((z / 100) * 3600 + (z % 100) * 60);
    } else if (t.sliced(i).startsWith("GMT") || t.sliced(i).startsWith("UT") || t.sliced(i).startsWith("Z")) {
        offset = 0;
    } else {
        return std::nullopt;
    }
    const QDate date(year, month, day);
    const QTime time(hh, mm, ss);
    // num checks digits, not ranges; 31 Feb or 25:00 is caught here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::OffsetFromUTC, offset);
}

std::optional<QDateTime> parseDate(QByteArrayView raw)
{
    if (raw.isEmpty())
        return std::nullopt;
    if (auto d = parseCommonDate(raw))
        return d;
    ensureGMime();
    QByteArray z(raw.data(), raw.size());
    z.replace('\0', ' ');
    GDateTime *dt = g_mime_utils_header_decode_date(z.constData());
    if (!dt)
        return std::nullopt;
    const qint64 secs = g_date_time_to_unix(dt);
    // GLib gives the offset in microseconds, Qt wants seconds. Both values must be read before dt
    // is released.
    const int offset = int(g_date_time_get_utc_offset(dt) / G_TIME_SPAN_SECOND);
    g_date_time_unref(dt);
    return QDateTime::fromSecsSinceEpoch(secs, Qt::OffsetFromUTC, offset);
}

std::optional<QString> decodeCharset(QByteArrayView bytes, const QString &charset)
{
    QString name = charset.trimmed();
    if (name.isEmpty())
        return std::nullopt;
    auto enc = QStringConverter::encodingForName(name.toLatin1().constData());
    if (enc) {
        // Stateless makes a sequence cut off at the end count as an error. The conversion runs on
        // assignment to the QString, so hasError has to be asked after it.
        QStringDecoder dec(*enc, QStringDecoder::Flag::Stateless);
        QString s = dec.decode(bytes);
        if (dec.hasError())
            return std::nullopt;
        return s;
    }
    // Names outside Qt's built-in encodings are looked up by name; whether one is found depends on
    // how Qt was built, hence the isValid test.
    QStringDecoder dec(name.toLatin1().constData(), QStringDecoder::Flag::Stateless);
    if (!dec.isValid())
        return std::nullopt;
    QString s = dec.decode(bytes);
    if (dec.hasError())
        return std::nullopt;
    return s;
}

} // namespace qb::imap::mime
