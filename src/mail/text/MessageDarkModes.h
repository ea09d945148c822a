#pragma once

#include "mail/text/MailHTML.h"

#include <QHash>
#include <QObject>

namespace qb {

class UserDefaults;

// The per-message dark-mode choices the user made with the button above a
// message, over the application-wide choice. In memory only: gone at quit.
// GUI thread only.
class MessageDarkModes : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kDefaultsKey = "messagesInDarkMode";

    // `defaults` is where the application-wide choice is read.
    explicit MessageDarkModes(const UserDefaults &defaults, QObject *parent = nullptr);

    const QHash<QString, MailHTML::DarkMode> &chosen() const { return m_chosen; }
    // Stores a whole table; observers hear of it only when it differs.
    void setChosen(const QHash<QString, MailHTML::DarkMode> &chosen);
    void set(MailHTML::DarkMode mode, const QString &messageID);

    // The application-wide choice, read at each call ("automatic" unless a
    // known raw value is stored).
    MailHTML::DarkMode defaultMode() const;
    // The message's own choice, else the application-wide one.
    MailHTML::DarkMode effectiveMode(const QString &messageID) const;

signals:
    void chosenChanged();

private:
    const UserDefaults &m_defaults;
    QHash<QString, MailHTML::DarkMode> m_chosen;
};

// The sun-or-moon button above a message body that switches it between its
// light ground and the dark look.
namespace MessageLookButton {

// Shown only in dark appearance for a message with HTML.
inline bool isShown(bool darkAppearance, bool hasHTML) { return darkAppearance && hasHTML; }
// "Show in Dark" from the light ground, else "Show with Light Background".
QString title(MailHTML::DarkMode current);
// The icon's asset name: the moon ("moon-02") from the light ground, else the sun ("sun-03").
QString iconName(MailHTML::DarkMode current);
// What a press records: dark from the light ground, else light (never automatic).
inline MailHTML::DarkMode next(MailHTML::DarkMode current)
{
    return current == MailHTML::DarkMode::light ? MailHTML::DarkMode::dark : MailHTML::DarkMode::light;
}
// Presses the button for a message: records the next choice.
void press(MessageDarkModes &modes, const QString &messageID);

// The single-message view draws the icon at 15 points times the text
// scale, centred in a 24-point square.
constexpr double kIconPoints = 15;
constexpr double kFramePoints = 24;

} // namespace MessageLookButton

} // namespace qb
