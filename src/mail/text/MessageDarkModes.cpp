/*
 * Keeps the dark-mode choice of single messages in a table and falls back to the stored
 * application-wide choice for the rest. The button functions read the effective mode, and a press
 * writes its opposite into the table, which makes chosenChanged() fire.
 */
#include "mail/text/MessageDarkModes.h"

#include "platform/userdefaults/UserDefaults.h"

#include <QCoreApplication>

namespace qb {

// Only a reference to the defaults is kept, so they must outlive this object.
MessageDarkModes::MessageDarkModes(const UserDefaults &defaults, QObject *parent) : QObject(parent), m_defaults(defaults) {}

void MessageDarkModes::setChosen(const QHash<QString, MailHTML::DarkMode> &chosen)
{
    if (chosen == m_chosen)
        return;
    m_chosen = chosen;
    emit chosenChanged();
}

void MessageDarkModes::set(MailHTML::DarkMode mode, const QString &messageID)
{
    // Unlike setChosen(), this signals even when the mode is the one already recorded.
    m_chosen.insert(messageID, mode);
    emit chosenChanged();
}

MailHTML::DarkMode MessageDarkModes::defaultMode() const
{
    const auto raw = m_defaults.string(QString::fromLatin1(kDefaultsKey));
    return raw ? MailHTML::darkModeFromRawValue(*raw).value_or(MailHTML::DarkMode::automatic)
               : MailHTML::DarkMode::automatic;
}

MailHTML::DarkMode MessageDarkModes::effectiveMode(const QString &messageID) const
{
    const auto it = m_chosen.constFind(messageID);
    return it != m_chosen.constEnd() ? *it : defaultMode();
}

namespace MessageLookButton {

QString title(MailHTML::DarkMode current)
{
    return current == MailHTML::DarkMode::light
        ? QCoreApplication::translate("Localizable", "Show in Dark")
        : QCoreApplication::translate("Localizable", "Show with Light Background");
}

QString iconName(MailHTML::DarkMode current)
{
    return current == MailHTML::DarkMode::light ? QStringLiteral("moon-02") : QStringLiteral("sun-03");
}

void press(MessageDarkModes &modes, const QString &messageID)
{
    // With automatic in effect, the first press records light, the second dark, the third light
    // again.
    modes.set(next(modes.effectiveMode(messageID)), messageID);
}

} // namespace MessageLookButton

} // namespace qb
