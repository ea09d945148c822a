#pragma once

#include "mail/text/LinkedText.h"

#include <QList>
#include <QString>

namespace qb {

// A plain-text body as blocks of equal quote depth (">" marks), each drawn
// with one bar per level; the blocks also carry the translation of plain
// bodies and come back to quoted text.
namespace PlainTextBody {

struct Block {
    int depth = 0;      // 0 for unquoted text, else the number of quote marks
    QString text;       // the lines without their quote marks
    friend bool operator==(const Block &, const Block &) = default;
};

QList<Block> blocks(const QString &text);
// The blocks as quoted text again: "> " once per level in front of each line.
QString quotedText(const QList<Block> &blocks);
// The text with its web and mail addresses as links.
inline LinkedText linkified(const QString &text) { return linkifiedText(text); }

// How the view draws the blocks (points and sRGB greys).
constexpr int kBlockSpacing = 10;
constexpr int kQuoteBarWidth = 2;
constexpr int kQuoteBarRadius = 1;
constexpr int kQuoteBarGap = 12;
constexpr int kLineSpacing = 4;
struct Colours {
    unsigned primaryText;   // depth 0
    unsigned quotedText;    // depth 1 and more
    unsigned quoteBar;
};
constexpr Colours kLightColours{0x171717, 0x737373, 0xE3E3E3};
constexpr Colours kDarkColours{0xEDEDED, 0xA3A3A3, 0x444444};

} // namespace PlainTextBody

} // namespace qb
