/*
 * Finds, adds and takes out Quillbox's entry in the MCP settings of four clients, and supplies the
 * texts that guide the user through it. Reading goes from settingsFile() through jsonCommand() or
 * tomlCommand() to status(), which compares the command found with the given program path. For two
 * JSON clients and Codex, add() and remove() edit the text by offsets or lines, so the user's own
 * layout stays, and pass it to writeSettings(), which backs the old file up first. For Claude Code
 * they run its command-line tool instead. The scanners give offsets into one exact text, so after
 * each cut the text must be scanned again.
 */
#include "mcp/MCPClient.h"

#include "mcp/MCPFolder.h"

#include <QCoro/QCoroProcess>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

namespace qb {

namespace {

// One string shared through the returned reference: setHomeForTests() writes it, home() and
// settingsFile() read it. While it is empty there is no override.
QString &homeOverride()
{
    static QString h;
    return h;
}

// ---- JSON, edited in place ----

struct Member {
    // Offsets into the scanned text. This one is at the key's opening quote, while the key itself
    // is held decoded, so it can be compared with a plain name.
    qsizetype keyStart = 0;
    QString key;
    qsizetype valueStart = 0;
    qsizetype valueEnd = 0; // one past the value
};

struct ObjectSpan {
    qsizetype open = 0;  // the "{"
    qsizetype close = 0; // the "}"
    QList<Member> members;
};

// Finds where things stand in JSON text without judging the JSON: "[1,]" passes, as the empty run
// before "]" counts as a value. That is why jsonCommand() and jsonWithEntry() have QJsonDocument
// check the text first. Once ok is false it stays false, and the position means nothing more.
class Scanner {
public:
    explicit Scanner(const QString &t) : text(t) {}
    // A reference, not a copy: the text must outlive the scanner and stay unchanged while it runs.
    const QString &text;
    qsizetype pos = 0;
    bool ok = true;

