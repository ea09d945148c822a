#pragma once

#include <QString>
#include <optional>

// IMAP keywords that carry labels: "$Quillbox_" followed by the lower-case hex
// of the UTF-8 bytes of the name's NFC form. Every character is a letter, a
// digit, "$" or "_", so the keyword is a valid IMAP atom of any length.
namespace qb::labelkeyword {

inline constexpr QLatin1StringView prefix{"$Quillbox_"};

// The canonical keyword of a label name (the name as stored, not lower-cased).
QString fromName(const QString &name);

// The name a keyword carries, as decoded (neither trimmed nor normalised), or
// none when it is not a label keyword. The prefix is matched in any letter
// case and hex digits of either case are accepted.
std::optional<QString> nameFrom(QStringView keyword);

// A keyword as read from a server, in the canonical form that is compared.
std::optional<QString> canonical(QStringView keyword);

// Name matching (labels by name from settings sync and look-ups): NFC and
// lower-cased. Keyword matching, by contrast, keeps letter case.
QString nameMatchKey(const QString &name);
bool namesMatch(const QString &a, const QString &b);

// Whether a name decoded from a server keyword may make a new label: not
// blank (white space and invisible characters only, which would be an
// invisible row in the tree), and free of control characters (C0, DEL, C1),
// line and paragraph separators and bidirectional controls, which break or
// reorder the lines the name is shown in.
bool makesLabel(QStringView name);

} // namespace qb::labelkeyword

namespace qb {
// The names the rest of the code base uses.
inline std::optional<QString> labelNameFromKeyword(QStringView keyword) { return labelkeyword::nameFrom(keyword); }
inline QString labelKeyword(const QString &name) { return labelkeyword::fromName(name); }
} // namespace qb
