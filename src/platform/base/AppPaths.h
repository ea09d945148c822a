#pragma once

#include <QString>

namespace qb {

// Every place the program keeps files, resolved in one spot so that tests can
// move the whole program into a temporary folder. Folders are created on
// first use.
class AppPaths {
public:
    // The application's support folder (XDG data folder).
    static QString applicationSupport();
    // The folder shared with the share hand-over program (a sibling of the above).
    static QString groupContainer();
    // The typed user-defaults file (XDG config folder).
    static QString userDefaultsFile();
    // Cached data that can be rebuilt.
    static QString cache();
    // Our own temporary folder, mode 0700, never the shared /tmp.
    static QString privateTemp();

    // Points every path into `root` (tests); an empty root restores the normal places.
    static void setRoot(const QString &root);
    static QString root();

private:
    static QString ensure(const QString &path, bool privateMode = false);
};

} // namespace qb
