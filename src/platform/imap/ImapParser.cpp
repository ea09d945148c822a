/*
 * Turns one complete server response, literals included, into an ImapResponse. ImapParser::parse
 * looks at the first byte to tell a continuation, an untagged or a tagged response, and the
 * helpers below then consume the frame from left to right through one shared Cursor, each leaving
 * it just behind what it read. Malformed input ends the parse with an ImapDecodingError carrying
 * the byte offset, so callers get a whole result or an exception. Many reads return views into the
 * frame or into the cursor's scratch buffer, so text is decoded or copied before the next read can
 * replace it. Nested lists and body structures are read recursively, with a depth limit.
 */
#include "platform/imap/ImapParser.h"

#include "platform/imap/ImapErrors.h"
#include "platform/mime/Charset.h"
#include "platform/mime/DateHeader.h"
#include "platform/mime/EncodedWords.h"

#include <QTimeZone>

namespace qb::imap {

namespace {

// Being noreturn, this can close functions that return a value, as string() and view() do, without
// a dummy return. The offset counts from the start of the view the cursor was given.
[[noreturn]] void fail(const char *what, qsizetype at)
{
    throw ImapDecodingError(QStringLiteral("%1 at byte %2").arg(QLatin1String(what)).arg(at));
}

// Bytes from 0x7f up are refused too, so an atom ends at the first 8-bit byte. '[' does count as
// an atom character, which is why tryWord() and parseFetch() treat it separately where a section
// or a response code may follow a word directly.
inline bool isAtomChar(char c)
{
    // ATOM-CHAR: any CHAR except atom-specials ( ) { SP CTL % * " \ ]
    const uchar u = uchar(c);
    if (u <= 0x20 || u >= 0x7f)
        return false;
    switch (c) {
    case '(': case ')': case '{': case '%': case '*': case '"': case '\\': case ']':
        return false;
    default:
        return true;
    }
}

// Read position over a response it does not own: the bytes behind `s` must outlive the cursor and
// every view taken from it. The try methods leave `i` alone when they do not match, while the
// others throw, so a caller can test alternatives one after another without restoring the
// position.
class Cursor {
public:
    explicit Cursor(QByteArrayView d) : s(d) {}

    QByteArrayView s;
    qsizetype i = 0;

    // A line break counts as the end, so the list loops that test this report an unterminated list
    // instead of reading on past the line. Line breaks inside a literal do not get in the way,
    // since string() steps over the literal by its length.
    bool atEnd() const { return i >= s.size() || s[i] == '\r' || s[i] == '\n'; }
    // Past the end this gives a NUL, which matches none of the characters callers compare with, so
    // they need no bounds check of their own.
    char peek() const { return i < s.size() ? s[i] : '\0'; }
    bool tryChar(char c)
    {
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    void expect(char c)
    {
        if (!tryChar(c)) {
            // The message lives on the stack, which is fine because fail() copies it into the
            // exception's text before the stack unwinds.
            char msg[32];
            std::snprintf(msg, sizeof msg, "expected '%c'", c);
            fail(msg, i);
        }
    }
    void space()
    {
        if (!tryChar(' '))
            fail("expected a space", i);
        // Be lenient with servers that send two.
        while (i < s.size() && s[i] == ' ')
            ++i;
    }
    void skipSpaces()
    {
        while (i < s.size() && s[i] == ' ')
            ++i;
    }
    bool tryWord(const char *w)
    {
        const qsizetype n = qsizetype(std::strlen(w));
        // The word must end here: "NIL" does not match the start of "NILS", which would otherwise
        // be cut in two. '[' is let through as an end although it is an atom character, so
        // "OK[ALERT]" is still read as OK followed by a code.
        if (i + n <= s.size() && s.sliced(i, n).compare(QByteArrayView(w, n), Qt::CaseInsensitive) == 0
            && (i + n == s.size() || !isAtomChar(s[i + n]) || s[i + n] == '[')) {
            i += n;
            return true;
        }
        return false;
    }
    bool tryNil()
    {
        const qsizetype save = i;
        if (tryWord("NIL"))
            return true;
        i = save;
        return false;
    }

    QByteArrayView atom(bool allowBracket = false)
    {
        const qsizetype start = i;
        // A backslash is accepted only as the first character, so system names such as \Seen can
        // be read as atoms. With allowBracket a ']' belongs to the atom as well; elsewhere it has
        // to end it, since it closes sections and response codes.
        while (i < s.size() && (isAtomChar(s[i]) || (allowBracket && s[i] == ']') || (i == start && s[i] == '\\')))
            ++i;
        if (i == start)
            fail("expected an atom", i);
        return s.sliced(start, i - start);
    }
    // A flag: "\Word", "\*" or a keyword atom.
    QByteArrayView flag()
    {
        const qsizetype start = i;
        if (tryChar('\\')) {
            if (tryChar('*'))
                return s.sliced(start, 2);
        }
        while (i < s.size() && isAtomChar(s[i]))
            ++i;
        // A backslash with nothing after it is no flag. The "\*" form was returned above because
        // '*' is not an atom character and the loop would have stopped in front of it.
        if (i == start || (i == start + 1 && s[start] == '\\'))
            fail("expected a flag", i);
        return s.sliced(start, i - start);
    }
    quint64 number64()
    {
        const qsizetype start = i;
        quint64 n = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            // The largest 64-bit value has 20 digits, so a 21st is refused at once, even when the
            // leading digits are zeros.
            if (i - start >= 20)
                fail("number too long", i);
            const quint64 d = quint64(s[i] - '0');
            // Tests before multiplying, since unsigned arithmetic would wrap silently. With n =
            // 1844674407370955161 the digit 5 still fits and gives the maximum
            // 18446744073709551615; for the digit 6 the bound drops to 1844674407370955160 and the
            // number is refused.
            if (n > (~quint64(0) - d) / 10)
                fail("number too large", i);
            n = n * 10 + d;
            ++i;
        }
        if (i == start)
            fail("expected a number", i);
        return n;
    }
    quint32 number32()
    {
        // The start is remembered so that the error points at the number itself and not at the
        // byte behind it.
        const qsizetype at = i;
        const quint64 n = number64();
        if (n > 0xffffffffull)
            fail("number beyond 32 bits", at);
        return quint32(n);
    }
    // A string a lenient server sent as a bare atom (']' included).
    QByteArrayView atomString()
    {
        const qsizetype start = i;
        while (i < s.size() && (isAtomChar(s[i]) || s[i] == ']'))
            ++i;
        if (i == start)
            fail("expected a string", i);
        return s.sliced(start, i - start);
    }
    // quoted / literal; nothing for NIL when allowed.
    std::optional<QByteArray> string(bool allowNil, bool allowAtom)
    {
        if (i >= s.size())
            fail("expected a string", i);
        const char c = s[i];
        if (c == '"') {
            ++i;
            // Unescaped stretches are appended as whole runs, and only an escape breaks a run. For
            // "a\"b" the run a is added, then the quote taken literally, and a new run starts at
            // b, giving a"b.
            QByteArray out;
            qsizetype runStart = i;
            while (true) {
                if (i >= s.size() || s[i] == '\r' || s[i] == '\n')
                    fail("unterminated quoted string", i);
                const char q = s[i];
                if (q == '"') {
                    out.append(s.sliced(runStart, i - runStart));
                    ++i;
                    return out;
                }
                if (q == '\\') {
                    out.append(s.sliced(runStart, i - runStart));
                    ++i;
                    if (i >= s.size())
                        fail("unterminated quoted string", i);
                    out.append(s[i]);
                    ++i;
                    runStart = i;
                    continue;
                }
                ++i;
            }
        }
        // A literal announces its byte count, as in {5}, a line break and then hello: n is 5 and
        // exactly those five bytes are taken, whatever they are, line breaks and quotes included.
        // The ~ prefix marks a binary literal and the + a non-synchronizing one; neither changes
        // how the bytes are read here.
        if (c == '{' || (c == '~' && i + 1 < s.size() && s[i + 1] == '{')) {
            if (c == '~')
                ++i;
            ++i;
            const quint64 n = number64();
            tryChar('+');
            expect('}');
            tryChar('\r');
            expect('\n');
            // Compared with what is left instead of adding n to `i`, so a huge announced length
            // cannot overflow. The conversions to qsizetype below rely on this check having
            // passed.
            if (n > quint64(s.size() - i))
                fail("literal runs past the response", i);
            QByteArray out = s.sliced(i, qsizetype(n)).toByteArray();
            i += qsizetype(n);
            return out;
        }
        if (allowNil && tryNil())
            return std::nullopt;
        if (allowAtom)
            return atomString().toByteArray();
        fail("expected a string", i);
    }
    // Like string(), as a view into the response (or into `scratch` when
    // the quoted form had escapes); valid until the next call.
    std::optional<QByteArrayView> view(bool allowNil, bool allowAtom)
    {
        // Fast path: a quoted string without escapes is returned as a slice of the response, with
        // no copy. `i` moves only once the closing quote is found; otherwise it still stands on
        // the opening quote, so string() can read the whole thing again, unescape it or report
        // that it is unterminated.
        if (i < s.size() && s[i] == '"') {
            const qsizetype start = i + 1;
            qsizetype k = start;
            while (k < s.size() && s[k] != '"' && s[k] != '\\' && s[k] != '\r' && s[k] != '\n')
                ++k;
            if (k < s.size() && s[k] == '"') {
                i = k + 1;
                return s.sliced(start, k - start);
            }
            scratch = *string(false, false);
            return QByteArrayView(scratch);
        }
        if (i < s.size() && (s[i] == '{' || s[i] == '~')) {
            // Dereferencing is fine because string() yields nothing only for NIL, which is not
            // allowed in this call. The literal is copied into scratch, so a view from an earlier
            // call that pointed there is no longer valid.
            scratch = *string(false, false);
            return QByteArrayView(scratch);
        }
        if (allowNil && tryNil())
            return std::nullopt;
        if (allowAtom)
            return atomString();
        fail("expected a string", i);
    }
    // NIL is tried before the atom form, so an unquoted NIL means absent while a quoted "NIL" is
    // the three-letter text.
    std::optional<QByteArrayView> nview() { return view(true, true); }
    QByteArray scratch;

