/*
 * Declares the notch's settings area from one macro list and adds the text coding of its button
 * pair. The coding functions are static and public, so they can be used without a settings object.
 */
#pragma once

#include "core/SettingOptions.h"
#include "core/SettingsArea.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The notch: what it shows and its buttons.
// One line each: X(type, name, Name, key, default, reader).
#define QB_NOTCH_SETTINGS(X)                                                                                                      \
    X(bool, notchShowsRecentMail, NotchShowsRecentMail, "notchShowsRecentMail", true, readBoolStrict)                             \
    X(bool, notchStaysClosedWhenAllRead, NotchStaysClosedWhenAllRead, "notchStaysClosedWhenAllRead", false, readBoolLenient)      \
    X(NotchRecentMail, notchRecentMail, NotchRecentMail, "notchRecentMail", NotchRecentMail::latest, readOption<NotchRecentMail>) \
    X(QList<NotchButton>, notchButtons, NotchButtons, "notchButtons", defaultNotchButtons(), readNotchButtons)                    \
    X(bool, feelsActions, FeelsActions, "feelsActions", true, readBoolStrict)                                                     

namespace qb {

class NotchSettings : public SettingsArea {
    QB_DECLARE_SETTINGS_AREA(NotchSettings, QB_NOTCH_SETTINGS)

    using SettingsArea::writeValue;
    // Declaring a writeValue here would hide the overloads of SettingsArea, so the
    // using-declaration above has to stay: this one takes the button list, the inherited ones
    // serve the other types.
    void writeValue(const QString &key, const QList<NotchButton> &value);

public:
    static QList<NotchButton> decodeNotchButtons(const std::optional<QString> &stored);
    static QString joinNotchButtons(const QList<NotchButton> &buttons);
    static QList<NotchButton> defaultNotchButtons();
};

} // namespace qb
