#pragma once

#include <QString>

namespace qb {

// The preview text of a message (what its displaySnippet shows in lists,
// notifications, search and tools) from the snippet its server gave and
// its loaded plain-text body (empty when not loaded). A plain snippet is shown
// as it is; a snippet that is really HTML, or no snippet, gives way to a
// preview made from the body (or from the snippet when there is no body).
// Reads at most 4096 characters to look for markup and converts at most
// 65536, whatever the size of the body.
QString messagePreview(const QString &snippet, const QString &body);

// Whether `text` holds one of the tags that mark it as HTML (div, br, p,
// span, table, html, body, a comment), letter case ignored.
bool looksLikeHTML(QStringView text);

} // namespace qb
