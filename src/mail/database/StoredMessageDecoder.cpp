/*
 * Turns stored JSON rows into messages, index fields or body texts. The fast decoders check the
 * bytes as UTF-8, then walk them once with Reader, and whatever they don't fully understand raises
 * StandAside, which they turn into an empty result. decodeStoredMessage and decodeStoredBodyTexts
 * then give the same bytes to the model's fromJson, so an empty fast result means "not decided
 * here", not "bad row". decodeStoredIndexFields has no such second step and leaves it to its
 * caller. With a TextPool, recurring texts end up shared on either route.
 */
#include "mail/database/StoredMessageDecoder.h"

#include "mail/database/TextPool.h"
#include "mail/model/MailMessage.h"
#include "platform/base/Json.h"
#include "platform/base/Text.h"

#include <QJsonDocument>
#include <QSet>
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

namespace {

// Thrown inside the fast path wherever the generic decoder should decide.
struct StandAside {};

// Rows of one account and folder come in long runs: their ids are kept
// (KeptText) by the few met last on the decoding thread, so that a row's id
// is told by its bytes alone, with no text made, compared or copied for it.
KeptText keptID(const QString &value)
{
    // A ring of eight slots per thread, so no lock is needed; the ninth different id overwrites
    // the oldest.
    constexpr int kept = 8;
    thread_local std::array<QString, kept> recent;
    thread_local std::array<KeptText, kept> recentKept;
    thread_local int next = 0;
    // The null test skips slots not filled yet: Qt compares a null and an empty string as equal,
    // so an empty id would otherwise match an unused slot.
    for (int i = 0; i < kept; ++i)
        if (!recent[std::size_t(i)].isNull() && recent[std::size_t(i)] == value)
            return recentKept[std::size_t(i)];
    recent[std::size_t(next)] = value;
    recentKept[std::size_t(next)] = KeptText(value);
    const KeptText out = recentKept[std::size_t(next)];
    next = (next + 1) % kept;
    return out;
}

// The same from plain UTF-8.
KeptText keptID(std::string_view utf8)
{
    constexpr int kept = 8;
    thread_local std::array<std::string, kept> recentBytes;
    // The optional marks unused slots, whose bytes are empty as well and would otherwise match an
    // empty id.
    thread_local std::array<std::optional<KeptText>, kept> recent;
    thread_local int next = 0;
    for (int i = 0; i < kept; ++i)
        if (recent[std::size_t(i)] && recentBytes[std::size_t(i)] == utf8)
            return *recent[std::size_t(i)];
    recentBytes[std::size_t(next)] = std::string(utf8);
    recent[std::size_t(next)] = KeptText(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
    const KeptText out = *recent[std::size_t(next)];
    next = (next + 1) % kept;
    return out;
}

// Well-formed UTF-8 held compact with no QString made of it first: a text
// of Latin-1 (most that aren't ASCII) is narrowed into a buffer of the
// thread's and held from there, as CompactText holds any Latin-1 text.
CompactText compactFromUtf8(std::string_view utf8)
{
    const auto *s = reinterpret_cast<const unsigned char *>(utf8.data());
    const std::size_t n = utf8.size();
    thread_local std::vector<char> narrow;
    // Large enough in any case: one or two bytes of input give one character of output.
    narrow.resize(n);
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = s[i];
        // Lead bytes C2 and C3 cover U+0080 to U+00FF, the part of Latin-1 beyond ASCII. For C3 A9
        // the low bits are 3 and 29 (hex), and 3 shifted by six, or-ed with 29, gives E9, the
        // letter é. Any other lead byte is beyond Latin-1, and the whole text is converted from
        // the start instead.
        if (c < 0x80)
            narrow[k++] = char(c);
        else if ((c == 0xC2 || c == 0xC3) && i + 1 < n)
            narrow[k++] = char(((c & 0x03) << 6) | (s[++i] & 0x3F));
        else
            return CompactText(QString::fromUtf8(utf8.data(), qsizetype(n)));
    }
    return CompactText(QLatin1StringView(narrow.data(), qsizetype(k)));
}

// A cursor over one JSON row that throws StandAside at the first thing it does not expect. It does
// not check the encoding, so callers run isWellFormedUtf8 over the bytes first. It consists of two
// pointers, so a copy is a cheap way to look ahead without moving the original.
class Reader {
public:
    // Keeps pointers, not the bytes: the array must outlive the reader and the views that key,
    // plainString, rawValue and span return.
    explicit Reader(const QByteArray &bytes) : p(bytes.constData()), end(bytes.constData() + bytes.size()) {}

    void skipSpace()
    {
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
            ++p;
    }
    // Leading space stays skipped even when the answer is false; that changes nothing for what is
    // read next.
    bool consume(char c)
    {
        skipSpace();
        if (p < end && *p == c) {
            ++p;
            return true;
        }
        return false;
    }
    void expect(char c)
    {
        if (!consume(c))
            throw StandAside{};
    }
    // Shows the next character that isn't space without reading it; at the end of the row it
    // stands aside instead of reading past it.
    char peek()
    {
        skipSpace();
        if (p >= end)
            throw StandAside{};
        return *p;
    }
    bool atEnd()
    {
        skipSpace();
        return p >= end;
    }

