#include "ui/window/FrameTypes.h"

#include <algorithm>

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

QString LoginCodeArrival::senderLine() const
{
    const qsizetype at = senderAddress.lastIndexOf(QLatin1Char('@'));
    const QString site = at < 0 ? QString() : senderAddress.mid(at + 1).trimmed().toLower();
    const QString name = sender.trimmed();
    if (site.isEmpty() || name.compare(site, Qt::CaseInsensitive) == 0)
        return name.isEmpty() ? site : name;
    if (name.isEmpty())
        return site;
    return name + QStringLiteral(" · ") + site;
}

QList<LoginCodeArrival> LoginCodeArrival::recent(const QList<LoginCodeArrival> &arrivals, Date now)
{
    QList<LoginCodeArrival> within;
    for (const auto &a : arrivals) {
        const double age = now.secondsSince(a.date);
        if (age < 900 && age >= -60)
            within.append(a);
    }
    std::stable_sort(within.begin(), within.end(),
                     [](const LoginCodeArrival &a, const LoginCodeArrival &b) { return a.date > b.date; });
    QList<LoginCodeArrival> out;
    for (const auto &a : within) {
        const bool seen = std::any_of(out.begin(), out.end(), [&](const LoginCodeArrival &o) { return o.code == a.code; });
        if (!seen)
            out.append(a);
    }
    return out;
}

} // namespace frame
} // namespace qb
