/*
 * Runs ICU regular expressions straight on the UTF-16 buffers of Qt strings, with a bound on the
 * time and backtracking stack of each search. A constructor or tryCompile fills Impl with the
 * compiled pattern; each query then aliases its text, has Impl make a matcher, and reads results
 * back as code-unit offsets into the caller's text. The outcome of each search goes through
 * settled, which turns a cut or failed one into "no match". The replace functions build on
 * allMatches, and that on forEachMatch.
 */
#include "platform/base/TextPattern.h"

#include "platform/base/Logging.h"

#include <algorithm>
#include <atomic>
#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace qb {

namespace {

// Read each time a matcher is made. No other data depends on its order, so relaxed access is
// enough.
std::atomic<int> g_stepLimit{1000};

// Deep backtracking on hostile input stops at this much matcher stack.
constexpr int32_t kStackLimitBytes = 1 << 20;

// The result points into the caller's buffer, so it must not outlive that text. The `false` tells
// ICU that the buffer need not end in a null character, as a view into a longer string does not.
icu::UnicodeString alias(QStringView text)
{
    // Read-only alias of the UTF-16 buffer: no copy.
    return icu::UnicodeString(false, reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
}

// Bits are tested one by one, so options combine: CaseInsensitive | MultiLine is 5 and sets two
// ICU flags.
uint32_t flagsFor(int options)
{
    uint32_t flags = 0;
    if (options & TextPattern::CaseInsensitive)
        flags |= UREGEX_CASE_INSENSITIVE;
    if (options & TextPattern::DotAll)
        flags |= UREGEX_DOTALL;
    if (options & TextPattern::MultiLine)
        flags |= UREGEX_MULTILINE;
    return flags;
}

} // namespace

struct TextPattern::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;
    QString source;
    int stepLimit = 0;
    // Changed by const searches that may run on several threads at once, hence mutable and atomic.
    mutable std::atomic<bool> reportedCut{false};

    // ICU's matcher refers to `input` without copying it, so the caller must keep `input` alive as
    // long as the matcher. Null on failure, which the queries treat as no match.
    std::unique_ptr<icu::RegexMatcher> matcher(const icu::UnicodeString &input) const
    {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(input, status));
        if (U_FAILURE(status))
            return nullptr;
        const int shared = g_stepLimit.load(std::memory_order_relaxed);
        // A pattern's own limit can only tighten the shared one: with 1000 shared, 50 gives 50,
        // 5000 gives 1000 and 0 gives 1000.
        m->setTimeLimit(stepLimit > 0 ? std::min(stepLimit, shared) : shared, status);
        m->setStackLimit(kStackLimitBytes, status);
        return m;
    }

    // One search from `from`; false at the end or when the search was cut.
    // Every search restarts the matcher at its position, which also restarts
    // the time limit: it bounds each search, not the sum of a long text's
    // many ordinary matches.
    bool find(icu::RegexMatcher &m, qsizetype from) const
    {
        UErrorCode status = U_ZERO_ERROR;
        const bool found = m.find(int64_t(from), status);
        return settled(status, found);
    }

    // Whether a search that ended with `status` found something; a cut one did not.
    bool settled(UErrorCode status, bool found) const
    {
        if (status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW) {
            // exchange returns the old value, so one thread alone logs even when two are cut at
            // the same moment.
            if (!reportedCut.exchange(true))
                qCWarning(lcMail).noquote() << "text: a search gave up on a long or hostile text:" << source.left(60);
            return false;
        }
        // Any other ICU error also counts as nothing found.
        return U_SUCCESS(status) && found;
    }

    // Where the search after `match` starts: past an empty match by one
    // code point, as a plain run of find() would.
    static qsizetype nextStart(QStringView text, const Match &match)
    {
        if (match.end > match.start)
            return match.end;
        // One past the end is the signal that stops the loop in forEachMatch; returning the size
        // itself would find the same empty match forever.
        if (match.end >= text.size())
            return text.size() + 1;
        const bool pair = text[match.end].isHighSurrogate() && match.end + 1 < text.size()
            && text[match.end + 1].isLowSurrogate();
        return match.end + (pair ? 2 : 1);
    }

    // Valid only after a successful find and before the matcher moves on, since the positions are
    // the matcher's current state.
    Match read(icu::RegexMatcher &m) const
    {
        UErrorCode status = U_ZERO_ERROR;
        Match match;
        match.start = m.start(status);
        match.end = m.end(status);
        const int count = m.groupCount();
        match.groups.reserve(std::size_t(count) + 1);
        // groupCount leaves out group 0, the whole match, so the loop runs to `count` inclusive
        // and stores count + 1 pairs.
        for (int g = 0; g <= count; ++g) {
            const qsizetype s = m.start(g, status);
            const qsizetype e = m.end(g, status);
            match.groups.emplace_back(s, e);
        }
        return match;
    }
};

