#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace qb::contacts {

// Text folded for contact search: case, diacritics and character width
// ignored, no locale, the dotless i a plain i. Any thread.
QString fold(QStringView text);
// Text compared the way file browsers sort names: case ignored, digit runs
// by value, the current locale. Any thread (a collator per thread).
int compareLikeFiles(const QString &a, const QString &b);
// An address as a contact's key: trimmed of spaces and tabs, lower-cased.
QString addressKey(const QString &address);
// Runs of white space collapse to one space, ends trimmed.
QString normalizedSpaces(const QString &text);
// The pieces between runs of white space.
QStringList splitSpaces(const QString &text);
// Whether a key could be an address: an "@" that neither starts nor ends it.
bool hasInnerAt(const QString &key);

} // namespace qb::contacts
