#pragma once

#include <QString>

// Text without markup from received mail. Pure functions: they keep no
// state, never fail and may run on any thread at once. Every pass is
// linear in the length of its input, whatever the markup looks like.
namespace qb {

// HTML character references to characters: a small set of named ones
// (names in any letter case) and every decimal or hexadecimal ("&#x")
// one. A numeric reference that is no character becomes a space. Each
// reference is decoded once, so "&amp;lt;" gives "&lt;".
QString decodeHTMLEntities(const QString &text);

// HTML to one line: comments, style, script, head and title blocks go,
// inline tags vanish, other tags become spaces, references are decoded
// and white space collapses to single spaces.
QString flatTextFromHTML(const QString &html);

// HTML to text that keeps the message's lines and paragraphs: block
// elements, line breaks and list items start new lines, paragraphs are
// set apart by one empty line, table cells of a row share a line.
QString plainTextFromHTML(const QString &html);

// Removes what converters and senders leave in text bodies: style-sheet
// rules, picture markers, markdown pictures and links, bracketed web
// addresses.
QString cleanConvertedText(const QString &text);

// The preview line of a body (plain text, or a line made from HTML): at
// most 200 characters, quoted lines and bracketed web addresses left out.
// Reads at most the first 16384 characters.
QString snippetFromBody(const QString &body);

} // namespace qb