    void skipSpace()
    {
        while (pos < text.size() && (text[pos] == QLatin1Char(' ') || text[pos] == QLatin1Char('\t')
                                     || text[pos] == QLatin1Char('\n') || text[pos] == QLatin1Char('\r')))
            ++pos;
    }
    // Reads the string at the position and leaves the position just past its closing quote. The
    // value returned has its escapes decoded, so its length may differ from the span in the text.
    QString string()
    {
        const qsizetype start = pos;
        if (pos >= text.size() || text[pos] != QLatin1Char('"')) {
            ok = false;
            return {};
        }
        ++pos;
        while (pos < text.size() && text[pos] != QLatin1Char('"')) {
            // A backslash takes the next character with it, so an escaped quote doesn't end the
            // string. At the very end of the text this may step past the size, which the check
            // after the loop treats as unclosed.
            if (text[pos] == QLatin1Char('\\'))
                ++pos;
            ++pos;
        }
        if (pos >= text.size()) {
            ok = false;
            return {};
        }
        ++pos;
        // QJsonDocument parses a whole array or object, not a bare string, so the string goes into
        // brackets and comes back as element 0.
        const auto doc = QJsonDocument::fromJson(QStringLiteral("[%1]").arg(text.mid(start, pos - start)).toUtf8());
        return doc.array().at(0).toString();
    }
    // Steps over one value of any type. The capture is filled only when that value is an object;
    // elements and members are read without one, so nested objects are passed over and not
    // recorded.
    void value(ObjectSpan *capture = nullptr)
    {
        skipSpace();
        if (pos >= text.size()) {
            ok = false;
            return;
        }
        const QChar c = text[pos];
        if (c == QLatin1Char('"')) {
            string();
        } else if (c == QLatin1Char('{')) {
            object(capture);
        } else if (c == QLatin1Char('[')) {
            ++pos;
            skipSpace();
            if (pos < text.size() && text[pos] == QLatin1Char(']')) {
                ++pos;
                return;
            }
            while (ok) {
                value();
                skipSpace();
                if (pos < text.size() && text[pos] == QLatin1Char(',')) {
                    ++pos;
                    continue;
                }
                if (pos < text.size() && text[pos] == QLatin1Char(']')) {
                    ++pos;
                    return;
                }
                ok = false;
            }
        } else {
            // Numbers, true, false and null: a run up to a comma, closing bracket or white space.
            // What the run says is not checked here.
            while (pos < text.size() && !QStringLiteral(",}] \t\r\n").contains(text[pos]))
                ++pos;
        }
    }
    // The position must be on the "{", which is skipped unchecked. The capture is written only
    // once the closing brace is found, so on failure the caller's span keeps what it had.
    void object(ObjectSpan *capture)
    {
        ObjectSpan span;
        span.open = pos;
        ++pos;
        skipSpace();
        if (pos < text.size() && text[pos] == QLatin1Char('}')) {
            // The index of the brace is kept and the position moves past it, as the callers expect
            // after any value.
            span.close = pos++;
            if (capture)
                *capture = span;
            return;
        }
        while (ok) {
            skipSpace();
            Member m;
            m.keyStart = pos;
            m.key = string();
            skipSpace();
            if (pos >= text.size() || text[pos] != QLatin1Char(':')) {
                ok = false;
                return;
            }
            ++pos;
            skipSpace();
            m.valueStart = pos;
            value();
            // The value ends where its last character does, before any space or comma, so
            // replacing the span leaves the separators alone.
            m.valueEnd = pos;
            span.members.append(m);
            skipSpace();
            if (pos < text.size() && text[pos] == QLatin1Char(',')) {
                ++pos;
                continue;
            }
            if (pos < text.size() && text[pos] == QLatin1Char('}')) {
                span.close = pos++;
                if (capture)
                    *capture = span;
                return;
            }
            ok = false;
        }
    }
};

// Reads the object whose "{" is at the given offset, with the offsets of its direct members.
// Callers check for the brace first. None means the object doesn't close or a key, colon or comma
// is not where it belongs.
std::optional<ObjectSpan> objectAt(const QString &text, qsizetype at)
{
    Scanner s(text);
    s.pos = at;
    ObjectSpan span;
    s.object(&span);
    if (!s.ok)
        return std::nullopt;
    return span;
}

// The blanks and tabs that begin the line holding pos. For "  \"a\": 1" with pos at the quote that
// is two blanks. With pos 0 the search starts from the end of the text instead, but the loop's
// limit still gives an empty indent.
QString indentOf(const QString &text, qsizetype pos)
{
    qsizetype lineStart = text.lastIndexOf(QLatin1Char('\n'), pos - 1) + 1;
    QString ws;
    for (qsizetype i = lineStart; i < pos && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')); ++i)
        ws += text[i];
    return ws;
}

// Quotes and escapes a string by letting QJsonDocument write a one-element array and cutting the
// brackets off: ["a"] has five characters, and the three from index 1 are "a" with its quotes.
QString jsonString(const QString &s)
{
    const auto bytes = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    const QString t = QString::fromUtf8(bytes);
    return t.mid(1, t.size() - 2);
}

// Puts `key: valueText` into the object, replacing a member of that key.
QString setMember(const QString &text, const ObjectSpan &object, const QString &key, const QString &valueText)
{
    // A key given twice counts by its last: that is the one parsers keep.
    for (auto m = object.members.crbegin(); m != object.members.crend(); ++m)
        if (m->key == key)
            return text.left(m->valueStart) + valueText + text.mid(m->valueEnd);
    // An empty object has no member to copy the layout from, so the new one gets its own line, two
    // blanks deeper than the line of the brace. White space between the old braces is dropped.
    if (object.members.isEmpty()) {
        const QString outer = indentOf(text, object.open);
        return text.left(object.open + 1) + QLatin1Char('\n') + outer + QStringLiteral("  ") + jsonString(key)
            + QStringLiteral(": ") + valueText + QLatin1Char('\n') + outer + text.mid(object.close);
    }
    // A new member goes before the first, so a comma after it is enough and the last member needs
    // no change: {"a":1} becomes {"k": V, "a":1}.
    const auto &first = object.members.first();
    const QString indent = indentOf(text, first.keyStart);
    // True when a line break lies between the brace and the first key. The new member then gets a
    // line of its own with the same indent; otherwise it stays on the shared line.
    const bool ownLine = text.lastIndexOf(QLatin1Char('\n'), first.keyStart - 1) > object.open;
    return text.left(first.keyStart) + jsonString(key) + QStringLiteral(": ") + valueText + QLatin1Char(',')
        + (ownLine ? QLatin1Char('\n') + indent : QStringLiteral(" ")) + text.mid(first.keyStart);
}

// Takes out every member of the key, the last of them first.
QString removeMember(const QString &text, const ObjectSpan &object, const QString &key)
{
    for (qsizetype i = object.members.size() - 1; i >= 0; --i) {
        const auto &m = object.members[i];
        if (m.key != key)
            continue;
        // One comma must go with the member. With a follower, the cut runs from this key to the
        // next one; for the last, from the end of the value before it: {"a":1, "b":2} without b is
        // {"a":1}. A lone member leaves empty braces.
        QString out;
        if (i + 1 < object.members.size())
            out = text.left(m.keyStart) + text.mid(object.members[i + 1].keyStart);
        else if (i > 0)
            out = text.left(object.members[i - 1].valueEnd) + text.mid(m.valueEnd);
        else
            out = text.left(object.open + 1) + text.mid(object.close);
        // The spans describe the text before the cut, so the object is read again before a second
        // member of the key is looked for. Its opening brace lies before the cut and keeps its
        // offset.
        const auto again = objectAt(out, object.open);
        return again ? removeMember(out, *again, key) : out;
    }
    return text;
}

// ---- TOML, edited by lines ----

// The key path of a header or a key ("a.\"b\" . c"); none when unreadable.
std::optional<QStringList> keyPath(const QString &text)
{
    // Parts split at dots outside quotes, so a."b.c" gives two parts, a and b.c. A trailing dot,
    // an empty bare part or other text after a part makes the whole path unreadable.
    QStringList parts;
    qsizetype i = 0;
    const auto n = text.size();
    auto skip = [&] {
        while (i < n && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
            ++i;
    };
    while (true) {
        skip();
        if (i >= n)
            return std::nullopt;
        QString part;
        if (text[i] == QLatin1Char('"')) {
            ++i;
            while (i < n && text[i] != QLatin1Char('"')) {
                if (text[i] == QLatin1Char('\\') && i + 1 < n) {
                    ++i;
                    // Only \n is turned into another character; after any other backslash the next
                    // character is taken as it is, which covers \" and \\.
                    part += text[i] == QLatin1Char('n') ? QLatin1Char('\n') : text[i];
                } else {
                    part += text[i];
                }
                ++i;
            }
            if (i >= n)
                return std::nullopt;
            ++i;
        } else if (text[i] == QLatin1Char('\'')) {
            ++i;
            while (i < n && text[i] != QLatin1Char('\''))
                part += text[i++];
            if (i >= n)
                return std::nullopt;
            ++i;
        } else {
            while (i < n && (text[i].isLetterOrNumber() || text[i] == QLatin1Char('_') || text[i] == QLatin1Char('-')))
                part += text[i++];
            if (part.isEmpty())
                return std::nullopt;
        }
        parts.append(part);
        skip();
        if (i >= n)
            return parts;
        if (text[i] != QLatin1Char('.'))
            return std::nullopt;
        ++i;
    }
}

// True for the entry itself and for anything beneath it, such as mcp_servers.quillbox.env, so its
// subtables and dotted keys count as part of it. The size is tested first because the path may be
// empty or short.
bool startsWithEntry(const QStringList &path)
{
    return path.size() >= 2 && path[0] == QLatin1String("mcp_servers") && path[1] == QLatin1String("quillbox");
}

// What one line is, taken by itself. Lines that continue a multi-line value must not be
// classified, as their text could look like a header or key; callers keep a ValueState to skip
// them.
struct TomlLine {
    enum class Kind { blank, header, keyValue, other };
    Kind kind = Kind::other;
    bool array = false;    // a "[[…]]" header
    QStringList path;      // the header's, or the key's own
    QString value;         // for a key: the text after "="
    qsizetype valueAt = 0; // where that text begins in the raw line
};

// Where the "=" of a key line is: outside quotes.
qsizetype equalsAt(const QString &line)
{
    // The quote that is open, or null. In "a=b" = 1 the first "=" is inside quotes, so the result
    // is 6. A "#" outside quotes begins a comment, so nothing after it can be the sign.
    QChar quote;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else if (c == QLatin1Char('\\') && quote == QLatin1Char('"'))
                ++i;
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\''))
            quote = c;
        else if (c == QLatin1Char('='))
            return i;
        else if (c == QLatin1Char('#'))
            return -1;
    }
    return -1;
}

// Sorts a line by its first characters. A header stays a header even if its path can't be read;
// the path is then empty. A line that is neither blank, header nor readable key is left as other.
TomlLine classify(const QString &raw)
{
    const QString t = raw.trimmed();
    TomlLine line;
    if (t.isEmpty() || t.startsWith(QLatin1Char('#'))) {
        line.kind = TomlLine::Kind::blank;
        return line;
    }
    if (t.startsWith(QLatin1Char('['))) {
        line.kind = TomlLine::Kind::header;
        const bool array = t.startsWith(QLatin1String("[["));
        line.array = array;
        const qsizetype from = array ? 2 : 1;
        // The header ends at the first closing bracket outside quotes.
        qsizetype end = -1;
        QChar quote;
        for (qsizetype i = from; i < t.size(); ++i) {
            const QChar c = t[i];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
                continue;
            }
            if (c == QLatin1Char('"') || c == QLatin1Char('\''))
                quote = c;
            else if (c == QLatin1Char(']')) {
                end = i;
                break;
            }
        }
        // Only the part between the brackets is parsed, so a comment after the header plays no
        // role. For "[[a]]" it runs from index 2 to the first closing bracket and gives a.
        if (end > 0)
            if (auto p = keyPath(t.mid(from, end - from)))
                line.path = *p;
        return line;
    }
    const auto eq = equalsAt(t);
    // Zero is refused along with -1: a line that begins with "=" has no key.
    if (eq > 0)
        if (auto p = keyPath(t.left(eq))) {
            line.kind = TomlLine::Kind::keyValue;
            line.path = *p;
            // A trailing comment is still part of this text. basicString() matches only from the
            // start and ValueState stops at "#", so neither is misled by it.
            line.value = t.mid(eq + 1).trimmed();
            qsizetype lead = 0;
            while (lead < raw.size() && raw[lead].isSpace())
                ++lead;
            // The sign was found in the trimmed text, so the raw line's leading white space is
            // added back. For "  a = {" lead is 2 and eq is 2: the count starts at 5, and skipping
            // one blank gives 6, where the brace is.
            line.valueAt = lead + eq + 1;
            while (line.valueAt < raw.size() && raw[line.valueAt].isSpace())
                ++line.valueAt;
        }
    return line;
}

