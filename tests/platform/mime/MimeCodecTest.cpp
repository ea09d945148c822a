// Charsets, transfer encodings, RFC 2047 words, RFC 2231 parameters and
// address lists.

#include "platform/mime/Charset.h"
#include "platform/mime/DateHeader.h"
#include "platform/mime/EncodedWords.h"
#include "platform/mime/Mailbox.h"
#include "platform/mime/MimeParameters.h"
#include "platform/mime/TransferEncoding.h"

#include <numeric>
#include <QtConcurrent/QtConcurrent>
#include <gtest/gtest.h>

using namespace qb::mime;

namespace {

TEST(MimeCharset, DecodesNamedCharsetsAndFallsBackWithoutLosingText)
{
    // A wrong or unknown label must not lose text: the bytes are read as UTF-8 if they are valid
    // as such, otherwise as Windows-1252. So "caf\xe9" labelled utf-8 still gives "café".
    // ISO-8859-1 is also read as Windows-1252, where 0x93 and 0x94 are curly quotes and not
    // control characters. Some literals are split in two because a hex escape takes in every hex
    // digit that follows, and the letters "e" and "b" are such digits.
    const struct {
        const char *name;
        QByteArray bytes;
        const char *charset;
        QString expected;
    } cases[] = {
        {"utf8", "Gr\xc3\xbc\xc3\x9f" "e", "UTF-8", QStringLiteral("Grüße")},
        {"utf8Alias", "\xc3\xa9", "utf8", QStringLiteral("é")},
        {"bomDropped", "\xef\xbb\xbfhi", "utf-8", QStringLiteral("hi")},
        {"latin1IsReadAsWindows1252", "\x93q\x94 caf\xe9", "ISO-8859-1", QStringLiteral("“q” café")},
        {"quotedLabel", "caf\xe9", "\"latin1\"", QStringLiteral("café")},
        {"latin2", "\xb1\xe6", "iso-8859-2", QStringLiteral("ąć")},
        {"koi8r", "\xf0\xd2\xc9\xd7\xc5\xd4", "koi8-r", QStringLiteral("Привет")},
        {"shiftJis", "\x82\xa0", "Shift_JIS", QStringLiteral("あ")},
        {"gb2312ReadAsGb18030", "\xc4\xe3\xba\xc3", "gb2312", QStringLiteral("你好")},
        {"koreanAlias", "\xc7\xd1", "ks_c_5601-1987", QStringLiteral("한")},
        {"unknownCharsetUtf8Bytes", "\xe2\x82\xac", "x-made-up", QStringLiteral("€")},
        {"unknownCharsetLatinBytes", "caf\xe9", "x-made-up", QStringLiteral("café")},
        {"mislabelledUtf8", "caf\xe9", "utf-8", QStringLiteral("café")},
        {"asciiLabelUtf8Bytes", "\xc3\xa9t\xc3\xa9", "us-ascii", QStringLiteral("été")},
        {"emptyCharsetIsUtf8", "\xc3\xa9", "", QStringLiteral("é")},
        {"undefinedWindows1252Bytes", "a\x81" "b", "windows-1252", QStringLiteral("a\u0081b")},
        {"utf7", "+AOk-t+AOk-", "utf-7", QStringLiteral("été")},
        {"damagedShiftJisKeepsTheRest", "\x82\xa0\x82", "shift_jis", QStringLiteral("あ\uFFFD")},
    };
    // The case name is printed on failure, since all rows share one assertion.
    for (const auto &c : cases)
        EXPECT_EQ(decodeCharset(c.bytes, c.charset), c.expected) << c.name;
}

// The strict form returns nullopt where decodeCharset would fall back: for bytes invalid in the
// named charset, such as 0xE9 without its continuation bytes in UTF-8, and for a name it doesn't
// know, even if the text is plain ASCII.
TEST(MimeCharset, StrictFormAndKnownNames)
{
    EXPECT_FALSE(decodeCharsetStrict("caf\xe9", "utf-8"));
    EXPECT_FALSE(decodeCharsetStrict("abc", "x-made-up"));
    EXPECT_EQ(decodeCharsetStrict("abc", "us-ascii"), QStringLiteral("abc"));
    EXPECT_TRUE(isKnownCharset("windows-1251"));
    EXPECT_TRUE(isKnownCharset("UTF-8"));
    EXPECT_FALSE(isKnownCharset("x-made-up"));
    EXPECT_FALSE(isKnownCharset("unknown-8bit"));
}

TEST(MimeTransferEncoding, DecodesEveryEncodingAndToleratesDamage)
{
    // Damage costs as little as possible: the stray "!" in base64 is skipped, missing padding is
    // accepted, and a bad escape such as "=ZZ" stays as text. With an unknown or missing encoding
    // the input is returned unchanged, so "=41" does not become "A". The binary row gives its
    // length explicitly because its first byte is NUL, where a plain C string would end.
    const struct {
        const char *name;
        QByteArray input;
        const char *encoding;
        QByteArray expected;
    } cases[] = {
        {"base64Lines", "SGVsbG8g\r\nV29ybGQ=\r\n", "base64", "Hello World"},
        {"base64Upper", "SGk=", "BASE64", "Hi"},
        {"base64NoPadding", "SGk", "base64", "Hi"},
        {"base64Garbage", "SG!k=\n", "base64", "Hi"},
        {"qpSoftBreak", "long =\r\nline=3D1", "quoted-printable", "long line=1"},
        {"qpLfSoftBreak", "a=\nb", "Quoted-Printable", "ab"},
        {"qpBadEscapeKept", "100=ZZ%", "quoted-printable", "100=ZZ%"},
        {"qpHighBytes", "caf=C3=A9", "quoted-printable", "caf\xc3\xa9"},
        {"sevenBit", "as is\r\n", "7bit", "as is\r\n"},
        {"eightBit", "\xc3\xa9", "8bit", "\xc3\xa9"},
        {"binary", QByteArray("\0\1\2", 3), "binary", QByteArray("\0\1\2", 3)},
        {"unknown", "=41", "x-gzip", "=41"},
        {"none", "=41", "", "=41"},
        {"uuencode", "begin 644 a.txt\n#:&DA\n`\nend\n", "x-uuencode", "hi!"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decodeTransfer(c.input, c.encoding), c.expected) << c.name;
}

TEST(MimeTransferEncoding, EncodersRoundTripWithShortCrlfLines)
{
    QByteArray data;
    // 7 and 256 have no common factor, so any 256 bytes in a row contain each byte value once.
    for (int i = 0; i < 3000; ++i)
        data.append(static_cast<char>(i * 7 % 256));
    const QByteArray b64 = encodeBase64Lines(data);
    EXPECT_EQ(decodeTransfer(b64, "base64"), data);
    // 76 characters, the limit for an encoded line, plus the CR left by splitting at LF.
    for (const QByteArray &line : b64.split('\n'))
        EXPECT_LE(line.size(), 77);

    // Has what quoted-printable must treat specially: non-ASCII letters, a dot and "From " at line
    // starts, a space before a line end, a run too long for one line, and a literal equals sign.
    const QByteArray text = "Grüße.\n.leading dot\nFrom here\ntrailing space \n" + QByteArray(200, 'x') + "=end";
    const QByteArray qp = encodeQuotedPrintable(text);
    // The checks look at physical lines, so they also cover lines that begin after a soft break. A
    // leading dot has a meaning in SMTP, and a leading "From " is altered by some mailbox formats,
    // which would damage the text.
    for (const QByteArray &line : qp.split('\n')) {
        EXPECT_LE(line.size(), 77);
        EXPECT_FALSE(line.startsWith('.')) << "a dot at a line start is encoded";
        EXPECT_FALSE(line.startsWith("From ")) << "From at a line start is encoded";
    }
    // The encoder turns bare LF into CRLF, so the decoded text equals the input with its line ends
    // converted, not the input itself.
    QByteArray expected = text;
    expected.replace("\n", "\r\n");
    EXPECT_EQ(decodeTransfer(qp, "quoted-printable"), expected);
}

TEST(MimeEncodedWords, DecodesWellFormedAndBrokenWords)
{
    // White space between two encoded words is dropped, but it is kept beside ordinary text. In
    // "splitMultibyte" the three bytes of the euro sign are spread over two words, E2 82 and AC,
    // so the bytes of neighbouring words in one charset must be joined before they are decoded.
    // Malformed words stay as they are; in "brokenThenGood" the decoder starts afresh at the
    // second "=?" and still reads "good".
    const struct {
        const char *name;
        QByteArray input;
        QString expected;
    } cases[] = {
        {"plain", "Hello world", QStringLiteral("Hello world")},
        {"base64", "=?UTF-8?B?R3LDvMOfZQ==?=", QStringLiteral("Grüße")},
        {"qUnderscore", "=?iso-8859-1?q?caf=E9_cr=E8me?=", QStringLiteral("café crème")},
        {"adjacentWordsJoin", "=?utf-8?q?a?= =?utf-8?q?b?=\r\n =?utf-8?q?c?=", QStringLiteral("abc")},
        {"textBetweenKeepsSpaces", "=?utf-8?q?a?= and =?utf-8?q?b?=", QStringLiteral("a and b")},
        {"textAround", "Re: =?utf-8?q?caf=C3=A9?= tomorrow", QStringLiteral("Re: café tomorrow")},
        {"splitMultibyte", "=?utf-8?B?4oI=?= =?utf-8?B?rA==?=", QStringLiteral("€")},
        {"mixedCharsets", "=?iso-8859-1?q?=E9?= =?utf-8?q?=C3=A9?=", QStringLiteral("éé")},
        {"language", "=?utf-8*en?q?hello?=", QStringLiteral("hello")},
        {"embeddedWithoutSpace", "Subject:=?utf-8?q?x=C3=A9?=!", QStringLiteral("Subject:xé!")},
        {"unclosed", "=?utf-8?q?unclosed", QStringLiteral("=?utf-8?q?unclosed")},
        {"badEncodingLetter", "=?utf-8?x?abc?=", QStringLiteral("=?utf-8?x?abc?=")},
        {"badBase64", "=?utf-8?b?@@@?=", QStringLiteral("=?utf-8?b?@@@?=")},
        {"emptyCharset", "=??q?abc?=", QStringLiteral("=??q?abc?=")},
        {"unknownCharsetKeepsText", "=?x-made-up?q?caf=C3=A9?=", QStringLiteral("café")},
        {"unknownCharsetLatin", "=?x-made-up?q?caf=E9?=", QStringLiteral("café")},
        {"spaceInsideQWord", "=?utf-8?q?two words?=", QStringLiteral("two words")},
        {"raw8BitUtf8", "Gr\xc3\xbc\xc3\x9f" "e", QStringLiteral("Grüße")},
        {"raw8BitLatin", "Gr\xfc\xdf" "e", QStringLiteral("Grüße")},
        {"folding", "a long\r\n subject", QStringLiteral("a long subject")},
        {"brokenThenGood", "=?utf-8?q?bad =?utf-8?q?good?=", QStringLiteral("=?utf-8?q?bad good")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decodeEncodedWords(c.input), c.expected) << c.name;
}

TEST(MimeEncodedWords, EncodesSubjectsThatDecodeBackWithShortLines)
{
    // The third text looks like an encoded word, so it has to be encoded itself or decoding would
    // turn it into something else. The run of 200 letters has no space to fold at.
    const QString texts[] = {
        QStringLiteral("Plain ASCII subject"),
        QStringLiteral("Grüße aus Köln und ein sehr langer Betreff, der auf mehrere Zeilen gefaltet werden muss 😀"),
        QStringLiteral("Looks like =?utf-8?q?a_word?= but is not"),
        QString(200, u'x'),
        QStringLiteral("日本語の件名はとても長くなることがありますので折り返しが必要です。日本語の件名"),
    };
    for (const QString &t : texts) {
        const QByteArray encoded = encodeUnstructured(t, "Subject");
        for (const char c : encoded)
            ASSERT_LT(static_cast<unsigned char>(c), 0x80);
        // The run of x is exempt from the length check because plain ASCII without spaces offers
        // no place to break. The comparison below still applies to it.
        if (!t.startsWith(u'x')) {
            for (const QByteArray &line : encoded.split('\n'))
                EXPECT_LE(line.size(), 78) << encoded.constData();
        }
        EXPECT_EQ(decodeEncodedWords(encoded), t) << encoded.constData();
    }
    // Line breaks can't smuggle in a header field.
    const QByteArray injected = encodeUnstructured(QStringLiteral("hi\r\nBcc: eve@example.com"), "Subject");
    // Only a break directly followed by the name would start a new field; a break followed by
    // white space is ordinary folding.
    EXPECT_FALSE(injected.contains("\r\nBcc"));
}

TEST(MimeParameters, JoinsContinuationsAndDecodesCharsets)
{
    // Numbered pieces are joined by their number, not by their position. Percent escapes count
    // only in pieces marked with a trailing asterisk, so "%41" in the plain piece of
    // "mixedEncodedPlainPieces" stays as it is. When both forms of a name are present the extended
    // one wins. Stray text, comments and a missing closing quote don't hide the parameters.
    const struct {
        const char *name;
        QByteArray header;
        QByteArray key;
        QString expected;
    } cases[] = {
        {"plainQuoted", "attachment; filename=\"a b.pdf\"", "filename", QStringLiteral("a b.pdf")},
        {"token", "text/plain; charset=UTF-8", "charset", QStringLiteral("UTF-8")},
        {"escapes", "attachment; filename=\"say \\\"hi\\\".txt\"", "filename", QStringLiteral("say \"hi\".txt")},
        {"extended", "attachment; filename*=utf-8''%E2%82%AC%20rates.pdf", "filename", QStringLiteral("€ rates.pdf")},
        {"extendedLanguage", "attachment; filename*=iso-8859-1'de'R%E9sum%E9", "filename", QStringLiteral("Résumé")},
        {"continuations", "attachment; filename*0=\"long\"; filename*1=\"name.txt\"", "filename",
         QStringLiteral("longname.txt")},
        {"encodedContinuationsOutOfOrder",
         "attachment; filename*1*=%20%C3%A9t%C3%A9.txt; filename*0*=utf-8''r%C3%A9sum%C3%A9", "filename",
         QStringLiteral("résumé été.txt")},
        {"mixedEncodedPlainPieces", "a; name*0*=utf-8''%C3%A9; name*1=\"%41.txt\"", "name", QStringLiteral("é%41.txt")},
        {"extendedWins", "a; filename=\"fallback.txt\"; filename*=utf-8''%C3%A9.txt", "filename",
         QStringLiteral("é.txt")},
        {"rfc2047InQuotes", "a; filename=\"=?utf-8?B?w6lsw6h2ZS5kb2N4?=\"", "filename", QStringLiteral("élève.docx")},
        {"raw8BitName", "a; filename=\"\xc3\xa9.txt\"", "filename", QStringLiteral("é.txt")},
        {"unknownCharset", "a; filename*=x-made-up''caf%C3%A9", "filename", QStringLiteral("café")},
        {"caseOfName", "text/plain; CHARSET=\"koi8-r\"", "charset", QStringLiteral("koi8-r")},
        {"strayText", "text/plain; junk; charset=utf-8;;", "charset", QStringLiteral("utf-8")},
        {"comment", "text/plain (comment); charset=utf-8 (another)", "charset", QStringLiteral("utf-8")},
        {"unterminatedQuote", "a; filename=\"open.txt", "filename", QStringLiteral("open.txt")},
    };
    for (const auto &c : cases) {
        const HeaderValue hv = parseHeaderValue(c.header);
        // Decoding is a second step over the whole parameter list, because pieces such as
        // filename*0 and filename*1 can be joined only once all of them are known. Parameter names
        // come out in lower case, as the "CHARSET" row shows.
        EXPECT_EQ(decodeParameters(hv.parameters).value(c.key), c.expected) << c.name;
    }
    EXPECT_EQ(parseHeaderValue("Text/HTML ; charset=utf-8").token, "text/html");
}

TEST(MimeParameters, EncodesNamesThatDecodeBack)
{
    // A plain name, one with characters that need quoting, a non-ASCII one, and one long enough to
    // be split over several pieces.
    const QString names[] = {
        QStringLiteral("plain.txt"),
        QStringLiteral("with space; and \"quotes\".txt"),
        QStringLiteral("Größe.pdf"),
        QStringLiteral("Ein sehr langer Dateiname mit Umlauten äöü und noch mehr Text damit er umbricht.pdf"),
    };
    for (const QString &name : names) {
        const QByteArray param = encodeParameter("filename", name);
        // The parameter is placed on a continuation line, so the test also shows that the parser
        // accepts folded header text.
        const HeaderValue hv = parseHeaderValue("attachment;\r\n " + param);
        EXPECT_EQ(decodeParameters(hv.parameters).value("filename"), name) << param.constData();
        for (const char c : param)
            ASSERT_LT(static_cast<unsigned char>(c), 0x80);
    }
}

TEST(MimeDates, ReadsSloppyDatesAndWritesRfc5322)
{
    // 10:00 at one hour ahead of UTC is 09:00 UTC.
    EXPECT_EQ(parseDateHeader("Tue, 1 Dec 2026 10:00:00 +0100")->toUTC(), QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC));
    // The weekday and the seconds may be missing, and a zone name is accepted in place of an
    // offset.
    EXPECT_EQ(parseDateHeader("1 Dec 2026 10:00 GMT")->toUTC(), QDateTime(QDate(2026, 12, 1), QTime(10, 0), Qt::UTC));
    // The offset is kept in the result and not only used for the conversion; the comment after it
    // is ignored.
    EXPECT_EQ(parseDateHeader("Tue, 01 Dec 2026 10:00:00 -0500 (EST)")->offsetFromUtc(), -5 * 3600);
    EXPECT_FALSE(parseDateHeader(""));
    const QDateTime when(QDate(2026, 12, 16), QTime(19, 15, 7), Qt::OffsetFromUTC, 3600);
    EXPECT_EQ(formatDateHeader(when), "Wed, 16 Dec 2026 19:15:07 +0100");
    // QDateTime compares moments in time, so this alone wouldn't notice a lost offset; the exact
    // text above does.
    EXPECT_EQ(parseDateHeader(formatDateHeader(when)), when);
}

TEST(MimeDates, QuickCommonFormAgreesWithGMime)
{
    // The common form is read without GMime; whatever that path accepts must
    // mean what GMime makes of it, and what it refuses must still be read.
    const char *inputs[] = {
        "Tue, 15 Dec 2026 10:00:00 +0100 (CET)",
        "15 Dec 2026 10:00:00 +0100",
        "  Tue,  1 dec 2026 23:59:59 -0930",
        "Tue, 1 Dec 2026\t10:00 +0000",
        "Tue, 1 Dec 2026 10:00:00 -0000",
        "Tue, 1 Dec 2026 10:00:00 +1400",
        "Tue, 1 Dec 2026 10:00:00 +0530",
        "Tue, 1 Dec 2026 10:00:00 GMT",
        "Tue, 1 Dec 2026 10:00:00 UT",
        "Tue, 1 Dec 2026 10:00:00 UTC",
        "Tue, 1 Dec 2026 10:00:00 EST",
        "Tue, 1 Dec 2026 10:00:00 +0160",
        "Tue, 1 Dec 2026 10:00:00 +1500",
        "Tue, 1 Dec 2026 10:00:00 +01000",
        "Tue, 1 Dec 2026 10:00:00 GMT+0100",
        "Tue, 1 Dec 2026 10:00:00",
        "Tue, 1 Dec 26 10:00:00 +0100",
        "Tue, 1 December 2026 10:00:00 +0100",
        "Tue, 1 Dec2026 10:00:00 +0100",
        "31 Feb 2026 10:00:00 +0100",
        "1 Dec 2026 24:00:00 +0100",
        "1 Dec 2026 10:00:60 +0100",
        "Tue Dec  1 10:00:00 2026",
        "29 Feb 2028 12:00:00 +0200",
        "not a date",
    };
    for (const char *raw : inputs) {
        const QByteArray input(raw);
        // The ordinary entry point is compared with the GMime route on the same bytes. The loop
        // doesn't say which inputs are valid, only that both give the same answer, including for
        // odd ones such as 31 Feb or 24:00.
        const auto quick = parseDateHeader(input);
        const auto gmime = qb::mime::detail::parseDateHeaderWithGMime(input);
        // Ends the test on a mismatch, because the values are dereferenced below.
        ASSERT_EQ(quick.has_value(), gmime.has_value()) << raw;
        if (quick) {
            EXPECT_EQ(quick->toUTC(), gmime->toUTC()) << raw;
            // Two results can be the same moment with different offsets, so the offset needs its
            // own comparison.
            EXPECT_EQ(quick->offsetFromUtc(), gmime->offsetFromUtc()) << raw;
        }
    }
    // A comment right after the zone is valid RFC 5322; GMime alone drops
    // the zone there and would be an hour off.
    const auto glued = parseDateHeader("Tue, 1 Dec 2026 10:00:00 +0100(CET)");
    ASSERT_TRUE(glued);
    EXPECT_EQ(glued->toUTC(), QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC));
    EXPECT_EQ(glued->offsetFromUtc(), 3600);
    // Also in the table, but there both routes could agree on a wrong result. Adding 9:30 to
    // 23:59:59 gives 09:29:59 UTC on the next day, 2 December.
    const auto d = parseDateHeader("  Tue,  1 dec 2026 23:59:59 -0930");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->toUTC(), QDateTime(QDate(2026, 12, 2), QTime(9, 29, 59), Qt::UTC));
    EXPECT_EQ(d->offsetFromUtc(), -(9 * 3600 + 30 * 60));
}