    QByteArray astring() { return *string(false, true); }
    std::optional<QByteArray> nstring() { return string(true, false); }
    // Lenient nstring: some servers send atoms where strings belong.
    std::optional<QByteArray> nstringLoose() { return string(true, true); }

    // Skips any value: atom, number, string, list (depth-limited).
    void skipValue(int depth)
    {
        // Each nested list costs a level of recursion, so the limit keeps a response made of
        // opening parentheses from exhausting the stack.
        if (depth > ImapParser::MaxDepth)
            fail("nesting too deep", i);
        const char c = peek();
        if (c == '(') {
            ++i;
            skipSpaces();
            // Every round either consumes something or throws, because skipValue() refuses to
            // return without having moved. That is what guarantees the loop ends.
            while (!tryChar(')')) {
                if (atEnd())
                    fail("unterminated list", i);
                skipValue(depth + 1);
                skipSpaces();
            }
            return;
        }
        if (c == '"' || c == '{' || c == '~') {
            string(false, false);
            return;
        }
        // Atom, possibly with a [section] and <partial>.
        const qsizetype start = i;
        while (i < s.size() && (isAtomChar(s[i]) || s[i] == '\\'))
            ++i;
        if (tryChar('[')) {
            while (!tryChar(']')) {
                if (atEnd())
                    fail("unterminated section", i);
                // Strings inside a section are read as units, so a ']' within quotes or a literal
                // does not close the section early.
                if (peek() == '"' || peek() == '{')
                    string(false, false);
                else
                    ++i;
            }
            // Takes a partial such as <0> after the section; the angle brackets and digits are all
            // atom characters.
            while (i < s.size() && isAtomChar(s[i]))
                ++i;
        }
        if (i == start)
            fail("unexpected character", i);
    }

