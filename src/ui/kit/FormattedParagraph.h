#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace qb {

// One run of text of a formatted paragraph.
struct FormattedRun {
    QString text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;

    bool operator==(const FormattedRun &) const = default;
    bool sameLook(const FormattedRun &o) const
    {
        return bold == o.bold && italic == o.italic && underline == o.underline && strikethrough == o.strikethrough;
    }
    bool isPlain() const { return !bold && !italic && !underline && !strikethrough; }
};

// One paragraph of a formatted text: the form in which a formatted reply is
// held, put back and turned into mail.
struct FormattedParagraph {
    enum class List { bulleted, numbered };
    enum class Alignment { left, center, right };

    QList<FormattedRun> runs;
    std::optional<List> list;
    Alignment alignment = Alignment::left;

    bool operator==(const FormattedParagraph &) const = default;
};

} // namespace qb