TextPattern::TextPattern(QStringView pattern, int options, int stepLimit) : d(std::make_unique<Impl>())
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    const QString source = pattern.toString();
    d->source = source;
    d->stepLimit = stepLimit;
    // Compiles from the owned copy in `source`, not from the caller's view.
    d->pattern.reset(icu::RegexPattern::compile(alias(source), flagsFor(options), parseError, status));
    if (U_FAILURE(status))
        qFatal("bad regular expression %s: %s", qPrintable(source), u_errorName(status));
}

std::unique_ptr<TextPattern> TextPattern::tryCompile(QStringView pattern, int options)
{
    // The private constructor leaves `d` empty, so Impl is set on the next line. Its stepLimit
    // stays 0, which means the shared limit applies.
    std::unique_ptr<TextPattern> p(new TextPattern());
    p->d = std::make_unique<Impl>();
    p->d->source = pattern.toString();
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    p->d->pattern.reset(icu::RegexPattern::compile(alias(p->d->source), flagsFor(options), parseError, status));
    if (U_FAILURE(status))
        return nullptr;
    return p;
}

// Defined here because unique_ptr can delete Impl only where Impl is a complete type.
TextPattern::~TextPattern() = default;

bool TextPattern::search(QStringView text) const
{
    // Declared before the matcher, so that it is destroyed after it; the other queries keep the
    // same order.
    const auto input = alias(text);
    auto m = d->matcher(input);
    return m && d->find(*m, 0);
}

bool TextPattern::matchesWhole(QStringView text) const
{
    const auto input = alias(text);
    auto m = d->matcher(input);
    if (!m)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    const bool found = m->matches(status);
    return d->settled(status, found);
}

std::optional<TextPattern::Match> TextPattern::firstMatch(QStringView text, qsizetype from) const
{
    // A start equal to the size is let through, because a pattern may still match empty at the
    // end.
    if (from > text.size())
        return std::nullopt;
    const auto input = alias(text);
    auto m = d->matcher(input);
    if (!m || !d->find(*m, from))
        return std::nullopt;
    return d->read(*m);
}

std::vector<TextPattern::Match> TextPattern::allMatches(QStringView text) const
{
    std::vector<Match> out;
    forEachMatch(text, 0, [&](const Match &m) {
        out.push_back(m);
        return true;
    });
    return out;
}

void TextPattern::forEachMatch(QStringView text, qsizetype from, const std::function<bool(const Match &)> &visit) const
{
    const auto input = alias(text);
    auto m = d->matcher(input);
    if (!m)
        return;
    // One matcher serves all rounds. With x* on "ab" the empty matches are at 0, 1 and 2;
    // nextStart then gives 3, which is beyond the size, and the loop ends. A cut search ends it
    // too, after the earlier matches have been visited.
    while (from <= text.size() && d->find(*m, from)) {
        const Match match = d->read(*m);
        if (!visit(match))
            return;
        from = Impl::nextStart(text, match);
    }
}

QString TextPattern::replaceAll(QStringView text, const std::function<QString(const Match &)> &with) const
{
    // Collected before any replacing, so all offsets refer to the unchanged `text`. After a cut
    // search, the rest of the text is copied as it is.
    const auto matches = allMatches(text);
    if (matches.empty())
        return text.toString();
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    for (const auto &match : matches) {
        // The stretch between two matches. Replacing the digit in "a1b" copies "a", adds the
        // replacement, sets `last` to 2 and leaves "b" for the tail.
        out += text.sliced(last, match.start - last);
        out += with(match);
        last = match.end;
    }
    out += text.sliced(last);
    return out;
}

QString TextPattern::replaceAll(QStringView text, QStringView replacement) const
{
    // Without special characters the replacement needs no parsing for each match.
    const bool plain = !replacement.contains(u'$') && !replacement.contains(u'\\');
    return replaceAll(text, [&](const Match &m) {
        if (plain)
            return replacement.toString();
        QString out;
        for (qsizetype i = 0; i < replacement.size(); ++i) {
            const QChar c = replacement[i];
            // A backslash makes the next character literal, whichever it is; one at the very end
            // stays as written.
            if (c == u'\\' && i + 1 < replacement.size()) {
                out += replacement[++i];
            } else if (c == u'$' && i + 1 < replacement.size() && replacement[i + 1].isDigit()) {
                // Takes a single digit: "$12" is group 1 followed by "2". A group that does not
                // exist or took no part adds nothing.
                const int group = replacement[++i].digitValue();
                out += m.captured(text, group);
            } else {
                out += c;
            }
        }
        return out;
    });
}

// Affects matchers made from now on; a query already running keeps the limit it started with.
void TextPattern::setStepLimit(int steps) { g_stepLimit.store(steps, std::memory_order_relaxed); }
int TextPattern::stepLimit() { return g_stepLimit.load(std::memory_order_relaxed); }

} // namespace qb