// How many more lines a value opened on this line runs over: open brackets
// and multi-line strings that are not closed on it.
struct ValueState {
    // Square and curly brackets share one count. It carries over from line to line: "[" makes it
    // 1, and the line with the matching "]" brings it back to 0 and closes the value.
    int depth = 0;
    QString multi; // the open multi-line string's quotes
    bool open() const { return depth > 0 || !multi.isEmpty(); }
    void feed(const QString &text)
    {
        for (qsizetype i = 0; i < text.size(); ++i) {
            // Inside a multi-line string only its own closing quotes count, so brackets and "#"
            // there change nothing. A backslash shields the next character in the double-quoted
            // kind alone.
            if (!multi.isEmpty()) {
                if (text.mid(i, 3) == multi) {
                    multi.clear();
                    i += 2;
                } else if (multi == QLatin1String("\"\"\"") && text[i] == QLatin1Char('\\')) {
                    ++i;
                }
                continue;
            }
            const QChar c = text[i];
            // Three quotes must be tested before one, or they would be read as an empty string
            // followed by the start of another.
            if (text.mid(i, 3) == QLatin1String("\"\"\"") || text.mid(i, 3) == QLatin1String("'''")) {
                multi = text.mid(i, 3);
                i += 2;
            } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                // Skips a one-line string, so a bracket in it, as in "a]b", leaves the depth
                // alone. The index stops on the closing quote and the outer loop steps past it.
                for (++i; i < text.size() && text[i] != c; ++i)
                    if (c == QLatin1Char('"') && text[i] == QLatin1Char('\\'))
                        ++i;
            } else if (c == QLatin1Char('#')) {
                return;
            } else if (c == QLatin1Char('[') || c == QLatin1Char('{')) {
                ++depth;
            } else if (c == QLatin1Char(']') || c == QLatin1Char('}')) {
                --depth;
            }
        }
    }
};

// ---- TOML inline tables, read over the whole text ----

struct InlineMember {
    // Relative to the table it stands in: quillbox.command = "x" inside the servers table has the
    // path quillbox, command.
    QStringList path;
    qsizetype start = 0;      // the key
    qsizetype valueStart = 0;
    qsizetype valueEnd = 0;   // one past the value
};

// The offsets are those of the whole text given to the scanner, not of a line, because a table may
// run over several lines.
struct InlineTable {
    qsizetype open = 0;  // the "{"
    qsizetype close = 0; // the "}"
    QList<InlineMember> members;
};

// Reads TOML values by position, where the line functions above can't tell members on one line
// apart. Each reading method starts at the current position and leaves it just past what it read.
// After a failure the position is not put back, so the scan must be given up.
class TomlScanner {
public:
    explicit TomlScanner(const QString &t) : text(t) {}
    const QString &text;
    qsizetype pos = 0;

    // False at the end of the text, so it needs no bounds check before it.
    bool at(QChar c) const { return pos < text.size() && text[pos] == c; }
    void skipBlanks()
    {
        while (pos < text.size() && (text[pos] == QLatin1Char(' ') || text[pos] == QLatin1Char('\t')))
            ++pos;
    }
    // Blanks, line breaks and comments, as arrays (and newer inline tables) allow.
    void skipSpace()
    {
        for (;;) {
            skipBlanks();
            if (at(QLatin1Char('\n')) || at(QLatin1Char('\r'))) {
                ++pos;
            } else if (at(QLatin1Char('#'))) {
                while (pos < text.size() && text[pos] != QLatin1Char('\n'))
                    ++pos;
            } else {
                return;
            }
        }
    }
    // The position must be on a quote, either kind. A line break inside ends the attempt, as only
    // multi-line strings may hold one. Backslashes work as escapes in double quotes only, and each
    // gives the character after it.
    std::optional<QString> quoted()
    {
        const QChar q = text[pos];
        QString out;
        for (++pos; pos < text.size() && text[pos] != q; ++pos) {
            if (text[pos] == QLatin1Char('\n'))
                return std::nullopt;
            if (q == QLatin1Char('"') && text[pos] == QLatin1Char('\\') && pos + 1 < text.size())
                ++pos;
            out += text[pos];
        }
        if (pos >= text.size())
            return std::nullopt;
        ++pos;
        return out;
    }
    // Reads a dotted key and then any blanks, so the position ends on the first character that
    // isn't part of it. For table() that has to be "=".
    std::optional<QStringList> key()
    {
        QStringList parts;
        for (;;) {
            skipBlanks();
            if (pos >= text.size())
                return std::nullopt;
            if (at(QLatin1Char('"')) || at(QLatin1Char('\''))) {
                auto part = quoted();
                if (!part)
                    return std::nullopt;
                parts.append(*part);
            } else {
                const qsizetype from = pos;
                while (pos < text.size()
                       && (text[pos].isLetterOrNumber() || text[pos] == QLatin1Char('_') || text[pos] == QLatin1Char('-')))
                    ++pos;
                if (pos == from)
                    return std::nullopt;
                parts.append(text.mid(from, pos - from));
            }
            skipBlanks();
            if (!at(QLatin1Char('.')))
                return parts;
            ++pos;
        }
    }
    // The position is on the opening quotes, which the loop's start steps over. In \"\"\"a\"\"\"\"
    // the first three quotes after the a match as the end, and the fourth is then taken as the
    // string's last character.
    bool multiLine(const QString &fence)
    {
        for (pos += 3; pos < text.size(); ++pos) {
            if (fence[0] == QLatin1Char('"') && text[pos] == QLatin1Char('\\')) {
                ++pos;
                continue;
            }
            if (text.mid(pos, 3) == fence) {
                pos += 3;
                // Up to two more quotes belong to the string.
                for (int extra = 0; extra < 2 && at(fence[0]); ++extra)
                    ++pos;
                return true;
            }
        }
        return false;
    }
    bool value()
    {
        if (pos >= text.size())
            return false;
        if (text.mid(pos, 3) == QLatin1String("\"\"\"") || text.mid(pos, 3) == QLatin1String("'''"))
            return multiLine(text.mid(pos, 3));
        if (at(QLatin1Char('"')) || at(QLatin1Char('\'')))
            return quoted().has_value();
        // A comma may follow the last element, since the loop looks for "]" before each value. Two
        // elements without a comma between them fail, and so does a comma with no value before it,
        // as an empty run is not a value.
        if (at(QLatin1Char('['))) {
            ++pos;
            for (;;) {
                skipSpace();
                if (at(QLatin1Char(']'))) {
                    ++pos;
                    return true;
                }
                if (!value())
                    return false;
                skipSpace();
                if (at(QLatin1Char(',')))
                    ++pos;
                else if (!at(QLatin1Char(']')))
                    return false;
            }
        }
        if (at(QLatin1Char('{')))
            return table().has_value();
        // Characters that end a number, boolean or date. A scalar in a table ends before the comma
        // or brace, which is left for the caller.
        const auto ends = [&] { return pos >= text.size() || QStringLiteral(",]}#\n\r\t ").contains(text[pos]); };
        const qsizetype from = pos;
        while (!ends())
            ++pos;
        // A date and a time may stand apart by one space.
        if (at(QLatin1Char(' ')) && pos + 1 < text.size() && text[pos + 1].isDigit()
            && text.mid(from, pos - from).count(QLatin1Char('-')) == 2) {
            // Two hyphens before the space and a digit after it mark a date with its time. Without
            // this the time would stand where table() looks for a comma or brace, and the whole
            // table would count as unreadable.
            ++pos;
            while (!ends())
                ++pos;
        }
        return pos > from;
    }
    // The position must be on the "{". Tables nest through value(), and a failure at any depth
    // fails the outermost one too, so a half-read table is never returned and edited.
    std::optional<InlineTable> table()
    {
        InlineTable t;
        t.open = pos;
        ++pos;
        skipSpace();
        if (at(QLatin1Char('}'))) {
            t.close = pos++;
            return t;
        }
        for (;;) {
            skipSpace();
            InlineMember m;
            m.start = pos;
            auto path = key();
            if (!path || !at(QLatin1Char('=')))
                return std::nullopt;
            m.path = *path;
            ++pos;
            skipBlanks();
            m.valueStart = pos;
            if (!value())
                return std::nullopt;
            m.valueEnd = pos;
            t.members.append(m);
            skipSpace();
            if (at(QLatin1Char(','))) {
                ++pos;
                continue;
            }
            if (!at(QLatin1Char('}')))
                return std::nullopt;
            t.close = pos++;
            return t;
        }
    }
};

