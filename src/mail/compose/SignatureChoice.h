#pragma once

// Which signature the body carries: the address's own, a named one of the
// account, or none; and the HTML that choice stands for.

#include "mail/compose/AppIdentity.h"
#include "mail/model/MailAccount.h"

#include <QString>

namespace qb {

struct SignatureChoice {
    enum class Kind { own, named, none };
    Kind kind = Kind::own;
    QString id;   // of a named signature

    static SignatureChoice own() { return {}; }
    static SignatureChoice named(QString id) { return {Kind::named, std::move(id)}; }
    static SignatureChoice none() { return {Kind::none, {}}; }

    // The signature's HTML for the account; the empty text for none, and for
    // a named signature the account doesn't have.
    QString html(const MailAccount &account, const Compose::AppIdentity &app) const;

    friend bool operator==(const SignatureChoice &, const SignatureChoice &) = default;
};

} // namespace qb