    QString string()
    {
        // Plain run without escapes: the common case.
        std::string_view plain;
        if (plainString(plain))
            return QString::fromUtf8(plain.data(), qsizetype(plain.size()));
        // plainString has put the cursor back on the opening quote, so the quote is read again
        // here.
        expect('"');
        QByteArray utf8;
        QString out;
        while (true) {
            // The plain run up to the next escape or the end.
            const char *run = p;
            // Bytes from 0x80 up pass as part of the run, as the row was checked as UTF-8
            // beforehand.
            while (p < end && *p != '"' && *p != '\\' && quint8(*p) >= 0x20)
                ++p;
            utf8.append(run, p - run);
            if (p >= end)
                throw StandAside{};
            const char c = *p++;
            if (c == '"')
                break;
            if (c != '\\')
                throw StandAside{}; // a control character
            if (p >= end)
                throw StandAside{};
            const char e = *p++;
            switch (e) {
            case '"': utf8.append('"'); break;
            case '\\': utf8.append('\\'); break;
            case '/': utf8.append('/'); break;
            case 'b': utf8.append('\b'); break;
            case 'f': utf8.append('\f'); break;
            case 'n': utf8.append('\n'); break;
            case 'r': utf8.append('\r'); break;
            case 't': utf8.append('\t'); break;
            case 'u': {
                // Moved first so that the order of the text is kept. The cut can't split a
                // character, because a backslash byte never occurs inside a UTF-8 sequence.
                out += QString::fromUtf8(utf8);
                utf8.clear();
                const char16_t unit = hex4();
                if (QChar::isHighSurrogate(unit)) {
                    // Only whole pairs; anything else is the generic decoder's call.
                    if (end - p < 6 || p[0] != '\\' || p[1] != 'u')
                        throw StandAside{};
                    p += 2;
                    const char16_t low = hex4();
                    if (!QChar::isLowSurrogate(low))
                        throw StandAside{};
                    out += QChar(unit);
                    out += QChar(low);
                } else if (QChar::isLowSurrogate(unit)) {
                    throw StandAside{};
                } else {
                    out += QChar(unit);
                }
                break;
            }
            default:
                throw StandAside{};
            }
        }
        out += QString::fromUtf8(utf8);
        return out;
    }

    // The bytes of a text without escapes, or false (and nothing read) for
    // one with escapes, which `string` reads.
    bool plainString(std::string_view &out)
    {
        // Raw control characters stand aside, as JSON does not allow them inside a text.
        expect('"');
        const char *start = p;
        while (p < end && *p != '"' && *p != '\\') {
            if (quint8(*p) < 0x20)
                throw StandAside{};
            ++p;
        }
        if (p < end && *p == '"') {
            out = std::string_view(start, std::size_t(p - start));
            ++p;
            return true;
        }
        // Back to the opening quote, so that `string` can read the text from its start. An
        // unterminated text ends here too, and `string` then stands aside from it.
        p = start - 1;
        return false;
    }

    // A text that recurs: the pool's own, read with no text made for it
    // when the pool holds it already.
    QString pooledString(TextPool *pool)
    {
        if (!pool)
            return string();
        std::string_view plain;
        if (plainString(plain))
            return pool->textFromUtf8(plain);
        // An escaped text must be decoded before it can be pooled, so it ends as the same pooled
        // text as its unescaped spelling.
        return pool->text(string());
    }

    // A key: plain text without escapes (our writer never escapes its keys).
    std::string_view key()
    {
        expect('"');
        const char *start = p;
        while (p < end && *p != '"') {
            if (*p == '\\' || quint8(*p) < 0x20)
                throw StandAside{};
            ++p;
        }
        if (p >= end)
            throw StandAside{};
        // The length is taken before the step, so the closing quote is left out of the view but
        // read past.
        return std::string_view(start, std::size_t(p++ - start));
    }

    char16_t hex4()
    {
        if (end - p < 4)
            throw StandAside{};
        // The digits come highest first, each shifting the earlier ones up by four bits: 00e9
        // gives 0, 0, 0xe and then 0xe9.
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = text::hexDigitValue(uchar(*p++));
            if (digit < 0)
                throw StandAside{};
            v = (v << 4) | unsigned(digit);
        }
        return char16_t(v);
    }

    bool boolean()
    {
        // What follows the word is not looked at here: in "truex" the x is met by the caller,
        // which expects a comma or a closing bracket and stands aside.
        skipSpace();
        if (end - p >= 4 && std::string_view(p, 4) == "true") {
            p += 4;
            return true;
        }
        if (end - p >= 5 && std::string_view(p, 5) == "false") {
            p += 5;
            return false;
        }
        throw StandAside{};
    }

    bool null()
    {
        // Reads past the word only when it is there, so callers can ask this first and then read
        // the value as its own type.
        skipSpace();
        if (end - p >= 4 && std::string_view(p, 4) == "null") {
            p += 4;
            return true;
        }
        return false;
    }

