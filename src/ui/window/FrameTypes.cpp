/*
 * Turns screens into settings keys and back, with the spelling kept only in screenKey.
 */
#include "ui/window/FrameTypes.h"

namespace qb {

QString screenKey(Screen screen)
{
    switch (screen) {
    case Screen::mail: return QStringLiteral("mail");
    case Screen::contacts: return QStringLiteral("contacts");
    case Screen::notes: return QStringLiteral("notes");
    case Screen::templates: return QStringLiteral("templates");
    case Screen::calendar: return QStringLiteral("calendar");
    }
    return {};
}

// The match is exact: "notes" gives Screen::notes, "Notes" gives nullopt. A new screen must join
// this list too.
std::optional<Screen> screenFromKey(const QString &key)
{
    for (Screen s : {Screen::mail, Screen::contacts, Screen::notes, Screen::templates, Screen::calendar})
        if (screenKey(s) == key)
            return s;
    return std::nullopt;
}

} // namespace qb
