#pragma once

#include "mail/text/LinkedText.h"

#include <QString>

namespace qb {

// Links of an HTML message carried through its conversion to text: a run of
// link start, label, address start, address, link end.
namespace LinkMarks {
constexpr char16_t kLinkStart = 0xE000;
constexpr char16_t kAddressStart = 0xE001;
constexpr char16_t kLinkEnd = 0xE002;
} // namespace LinkMarks

// Every link element replaced by its content; web and mail links whose label
// is not itself an address get link marks around label and address.
QString markingLinks(const QString &html);

// Text with link marks as display text: marked labels link to their
// addresses, other addresses are found by the link detector, stray marks go.
LinkedText attributedTextFromLinkMarks(const QString &text);

} // namespace qb