// Reads the table that begins exactly at the offset. None covers a value that isn't a table, an
// offset at the end of the text and a table that can't be read.
std::optional<InlineTable> inlineTableAt(const QString &text, qsizetype at)
{
    if (at >= text.size() || text[at] != QLatin1Char('{'))
        return std::nullopt;
    TomlScanner s(text);
    s.pos = at;
    return s.table();
}

// How the file holds its MCP servers at the top: as headers and dotted keys
// (which the line edits handle), as one inline table, or in a form the
// entry can't be written into ("mcp_servers = 'x'", "[[mcp_servers]]", an
// inline table Quillbox can't read).
struct ServersForm {
    enum class Kind { tables, inlineTable, unusable };
    Kind kind = Kind::tables;
    InlineTable table; // for inlineTable, in the text's own offsets
};

// Goes through the lines up to the first one that settles the form. With no such line, as in an
// empty file, the answer is tables, and the entry can get a header of its own.
ServersForm serversForm(const QString &text)
{
    QStringList table;
    ValueState state;
    qsizetype offset = 0;
    for (const auto &raw : text.split(QLatin1Char('\n'))) {
        const qsizetype lineStart = offset;
        // The 1 stands for the line break that split() took out. In "a = 1\nmcp_servers = {}" the
        // second line starts at 6 and its value is 14 further on, so the table is read from offset
        // 20.
        offset += raw.size() + 1;
        if (state.open()) {
            state.feed(raw);
            continue;
        }
        const auto line = classify(raw);
        if (line.kind == TomlLine::Kind::header) {
            table = line.path;
            // Servers written as an array of tables, or an array beneath them, leave no place for
            // a named entry.
            if (line.array && !table.isEmpty() && table.first() == QLatin1String("mcp_servers"))
                return {ServersForm::Kind::unusable, {}};
            continue;
        }
        if (line.kind != TomlLine::Kind::keyValue)
            continue;
        // Only the bare key before any header decides. With mcp_servers.x = … the path has two
        // parts, so the form stays tables.
        if (table.isEmpty() && line.path == QStringList{QStringLiteral("mcp_servers")}) {
            const auto t = inlineTableAt(text, lineStart + line.valueAt);
            if (!t)
                return {ServersForm::Kind::unusable, {}};
            return {ServersForm::Kind::inlineTable, *t};
        }
        state.feed(line.value);
    }
    return {};
}

// Looks at the first part alone, so quillbox = { … } and quillbox.command = … both belong to the
// entry. One entry may thus be several members.
bool isEntryMember(const InlineMember &m)
{
    return !m.path.isEmpty() && m.path.first() == QLatin1String("quillbox");
}

// Cuts out member i with one comma. For the last one the cut starts at the end of the value before
// it: { a = 1, quillbox = {} } becomes { a = 1 }.
QString withoutMember(const QString &text, const InlineTable &t, qsizetype i)
{
    const auto &m = t.members[i];
    if (i + 1 < t.members.size())
        return text.left(m.start) + text.mid(t.members[i + 1].start);
    if (i > 0)
        return text.left(t.members[i - 1].valueEnd) + text.mid(m.valueEnd);
    return text.left(t.open + 1) + text.mid(t.close);
}

// The text with every "quillbox" member of the inline servers table taken out.
QString withoutInlineEntry(QString text)
{
    for (;;) {
        // The form is worked out anew on each pass, as the last cut shifted the offsets behind it.
        // Each pass takes out one member, so the loop comes to an end.
        const auto form = serversForm(text);
        if (form.kind != ServersForm::Kind::inlineTable)
            return text;
        const auto &members = form.table.members;
        const auto it = std::find_if(members.begin(), members.end(), isEntryMember);
        if (it == members.end())
            return text;
        text = withoutMember(text, form.table, it - members.begin());
    }
}