    // A number as JSON writes it: -?(0|[1-9]d*)(.d+)?([eE][+-]?d+)?
    std::string_view numberText()
    {
        skipSpace();
        const char *start = p;
        // Returns how many digits it passed, so that the places where JSON demands at least one
        // can refuse none.
        auto digits = [&] {
            const char *d = p;
            while (p < end && *p >= '0' && *p <= '9')
                ++p;
            return p - d;
        };
        if (p < end && *p == '-')
            ++p;
        // A leading zero stands alone. Of 012 only the 0 is read, and the caller then stands aside
        // at the 1.
        if (p < end && *p == '0')
            ++p;
        else if (digits() == 0)
            throw StandAside{};
        if (p < end && *p == '.') {
            ++p;
            if (digits() == 0)
                throw StandAside{};
        }
        if (p < end && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p < end && (*p == '+' || *p == '-'))
                ++p;
            if (digits() == 0)
                throw StandAside{};
        }
        return std::string_view(start, std::size_t(p - start));
    }

    double number()
    {
        const auto text = numberText();
        double v = 0;
        // from_chars does not depend on the locale. A number a double can't hold, such as 1e999,
        // comes back with an error and stands aside, and so does one not read to its end.
        const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
        if (r.ec != std::errc() || r.ptr != text.data() + text.size())
            throw StandAside{};
        return v;
    }

    quint32 uid()
    {
        const auto text = numberText();
        // Valid JSON numbers such as -1, 1.0 or 1e3 are no plain uid, so what they mean is left to
        // the generic decoder.
        for (char c : text)
            if (c < '0' || c > '9')
                throw StandAside{};
        quint64 v = 0;
        const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
        // 4294967295 is the last value that passes. A number too long even for 64 bits is caught
        // by the error code rather than by the comparison.
        if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v > 4294967295ull)
            throw StandAside{};
        return quint32(v);
    }

    // The raw text of one value, for the model's own decoder.
    std::string_view rawValue()
    {
        skipSpace();
        const char *start = p;
        // skipValue checks the syntax on its way, so the view covers exactly one complete value.
        skipValue();
        return std::string_view(start, std::size_t(p - start));
    }

    void skipValue(int depth = 0)
    {
        // Bounds the recursion, so that a deeply nested row can't exhaust the stack.
        if (depth > 64)
            throw StandAside{};
        const char c = peek();
        if (c == '"') {
            string();
        } else if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            // peek has already moved to the bracket, so a single step passes it.
            ++p;
            if (consume(close))
                return;
            // A comma must be followed by another value. In [1,] the closing bracket is taken for
            // a value and refused as a number.
            do {
                if (c == '{') {
                    key();
                    expect(':');
                }
                skipValue(depth + 1);
            } while (consume(','));
            expect(close);
        } else if (c == 't' || c == 'f') {
            boolean();
        } else if (!null()) {
            // null() has read past a null by now, so what remains must be a number; anything else
            // stands aside in numberText.
            numberText();
        }
    }

    // An address's name and email, each read by `read`.
    template<typename Text, typename Read>
    std::pair<Text, Text> addressParts(Read &&read)
    {
        // `name` and `email` may come in either order, but both must be there exactly once. `Text`
        // decides the cost: QString for whole messages, a view into the row for the index fields.
        // A null in place of the object stands aside at the first brace.
        expect('{');
        std::optional<Text> name, email;
        if (!consume('}')) {
            do {
                const std::string_view k = key();
                expect(':');
                if (k == "name" && !name)
                    name = read();
                else if (k == "email" && !email)
                    email = read();
                else
                    throw StandAside{}; // a repeated key, or one this reader does not know
            } while (consume(','));
            expect('}');
        }
        if (!name || !email)
            throw StandAside{};
        return {std::move(*name), std::move(*email)};
    }

    MailAddress address(TextPool *pool = nullptr)
    {
        auto [name, email] = addressParts<QString>([&] { return pooledString(pool); });
        return MailAddress(name, email);
    }

    // A text's bytes where it has no escapes; one with escapes stands aside.
    std::string_view plainOnly()
    {
        std::string_view plain;
        if (!plainString(plain))
            throw StandAside{};
        return plain;
    }

    // A text read as `string` reads it, and let go.
    void skipString()
    {
        std::string_view plain;
        // plainString leaves an escaped text unread, so `string` is still needed to check its
        // escapes and get past it.
        if (!plainString(plain))
            string();
    }

    // The bytes of the object or array that starts here, read past; its
    // texts are only stepped over, never checked.
    std::string_view span()
    {
        // Must start at an opening bracket: the depth returns to 0 at the bracket that closes it,
        // and that is where the view ends.
        skipSpace();
        const char *start = p;
        int depth = 0;
        for (; p < end; ++p) {
            const char c = *p;
            if (c == '"') {
                // Brackets inside texts must not count. A backslash skips the byte after it, so an
                // escaped quote does not end the text.
                for (++p; p < end && *p != '"'; ++p)
                    if (*p == '\\')
                        ++p;
                // An unterminated text leaves the cursor at the end or beyond it; leaving the loop
                // leads to the throw below.
                if (p >= end)
                    break;
            } else if (c == '[' || c == '{') {
                // Both kinds of bracket share one count. A mismatched pair is not noticed here but
                // by `read`, which parses these bytes in full.
                ++depth;
            } else if ((c == ']' || c == '}') && --depth == 0) {
                ++p;
                return std::string_view(start, std::size_t(p - start));
            }
        }
        throw StandAside{};
    }

    // The pool's list for the value that starts here: the one this thread
    // read lately from the same bytes, else the one `read` makes of them.
    template<typename Read>
    OutOfLineList<MailAddress> pooledByBytes(TextPool &pool, Read &&read)
    {
        skipSpace();
        const char *start = p;
        // This moves the cursor past the value, so when the pool knows the bytes nothing more has
        // to be read. The bytes must match exactly: the same list with different spacing is parsed
        // anew.
        const std::string_view bytes = span();
        if (auto known = pool.addressesReadAs(bytes))
            return std::move(*known);
        // The pool does not know these bytes, so the cursor goes back and the value is parsed
        // properly.
        p = start;
        OutOfLineList<MailAddress> out = read();
        // Only what was read to the end of those bytes is known by them.
        if (p != start + bytes.size())
            throw StandAside{};
        pool.noteAddressesReadAs(bytes, out);
        return out;
    }

    // One address held shared: with a pool, the one stored for every
    // message of the same sender (and for the lists of that address alone).
    SharedValue<MailAddress> sender(TextPool *pool = nullptr)
    {
        if (!pool)
            return address();
        // The address becomes a list of one, and the shared value points into that list. Its bytes
        // start with a brace and those of a list with a square bracket, so the two are never taken
        // for each other in pooledByBytes.
        return SharedValue<MailAddress>::sharing(pooledByBytes(*pool, [&] {
            thread_local QList<MailAddress> scratch;
            scratch.clear();
            scratch.append(address(pool));
            OutOfLineList<MailAddress> out = pool->addressesOfPooled(std::move(scratch));
            // After the move the list is in no particular state; clearing it makes it usable for
            // the next row on this thread.
            scratch.clear();
            return out;
        }));
    }

    OutOfLineList<MailAddress> addresses(TextPool *pool = nullptr)
    {
        // An empty list returns before the pool is asked. For the others the cursor goes back to
        // the bracket, because span has to start there.
        skipSpace();
        const char *start = p;
        expect('[');
        if (consume(']'))
            return {};
        if (pool) {
            p = start;
            return pooledByBytes(*pool, [&] { return pooledAddresses(*pool); });
        }
        QList<MailAddress> out;
        do
            out.append(address());
        while (consume(','));
        expect(']');
        return out;
    }

    OutOfLineList<MailAddress> pooledAddresses(TextPool &pool)
    {
        expect('[');
        // Read into a list kept per thread: the pool hands out its own.
        thread_local QList<MailAddress> scratch;
        scratch.clear();
        // A do loop is enough because `addresses` has already dealt with the empty list; an empty
        // one here would stand aside at the missing address.
        do
            scratch.append(address(&pool));
        while (consume(','));
        expect(']');
        OutOfLineList<MailAddress> out = pool.addressesOfPooled(std::move(scratch));
        scratch.clear();
        return out;
    }

    QStringList strings(TextPool *pool = nullptr)
    {
        QStringList out;
        expect('[');
        // The loop below demands at least one text, so the empty array is answered first.
        if (consume(']'))
            return out;
        do
            out.append(pooledString(pool));
        while (consume(','));
        expect(']');
        return out;
    }

