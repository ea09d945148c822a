#pragma once

#include <QString>
#include <QStringList>

namespace qb {

// What a recipient field's typed text holds: the recipients completed by a
// comma or semicolon (outside quotes and angle brackets), trimmed and
// non-empty, and the unfinished rest.
struct TypedRecipients {
    QStringList complete;
    QString rest;
};

TypedRecipients splitTypedRecipients(const QString &text);

} // namespace qb
