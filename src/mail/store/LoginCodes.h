#pragma once

#include "mail/store/StoreTypes.h"

#include <QRegularExpression>
#include <QString>
#include <optional>

namespace qb {

// Finds the one-time code, sign-in link or confirmation link of sign-in and
// verification mail. The patterns are case-insensitive and built once.
namespace LoginCodes {

// Words of sign-in and verification mail.
const QRegularExpression &hintPattern();
// Phrases that announce a code ("is your code", "code:", and the like in other languages).
const QRegularExpression &codePhrasePattern();
// Shop words: promotions, orders and invoices carry numbers that are not codes.
const QRegularExpression &promoPattern();

std::optional<store::LoginCode> find(const QString &subject, const QString &text, const std::optional<QString> &html);

// True when `find` surely finds nothing, told by a quick look for the words
// the patterns need (false means only that the patterns must be run).
bool surelyNone(const QString &subject, const QString &text, const std::optional<QString> &html);

} // namespace LoginCodes

} // namespace qb