// The entry written into the inline servers table: in the place of the one
// there, else after its last member.
QString withInlineEntry(QString text, const QString &escapedPath)
{
    // The path must come with its backslashes and quotes already escaped; it goes between the
    // quotes as it is. The text must hold an inline servers table, as both offsets and members are
    // taken from it.
    const QString entry = QStringLiteral("quillbox = { command = \"") + escapedPath + QStringLiteral("\", args = [\"--mcp\"] }");
    {
        const auto form = serversForm(text);
        const auto &members = form.table.members;
        // Exactly one member is replaced where it stands, so the others keep their order. An entry
        // spread over several dotted keys is taken out whole and written again at the end, or the
        // table would name it twice.
        if (std::count_if(members.begin(), members.end(), isEntryMember) == 1) {
            const auto &m = *std::find_if(members.begin(), members.end(), isEntryMember);
            return text.left(m.start) + entry + text.mid(m.valueEnd);
        }
    }
    text = withoutInlineEntry(text);
    const auto form = serversForm(text);
    const auto &t = form.table;
    // An empty table is written anew with its braces, because there is no member for a comma to
    // follow.
    if (t.members.isEmpty())
        return text.left(t.open) + QStringLiteral("{ ") + entry + QStringLiteral(" }") + text.mid(t.close + 1);
    const qsizetype after = t.members.last().valueEnd;
    return text.left(after) + QStringLiteral(", ") + entry + text.mid(after);
}

// Files that end their lines with CRLF keep them: the edits work on LF lines.
struct LineEnds {
    // One CRLF anywhere sets this, and restore() then gives CRLF to all lines. A file that mixed
    // both endings therefore comes out with one.
    bool crlf = false;
    QString lf;
    explicit LineEnds(const QString &text) : crlf(text.contains(QLatin1String("\r\n"))), lf(text)
    {
        if (crlf)
            lf.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    }
    // The text must have LF endings only: a CRLF still in it would get a second carriage return.
    QString restore(QString edited) const
    {
        if (crlf)
            edited.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
        return edited;
    }
};

// Undoes the escaping that tomlWithEntry() applies, so a path written there compares equal in
// status(): C:\\a in the file reads as C:\a. Other escapes stay as written.
QString unescapeBasic(const QString &captured)
{
    QString out = captured;
    out.replace(QLatin1String("\\\""), QLatin1String("\""));
    out.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    return out;
}

// The double-quoted string at the start of the value, unescaped. What follows it, such as a
// comment, is ignored. A value that starts in another way, such as with a single quote, gives
// none.
std::optional<QString> basicString(const QString &value)
{
    static const QRegularExpression re(QStringLiteral("^\"((?:[^\"\\\\]|\\\\.)*)\""));
    const auto m = re.match(value);
    if (!m.hasMatch())
        return std::nullopt;
    return unescapeBasic(m.captured(1));
}

// Picks the command out of a one-line inline table by pattern. A brace, comma or white space must
// come before the name, so a key that merely ends in "command" doesn't match.
std::optional<QString> inlineCommand(const QString &value)
{
    static const QRegularExpression re(QStringLiteral("(?:^|[{,\\s])command\\s*=\\s*\"((?:[^\"\\\\]|\\\\.)*)\""));
    const auto m = re.match(value);
    if (!m.hasMatch())
        return std::nullopt;
    return unescapeBasic(m.captured(1));
}

// The same user scope as in addArguments(), so the removal looks where the adding writes.
QStringList removeArguments()
{
    return QStringList{QStringLiteral("mcp"), QStringLiteral("remove"), QStringLiteral("--scope"), QStringLiteral("user"),
                       QStringLiteral("quillbox")};
}

// The "--" ends the options of the claude tool, so that --mcp after the path goes to Quillbox's
// command and is not read by claude itself.
QStringList addArguments(const QString &executablePath)
{
    return QStringList{QStringLiteral("mcp"),  QStringLiteral("add"),      QStringLiteral("--scope"),
                       QStringLiteral("user"), QStringLiteral("quillbox"), QStringLiteral("--"),
                       executablePath,         QStringLiteral("--mcp")};
}

} // namespace

// fromRaw() searches this list, so a kind left out of it could not be read back from its raw
// value.
const QList<MCPClient::Kind> &MCPClient::all()
{
    static const QList<Kind> list{Kind::claudeDesktop, Kind::claudeCode, Kind::codex, Kind::cursor};
    return list;
}

std::optional<MCPClient> MCPClient::recognise(const QString &clientName)
{
    const QString n = clientName.toLower();
    // This test must come before the one for "claude" alone, which "claude-code" would match too
    // and so be taken for Claude Desktop.
    if (n.contains(QLatin1String("claude-code")) || n.contains(QLatin1String("claude code")))
        return MCPClient(Kind::claudeCode);
    if (n.contains(QLatin1String("claude")) || n.startsWith(QLatin1String("local-agent-mode")))
        return MCPClient(Kind::claudeDesktop);
    if (n.contains(QLatin1String("codex")))
        return MCPClient(Kind::codex);
    if (n.contains(QLatin1String("cursor")))
        return MCPClient(Kind::cursor);
    return std::nullopt;
}

// fromRaw() compares with these exact strings, capitals included. A changed one no longer reads
// back from a value kept under the old spelling.
QString MCPClient::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::claudeDesktop: return QStringLiteral("claudeDesktop");
    case Kind::claudeCode: return QStringLiteral("claudeCode");
    case Kind::codex: return QStringLiteral("codex");
    case Kind::cursor: return QStringLiteral("cursor");
    }
    return {};
}

std::optional<MCPClient::Kind> MCPClient::fromRaw(const QString &raw)
{
    for (auto k : all())
        if (rawValue(k) == raw)
            return k;
    return std::nullopt;
}

QString MCPClient::name() const
{
    switch (m_kind) {
    case Kind::claudeDesktop: return QStringLiteral("Claude Desktop");
    case Kind::claudeCode: return QStringLiteral("Claude Code");
    case Kind::codex: return QStringLiteral("Codex");
    case Kind::cursor: return QStringLiteral("Cursor");
    }
    return {};
}

// A client that isn't recognised is shown under the name it gave, unchanged.
QString MCPClient::displayName(const QString &client)
{
    const auto c = recognise(client);
    return c ? c->name() : client;
}

// The override is asked on each call, so a test can set or clear it at any time. The real home
// folder is looked up once and then kept.
QString MCPClient::home()
{
    if (!homeOverride().isEmpty())
        return homeOverride();
    static const QString h = QDir::homePath();
    return h;
}

void MCPClient::setHomeForTests(const QString &home)
{
    homeOverride() = home;
}

QString MCPClient::settingsFile() const
{
    switch (m_kind) {
    case Kind::claudeDesktop: {
        // Claude's own settings folder on this system: the XDG config folder.
        QString config = homeOverride().isEmpty() ? qEnvironmentVariable("XDG_CONFIG_HOME") : QString();
        // With a test home set, XDG_CONFIG_HOME is left out of account, so a test stays inside its
        // own folder. A relative path in the variable is ignored, as the XDG rules say, and
        // ~/.config is used.
        if (config.isEmpty() || QDir::isRelativePath(config))
            config = home() + QStringLiteral("/.config");
        return config + QStringLiteral("/Claude/claude_desktop_config.json");
    }
    case Kind::claudeCode: return home() + QStringLiteral("/.claude.json");
    case Kind::codex: return home() + QStringLiteral("/.codex/config.toml");
    case Kind::cursor: return home() + QStringLiteral("/.cursor/mcp.json");
    }
    return {};
}

