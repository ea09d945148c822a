#pragma once

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QString>

namespace qb {

// Whether the desktop is in do-not-disturb. There is no system-wide Focus
// here; each desktop keeps its own switch:
// - GNOME: the setting org.gnome.desktop.notifications show-banners (off
//   while do-not-disturb is on), read through the desktop portal's Settings;
// - KDE Plasma: the notification service's "Inhibited" property;
// - dunst: its "paused" property.
// The first that answers counts; none answering means not quiet.
class DoNotDisturb {
public:
    enum class Source { none, portal, notificationService, dunst };

    explicit DoNotDisturb(QDBusConnection bus);

    // True while the desktop holds notifications back. Never throws.
    QCoro::Task<bool> isOn();
    // Which switch gave the last answer.
    Source lastSource() const { return m_source; }

private:
    QDBusConnection m_bus;
    Source m_source = Source::none;
};

} // namespace qb
