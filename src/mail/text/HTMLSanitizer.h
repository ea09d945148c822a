#pragma once

#include <QString>

namespace qb {

// Received HTML made inert before it enters a page that runs scripts (the
// compose editor) or a printed page: scripts, frames, plug-ins, forms and
// their controls, animation elements, meta, link and base elements, comments,
// event-handler attributes and addresses of other schemes than the web, mail,
// telephone, content-id and picture data ones are dropped. Everything else
// keeps its markup, which is written out again in a form without
// ambiguities: every tag well formed, every attribute value double-quoted,
// every "<" outside a tag escaped. A style sheet keeps its text with every
// "<" escaped, and only where a browser reads it as a style sheet: under svg
// or math, and inside xmp, title, noframes or noscript, the style tags go.
// Elements nest at most kSanitizedNesting deep, counted as a browser builds
// its tree (implied ends included, and never fewer than a browser makes):
// a deeper element loses its tags and keeps its content, so that hostile
// nesting costs a page no more than ordinary mail. Tables nest at most
// kSanitizedTableNesting deep (the cells of a deeper one join the table
// around it).
// One forward pass, in time linear in the text; any thread.
QString sanitizedHTML(const QString &html);

constexpr int kSanitizedNesting = 128;
constexpr int kSanitizedTableNesting = 16;

} // namespace qb