    // The rest of the line as text.
    QByteArrayView restOfLine()
    {
        qsizetype e = s.size();
        // Only line breaks at the very end are dropped; the cursor then moves behind them too, so
        // nothing is left over for the final check in parse().
        while (e > i && (s[e - 1] == '\n' || s[e - 1] == '\r'))
            --e;
        QByteArrayView v = s.sliced(i, std::max<qsizetype>(0, e - i));
        i = s.size();
        return v;
    }
};

QString text8(QByteArrayView v)
{
    return mime::decodeEncodedWords(v);
}

// Bytes text8 reads as Latin-1 as they are: ASCII, no encoded word, no line break.
bool isPlainASCII(QByteArrayView v)
{
    // "=?" opens an encoded word, so a lone '=' is still plain. When this returns true the caller
    // can use the bytes directly as Latin-1 and skip the decoder.
    for (qsizetype i = 0, n = v.size(); i < n; ++i) {
        const auto c = static_cast<unsigned char>(v[i]);
        if (c >= 0x80 || c == '\r' || c == '\n' || (c == '=' && i + 1 < n && v[i + 1] == '?'))
            return false;
    }
    return true;
}

// Each address is a list of name, source route, mailbox and host, and NIL stands for an empty
// list. Entries whose host is NIL are group markers and are dropped, so the members of a group end
// up in the result like any other address.
QList<ImapAddress> parseAddressList(Cursor &c)
{
    QList<ImapAddress> out;
    if (c.tryNil())
        return out;
    c.expect('(');
    c.skipSpaces();
    while (!c.tryChar(')')) {
        if (c.atEnd())
            fail("unterminated address list", c.i);
        c.expect('(');
        QString name;
        if (auto n = c.nview())
            name = text8(*n);
        c.space();
        c.nview(); // source route
        c.space();
        // The mailbox's bytes may lie in the cursor's scratch, which reading
        // the host replaces: they are decoded or copied first.
        const std::optional<QByteArrayView> mailbox = c.nview();
        const bool plainMailbox = !mailbox || isPlainASCII(*mailbox);
        QString decodedMailbox = plainMailbox ? QString() : text8(*mailbox);
        QByteArray mailboxBytes;
        // Comparing the pointers tells whether the mailbox lies in scratch. Only then is a copy
        // needed; a view into the response itself stays valid while the host is read.
        if (plainMailbox && mailbox && mailbox->data() == c.scratch.constData())
            mailboxBytes = mailbox->toByteArray();
        const QLatin1StringView plain = mailboxBytes.isNull() ? QLatin1StringView(mailbox.value_or(QByteArrayView()))
                                                              : QLatin1StringView(mailboxBytes);
        c.space();
        const auto host = c.nview();
        c.skipSpaces();
        c.expect(')');
        c.skipSpaces();
        if (!host)
            continue; // group start (mailbox = group name) or group end
        // "mailbox@host" made at once, one text for both.
        const qsizetype mailboxSize = plainMailbox ? plain.size() : decodedMailbox.size();
        // An empty host, unlike a NIL one, still makes an address: the mailbox alone, without '@',
        // and -1 in place of the mailbox's length.
        if (host->isEmpty()) {
            out.append(ImapAddress::joined(std::move(name), plainMailbox ? QString(plain) : std::move(decodedMailbox), -1));
            continue;
        }
        const bool plainHost = isPlainASCII(*host);
        const QString decodedHost = plainHost ? QString() : QString::fromUtf8(*host);
        QString email;
        email.reserve(mailboxSize + 1 + (plainHost ? host->size() : decodedHost.size()));
        if (plainMailbox)
            email.append(plain);
        else
            email.append(decodedMailbox);
        email.append(QLatin1Char('@'));
        if (plainHost)
            email.append(QLatin1StringView(*host));
        else
            email.append(decodedHost);
        // The length passed along is also the index of the '@'. Mailbox "info" (4 characters) and
        // host "mail" become one text of 4 + 1 + 4 = 9 characters with the '@' at index 4. It
        // counts decoded characters, not response bytes, so it still fits when the mailbox was not
        // plain.
        out.append(ImapAddress::joined(std::move(name), std::move(email), mailboxSize));
    }
    return out;
}

// The ten fields come in a fixed order, without names: date, subject, from, sender, reply-to, to,
// cc, bcc, in-reply-to and message-id. Reading them out of order or leaving one out would shift
// all that follow, so each must be consumed even when it is NIL.
ImapEnvelope parseEnvelope(Cursor &c)
{
    ImapEnvelope e;
    c.expect('(');
    if (auto d = c.nview()) {
        e.date = QString::fromUtf8(*d);
        // The raw text is kept next to the parsed date. Both are made before the next read, as the
        // view may point into scratch.
        e.parsedDate = mime::parseDateHeader(*d);
    }
    c.space();
    if (auto s = c.nview())
        e.subject = text8(*s);
    c.space();
    const qsizetype fromStart = c.i;
    e.from = parseAddressList(c);
    const QByteArrayView fromBytes = c.s.sliced(fromStart, c.i - fromStart);
    // Servers repeat the From list as the Sender and the Reply-To when the
    // message has none: the same bytes read the same, so the list is shared
    // rather than read again. Only a parenthesised list: it ends at its own
    // closing parenthesis, where NIL's end depends on what follows it.
    const auto fromAgain = [&](QList<ImapAddress> &list) {
        c.space();
        // The empty list "()" is two bytes long and goes through the normal parser, as does NIL.
        // On a match the cursor jumps over the repeated bytes, ending exactly where
        // parseAddressList() would have left it.
        if (fromBytes.size() > 2 && fromBytes.front() == '(' && c.s.sliced(c.i).startsWith(fromBytes)) {
            c.i += fromBytes.size();
            list = e.from;
        } else {
            list = parseAddressList(c);
        }
    };
    fromAgain(e.sender);
    fromAgain(e.replyTo);
    c.space();
    e.to = parseAddressList(c);
    c.space();
    e.cc = parseAddressList(c);
    c.space();
    e.bcc = parseAddressList(c);
    c.space();
    if (auto r = c.nview())
        e.inReplyTo = QString::fromUtf8(*r);
    c.space();
    if (auto m = c.nview())
        e.messageId = QString::fromUtf8(*m);
    c.skipSpaces();
    c.expect(')');
    return e;
}

QList<std::pair<QString, QString>> parseParams(Cursor &c)
{
    QList<std::pair<QString, QString>> out;
    if (c.tryNil())
        return out;
    c.expect('(');
    c.skipSpaces();
    while (!c.tryChar(')')) {
        if (c.atEnd())
            fail("unterminated parameter list", c.i);
        // Names are lower-cased for lookup, values keep their case. The name is turned into a
        // QString here because reading the value may overwrite the scratch buffer it came from.
        QString k = QString::fromUtf8(*c.view(false, true)).toLower();
        c.space();
        auto v = c.nview();
        // Values are mostly ASCII; undeclared 8-bit names are UTF-8 or Windows-1252.
        out.append({std::move(k), v ? mime::decodeUndeclared(*v) : QString()});
        c.skipSpaces();
    }
    return out;
}

void parseDisposition(Cursor &c, ImapBodyPart &p)
{
    if (c.tryNil())
        return;
    c.expect('(');
    p.disposition = QString::fromUtf8(c.astring()).toLower();
    c.space();
    p.dispositionParameters = parseParams(c);
    c.skipSpaces();
    c.expect(')');
}

void parseLanguage(Cursor &c, ImapBodyPart &p)
{
    // The language comes either as a single string or as a list of them; both are appended to the
    // same field, and NIL adds nothing.
    if (c.peek() == '(') {
        c.expect('(');
        c.skipSpaces();
        while (!c.tryChar(')')) {
            if (c.atEnd())
                fail("unterminated language list", c.i);
            p.language.append(QString::fromUtf8(c.astring()));
            c.skipSpaces();
        }
    } else if (auto l = c.nstringLoose()) {
        p.language.append(QString::fromUtf8(*l));
    }
}

// Extension data after the mandatory fields; everything optional.
void parseExtensions(Cursor &c, ImapBodyPart &p, bool multipart, int depth)
{
    // Tells whether another field follows and, if so, leaves the cursor on its first byte. It
    // steps over spaces but stops in front of the closing parenthesis, which parseBody() expects
    // to consume itself.
    auto more = [&] {
        if (c.peek() != ' ')
            return false;
        c.skipSpaces();
        return c.peek() != ')';
    };
    // Only the first extension field differs: parameters for a multipart, an MD5 for a single
    // part, whose parameters were already read among the mandatory fields. Disposition, language
    // and location follow in that order for both.
    if (multipart) {
        if (!more())
            return;
        p.parameters = parseParams(c);
    } else {
        if (!more())
            return;
        if (auto m = c.nstringLoose())
            p.md5 = QString::fromUtf8(*m);
    }
    if (!more())
        return;
    parseDisposition(c, p);
    if (!more())
        return;
    parseLanguage(c, p);
    if (!more())
        return;
    if (auto l = c.nstringLoose())
        p.location = QString::fromUtf8(*l);
    while (more())
        c.skipValue(depth + 1);
}

// Appends the part and everything below it to `out`, parents before their children. `section` is
// the number of this part or, with `inMessage`, of the message around it; an empty one stands for
// the whole message. The depth and part limits bound the stack and the memory a single response
// can take.
void parseBody(Cursor &c, const QList<int> &section, bool inMessage, int depth, std::vector<ImapBodyPart> &out)
{
    if (depth > ImapParser::MaxDepth)
        fail("body structure nested too deeply", c.i);
    if (out.size() > 10000)
        fail("body structure has too many parts", c.i);
    c.expect('(');
    c.skipSpaces();
    if (c.peek() == '(') {
        // multipart
        const size_t index = out.size();
        out.emplace_back();
        out[index].section = section;
        out[index].depth = depth;
        int n = 0;
        while (c.peek() == '(') {
            QList<int> child = section;
            // Children count from 1 beneath the parent's number: in a top-level multipart they are
            // 1 and 2, and the children of a multipart at 2 are 2.1 and 2.2.
            child.append(++n);
            parseBody(c, child, false, depth + 1, out);
            c.skipSpaces();
        }
        ImapBodyPart &p = out[index];
        p.type = QStringLiteral("multipart");
        p.subtype = QString::fromUtf8(c.astring()).toLower();
        parseExtensions(c, p, true, depth);
        c.skipSpaces();
        c.expect(')');
        return;
    }
    ImapBodyPart p;
    p.section = section;
    // A message that is not a multipart has its only body numbered 1. So a plain message yields
    // section 1, and a plain message attached as part 2 yields 2.1, whereas an attached multipart
    // keeps 2 and its children become 2.1, 2.2 and so on.
    if (inMessage)
        p.section.append(1);
    p.depth = depth;
    auto type = c.nview();
    // Missing types fall back to application/octet-stream. Lower-casing matters, since the
    // comparisons with "message", "rfc822" and "text" below are case-sensitive.
    p.type = type ? QString::fromUtf8(*type).toLower() : QStringLiteral("application");
    c.space();
    auto subtype = c.nview();
    p.subtype = subtype ? QString::fromUtf8(*subtype).toLower() : QStringLiteral("octet-stream");
    c.space();
    p.parameters = parseParams(c);
    c.space();
    if (auto id = c.nview())
        p.contentId = QString::fromUtf8(*id);
    c.space();
    if (auto d = c.nview())
        p.description = text8(*d);
    c.space();
    if (auto e = c.nview())
        p.encoding = QString::fromUtf8(*e);
    c.space();
    // A NIL size is tolerated and leaves the field at its default.
    if (c.tryNil()) {
    } else {
        p.size = c.number64();
    }
    const bool isMessage = p.type == QLatin1String("message")
                           && (p.subtype == QLatin1String("rfc822") || p.subtype == QLatin1String("global"));
    const size_t index = out.size();
    out.push_back(std::move(p));
    // An attached message carries three more fields: its envelope, its body structure and its line
    // count. The envelope has to be parsed even though it is dropped, because that is how the
    // cursor finds the start of the nested body.
    if (isMessage && c.peek() == ' ') {
        const qsizetype save = c.i;
        c.skipSpaces();
        if (c.peek() == '(') {
            parseEnvelope(c); // the attached message's envelope is not kept
            c.space();
            const QList<int> messageSection = out[index].section; // `out` grows below
            parseBody(c, messageSection, true, depth + 1, out);
            c.space();
            out[index].lines = c.number64();
        } else {
            // The space must be given back: parseExtensions() takes a field to follow only if it
            // sees a space first, and would otherwise miss the extension data.
            c.i = save;
        }
    } else if (out[index].type == QLatin1String("text") && c.peek() == ' ') {
        const qsizetype save = c.i;
        c.skipSpaces();
        // The line count of a text part is optional here. If something other than a digit follows,
        // the position is restored and that value is read as extension data.
        if (c.peek() >= '0' && c.peek() <= '9')
            out[index].lines = c.number64();
        else
            c.i = save;
    }
    // Nothing is added to `out` from here on: the part is filled in place.
    parseExtensions(c, out[index], false, depth);
    c.skipSpaces();
    c.expect(')');
}

ImapFlags parseFlags(Cursor &c)
{
    ImapFlags out;
    c.expect('(');
    c.skipSpaces();
    while (!c.tryChar(')')) {
        if (c.atEnd())
            fail("unterminated flag list", c.i);
        out.append(ImapFlag::fromImap(c.flag()));
        c.skipSpaces();
    }
    return out;
}

int monthOf(QByteArrayView m)
{
    static const char *names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int k = 0; k < 12; ++k)
        if (m.compare(QByteArrayView(names[k], 3), Qt::CaseInsensitive) == 0)
            return k + 1;
    // Zero means no such month; parseInternalDate() relies on it to reject the date.
    return 0;
}

// Returns the section's text with quotes and literal headers removed. HEADER.FIELDS ("From" "To")]
// gives HEADER.FIELDS (From To): the text before the first string is copied in one piece, then
// each string's content and whatever stands between the strings. The cursor ends behind the
// bracket.
QByteArray sectionText(Cursor &c)
{
    // After '[': up to the matching ']' (strings inside may hold ']').
    const qsizetype start = c.i;
    QByteArray out;
    while (true) {
        if (c.atEnd() && c.peek() != '{')
            fail("unterminated section", c.i);
        const char ch = c.peek();
        if (ch == ']') {
            if (out.isEmpty())
                out = c.s.sliced(start, c.i - start).toByteArray();
            ++c.i;
            return out;
        }
        if (ch == '"' || ch == '{') {
            if (out.isEmpty())
                out = c.s.sliced(start, c.i - start).toByteArray();
            out += c.astring();
            // Keep collecting from here.
            const qsizetype mark = c.i;
            while (!c.atEnd() && c.peek() != ']' && c.peek() != '"' && c.peek() != '{')
                ++c.i;
            out += c.s.sliced(mark, c.i - mark).toByteArray();
            if (c.peek() == ']') {
                ++c.i;
                return out;
            }
            continue;
        }
        if (!out.isEmpty())
            out += ch;
        ++c.i;
    }
}

// Items come as name and value pairs in whatever order the server chose, and only the fields that
// are named get filled. An unknown item is skipped by its shape, so it does not cost the items
// after it.
void parseFetch(Cursor &c, ImapMessageInfo &m)
{
    c.expect('(');
    c.skipSpaces();
    while (!c.tryChar(')')) {
        if (c.atEnd())
            fail("unterminated FETCH", c.i);
        const qsizetype nameStart = c.i;
        // Stops at '[' although that is an atom character, so BODY[TEXT] gives the name BODY with
        // the cursor on the bracket. This is how section data is told from a bare BODY, which
        // holds a body structure.
        while (c.i < c.s.size() && (isAtomChar(c.s[c.i])) && c.s[c.i] != '[')
            ++c.i;
        const QByteArrayView name = c.s.sliced(nameStart, c.i - nameStart);
        if (name.isEmpty())
            fail("expected a FETCH item", c.i);
        auto is = [&](const char *w) {
            const QByteArrayView v(w);
            return name.size() == v.size() && name.compare(v, Qt::CaseInsensitive) == 0;
        };
        if ((is("BODY") || is("BINARY")) && c.peek() == '[') {
            ++c.i;
            ImapSectionData sd;
            sd.section = QString::fromLatin1(sectionText(c));
            // A partial fetch answers with the offset of its first byte, for example <1024>; it is
            // kept as the origin so the data can be put in its place.
            if (c.tryChar('<')) {
                sd.origin = c.number32();
                c.expect('>');
            }
            c.space();
            // NIL leaves the data unset, which differs from an empty string: the section is listed
            // but has no content.
            sd.data = c.nstring();
            m.sections.append(std::move(sd));
        } else if (is("BINARY.SIZE") && c.peek() == '[') {
            // The size is read only to move past it. It needs its own branch because its section
            // stands directly behind the name, where the other items have a space.
            ++c.i;
            sectionText(c);
            c.space();
            c.number64();
        } else {
            c.space();
            if (is("UID")) {
                m.uid = c.number32();
            } else if (is("FLAGS")) {
                m.flags = parseFlags(c);
            } else if (is("INTERNALDATE")) {
                auto d = c.nstringLoose();
                if (d)
                    m.internalDate = ImapParser::parseInternalDate(*d);
            } else if (is("RFC822.SIZE")) {
                m.size = c.number64();
            } else if (is("ENVELOPE")) {
                m.envelope = parseEnvelope(c);
            } else if (is("BODYSTRUCTURE") || is("BODY")) {
                std::vector<ImapBodyPart> parts;
                // An empty section and inMessage true number the parts from the message's root, as
                // parseBodyStructure() does, so both give the same numbers for the same structure.
                parseBody(c, {}, true, 0, parts);
                m.bodyStructure = std::move(parts);
            } else if (is("MODSEQ")) {
                c.expect('(');
                m.modSeq = c.number64();
                c.skipSpaces();
                c.expect(')');
            } else if (is("X-GM-MSGID")) {
                m.gmailMessageId = c.number64();
            } else if (is("X-GM-THRID")) {
                m.gmailThreadId = c.number64();
            } else if (is("X-GM-LABELS")) {
                QStringList labels;
                if (!c.tryNil()) {
                    c.expect('(');
                    c.skipSpaces();
                    while (!c.tryChar(')')) {
                        if (c.atEnd())
                            fail("unterminated label list", c.i);
                        // Labels with a backslash are system labels and are read as flags; the
                        // others are encoded like mailbox names and need that decoding.
                        if (c.peek() == '\\')
                            labels.append(QString::fromUtf8(c.flag()));
                        else
                            labels.append(decodeMailboxName(c.astring()));
                        c.skipSpaces();
                    }
                }
                m.gmailLabels = std::move(labels);
            } else if (is("RFC822") || is("RFC822.HEADER") || is("RFC822.TEXT")) {
                ImapSectionData sd;
                // The older item names are mapped to the sections BODY[], BODY[HEADER] and
                // BODY[TEXT] would give, so users of the section list need not know which form was
                // used.
                sd.section = is("RFC822") ? QString() : is("RFC822.HEADER") ? QStringLiteral("HEADER") : QStringLiteral("TEXT");
                sd.data = c.nstring();
                m.sections.append(std::move(sd));
            } else {
                c.skipValue(0);
            }
        }
        c.skipSpaces();
    }
}

// Reads an optional bracketed code in front of the text. "[UIDNEXT 4392] Predicted" gives the code
// UIDNEXT, the arguments 4392 and leaves the cursor on Predicted. The arguments stay as raw bytes,
// since their form depends on the code.
void parseCode(Cursor &c, ImapResponse &r)
{
    if (c.peek() != '[')
        return;
    ++c.i;
    const qsizetype start = c.i;
    while (c.i < c.s.size() && isAtomChar(c.s[c.i]))
        ++c.i;
    r.code = c.s.sliced(start, c.i - start).toByteArray().toUpper();
    c.skipSpaces();
    const qsizetype argStart = c.i;
    int depth = 0;
    while (true) {
        if (c.atEnd())
            fail("unterminated response code", c.i);
        const char ch = c.peek();
        if (ch == '(')
            ++depth;
        else if (ch == ')')
            --depth;
        else if (ch == ']' && depth <= 0)
            break;
        else if (ch == '"') {
            c.string(false, false);
            continue;
        }
        ++c.i;
    }
    r.codeArgs = c.s.sliced(argStart, c.i - argStart).toByteArray();
    ++c.i;
    c.skipSpaces();
}

void parseStatusRest(Cursor &c, ImapResponse &r)
{
    c.skipSpaces();
    parseCode(c, r);
    r.text = QString::fromUtf8(c.restOfLine());
}

// Returns None without moving when no status word is found, so parseUntagged() can go on to read
// the same bytes as a number or a keyword.
ImapResponse::Status statusWord(Cursor &c)
{
    const qsizetype save = c.i;
    if (c.tryWord("OK"))
        return ImapResponse::Status::Ok;
    if (c.tryWord("NO"))
        return ImapResponse::Status::No;
    if (c.tryWord("BAD"))
        return ImapResponse::Status::Bad;
    if (c.tryWord("PREAUTH"))
        return ImapResponse::Status::PreAuth;
    if (c.tryWord("BYE"))
        return ImapResponse::Status::Bye;
    c.i = save;
    return ImapResponse::Status::None;
}

// One part of a NAMESPACE answer: NIL, or a list of (prefix delimiter
// extensions...).
QList<ImapNamespace> parseNamespaceList(Cursor &c)
{
    QList<ImapNamespace> out;
    if (c.tryNil())
        return out;
    c.expect('(');
    c.skipSpaces();
    while (!c.tryChar(')')) {
        if (c.atEnd())
            fail("unterminated namespace list", c.i);
        c.expect('(');
        ImapNamespace n;
        n.prefix = *c.string(false, true);
        c.space();
        // A NIL or empty delimiter leaves the field at its default, which also avoids reading the
        // first byte of an empty string.
        if (const auto d = c.nstring(); d && !d->isEmpty())
            n.delimiter = QChar::fromLatin1(d->at(0));
        c.skipSpaces();
        while (!c.tryChar(')')) {
            if (c.atEnd())
                fail("unterminated namespace", c.i);
            c.skipValue(1);
            c.skipSpaces();
        }
        out.append(std::move(n));
        c.skipSpaces();
    }
    return out;
}

// Tries the three forms in turn: a status word with its text, a number followed by a keyword, or a
// keyword alone. Unknown keywords are kept by name as Other and the rest of their line is passed
// over, so server extensions do not raise an error.
void parseUntagged(Cursor &c, ImapResponse &r)
{
    if (const auto st = statusWord(c); st != ImapResponse::Status::None) {
        r.status = st;
        parseStatusRest(c, r);
        return;
    }
    if (c.peek() >= '0' && c.peek() <= '9') {
        // The number's meaning depends on the word after it: a message count for EXISTS, a
        // message's sequence number for EXPUNGE and FETCH. For FETCH it is therefore copied into
        // the message info as well.
        r.number = c.number32();
        c.space();
        const QByteArrayView word = c.atom();
        auto is = [&](const char *w) { return word.compare(QByteArrayView(w), Qt::CaseInsensitive) == 0; };
        if (is("EXISTS")) {
            r.data = ImapResponse::Data::Exists;
        } else if (is("RECENT")) {
            r.data = ImapResponse::Data::Recent;
        } else if (is("EXPUNGE")) {
            r.data = ImapResponse::Data::Expunge;
        } else if (is("FETCH")) {
            r.data = ImapResponse::Data::Fetch;
            r.fetch.sequence = r.number;
            c.space();
            parseFetch(c, r.fetch);
        } else {
            r.data = ImapResponse::Data::Other;
            r.dataName = word.toByteArray().toUpper();
            c.restOfLine();
        }
        return;
    }
    const QByteArrayView word = c.atom();
    auto is = [&](const char *w) { return word.compare(QByteArrayView(w), Qt::CaseInsensitive) == 0; };
    if (is("CAPABILITY") || is("ENABLED")) {
        r.data = is("CAPABILITY") ? ImapResponse::Data::Capability : ImapResponse::Data::Enabled;
        while (c.peek() == ' ') {
            c.skipSpaces();
            // Allows for a space at the end of the line, which would otherwise make atom() fail on
            // the line break.
            if (c.atEnd())
                break;
            r.capabilities.append(c.atom(true).toByteArray().toUpper());
        }
    } else if (is("FLAGS")) {
        r.data = ImapResponse::Data::Flags;
        c.space();
        r.flags = parseFlags(c);
    } else if (is("LIST") || is("LSUB") || is("XLIST")) {
        r.data = ImapResponse::Data::List;
        c.space();
        c.expect('(');
        c.skipSpaces();
        while (!c.tryChar(')')) {
            if (c.atEnd())
                fail("unterminated attribute list", c.i);
            const QByteArrayView a = c.flag();
            // Several names may set the same bit, such as \Junk and \Spam, so callers test one
            // attribute whichever name the server uses. Names not in the table are kept as text in
            // otherAttributes instead of being lost.
            static const struct {
                const char *name;
                MailboxAttribute bit;
            } known[] = {{"\\Noselect", MailboxAttribute::NoSelect},
                         {"\\NoInferiors", MailboxAttribute::NoInferiors},
                         {"\\Marked", MailboxAttribute::Marked},
                         {"\\Unmarked", MailboxAttribute::Unmarked},
                         {"\\HasChildren", MailboxAttribute::HasChildren},
                         {"\\HasNoChildren", MailboxAttribute::HasNoChildren},
                         {"\\NonExistent", MailboxAttribute::NonExistent},
                         {"\\Subscribed", MailboxAttribute::Subscribed},
                         {"\\Remote", MailboxAttribute::Remote},
                         {"\\All", MailboxAttribute::All},
                         {"\\AllMail", MailboxAttribute::All},
                         {"\\Archive", MailboxAttribute::Archive},
                         {"\\Drafts", MailboxAttribute::Drafts},
                         {"\\Flagged", MailboxAttribute::Flagged},
                         {"\\Starred", MailboxAttribute::Flagged},
                         {"\\Junk", MailboxAttribute::Junk},
                         {"\\Spam", MailboxAttribute::Junk},
                         {"\\Sent", MailboxAttribute::Sent},
                         {"\\Trash", MailboxAttribute::Trash},
                         {"\\Important", MailboxAttribute::Important},
                         {"\\Inbox", MailboxAttribute::Inbox}};
            bool found = false;
            for (const auto &k : known) {
                if (a.compare(QByteArrayView(k.name), Qt::CaseInsensitive) == 0) {
                    r.mailbox.attributes |= quint32(k.bit);
                    found = true;
                    break;
                }
            }
            if (!found)
                r.mailbox.otherAttributes.append(QString::fromUtf8(a));
            c.skipSpaces();
        }
        c.space();
        if (auto d = c.nstringLoose(); d && !d->isEmpty())
            r.mailbox.delimiter = QChar::fromLatin1(d->at(0));
        c.space();
        r.mailbox.name = c.astring();
        // Extended data (CHILDINFO, OLDNAME) is skipped.
        c.skipSpaces();
        if (c.peek() == '(')
            c.skipValue(0);
    } else if (is("STATUS")) {
        r.data = ImapResponse::Data::StatusData;
        c.space();
        r.statusData.mailbox = c.astring();
        c.skipSpaces();
        c.expect('(');
        c.skipSpaces();
        while (!c.tryChar(')')) {
            if (c.atEnd())
                fail("unterminated STATUS", c.i);
            const QByteArrayView item = c.atom();
            c.space();
            auto it = [&](const char *w) { return item.compare(QByteArrayView(w), Qt::CaseInsensitive) == 0; };
            // The modification sequence is a 64-bit number and must be handled ahead of the other
            // counters, which are read as 32-bit values.
            if (it("HIGHESTMODSEQ"))
                r.statusData.highestModSeq = c.number64();
            else {
                const quint32 v = c.number32();
                if (it("MESSAGES"))
                    r.statusData.messages = v;
                else if (it("RECENT"))
                    r.statusData.recent = v;
                else if (it("UNSEEN"))
                    r.statusData.unseen = v;
                else if (it("UIDNEXT"))
                    r.statusData.uidNext = v;
                else if (it("UIDVALIDITY"))
                    r.statusData.uidValidity = v;
            }
            c.skipSpaces();
        }
    } else if (is("SEARCH") || is("SORT")) {
        r.data = ImapResponse::Data::Search;
        while (c.peek() == ' ') {
            c.skipSpaces();
            if (c.atEnd())
                break;
            // The modification sequence comes in parentheses among the numbers: "SEARCH 2 5
            // (MODSEQ 917)" gives the results 2 and 5 and searchModSeq 917. A bare SEARCH leaves
            // the list empty, which means nothing matched.
            if (c.tryChar('(')) {
                c.skipSpaces();
                if (!c.tryWord("MODSEQ"))
                    fail("expected MODSEQ", c.i);
                c.space();
                r.searchModSeq = c.number64();
                c.skipSpaces();
                c.expect(')');
                continue;
            }
            r.search.append(c.number32());
        }
    } else if (is("ESEARCH")) {
        r.data = ImapResponse::Data::ESearch;
        c.skipSpaces();
        // The optional correlator names the tag of the command this answers; it is kept so the
        // result can be matched to its search.
        if (c.tryChar('(')) {
            c.skipSpaces();
            if (!c.tryWord("TAG"))
                fail("expected TAG", c.i);
            c.space();
            r.esearchTag = c.astring();
            c.skipSpaces();
            c.expect(')');
        }
        while (true) {
            c.skipSpaces();
            if (c.atEnd())
                break;
            // UID stands alone, while every other item has a value. It has to be tested before the
            // general case, which would take the next item's name for its value.
            if (c.tryWord("UID")) {
                r.esearchUid = true;
                continue;
            }
            const QByteArrayView item = c.atom();
            c.space();
            auto it = [&](const char *w) { return item.compare(QByteArrayView(w), Qt::CaseInsensitive) == 0; };
            if (it("ALL")) {
                // A set such as 4:18,21 reads as one atom, since digits, colons and commas are all
                // atom characters.
                const QByteArrayView set = c.atom();
                auto parsed = MessageIdentifierSet::parse(set);
                if (!parsed)
                    fail("unreadable ESEARCH ALL", c.i);
                r.esearch.all = *parsed;
            } else if (it("MIN")) {
                r.esearch.min = c.number32();
            } else if (it("MAX")) {
                r.esearch.max = c.number32();
            } else if (it("COUNT")) {
                r.esearch.count = c.number64();
            } else if (it("MODSEQ")) {
                r.esearch.modSeq = c.number64();
            } else {
                c.skipValue(0);
            }
        }
    } else if (is("VANISHED")) {
        r.data = ImapResponse::Data::Vanished;
        c.space();
        // (EARLIER) marks messages that had gone before, as opposed to ones removed just now. The
        // flag lets the receiver keep the two apart; only the latter shift the sequence numbers of
        // the messages that remain.
        if (c.tryChar('(')) {
            c.skipSpaces();
            if (!c.tryWord("EARLIER"))
                fail("expected EARLIER", c.i);
            c.skipSpaces();
            c.expect(')');
            r.vanishedEarlier = true;
            c.space();
        }
        auto parsed = MessageIdentifierSet::parse(c.atom());
        if (!parsed)
            fail("unreadable VANISHED set", c.i);
        r.vanished = *parsed;
    } else if (is("ID")) {
        r.data = ImapResponse::Data::Id;
        c.space();
        if (!c.tryNil()) {
            c.expect('(');
            c.skipSpaces();
            while (!c.tryChar(')')) {
                if (c.atEnd())
                    fail("unterminated ID", c.i);
                const QByteArray k = c.astring();
                c.space();
                auto v = c.nstringLoose();
                r.id.append({QString::fromUtf8(k), v ? QString::fromUtf8(*v) : QString()});
                c.skipSpaces();
            }
        }
    } else if (is("NAMESPACE")) {
        r.data = ImapResponse::Data::Namespace;
        c.space();
        // The three lists are told apart by position alone: personal, other users', shared. A
        // server without one of them sends NIL, which yields an empty list but still has to be
        // consumed.
        r.namespaces.personal = parseNamespaceList(c);
        c.space();
        r.namespaces.otherUsers = parseNamespaceList(c);
        c.space();
        r.namespaces.shared = parseNamespaceList(c);
    } else {
        r.data = ImapResponse::Data::Other;
        r.dataName = word.toByteArray().toUpper();
        c.restOfLine();
    }
}

} // namespace

