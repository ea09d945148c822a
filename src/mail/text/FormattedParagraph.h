#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

namespace qb {

// One run of text of a formatted paragraph.
struct FormattedRun {
    QString text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;

    friend bool operator==(const FormattedRun &, const FormattedRun &) = default;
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

    static QString rawValue(Alignment a);
    static std::optional<Alignment> alignmentFromRawValue(QStringView raw);
    friend bool operator==(const FormattedParagraph &, const FormattedParagraph &) = default;
};

} // namespace qb
