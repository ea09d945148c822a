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
// The sentence put before an enclosure of notes or calendar events: agents,
// the assistant and mail write there too, so their text is no more trusted.
const QString &notesNote();
QString encloseNotes(const QString &text);
// A whole tool answer with every marker word defused except the markers of
// the enclosures it holds (an opening and a closing one with one nonce and
// nothing marked between): a closer planted anywhere else ends nothing.
QString defuseStray(const QString &answer);

QString linkMarker();
QString codeMarker();

} // namespace qb::MCPSafety
