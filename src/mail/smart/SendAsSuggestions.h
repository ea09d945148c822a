#pragma once

#include "mail/model/MailAddress.h"

#include <QList>
#include <QSet>
#include <QString>

namespace qb {

class MailMessage;

// The address as header text: `email` alone without a name; else the name
// (quoted when it holds a special character) and the address in angle brackets.
QString headerForm(const MailAddress &address);

// Suggestions of send-as addresses for an account form, from the senders of
// the account's Sent mail.
namespace SendAsSuggestions {

// The candidates whose address is not yet anywhere in the text (ignoring case).
QList<MailAddress> suggestions(const QList<MailAddress> &candidates, const QString &text);
// The text with a suggestion added on a line of its own.
QString adding(const MailAddress &suggestion, const QString &text);

// At most `count` senders of `sentMessages` that are not among `own`
// (lower-cased) and hold an at sign: compared lower-cased, each with the
// first non-empty name seen, most messages first, then by address.
QList<MailAddress> candidates(const QList<MailMessage> &sentMessages, const QSet<QString> &own, int count);

} // namespace SendAsSuggestions

} // namespace qb
