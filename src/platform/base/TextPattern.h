#pragma once

#include <QString>
#include <QStringView>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qb {

// A regular expression in ICU's syntax (\s, \b, case folding and lookbehind
// behave as ICU has them), compiled once and shared between threads: every
// search makes its own matcher.
//
// Received mail is hostile input. Every search runs under ICU's time limit
// and stack limit; when a search hits either, it ends as if no further match
// existed and the event is logged once per pattern. So a lazy scan to a
// closing tag over megabytes of unclosed markup costs a bounded time instead
// of freezing the thread that runs it.
class TextPattern {
public:
    enum Option { None = 0, CaseInsensitive = 1, DotAll = 2, MultiLine = 4 };

    struct Match {
        qsizetype start = 0;
        qsizetype end = 0;
        // Per group (0 = the whole match): start and end, -1 when the group
        // took no part in the match.
        std::vector<std::pair<qsizetype, qsizetype>> groups;

        bool took(int group) const { return group < int(groups.size()) && groups[std::size_t(group)].first >= 0; }
        // The text of a group in `text` (the searched text); empty when it took no part.
        QStringView captured(QStringView text, int group) const
        {
            if (!took(group))
                return {};
            const auto &g = groups[std::size_t(group)];
            return text.sliced(g.first, g.second - g.first);
        }
        qsizetype capturedStart(int group) const { return took(group) ? groups[std::size_t(group)].first : -1; }
        qsizetype capturedEnd(int group) const { return took(group) ? groups[std::size_t(group)].second : -1; }
    };

    // A fixed pattern of the program; a pattern that does not compile is a
    // programming fault and stops the program. A `stepLimit` above 0 bounds
    // this pattern's searches more tightly than the shared limit below.
    explicit TextPattern(QStringView pattern, int options = None, int stepLimit = 0);
    // A pattern built at run time: nothing when it does not compile.
    static std::unique_ptr<TextPattern> tryCompile(QStringView pattern, int options = None);
    ~TextPattern();
    TextPattern(const TextPattern &) = delete;
    TextPattern &operator=(const TextPattern &) = delete;

    // A match anywhere in `text`.
    bool search(QStringView text) const;
    // The whole of `text` matches (a `$` before a final line break is not enough).
    bool matchesWhole(QStringView text) const;
    // The first match starting at or after `from`.
    std::optional<Match> firstMatch(QStringView text, qsizetype from = 0) const;
    // Every non-overlapping match from left to right.
    std::vector<Match> allMatches(QStringView text) const;
    // The matches from `from` on, left to right, handed to `visit` until it
    // returns false.
    void forEachMatch(QStringView text, qsizetype from, const std::function<bool(const Match &)> &visit) const;
    // Every match replaced by `replacement`, in which "$n" stands for group n
    // and "\$" for a dollar sign.
    QString replaceAll(QStringView text, QStringView replacement) const;
    // Every match replaced by what `with` makes of it.
    QString replaceAll(QStringView text, const std::function<QString(const Match &)> &with) const;

    // Searches longer than this many ICU steps (about a millisecond each,
    // depending on the machine) give up. Tests lower it to provoke the cut.
    static void setStepLimit(int steps);
    static int stepLimit();

private:
    TextPattern() = default;
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace qb