private:
    // Moves forward only, except where plainString, addresses and pooledByBytes go back to a start
    // they noted. It is compared with `end` before a byte is read.
    const char *p;
    const char *end;
};

// What recurs across messages, shared with the equal texts pooled before.
void shareRecurring(TextPool &pool, MailMessageFields &f)
{
    // Used for messages that came through the model's decoder, which knows no pool; the fast path
    // pools while it reads. The sender goes in as a list of one, as in Reader::sender, so both
    // routes share the same stored address.
    f.from = SharedValue<MailAddress>::sharing(pool.addresses(QList<MailAddress>{f.from.value()}));
    f.to = pool.addresses(f.to);
    f.cc = pool.addresses(f.cc);
    f.bcc = pool.addresses(f.bcc);
    f.replyTo = pool.addresses(f.replyTo);
    // The Message-ID a reply names recurs in its siblings, and is its
    // parent's own: both are pooled, so whichever of the two is read first
    // (on whichever thread) gives the other its text.
    const auto link = [&](const QString &t) { return pool.link(t); };
    if (f.inReplyTo)
        f.inReplyTo = f.inReplyTo->withText(link);
    if (f.messageID)
        f.messageID = f.messageID->withText(link);
    if (f.gmailLabels)
        f.gmailLabels = pool.texts(*f.gmailLabels);
}

// g++ 12 takes the decoder's optional<string_view> fields, inlined here, for
// uninitialised at -O2.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
template<typename T>
T decodeRaw(std::string_view raw)
{
    // The value is wrapped in an array because QJsonDocument takes only an object or an array at
    // the top, while `raw` may be any JSON value. Element 0 is then the value itself. What
    // json::decode throws passes through to the caller's handlers.
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson("[" + QByteArray(raw.data(), qsizetype(raw.size())) + "]", &error);
    if (error.error != QJsonParseError::NoError)
        throw StandAside{};
    return json::decode<T>(doc.array().at(0));
}
#pragma GCC diagnostic pop

// The keys the fast path reads, each with its number (its bit in the
// decoder's `seen`). Told apart by their length first, so that a key meets
// the one to three names of its length rather than every name in turn.
enum Field {
    // The position is the bit: id is bit 0, uid bit 20. `seen` has 32 bits, so the list must not
    // outgrow them. A new key needs its name in fieldOf and a case in both decoders that switch
    // over these values.
    idField, accountIDField, folderIDField, subjectField, bodyField, snippetField, htmlField, messageIDField,
    inReplyToField, fromField, toField, ccField, bccField, replyToField, dateField, isUnreadField, isFlaggedField,
    isBodyLoadedField, hasAttachmentsField, listHeadersReadField, uidField, attachmentsField, unsubscribeField,
    traitsField, gmailLabelsField, unknownField
};

