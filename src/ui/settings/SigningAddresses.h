#pragma once

#include "organizer/Signatures.h"

#include <QList>
#include <QString>

namespace qb {

// How the settings name an address that signs: "address · account" or
// "address · alias of account".
QString signingAddressLabel(const SigningAddress &address, const QList<MailAccount> &accounts);

} // namespace qb