TEST(MimeAddresses, ParsesAddressLists)
{
    // Groups are flattened: their members join the list, the group name is dropped, and an empty
    // group gives an empty list. A comment after a bare address serves as the name, a route before
    // the address is removed, and empty entries between commas are skipped. Commas inside quotes
    // don't separate addresses.
    const struct {
        const char *name;
        QByteArray header;
        QList<Mailbox> expected;
    } cases[] = {
        {"bare", "ann@example.com", {{QString(), QStringLiteral("ann@example.com")}}},
        {"named", "Ann Example <ann@example.com>", {{QStringLiteral("Ann Example"), QStringLiteral("ann@example.com")}}},
        {"quotedComma", "\"Example, Ann\" <ann@example.com>, bob@example.com",
         {{QStringLiteral("Example, Ann"), QStringLiteral("ann@example.com")}, {QString(), QStringLiteral("bob@example.com")}}},
        {"encodedName", "=?utf-8?q?J=C3=B6rg?= <j@example.com>", {{QStringLiteral("Jörg"), QStringLiteral("j@example.com")}}},
        {"encodedInsideQuotes", "\"=?utf-8?q?J=C3=B6rg?=\" <j@example.com>", {{QStringLiteral("Jörg"), QStringLiteral("j@example.com")}}},
        {"group", "Team: ann@example.com, Bob <bob@example.com>;, carol@example.com",
         {{QString(), QStringLiteral("ann@example.com")},
          {QStringLiteral("Bob"), QStringLiteral("bob@example.com")},
          {QString(), QStringLiteral("carol@example.com")}}},
        {"emptyGroup", "undisclosed-recipients:;", {}},
        {"oldComment", "ann@example.com (Ann Example)", {{QStringLiteral("Ann Example"), QStringLiteral("ann@example.com")}}},
        {"angleOnly", "<ann@example.com>", {{QString(), QStringLiteral("ann@example.com")}}},
        {"folded", "Ann\r\n <ann@example.com>,\r\n\tBob <bob@example.com>",
         {{QStringLiteral("Ann"), QStringLiteral("ann@example.com")}, {QStringLiteral("Bob"), QStringLiteral("bob@example.com")}}},
        {"raw8BitName", "J\xc3\xb6rg <j@example.com>", {{QStringLiteral("Jörg"), QStringLiteral("j@example.com")}}},
        {"emptyEntries", ", ,ann@example.com,", {{QString(), QStringLiteral("ann@example.com")}}},
        {"sourceRoute", "<@relay.example:ann@example.com>", {{QString(), QStringLiteral("ann@example.com")}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseAddressList(c.header), c.expected) << c.name;
}

TEST(MimeAddresses, HeaderFormQuotesWhatNeedsIt)
{
    EXPECT_EQ(Mailbox({QString(), QStringLiteral("a@example.com")}).toHeader(), "a@example.com");
    EXPECT_EQ(Mailbox({QStringLiteral("Ann"), QStringLiteral("a@example.com")}).toHeader(), "Ann <a@example.com>");
    EXPECT_EQ(Mailbox({QStringLiteral("Example, Ann"), QStringLiteral("a@example.com")}).toHeader(),
              "\"Example, Ann\" <a@example.com>");
    // Needs both encoding and quotes inside the name. It is checked by parsing it back, which
    // leaves the writer free in how it encodes it.
    const Mailbox intl{QStringLiteral("Jörg \"JJ\" Müller"), QStringLiteral("j@example.com")};
    EXPECT_EQ(parseAddressList(intl.toHeader()), QList<Mailbox>{intl});
}

// Runs the codecs from many threads together, to catch state shared between calls, such as a
// converter or buffer in use by two threads.
TEST(MimeCodecs, RunOnManyThreadsAtOnce)
{
    QList<int> inputs(64);
    std::iota(inputs.begin(), inputs.end(), 0);
    // The workers return a bool so that the assertions run on the test's own thread.
    // blockingMapped returns only when every input is done.
    const QList<bool> ok = QtConcurrent::blockingMapped(inputs, [](int i) {
        // The number makes each text different, so a result mixed up between threads fails the
        // comparison.
        const QString name = QStringLiteral("Grüße %1").arg(i);
        const QByteArray enc = encodeUnstructured(name, "Subject");
        return decodeEncodedWords(enc) == name && decodeCharset("\x82\xa0", "shift_jis") == QStringLiteral("あ");
    });
    for (const bool b : ok)
        EXPECT_TRUE(b);
}

} // namespace
