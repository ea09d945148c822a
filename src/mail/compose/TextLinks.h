#pragma once

#include <QString>
#include <QStringList>

namespace qb {

// The links a mail reader would make of a text: any scheme in any case,
// bare www. hosts, links in brackets or markup. Pure; any thread.
struct TextLinks {
    // Each host once, in ascending order, in its percent-encoded form.
    QStringList hosts;
    // Every link, repeated ones again.
    qsizetype count = 0;
    // Something else in it may be a link too (markup, a scheme with no host,
    // a bare domain), so a card never says "None".
    bool doubt = false;

    static TextLinks find(const QString &text);
    // Both texts' links: the hosts of either, the links of both.
    TextLinks joined(const TextLinks &other) const;
    bool operator==(const TextLinks &) const = default;
};

} // namespace qb