// The frame must hold the whole response with its literals in place, since their lengths are
// checked against it. Throws ImapDecodingError if any part cannot be read.
ImapResponse ImapParser::parse(QByteArrayView frame)
{
    Cursor c(frame);
    ImapResponse r;
    if (c.tryChar('+')) {
        r.kind = ImapResponse::Kind::Continuation;
        c.skipSpaces();
        r.text = QString::fromUtf8(c.restOfLine());
        return r;
    }
    if (c.tryChar('*')) {
        c.space();
        r.kind = ImapResponse::Kind::Untagged;
        parseUntagged(c, r);
    } else {
        r.kind = ImapResponse::Kind::Tagged;
        r.tag = c.atom().toByteArray();
        c.space();
        r.status = statusWord(c);
        // PREAUTH belongs to the untagged greeting and cannot complete a command, so it is refused
        // here along with a missing status word.
        if (r.status == ImapResponse::Status::None || r.status == ImapResponse::Status::PreAuth)
            fail("expected OK, NO or BAD", c.i);
        parseStatusRest(c, r);
    }
    c.skipSpaces();
    // Leftover bytes mean the response was not understood as the server meant it, so the result is
    // refused instead of returned in part.
    if (!c.atEnd())
        fail("unexpected data at the end of the response", c.i);
    return r;
}

