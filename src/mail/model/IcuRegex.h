#pragma once

#include <QString>
#include <memory>
#include <optional>

namespace qb {

// A regular expression in ICU's syntax, compiled once and shared between
// threads (every search gets its own matcher). Used where Qt's PCRE engine
// would read a pattern differently (\s, \b and case folding are ICU's own).
class IcuRegex {
public:
    enum Option { None = 0, CaseInsensitive = 1 };

    struct Match {
        qsizetype start = 0;
        qsizetype end = 0;
        QString captured;   // group 1 if the pattern has one, else the whole match
    };

    explicit IcuRegex(const QString &pattern, int options = None);
    ~IcuRegex();
    IcuRegex(const IcuRegex &) = delete;
    IcuRegex &operator=(const IcuRegex &) = delete;

    // A match anywhere in `text`.
    bool search(QStringView text) const;
    // The whole of `text` matches.
    bool matchesWhole(QStringView text) const;
    // Every match from left to right.
    std::vector<Match> all(QStringView text) const;
    // Every match replaced by `replacement` (taken literally).
    QString replaceAll(QStringView text, const QString &replacement) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace qb
