#pragma once

// An e-mail address with an optional display name.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace qb::mime {

struct Mailbox {
    QString name;    // display name, decoded; empty when none
    QString address; // the bare address, e.g. "ann@example.com"

    bool operator==(const Mailbox &) const = default;

    // Header form: `"Name" <addr>` / `=?utf-8?...?= <addr>`, or the bare address.
    QByteArray toHeader() const;
    // Readable form for logs and display: `Name <addr>` or `addr`.
    QString toString() const;
};

// Parses an address-list header value (To, Cc, From, Reply-To). Groups are
// flattened into their members; display names are decoded (RFC 2047,
// undeclared 8-bit). An entry with a name but an empty address ("Ann <>")
// is kept with an empty address; entries with neither are dropped. Never
// fails.
QList<Mailbox> parseAddressList(QByteArrayView value);

} // namespace qb::mime