// The command of the entry in JSON settings. None covers an empty or invalid file, a missing entry
// and a command that isn't a string, so status() reports all of these as not added.
std::optional<QString> MCPClient::jsonCommand(const QByteArray &bytes)
{
    if (QString::fromUtf8(bytes).trimmed().isEmpty())
        return std::nullopt;
    if (!QJsonDocument::fromJson(bytes).isObject())
        return std::nullopt;
    // The members parsers keep: the last of a key written twice.
    const QString text = QString::fromUtf8(bytes);
    // Points into the object's own member list, so the object has to stay alive as long as the
    // result is used. Both are named locals here for that reason.
    const auto last = [&](const ObjectSpan &object, const QString &key) -> const Member * {
        for (auto m = object.members.crbegin(); m != object.members.crend(); ++m)
            if (m->key == key)
                return &*m;
        return nullptr;
    };
    Scanner s(text);
    s.skipSpace();
    ObjectSpan top;
    s.object(&top);
    const Member *servers = s.ok ? last(top, QStringLiteral("mcpServers")) : nullptr;
    // A servers value of another type, such as null or an array, has no members to search: it
    // counts as having no entry.
    const auto serversObject = servers && text[servers->valueStart] == QLatin1Char('{')
        ? objectAt(text, servers->valueStart)
        : std::nullopt;
    const Member *entry = serversObject ? last(*serversObject, QStringLiteral("quillbox")) : nullptr;
    if (!entry)
        return std::nullopt;
    // The entry may be any JSON value. Within the brackets it parses whatever its type, and
    // toObject() turns a non-object into an empty one, which has no command.
    const auto value = QJsonDocument::fromJson(
        (QLatin1Char('[') + text.mid(entry->valueStart, entry->valueEnd - entry->valueStart) + QLatin1Char(']')).toUtf8());
    const auto command = value.array().at(0).toObject().value(QStringLiteral("command"));
    if (!command.isString())
        return std::nullopt;
    return command.toString();
}

// A settings file that can't be read counts as empty and so as not added. The paths are compared
// letter for letter: another spelling of the same program is reported as another copy.
MCPClient::Status MCPClient::status(const QString &executablePath) const
{
    const auto bytes = MCPFolder::readFile(settingsFile()).value_or(QByteArray());
    const auto command = m_kind == Kind::codex ? tomlCommand(QString::fromUtf8(bytes)) : jsonCommand(bytes);
    if (!command)
        return NotAdded{};
    if (*command == executablePath)
        return Added{};
    return OtherCopy{*command};
}

std::optional<QString> MCPClient::tomlCommand(const QString &given)
{
    const QString text = LineEnds(given).lf;
    if (const auto form = serversForm(text); form.kind == ServersForm::Kind::inlineTable) {
        for (const auto &m : form.table.members) {
            // The entry can be split into dotted members or held in a nested table; both lead to
            // the same command, and the first one found is returned.
            if (m.path == QStringList{QStringLiteral("quillbox"), QStringLiteral("command")})
                return basicString(text.mid(m.valueStart, m.valueEnd - m.valueStart));
            if (m.path != QStringList{QStringLiteral("quillbox")})
                continue;
            if (const auto entry = inlineTableAt(text, m.valueStart))
                for (const auto &e : entry->members)
                    if (e.path == QStringList{QStringLiteral("command")})
                        return basicString(text.mid(e.valueStart, e.valueEnd - e.valueStart));
        }
        return std::nullopt;
    }
    QStringList table;
    ValueState state;
    for (const auto &raw : text.split(QLatin1Char('\n'))) {
        if (state.open()) {
            state.feed(raw);
            continue;
        }
        const auto line = classify(raw);
        if (line.kind == TomlLine::Kind::header) {
            table = line.path;
            continue;
        }
        if (line.kind != TomlLine::Kind::keyValue)
            continue;
        // Header and key are joined, so command under [mcp_servers.quillbox], quillbox.command
        // under [mcp_servers] and the full dotted key at the top all give the same three parts.
        const QStringList full = table + line.path;
        if (full == QStringList{QStringLiteral("mcp_servers"), QStringLiteral("quillbox"), QStringLiteral("command")}) {
            if (auto s = basicString(line.value))
                return s;
        } else if (full == QStringList{QStringLiteral("mcp_servers"), QStringLiteral("quillbox")}
                   && line.value.startsWith(QLatin1Char('{'))) {
            if (auto s = inlineCommand(line.value))
                return s;
        }
        // Tells the state about values that go on over more lines, so the loop skips those lines
        // and doesn't take them for keys or headers.
        state.feed(line.value);
    }
    return std::nullopt;
}

// Returns the text without the entry in any of its spellings; other lines are kept as they are.
// Text without an entry comes back with the same lines.
QString MCPClient::tomlWithoutEntry(const QString &given)
{
    const LineEnds ends(given);
    if (serversForm(ends.lf).kind == ServersForm::Kind::inlineTable)
        return ends.restore(withoutInlineEntry(ends.lf));
    const auto lines = ends.lf.split(QLatin1Char('\n'));
    QStringList kept;
    QStringList table;
    bool droppingTable = false;
    ValueState state;
    bool droppingValue = false;
    for (const auto &raw : lines) {
        if (state.open()) {
            state.feed(raw);
            if (!droppingValue && !droppingTable)
                kept.append(raw);
            continue;
        }
        const auto line = classify(raw);
        if (line.kind == TomlLine::Kind::header) {
            table = line.path;
            // Decided anew at each header. A subtable such as [mcp_servers.quillbox.env] is
            // dropped as well, while the next foreign header ends the dropping. Comments and blank
            // lines in between go with the table.
            droppingTable = startsWithEntry(table);
            if (!droppingTable)
                kept.append(raw);
            continue;
        }
        if (droppingTable)
            continue;
        if (line.kind == TomlLine::Kind::keyValue) {
            // Dotted keys and inline tables name the entry as well.
            droppingValue = startsWithEntry(table + line.path);
            // Must come before the skip: the further lines of a dropped value are known only
            // through this state, and would otherwise stay behind as broken TOML.
            state.feed(line.value);
            if (droppingValue)
                continue;
        }
        kept.append(raw);
    }
    return ends.restore(kept.join(QLatin1Char('\n')));
}

