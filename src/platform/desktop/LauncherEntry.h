#pragma once

#include <QDBusConnection>
#include <QString>
#include <optional>

namespace qb {

// The count on the program's launcher in docks and task bars: the
// com.canonical.Unity.LauncherEntry "Update" signal that docks (Dash to
// Dock, Plank, KDE's task manager and others) listen for on the session bus.
class LauncherEntry {
public:
    // `desktopFile`: the desktop entry's file name, "quillbox.desktop".
    LauncherEntry(QDBusConnection bus, QString desktopFile);

    // Shows `count` (none below 1); sends only when it changes.
    void setCount(qint64 count);
    std::optional<qint64> shownCount() const { return m_sent; }

    static QString objectPath(const QString &desktopFile);

private:
    QDBusConnection m_bus;
    QString m_desktopFile;
    std::optional<qint64> m_sent;
};

} // namespace qb
