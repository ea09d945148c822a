/*
 * Wraps ICU regular expressions behind Qt string types. The constructor compiles the pattern, and
 * each search then makes its own matcher on that pattern, so no search state is kept in the
 * object. Text goes in as a read-only alias of the caller's buffer, which therefore has to stay
 * valid during the call, and captured text comes out as a copy. replaceAll builds on the list that
 * all returns.
 */
#include "mail/model/IcuRegex.h"

#include <QDebug>
#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace qb {

namespace {

icu::UnicodeString alias(QStringView text)
{
    // Read-only alias of Qt's UTF-16 buffer: no copy.
    return icu::UnicodeString(false, reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
}

QString toQString(const icu::UnicodeString &s)
{
    return QString(reinterpret_cast<const QChar *>(s.getBuffer()), s.length());
}

} // namespace

struct IcuRegex::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;
};

IcuRegex::IcuRegex(const QString &pattern, int options) : d(std::make_unique<Impl>())
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    const uint32_t flags = (options & CaseInsensitive) ? UREGEX_CASE_INSENSITIVE : 0;
    d->pattern.reset(icu::RegexPattern::compile(alias(pattern), flags, parseError, status));
    if (U_FAILURE(status)) {
        // Our patterns are fixed in the code; a failure here is a programming fault.
        qFatal("bad regular expression %s: %s", qPrintable(pattern), u_errorName(status));
    }
}

IcuRegex::~IcuRegex() = default;

bool IcuRegex::search(QStringView text) const
{
    UErrorCode status = U_ZERO_ERROR;
    // The matcher keeps a reference to its input, so the alias needs a name that outlives it; a
    // temporary would leave the matcher dangling.
    const auto input = alias(text);
    std::unique_ptr<icu::RegexMatcher> m(d->pattern->matcher(input, status));
    if (U_FAILURE(status))
        return false;
    const bool found = m->find(status);
    return U_SUCCESS(status) && found;
}

bool IcuRegex::matchesWhole(QStringView text) const
{
    UErrorCode status = U_ZERO_ERROR;
    const auto input = alias(text);
    std::unique_ptr<icu::RegexMatcher> m(d->pattern->matcher(input, status));
    if (U_FAILURE(status))
        return false;
    const bool found = m->matches(status);
    return U_SUCCESS(status) && found;
}

std::vector<IcuRegex::Match> IcuRegex::all(QStringView text) const
{
    std::vector<Match> out;
    UErrorCode status = U_ZERO_ERROR;
    const auto input = alias(text);
    std::unique_ptr<icu::RegexMatcher> m(d->pattern->matcher(input, status));
    if (U_FAILURE(status))
        return out;
    const int group = m->groupCount() >= 1 ? 1 : 0;
    // An ICU error during the search ends the loop, and the matches found before it are still
    // returned.
    while (m->find(status) && U_SUCCESS(status)) {
        Match match;
        // start and end span the whole match even when group 1 is captured: x(\d) on "ax7" gives
        // 1, 3 and "7".
        match.start = m->start(status);
        match.end = m->end(status);
        match.captured = toQString(m->group(group, status));
        if (U_FAILURE(status))
            break;
        out.push_back(std::move(match));
    }
    return out;
}

QString IcuRegex::replaceAll(QStringView text, const QString &replacement) const
{
    QString out;
    qsizetype last = 0;
    for (const auto &match : all(text)) {
        // Offsets count UTF-16 units in ICU and Qt alike, so they index text directly.
        out += text.mid(last, match.start - last);
        out += replacement;
        last = match.end;
    }
    out += text.mid(last);
    return out;
}

} // namespace qb