QString MCPClient::tomlWithEntry(const QString &given, const QString &executablePath)
{
    const LineEnds ends(given);
    QString escaped = executablePath;
    // Backslashes first. The other way round, the backslash put before a quote would be doubled
    // itself, and the quote would end the string.
    escaped.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    escaped.replace(QLatin1String("\""), QLatin1String("\\\""));
    const auto form = serversForm(ends.lf);
    // A table written whole in one place can't gain a member under a header
    // of its own: the entry goes inside it, or nowhere.
    if (form.kind == ServersForm::Kind::unusable)
        throw Problem(QStringLiteral("Codex's settings file keeps its MCP servers in a form Quillbox can't add to, so "
                                     "Quillbox left it as it is. Set it up by hand below."));
    if (form.kind == ServersForm::Kind::inlineTable)
        return ends.restore(withInlineEntry(ends.lf, escaped));
    // The old entry is taken out and the new one appended, so a second adding doesn't repeat the
    // header, which TOML forbids. The text passed is LF already, so it comes back as LF and CRLF
    // is restored once, at the end.
    QString rest = tomlWithoutEntry(ends.lf);
    // Trailing line breaks are cut so that one blank line stands before the entry, however often
    // it is added.
    while (rest.endsWith(QLatin1Char('\n')))
        rest.chop(1);
    const QString entry = QStringLiteral("[mcp_servers.quillbox]\ncommand = \"") + escaped
        + QStringLiteral("\"\nargs = [\"--mcp\"]\n");
    return ends.restore(rest.isEmpty() ? entry : rest + QStringLiteral("\n\n") + entry);
}

// With a path the entry is set, without one it is taken out. The existing text is edited by
// offsets, since writing it through QJsonObject would sort the user's keys and lose the layout. An
// entry already there is replaced whole, along with anything else it held.
QString MCPClient::jsonWithEntry(const QString &given, const std::optional<QString> &executablePath) const
{
    const QString unreadable =
        name() + QStringLiteral("'s settings file could not be read, so Quillbox left it as it is. Set it up by hand below.");
    const QString entry = executablePath ? QStringLiteral("{\"command\": ") + jsonString(*executablePath)
            + QStringLiteral(", \"args\": [\"--mcp\"]}")
                                         : QString();
    // An empty file is not valid JSON, so it is caught before the parser, which would refuse it.
    // It gets a new object, whose servers are empty when removing.
    if (given.trimmed().isEmpty()) {
        QJsonObject servers;
        if (executablePath)
            servers[QStringLiteral("quillbox")] = QJsonObject{{QStringLiteral("command"), *executablePath},
                                                               {QStringLiteral("args"), QJsonArray{QStringLiteral("--mcp")}}};
        return QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("mcpServers"), servers}}).toJson(QJsonDocument::Indented));
    }
    QJsonParseError err{};
    // Broken settings are refused before any edit, since Scanner accepts some text that is not
    // JSON.
    const auto doc = QJsonDocument::fromJson(given.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        throw Problem(unreadable);
    const LineEnds ends(given);
    const QString &text = ends.lf;
    Scanner s(text);
    s.skipSpace();
    ObjectSpan top;
    s.object(&top);
    if (!s.ok)
        throw Problem(unreadable);
    // Written twice, the servers count by their last: that one is edited.
    for (auto it = top.members.crbegin(); it != top.members.crend(); ++it) {
        const auto &m = *it;
        if (m.key != QLatin1String("mcpServers"))
            continue;
        // The scan found a value for this member, so there is a character to look at here.
        const auto servers = text[m.valueStart] == QLatin1Char('{') ? objectAt(text, m.valueStart) : std::nullopt;
        if (!servers) {
            // Not an object: it becomes one holding the entry alone.
            const QString value = executablePath ? QStringLiteral("{\"quillbox\": ") + entry + QLatin1Char('}')
                                                 : QStringLiteral("{}");
            return ends.restore(text.left(m.valueStart) + value + text.mid(m.valueEnd));
        }
        return ends.restore(executablePath ? setMember(text, *servers, QStringLiteral("quillbox"), entry)
                                           : removeMember(text, *servers, QStringLiteral("quillbox")));
    }
    const QString value = executablePath ? QStringLiteral("{\"quillbox\": ") + entry + QLatin1Char('}')
                                         : QStringLiteral("{}");
    return ends.restore(setMember(text, top, QStringLiteral("mcpServers"), value));
}

// Replaces the settings file, with a copy of the old one beside it. The checks come before the
// first write, and a failed backup throws before the settings file itself is touched.
void MCPClient::writeSettings(const QString &text) const
{
    const QString file = settingsFile();
    const QString folder = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(folder))
        throw Error(QStringLiteral("Quillbox could not make the folder ") + folder + QStringLiteral("."));
    if (QFileInfo(file).isSymLink())
        throw Problem(name() + QStringLiteral("'s settings file is a link, so Quillbox left it as it is. Set it up by hand below."));
    // The user made it read-only: that is theirs to change, not ours.
    if (QFileInfo::exists(file) && !(QFile::permissions(file) & QFileDevice::WriteOwner))
        throw Problem(name() + QStringLiteral("'s settings file is read-only, so Quillbox left it as it is. Set it up by hand below."));
    if (QFileInfo::exists(file)) {
        const QString backup = file + QStringLiteral(".quillbox-backup");
        // There is one backup, taken anew each time: it holds the file as it was before the latest
        // write, not before the first.
        QFile::remove(backup);
        const auto bytes = MCPFolder::readFile(file);
        if (!bytes || !MCPFolder::writeAtomically(backup, *bytes))
            throw Error(QStringLiteral("Quillbox could not back up ") + file + QStringLiteral("."));
    }
    // Only the user reads it: it names this computer's programs and may hold other servers' keys.
    if (!MCPFolder::writeAtomically(file, text.toUtf8()))
        throw Error(QStringLiteral("Quillbox could not write ") + file + QStringLiteral("."));
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

namespace {

// A settings file's text without the byte-order mark it may begin with
// (which QString::fromUtf8 drops), and the mark to write back before it.
std::pair<QString, QString> markedSettingsText(const QByteArray &bytes)
{
    static const QByteArray mark("\xEF\xBB\xBF");
    if (bytes.startsWith(mark))
        return {QString::fromUtf8(bytes.mid(mark.size())), QString(QChar(0xFEFF))};
    return {QString::fromUtf8(bytes), QString()};
}

} // namespace

// The path is taken by value because the coroutine may be suspended while claude runs, and a
// reference could outlive the caller's string.
QCoro::Task<void> MCPClient::add(QString executablePath) const
{
    // A missing or unreadable file counts as empty, so a client without settings gets a new file.
    const auto bytes = MCPFolder::readFile(settingsFile()).value_or(QByteArray());
    const auto [given, mark] = markedSettingsText(bytes);
    switch (m_kind) {
    case Kind::claudeDesktop:
    case Kind::cursor: {
        QString text = jsonWithEntry(given, executablePath);
        // Ends the file with a line break in its own style. The compact edit leaves the end as it
        // was, and text without a final break would otherwise stay so.
        if (!text.endsWith(QLatin1Char('\n')))
            text += text.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
        writeSettings(mark + text);
        co_return;
    }
    case Kind::codex:
        writeSettings(mark + tomlWithEntry(given, executablePath));
        co_return;
    case Kind::claudeCode:
        try {
            const auto removing = removeArguments();
            // An earlier entry is removed first, so that the adding doesn't meet one of the same
            // name. An Error here is let go, as there may have been nothing to remove.
            co_await runClaude(removing);
        } catch (const Error &) {
        }
        const auto adding = addArguments(executablePath);
        co_await runClaude(adding);
        co_return;
    }
}

