/*
 * Decides whether a host name means this machine by normalising the text first and then comparing
 * it; no name lookup takes place.
 */
#include "platform/base/Hosts.h"

#include <QStringList>

namespace qb {
bool isLoopbackHost(const QString &rawHost)
{
    QString host = rawHost;
    while (!host.isEmpty() && (host.front() == u' ' || host.front() == u'\t'))
        host.remove(0, 1);
    while (!host.isEmpty() && (host.back() == u' ' || host.back() == u'\t'))
        host.chop(1);
    host = host.toLower();
    // The dot goes before the brackets do, so "[::1]." becomes "[::1]" and then "::1".
    if (host.endsWith(u'.'))
        host.chop(1);
    if (host.size() >= 2 && host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    if (host == u"localhost" || host == u"::1")
        return true;
    // Dotted IPv4 with four decimal parts, each 0..255, first one 127.
    const QStringList parts = host.split(u'.');
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        // At most three digits keeps toInt below from overflowing, and the empty check turns away
        // "127..0.1".
        if (part.isEmpty() || part.size() > 3)
            return false;
        for (const QChar c : part)
            if (c < u'0' || c > u'9')
                return false;
        if (part.toInt() > 255)
            return false;
    }
    return parts.first().toInt() == 127;
}

} // namespace qb
