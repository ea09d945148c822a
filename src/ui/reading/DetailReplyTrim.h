#pragma once

#include "mail/text/FormattedParagraph.h"

#include <QList>

namespace qb {

// A formatted quick reply cleaned at its edges before it is kept or sent:
// blank ordinary paragraphs at the start and end go, so does white space
// (line breaks included) before the first word and after the last, and the
// runs this empties. List paragraphs stay, blank or not; everything between
// the first and last paragraph stays as written. Pure.
QList<FormattedParagraph> trimmedParagraphs(QList<FormattedParagraph> paragraphs);

} // namespace qb