QCoro::Task<void> MCPClient::remove() const
{
    const auto bytes = MCPFolder::readFile(settingsFile()).value_or(QByteArray());
    const auto [given, mark] = markedSettingsText(bytes);
    switch (m_kind) {
    case Kind::claudeDesktop:
    case Kind::cursor: {
        QString text = jsonWithEntry(given, std::nullopt);
        if (!text.endsWith(QLatin1Char('\n')))
            text += text.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
        writeSettings(mark + text);
        co_return;
    }
    case Kind::codex:
        writeSettings(mark + tomlWithoutEntry(given));
        co_return;
    case Kind::claudeCode:
        const auto removing = removeArguments();
        // Unlike in add(), a failure reaches the caller, as the removal is the whole task here.
        co_await runClaude(removing);
        co_return;
    }
}

// In order of preference: runClaude() takes the first that is an executable file. The first two
// follow home(), and so the test override as well.
QStringList MCPClient::claudeCandidates()
{
    return {home() + QStringLiteral("/.local/bin/claude"), home() + QStringLiteral("/.claude/local/claude"),
            QStringLiteral("/opt/homebrew/bin/claude"), QStringLiteral("/usr/local/bin/claude")};
}

// Runs the first claude tool found and returns only if it ends normally with code 0. The process
// lives in the coroutine's frame, so it stays alive across both waits.
QCoro::Task<void> MCPClient::runClaude(QStringList arguments)
{
    QString tool;
    for (const auto &c : claudeCandidates())
        if (QFileInfo(c).isFile() && QFileInfo(c).isExecutable()) {
            tool = c;
            break;
        }
    if (tool.isEmpty())
        throw Problem(QStringLiteral("Claude Code was not found on this computer. Set it up by hand below."));
    QProcess process;
    auto env = QProcessEnvironment::systemEnvironment();
    // Replaces the inherited PATH, with the tool's own folder first, so programs installed beside
    // it are found even when Quillbox was started with a short PATH. The rest of the environment
    // is passed on.
    env.insert(QStringLiteral("PATH"), QFileInfo(tool).absolutePath()
                                           + QStringLiteral(":/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin"));
    process.setProcessEnvironment(env);
    // Error output joins the normal output, so the last line read below can be the tool's own
    // error message.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProgram(tool);
    // The arguments go over as a list without a shell, so a path with spaces stays one argument
    // and needs no quotes.
    process.setArguments(arguments);
    auto coro = qCoro(process);
    if (!co_await coro.start())
        throw Error(QStringLiteral("Quillbox could not start ") + tool + QStringLiteral("."));
    // -1 sets no time limit: the coroutine waits until the tool ends.
    co_await coro.waitForFinished(std::chrono::milliseconds(-1));
    // Both are tested because the exit code has no meaning after a crash.
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        co_return;
    const QString output = QString::fromUtf8(process.readAll()).trimmed();
    QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        throw Problem(QStringLiteral("claude ") + arguments.join(QLatin1Char(' ')) + QStringLiteral(" failed."));
    // The last line that isn't empty becomes the message: from "a\nb" the user sees b. With no
    // output at all, the command line itself is named above.
    throw Problem(lines.last().trimmed());
}

// Two steps: one for the client, which has to load the new settings, and one that is the same for
// all of them.
QStringList MCPClient::afterAdding() const
{
    QString first;
    switch (m_kind) {
    case Kind::claudeDesktop:
        first = QStringLiteral("Quit Claude with Ctrl+Q and open it again: it reads its settings only when it starts.");
        break;
    case Kind::claudeCode:
        first = QStringLiteral("Start a new Claude Code session, in any folder: /mcp lists quillbox.");
        break;
    case Kind::codex:
        first = QStringLiteral("Restart Codex: the app, the VS Code window or the terminal session. Its MCP settings "
                               "list quillbox.");
        break;
    case Kind::cursor:
        first = QStringLiteral("Open Cursor's Settings → MCP and switch quillbox on.");
        break;
    }
    return {first, QStringLiteral("Ask it about your mail, such as “What came in today?” If it asks to use Quillbox, "
                                  "allow it: sends, moves and deletions still wait for your approval in Quillbox.")};
}

// The steps for doing it by hand. They speak of the text or line "below", which is what snippet()
// returns for the same kind, so the two must be changed together.
QStringList MCPClient::manualSteps() const
{
    switch (m_kind) {
    case Kind::claudeDesktop:
        return {QStringLiteral("In Claude, open Settings → Developer and click Edit Config. The file manager shows "
                               "claude_desktop_config.json."),
                QStringLiteral("Open it in a text editor. If it is empty, paste the text below. If it already has "
                               "\"mcpServers\", paste only the \"quillbox\" part inside it."),
                QStringLiteral("Save, then quit Claude with Ctrl+Q and open it again.")};
    case Kind::claudeCode:
        return {QStringLiteral("Open a terminal."), QStringLiteral("Paste the line below and press Enter."),
                QStringLiteral("Start a new Claude Code session.")};
    case Kind::codex:
        return {QStringLiteral("Open a terminal."), QStringLiteral("Paste the line below and press Enter."),
                QStringLiteral("Restart Codex.")};
    case Kind::cursor:
        return {QStringLiteral("In Cursor, open Settings → MCP and click Add new MCP server. Cursor opens mcp.json."),
                QStringLiteral("If it is empty, paste the text below. If it already has \"mcpServers\", paste only "
                               "the \"quillbox\" part inside it."),
                QStringLiteral("Save, and switch quillbox on.")};
    }
    return {};
}

// A command line for Claude Code and Codex, a whole JSON file for the other two. In the command
// lines the quotes keep a path with spaces as one argument.
QString MCPClient::snippet(const QString &executablePath) const
{
    switch (m_kind) {
    case Kind::claudeCode:
        return QStringLiteral("claude mcp add --scope user quillbox -- \"") + executablePath + QStringLiteral("\" --mcp");
    case Kind::codex:
        return QStringLiteral("codex mcp add quillbox -- \"") + executablePath + QStringLiteral("\" --mcp");
    case Kind::claudeDesktop:
    case Kind::cursor:
        return QStringLiteral("{\n  \"mcpServers\": {\n    \"quillbox\": {\n      \"command\": \"") + executablePath
            + QStringLiteral("\",\n      \"args\": [\"--mcp\"]\n    }\n  }\n}");
    }
    return {};
}

} // namespace qb