// Looks only at the first bytes, without parsing the rest, and raises no decoding error: a frame
// that starts with neither a marker nor an atom gives an empty tag. It can thus identify a
// response that parse() would refuse.
QByteArray ImapParser::tagOf(QByteArrayView frame)
{
    if (frame.startsWith('+'))
        return "+";
    if (frame.startsWith('*'))
        return "*";
    qsizetype i = 0;
    while (i < frame.size() && isAtomChar(frame[i]))
        ++i;
    return frame.first(i).toByteArray();
}

std::vector<ImapBodyPart> ImapParser::parseBodyStructure(QByteArrayView text)
{
    Cursor c(text);
    std::vector<ImapBodyPart> parts;
    parseBody(c, {}, true, 0, parts);
    return parts;
}

// Expects the list with its parentheses, as in (\Seen \Flagged), and throws like parse() when it
// is malformed.
ImapFlags ImapParser::parseFlagList(QByteArrayView text)
{
    Cursor c(text);
    c.skipSpaces();
    return parseFlags(c);
}

std::optional<QDateTime> ImapParser::parseInternalDate(QByteArrayView d)
{
    // " 7-Jul-1996 02:44:25 -0700" / "17-Jul-1996 02:44:25 -0700"
    QByteArrayView t = d.trimmed();
    if (t.size() < 25) {
        if (t.size() != 25 && t.size() != 26 && !(t.size() >= 24))
            return std::nullopt;
    }
    // Trimming has removed the pad in front of a one-digit day, so the first dash sits at index 1
    // or 2. Cutting there lets the rest be read at fixed positions for both widths.
    const qsizetype dash = t.indexOf('-');
    if (dash < 1 || dash > 2)
        return std::nullopt;
    // Accepts digits only, so signs and blanks inside a field make the date invalid. The fields
    // passed in are at most four digits long, which keeps the sum far from overflowing.
    auto num = [](QByteArrayView v, int &out) {
        if (v.isEmpty())
            return false;
        int n = 0;
        for (char ch : v) {
            if (ch < '0' || ch > '9')
                return false;
            n = n * 10 + (ch - '0');
        }
        out = n;
        return true;
    };
    int day = 0, year = 0, hh = 0, mm = 0, ss = 0, zh = 0, zm = 0;
    if (!num(t.first(dash), day))
        return std::nullopt;
    QByteArrayView rest = t.sliced(dash + 1);
    if (rest.size() < 22)
        return std::nullopt;
    const int month = monthOf(rest.first(3));
    // In "Jul-1996 02:44:25 -0700" the year starts at 4, the time at 9, the sign is at 18 and the
    // zone digits run from 19 to 22. The size is checked for 23 before the zone is sliced, because
    // the test above guarantees only 22 bytes; the order of these conditions matters.
    if (!month || rest[3] != '-' || !num(rest.sliced(4, 4), year) || rest[8] != ' ' || !num(rest.sliced(9, 2), hh)
        || rest[11] != ':' || !num(rest.sliced(12, 2), mm) || rest[14] != ':' || !num(rest.sliced(15, 2), ss)
        || rest[17] != ' ' || (rest[18] != '+' && rest[18] != '-') || rest.size() < 23
        || !num(rest.sliced(19, 2), zh) || !num(rest.sliced(21, 2), zm))
        return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hh, mm, ss);
    // Catches values that have the right number of digits but do not exist, such as 31 February or
    // hour 25.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // The zone is hours and minutes, not a decimal number: -0700 becomes (7 * 3600 + 0 * 60) * -1
    // = -25200 seconds. The result keeps the server's offset and is not converted to UTC.
    int offset = (zh * 3600 + zm * 60) * (rest[18] == '-' ? -1 : 1);
    return QDateTime(date, time, Qt::OffsetFromUTC, offset);
}

} // namespace qb::imap
