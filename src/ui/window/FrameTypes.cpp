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

std::optional<Screen> screenFromKey(const QString &key)
{
    for (Screen s : {Screen::mail, Screen::contacts, Screen::notes, Screen::templates, Screen::calendar})
        if (screenKey(s) == key)
            return s;
    return std::nullopt;
}

namespace frame {

bool operator==(const AccountScope &a, const AccountScope &b)
{
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case AccountScope::Kind::provider: return a.provider == b.provider;
    case AccountScope::Kind::account: return a.accountID == b.accountID;
    case AccountScope::Kind::address: return a.accountID == b.accountID && a.address == b.address;
    }
    return false;
}

} // namespace frame
} // namespace qb