// Only for a key of the name's length.
template<std::size_t N>
bool named(std::string_view key, const char (&name)[N])
{
    // N counts the closing zero of the literal, hence N - 1. A shorter key would be read past its
    // end, which is why fieldOf sorts by length before it calls this.
    return std::memcmp(key.data(), name, N - 1) == 0;
}

Field fieldOf(std::string_view k)
{
    // A name must stand under the case of its own length, as "replyTo" does under 7. Names not
    // found here make the decoders stand aside, so a missing entry costs speed rather than data
    // wherever the model's decoder runs next.
    switch (k.size()) {
    case 2:
        return named(k, "id") ? idField : named(k, "to") ? toField : named(k, "cc") ? ccField : unknownField;
    case 3:
        return named(k, "bcc") ? bccField : named(k, "uid") ? uidField : unknownField;
    case 4:
        return named(k, "body")   ? bodyField
            : named(k, "html") ? htmlField
            : named(k, "from") ? fromField
            : named(k, "date") ? dateField
                               : unknownField;
    case 6:
        return named(k, "traits") ? traitsField : unknownField;
    case 7:
        return named(k, "subject")   ? subjectField
            : named(k, "snippet") ? snippetField
            : named(k, "replyTo") ? replyToField
                                  : unknownField;
    case 8:
        return named(k, "folderID") ? folderIDField : named(k, "isUnread") ? isUnreadField : unknownField;
    case 9:
        return named(k, "accountID")   ? accountIDField
            : named(k, "messageID") ? messageIDField
            : named(k, "inReplyTo") ? inReplyToField
            : named(k, "isFlagged") ? isFlaggedField
                                    : unknownField;
    case 11:
        return named(k, "attachments")   ? attachmentsField
            : named(k, "unsubscribe") ? unsubscribeField
            : named(k, "gmailLabels") ? gmailLabelsField
                                      : unknownField;
    case 12:
        return named(k, "isBodyLoaded") ? isBodyLoadedField : unknownField;
    case 14:
        return named(k, "hasAttachments") ? hasAttachmentsField : unknownField;
    case 15:
        return named(k, "listHeadersRead") ? listHeadersReadField : unknownField;
    default:
        return unknownField;
    }
}

} // namespace

