#pragma once

#include "mail/text/HTMLTag.h"

#include <QString>
#include <QStringView>
#include <functional>
#include <optional>

namespace qb {

// What a page made of received HTML would fetch: pictures (src, srcset,
// svg image and feImage, input pictures), video posters, media, frames,
// objects, linked style sheets and scripts, background attributes, and the
// url(), image-set() and @import of style sheets and style attributes. The
// tracker shield and the remote-content check read loads through this one
// scan. The text of raw-text elements (style, title, noscript, ...) is read
// both as text and as markup, since under svg or math it is markup: a
// guard over loads errs towards seeing too many. Pure; any thread.
namespace HTMLLoads {

struct Load {
    QString address;           // as the browser reads it: references and escapes decoded, blanks trimmed
    // The attribute of the tag that holds it; -1 for an address in the text of a style element.
    qsizetype attribute = -1;
    // In a style sheet: the url(...), image-set(...) or @import rule that
    // holds the address, in the style element's text (offsets into the HTML)
    // or in the style attribute's value with its references decoded.
    qsizetype cssFrom = -1;
    qsizetype cssTo = -1;
    bool isImport = false;
};

// Calls `visit` with each load in text order, with the tag that holds it
// (for the text of a style element, its start tag); stops when `visit`
// returns false.
void forEach(QStringView html, const std::function<bool(const HTMLTag &, const Load &)> &visit);
// The loads of one tag alone.
void forEachInTag(const HTMLTag &tag, const std::function<bool(const Load &)> &visit);

// The href of the first base tag that has one, with its references decoded.
std::optional<QString> baseAddress(QStringView html);

// Whether the address goes over the network: http, https, or "//host" (a
// scheme-relative address takes the page's web scheme).
bool isRemote(QStringView address);
// Whether the address is relative (no scheme, not "#…", not empty), so a
// base address decides where it goes.
bool isRelative(QStringView address);

// The addresses a style sheet refers to, with the ranges that hold them.
void forEachInStyleSheet(QStringView css, qsizetype offset, const std::function<bool(const Load &)> &visit);

} // namespace HTMLLoads

} // namespace qb
