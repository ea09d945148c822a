#pragma once

// Value types the main window frame shares with the objects it is wired to:
// the shell's screens and the window's questions; the mail store's scopes,
// notices, requests and login codes are the store's own.

#include "mail/store/WindowValues.h"

#include <QString>
#include <optional>

namespace qb {

// The main window's screens.
enum class Screen { mail, contacts, notes, templates, calendar };

// "mail", "contacts", "notes", "templates" or "calendar": how a screen is
// named in the settings (railHiddenScreens).
QString screenKey(Screen screen);
std::optional<Screen> screenFromKey(const QString &key);

namespace frame {

// Mail of an account without Trash can only be deleted for good: the
// window asks first.
struct PermanentDeletionQuestion {
    QString question;
    QString explanation;
    qint64 count = 0;
    bool operator==(const PermanentDeletionQuestion &) const = default;
};

} // namespace frame
} // namespace qb
