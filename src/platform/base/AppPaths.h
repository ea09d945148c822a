#pragma once

#include <QString>

namespace qb {

// Every place the program keeps files, resolved in one spot so that tests can
// move the whole program into a temporary folder. Folders are created on
// first use, readable by the user alone (0700; an older, looser one is
// tightened).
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

    // Makes `path` and its missing parents and gives it mode 0700 (a folder
    // of the user's data others must not list); the path.
    static QString privateFolder(const QString &path);
    // Gives an existing file mode 0600 where it was looser; false when
    // it exists and could not be changed.
    static bool privateFile(const QString &path);

private:
    static QString ensure(const QString &path);
};

} // namespace qb
