#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace qb {

// One tag of received HTML read the way a browser's tokenizer reads it: the
// name up to white space, "/" or ">", then attributes whose quoted values
// may hold ">" (so that alt="a>b" does not end the tag). Shared by the
// sanitiser, the tracker shield and the remote-content check, so that all
// three see the same tags. Pure; any thread.
struct HTMLTag {
    struct Attribute {
        QString name;          // lower case
        QString value;         // as written, quotes taken off, references not decoded
        bool hasValue = false;
        qsizetype start = 0;   // the attribute's text in the HTML, name to value
        qsizetype end = 0;
    };

    QString name;              // lower case
    bool closing = false;
    bool selfClosing = false;  // "/>"
    // Ended by ">": a tag cut off by the end of the text is no tag to a
    // browser, and one with an unclosed quote runs to the end of the text.
    bool complete = false;
    QList<Attribute> attributes; // in order, repeats kept
    qsizetype start = 0;       // the "<"
    qsizetype end = 0;         // just past the ">" (the end of the text when incomplete)

    // The first attribute of that name (lower case), as browsers take it.
    const Attribute *attribute(QStringView lowerName) const;

    // The tag whose "<" is at `at`; s[at + 1] is a letter, or "/" and a letter.
    static HTMLTag read(QStringView s, qsizetype at);
    // Whether a tag starts at `at`: "<" followed by a letter, or by "/" and a letter.
    static bool startsAt(QStringView s, qsizetype at);
};

// Where the end tag of the raw-text element `lowerName` (style, script,
// title, ...) begins at or after `from`: "</name" followed by white space,
// "/" or ">", letter case ignored. The end of the text when there is none.
qsizetype rawTextEnd(QStringView s, qsizetype from, QStringView lowerName);

bool isHTMLSpace(QChar c);

} // namespace qb
