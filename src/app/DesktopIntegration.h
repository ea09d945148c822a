#pragma once

#include <QString>

namespace qb {

// Starting with the session: an XDG autostart entry of the application.
namespace LoginItem {
// "<config folder>/autostart/<bundle id>.desktop".
QString entryPath(const QString &bundleID);
bool isEnabled(const QString &bundleID);
// Writes or removes the entry; a failure is swallowed.
void setEnabled(const QString &bundleID, bool on, const QString &program);
} // namespace LoginItem

// The program that opens mailto: links, as the desktop's mimeapps.list names it.
namespace DefaultMailApp {
bool isDefault(const QString &bundleID);
// Makes the application the handler of mailto: links in the user's
// mimeapps.list, as xdg-mime would; a failure is swallowed.
void makeDefault(const QString &bundleID);
} // namespace DefaultMailApp

} // namespace qb
