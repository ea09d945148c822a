#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <array>

namespace qb {

class MailMessage;

// What identifies people in a screenshot's texts: mail addresses, phone
// numbers and the words of the names of the people on the message. Pure;
// any thread.
namespace PersonalDetails {

struct Range {
    qsizetype start = 0, end = 0;   // UTF-16 offsets, half-open
    friend bool operator==(const Range &, const Range &) = default;
};
// [text index, start, end] in UTF-16 offsets.
using StarRange = std::array<qsizetype, 3>;

// The words that mark an automated sender's address.
extern const QStringList noReplyWords;

// Whether an address's local part names an automated sender: one of the
// words stands there as a whole word (between non-letters), so "news" marks
// news@ and news-digest@ but not newsome@.
bool isAutomatedLocalPart(const QString &localPart);
// The recipients' names (To, then Cc), then the sender's unless automated.
QStringList names(const QList<QString> &recipientNames, const QString &senderAddress, const QString &senderName);
QStringList namesOf(const MailMessage &message);
// A name split at everything but letters, apostrophes and hyphens.
QStringList words(const QString &name);
// Addresses, then phone numbers, then name words, never overlapping, by start.
QList<Range> ranges(const QString &text, const QStringList &names);
QList<StarRange> starRanges(const QStringList &texts, const QStringList &names);

} // namespace PersonalDetails

} // namespace qb
