#pragma once

#include <QString>

namespace qb {

// The program's login item: an XDG autostart entry, "<id>.desktop" in the
// autostart folder of the user's configuration, which desktops start at
// login.
class AutostartEntry {
public:
    // `folder`: the autostart folder ($XDG_CONFIG_HOME/autostart).
    AutostartEntry(QString folder, QString desktopID, QString name, QString exec);
    static QString standardFolder();

    // Whether the desktop would start the program at login: the entry is
    // there and neither hidden nor switched off.
    bool isEnabled() const;
    // Writes or removes the entry; false when that failed.
    bool setEnabled(bool on);
    QString filePath() const;

private:
    QString m_folder, m_desktopID, m_name, m_exec;
};

} // namespace qb
