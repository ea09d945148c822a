#pragma once

#include "platform/mime/MimeMessage.h"

#include <QStringList>

namespace qb::test {

// A parsed message's parts in order, one "section type" row each ("-" for
// the top part), to compare with a fixture's expected layout.
inline QString partLayout(const qb::mime::MimeMessage &m)
{
    QStringList rows;
    for (const qb::mime::MimePart &p : m.parts)
        rows.append((p.section.isEmpty() ? QStringLiteral("-") : qb::mime::sectionText(p.section)) + u' ' + p.mimeType);
    return rows.join(QStringLiteral(", "));
}

} // namespace qb::test
