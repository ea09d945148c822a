#pragma once

#include <QString>

namespace qb::MCPSafety {

// The sentence group put before every enclosure of mail text (with two line feeds).
const QString &note();
// HTML without what a reader would not see: invisibly styled div, span, p
// and td elements and tags marked hidden, each replaced by one space.
QString stripHiddenHTML(const QString &html);
// Without zero-width, direction-control and other invisible characters.
QString stripInvisible(const QString &text);
// The one-time code (4 or more characters) and sign-in link that the login
// code finder reports, replaced by markers.
QString hideLoginCode(const QString &text, const QString &subject);
// Every web link whose address holds a sign-in word, replaced by a marker.
QString hideSignInLinks(const QString &text);
// 16 lower-case hexadecimal characters, new every time.
QString newNonce();
// The text between markers carrying the nonce; the marker word inside is defused.
QString wrap(const QString &text, const QString &nonce);
// The note and a new enclosure.
QString enclose(const QString &text);

QString linkMarker();
QString codeMarker();

} // namespace qb::MCPSafety
