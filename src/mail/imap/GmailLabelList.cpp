/*
 * Reduces a message's Gmail labels to the names the list shows, filtering and removing duplicates
 * in one pass and sorting at the end.
 */
#include "mail/imap/GmailLabelList.h"

#include "platform/base/Text.h"

#include <algorithm>

namespace qb {

QStringList gmailLabelsForList(const QStringList &labels, const std::optional<QString> &importantPath)
{
    QStringList out;
    bool important = false;
    for (const QString &l : labels) {
        if (l.compare(QLatin1String("\\Important"), Qt::CaseInsensitive) == 0)
            important = true;
        if (!l.startsWith(QLatin1Char('\\')) && !out.contains(l))
            out.append(l);
    }
    if (important && importantPath && !out.contains(*importantPath))
        out.append(*importantPath);
    // Names that differ only in case are both kept; the plain comparison gives them a fixed order,
    // "Work" before "work".
    std::sort(out.begin(), out.end(), [](const QString &a, const QString &b) {
        const int c = text::compareIgnoringCase(a, b);
        return c != 0 ? c < 0 : a < b;
    });
    return out;
}

} // namespace qb
