#pragma once

#include <QByteArray>
#include <QString>

namespace qb::test {

// A real Evolution Data Server for the suite: a D-Bus session bus, a home
// and XDG folders of its own in a temporary folder, the source registry and
// the address-book factory, this process pointed at that bus. Stopped at
// the end of the suite.
class EvolutionServer {
public:
    // Null when running, else why it could not start.
    static const char *start();
    static void stop();
    // Adds a card (vCard text) to the built-in address book.
    static bool addCard(const QByteArray &vcard);
};

} // namespace qb::test
