#pragma once

#include <QString>
#include <QStringView>
#include <vector>

namespace qb {

// A subject as a conversation key: reply and forward prefixes ("Re:",
// "Fwd[2]:", "AW :", "İlt:") taken off again and again, words joined by
// single spaces, lower-cased. Any thread.
QString normalizedSubject(const QString &subject);
// The same from text held elsewhere (read without a QString of it first).
QString normalizedSubject(QStringView subject);
// The same written at the end of `out`: a subject that is ASCII after its
// prefixes (most are) makes no text of its own.
void appendNormalizedSubject(QStringView subject, std::vector<char16_t> &out);
// The same made the plain way, the text lower-cased whole by QString::toLower:
// what the faster paths above must give (for tests).
QString normalizedSubjectWhole(QStringView subject);

} // namespace qb