// Strict: besides broken sequences it refuses overlong forms, surrogates and values above
// U+10FFFF. Reader relies on this, since QString::fromUtf8 would silently put replacement
// characters in place of bad bytes. No bytes at all count as well formed.
bool isWellFormedUtf8(std::string_view bytes)
{
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto n = qsizetype(bytes.size());
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            // Stored rows are mostly ASCII: the run is skipped 32 bytes at a
            // time, then eight.
            ++i;
            while (i + 32 <= n) {
                quint64 words[4];
                // Copied rather than read through a cast pointer, as `s + i` need not be aligned
                // for a quint64. The mask has the top bit of each byte, which is set only outside
                // ASCII, so one test covers all 32 bytes.
                std::memcpy(words, s + i, sizeof words);
                if ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ull)
                    break;
                i += 32;
            }
            // Takes over where the wide loop stopped, near the end or before a byte that isn't
            // ASCII. What this loop leaves is read byte by byte by the outer one.
            while (i + 8 <= n) {
                quint64 word;
                std::memcpy(&word, s + i, sizeof word);
                if (word & 0x8080808080808080ull)
                    break;
                i += 8;
            }
            continue;
        }
        int len;
        char32_t cp;
        // The lead byte gives the length and the first bits. A continuation byte (80 to BF) or F8
        // and above can't start a character and is refused.
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the bytes is refused before its missing bytes are read.
        if (i + len > n)
            return false;
        // Each further byte adds six bits. For E2 82 AC the value goes from 2 to 0x82 and then to
        // 0x20AC, the euro sign.
        for (int k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // A value that would fit in a shorter form is refused: C0 AF would give 0x2F, a plain
        // slash that needs one byte.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF
            || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// Gives a whole message or nothing; no half-read message gets out. Without a pool the same fields
// are read, but each address and link is made anew.
std::optional<MailMessage> decodeStoredMessageFast(const QByteArray &bytes, TextPool *pool)
{
    if (!isWellFormedUtf8(std::string_view(bytes.constData(), std::size_t(bytes.size()))))
        return std::nullopt;
    try {
        Reader r(bytes);
        quint32 seen = 0;
        // Left unset until the key is met, so that a missing key can be told from an empty value
        // once the row is read.
        std::optional<QString> body, snippet, html;
        std::optional<KeptText> accountID, folderID;
        std::optional<CompactText> id, subject, messageID, inReplyTo;
        // A Message-ID and an In-Reply-To are read straight into the pool's
        // links: a parent and its replies share one text. An ASCII one is
        // pooled once the rest is read, its place in the pool fetched meanwhile.
        std::optional<TextPool::LinkAhead> messageIDAhead, inReplyToAhead;
        // For a text exactly one of `into` and `ahead` is filled; for a null neither is, and the
        // field stays unset. `ahead` is filled only when there is a pool, which the code that
        // finishes the links relies on.
        auto linkText = [&](std::optional<CompactText> &into, std::optional<TextPool::LinkAhead> &ahead) {
            if (r.null()) {
                into.reset();
                return;
            }
            std::string_view plain;
            if (!r.plainString(plain))
                into = pool ? pool->link(r.string()) : CompactText(r.string());
            else if (pool && (ahead = pool->linkAhead(plain)))
                into.reset();
            else if (pool)
                into = pool->linkFromUtf8(plain);
            else if (std::all_of(plain.begin(), plain.end(), [](char c) { return quint8(c) < 0x80; }))
                into.emplace(QLatin1StringView(plain.data(), qsizetype(plain.size())));
            else
                into.emplace(QString::fromUtf8(plain.data(), qsizetype(plain.size())));
        };
        // An id of the run of rows being read: kept as the last ones met.
        auto keptText = [&](std::optional<KeptText> &into) {
            // A message always has an account and a folder, so a null here is left for the model
            // to judge.
            if (r.null())
                throw StandAside{};
            std::string_view plain;
            if (r.plainString(plain))
                into = keptID(plain);
            else
                into = keptID(r.string());
        };
        std::optional<SharedValue<MailAddress>> from;
        std::optional<OutOfLineList<MailAddress>> to, cc, bcc, replyTo;
        std::optional<double> date;
        std::optional<bool> isUnread, isFlagged, isBodyLoaded, hasAttachments, listHeadersRead;
        std::optional<quint32> uid;
        std::optional<std::string_view> attachments, unsubscribe, traits;
        std::optional<QStringList> gmailLabels;
        // Remembered so that the usual empty list need not go through QJsonDocument.
        bool emptyAttachments = false;

        auto text = [&](std::optional<QString> &into, bool optional) {
            if (r.null()) {
                // `optional` is true only for html, where null means that there is none. A null
                // body or snippet stands aside.
                if (!optional)
                    throw StandAside{};
                into.reset();
                return;
            }
            into = r.string();
        };
        // An ASCII text without escapes is held as it is read, with no QString made for it.
        auto compactText = [&](std::optional<CompactText> &into) {
            if (r.null())
                throw StandAside{};
            std::string_view plain;
            if (!r.plainString(plain))
                into.emplace(r.string());
            else if (isAsciiText(plain))
                into.emplace(QLatin1StringView(plain.data(), qsizetype(plain.size())));
            else
                into.emplace(compactFromUtf8(plain));
        };
        auto flag = [&](std::optional<bool> &into, bool optional) {
            if (r.null()) {
                // Only listHeadersRead may be null, and it then stays unset rather than becoming
                // false.
                if (!optional)
                    throw StandAside{};
                into.reset();
                return;
            }
            into = r.boolean();
        };
        auto list = [&](std::optional<OutOfLineList<MailAddress>> &into) {
            if (r.null())
                throw StandAside{};
            into = r.addresses(pool);
        };

        r.expect('{');
        if (!r.consume('}')) {
            do {
                const Field field = fieldOf(r.key());
                r.expect(':');
                // A repeated key, or one the model gained after this reader
                // was written: the model's decoder decides what it means.
                if (field == unknownField || (seen & (1u << field)))
                    throw StandAside{};
                // Marked before the value is read, so a second appearance of the key is caught
                // even if the first value was null.
                seen |= 1u << field;
                switch (field) {
                case idField: compactText(id); break;
                case accountIDField: keptText(accountID); break;
                case folderIDField: keptText(folderID); break;
                case subjectField: compactText(subject); break;
                case bodyField: text(body, false); break;
                case snippetField: text(snippet, false); break;
                case htmlField: text(html, true); break;
                case messageIDField: linkText(messageID, messageIDAhead); break;
                case inReplyToField: linkText(inReplyTo, inReplyToAhead); break;
                case fromField:
                    if (r.null())
                        throw StandAside{};
                    from = r.sender(pool);
                    break;
                case toField: list(to); break;
                case ccField: list(cc); break;
                case bccField: list(bcc); break;
                case replyToField: list(replyTo); break;
                case dateField:
                    if (r.null())
                        throw StandAside{};
                    date = r.number();
                    break;
                case isUnreadField: flag(isUnread, false); break;
                case isFlaggedField: flag(isFlagged, false); break;
                case isBodyLoadedField: flag(isBodyLoaded, false); break;
                case hasAttachmentsField: flag(hasAttachments, false); break;
                case listHeadersReadField: flag(listHeadersRead, true); break;
                case uidField:
                    if (r.null())
                        uid.reset();
                    else
                        uid = r.uid();
                    break;
                case attachmentsField:
                    if (r.null())
                        throw StandAside{};
                    if (r.peek() == '[') {
                        // A copy looks for the closing bracket, and the original stays at the
                        // start so that rawValue covers the whole list.
                        Reader probe = r;
                        probe.expect('[');
                        emptyAttachments = probe.consume(']');
                    }
                    attachments = r.rawValue();
                    break;
                case unsubscribeField:
                    // Only the place of the value is noted here. Decoding it waits until the whole
                    // row has been read and found complete, so a row that stands aside does not
                    // pay for it.
                    if (r.null())
                        unsubscribe.reset();
                    else
                        unsubscribe = r.rawValue();
                    break;
                case traitsField:
                    if (r.null())
                        traits.reset();
                    else
                        traits = r.rawValue();
                    break;
                case gmailLabelsField:
                    if (r.null())
                        gmailLabels.reset();
                    else
                        gmailLabels = r.strings(pool);
                    break;
                case unknownField:
                    break;
                }
            } while (r.consume(','));
            r.expect('}');
        }
        // Anything but space after the closing brace means that this is not a single object.
        if (!r.atEnd())
            throw StandAside{};
        // These keys must have been in the row. The others (html, uid, messageID, inReplyTo,
        // listHeadersRead, unsubscribe, gmailLabels and traits) may be absent and leave their
        // fields unset. decodeStoredIndexFields demands the same set through `required`, and the
        // two must stay alike.
        if (!id || !accountID || !folderID || !subject || !body || !snippet || !from || !to || !cc || !bcc || !replyTo
            || !date || !isUnread || !isFlagged || !isBodyLoaded || !hasAttachments || !attachments)
            throw StandAside{};

        MailMessageFields f(std::move(*id), *accountID);
        f.folderID = *folderID;
        // Moved rather than copied: every copy of a pooled text is one more
        // write to a share counter other threads write too.
        f.from = std::move(*from);
        f.to = std::move(*to);
        f.subject = std::move(*subject);
        f.body = std::move(*body);
        f.date = Date(*date);
        f.isUnread = *isUnread;
        f.isFlagged = *isFlagged;
        f.uid = uid;
        f.html = std::move(html);
        f.isBodyLoaded = *isBodyLoaded;
        f.snippet = std::move(*snippet);
        f.cc = std::move(*cc);
        f.bcc = std::move(*bcc);
        f.replyTo = std::move(*replyTo);
        // A link looked up ahead is pooled now; its presence implies a pool, so the pointer needs
        // no test of its own.
        if (messageIDAhead)
            f.messageID = pool->link(*messageIDAhead);
        else if (messageID)
            f.messageID = std::move(*messageID);
        if (inReplyToAhead)
            f.inReplyTo = pool->link(*inReplyToAhead);
        else if (inReplyTo)
            f.inReplyTo = std::move(*inReplyTo);
        f.hasAttachments = *hasAttachments;
        if (!emptyAttachments)
            f.attachments = decodeRaw<QList<MailAttachment>>(*attachments);
        if (unsubscribe)
            f.unsubscribe = decodeRaw<MailUnsubscribe>(*unsubscribe);
        f.listHeadersRead = listHeadersRead;
        f.gmailLabels = std::move(gmailLabels);
        if (traits)
            f.traits = decodeRaw<MailTraits>(*traits);
        return MailMessage(std::move(f));
    } catch (const StandAside &) {
        // StandAside has no base class, so the handler for std::exception would not catch it.
        return std::nullopt;
    } catch (const std::exception &) {
        // An error from the model's decoder inside decodeRaw lands here. The row then goes the
        // generic way, which decides whether it is readable.
        return std::nullopt;
    }
}

// Reads just what the index needs, without making a QString. A wanted text with an escape, such as
// a body with a line break written as \n, gives nothing, and so do rows with attachments,
// unsubscribe, traits or gmailLabels; the caller has to read those another way. The texts are
// taken as views into `bytes`, so the array must be kept while they are used.
std::optional<StoredIndexFields> decodeStoredIndexFields(const QByteArray &bytes)
{
    // Every value is read as the fast path reads it, so that no row it
    // stands aside from is taken here; the texts left out are read and let go.
    if (!isWellFormedUtf8(std::string_view(bytes.constData(), std::size_t(bytes.size()))))
        return std::nullopt;
    try {
        Reader r(bytes);
        StoredIndexFields out;
        quint32 seen = 0;
        const auto list = [&](std::vector<StoredIndexFields::Address> &into) {
            r.expect('[');
            if (r.consume(']'))
                return;
            do {
                // An escape in a single name or email refuses the whole row, as its bytes could
                // not be handed out as they are.
                auto [name, email] = r.addressParts<std::string_view>([&] { return r.plainOnly(); });
                into.push_back({name, email});
            } while (r.consume(','));
            r.expect(']');
        };
        // The value is checked and dropped. It must still be a proper boolean, or a null where the
        // fast path takes one.
        const auto flag = [&](bool optional) {
            if (!r.null())
                r.boolean();
            else if (!optional)
                throw StandAside{};
        };
        r.expect('{');
        if (!r.consume('}')) {
            do {
                const Field field = fieldOf(r.key());
                r.expect(':');
                if (field == unknownField || (seen & (1u << field)))
                    throw StandAside{};
                seen |= 1u << field;
                switch (field) {
                // No test for null is needed in these cases: plainOnly expects a quote and stands
                // aside at anything else.
                case idField: out.id = r.plainOnly(); break;
                case folderIDField: out.folderID = r.plainOnly(); break;
                case subjectField: out.subject = r.plainOnly(); break;
                case bodyField: out.body = r.plainOnly(); break;
                case snippetField: out.snippet = r.plainOnly(); break;
                case accountIDField:
                    if (r.null())
                        throw StandAside{};
                    r.skipString();
                    break;
                case htmlField:
                case messageIDField:
                case inReplyToField:
                    // Escapes are fine here because the text is dropped, but it is still read
                    // through, so a broken escape refuses the row.
                    if (!r.null())
                        r.skipString();
                    break;
                case fromField: {
                    auto [name, email] = r.addressParts<std::string_view>([&] { return r.plainOnly(); });
                    out.from = {name, email};
                    break;
                }
                case toField: list(out.to); break;
                case ccField: list(out.cc); break;
                case bccField: list(out.bcc); break;
                case replyToField:
                    if (r.null())
                        throw StandAside{};
                    // Read without a pool and dropped, only to refuse what the fast path would
                    // refuse. Escapes in these addresses do no harm.
                    r.addresses();
                    break;
                case dateField:
                    if (r.null())
                        throw StandAside{};
                    out.date = r.number();
                    break;
                case isUnreadField:
                case isFlaggedField:
                case isBodyLoadedField:
                case hasAttachmentsField: flag(false); break;
                case listHeadersReadField: flag(true); break;
                case uidField:
                    // A null leaves `uid` as it was made, the same as a missing key.
                    if (!r.null())
                        out.uid = r.uid();
                    break;
                case attachmentsField: {
                    // Only none: the model decides whether others are readable.
                    r.expect('[');
                    r.expect(']');
                    break;
                }
                case unsubscribeField:
                case traitsField:
                case gmailLabelsField:
                    // A value here would need the model's decoder to tell whether it is valid, so
                    // only null is accepted.
                    if (!r.null())
                        throw StandAside{};
                    break;
                case unknownField:
                    break;
                }
            } while (r.consume(','));
            r.expect('}');
        }
        if (!r.atEnd())
            throw StandAside{};
        // One bit for each key that must appear. A row with nothing but an id sets bit 0 alone and
        // is refused.
        constexpr quint32 required = 1u << idField | 1u << accountIDField | 1u << folderIDField | 1u << subjectField
            | 1u << bodyField | 1u << snippetField | 1u << fromField | 1u << toField | 1u << ccField | 1u << bccField
            | 1u << replyToField | 1u << dateField | 1u << isUnreadField | 1u << isFlaggedField | 1u << isBodyLoadedField
            | 1u << hasAttachmentsField | 1u << attachmentsField;
        if ((seen & required) != required)
            throw StandAside{};
        return out;
    } catch (const StandAside &) {
        return std::nullopt;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// A stored body has three keys. `attachments` must be there and be an array, while `text` and
// `html` may be missing or null and then stay unset.
std::optional<StoredBodyTexts> decodeStoredBodyTextsFast(const QByteArray &bytes)
{
    if (!isWellFormedUtf8(std::string_view(bytes.constData(), std::size_t(bytes.size()))))
        return std::nullopt;
    try {
        Reader r(bytes);
        StoredBodyTexts texts;
        bool seenText = false, seenHTML = false;
        std::optional<std::string_view> attachments;
        bool emptyAttachments = false;
        auto text = [&](std::optional<QString> &into, bool &seen) {
            // The flag is needed because a null leaves the optional empty, which would make a
            // repeated key look like a first one.
            if (seen)
                throw StandAside{};
            seen = true;
            if (r.null())
                into.reset();
            else
                into = r.string();
        };
        r.expect('{');
        if (!r.consume('}')) {
            do {
                const std::string_view k = r.key();
                r.expect(':');
                if (k == "text") {
                    text(texts.text, seenText);
                } else if (k == "html") {
                    text(texts.html, seenHTML);
                } else if (k == "attachments" && !attachments) {
                    if (r.peek() != '[')
                        throw StandAside{};
                    // Looks ahead on a copy, as the message decoder does, so that an empty list
                    // skips the decoding below.
                    Reader probe = r;
                    probe.expect('[');
                    emptyAttachments = probe.consume(']');
                    attachments = r.rawValue();
                } else {
                    // Also reached by a second `attachments`, since its branch asks that none was
                    // read before.
                    throw StandAside{};
                }
            } while (r.consume(','));
            r.expect('}');
        }
        if (!r.atEnd() || !attachments)
            throw StandAside{};
        // Attachments the model would refuse make the whole body unreadable.
        if (!emptyAttachments)
            decodeRaw<QList<MailAttachment>>(*attachments);
        return texts;
    } catch (const StandAside &) {
        return std::nullopt;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Tries the fast path, then the model's own decoder. Nothing is returned only when neither could
// read the body, so callers can take that as unreadable.
std::optional<StoredBodyTexts> decodeStoredBodyTexts(const QByteArray &bytes)
{
    if (auto fast = decodeStoredBodyTextsFast(bytes))
        return fast;
    try {
        // The model decodes the whole body, attachments included, and only the two texts are kept.
        const auto body = RemoteBody::fromJson(json::parseObject(bytes));
        return StoredBodyTexts{body.text, body.html};
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// The entry point that accepts whatever the model accepts: the fast path is a shortcut and never
// the last word on a row. `pool` may be null, and then nothing is shared.
std::optional<MailMessage> decodeStoredMessage(const QByteArray &bytes, TextPool *pool)
{
    if (auto fast = decodeStoredMessageFast(bytes, pool))
        return fast;
    try {
        MailMessage m = MailMessage::fromJson(json::parseObject(bytes));
        // The model's decoder made its own copies of the texts, so they are swapped for the pooled
        // ones afterwards; rows read either way then share their addresses, links and labels.
        if (pool)
            m.update([&](MailMessageFields &f) { shareRecurring(*pool, f); });
        return m;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace qb
