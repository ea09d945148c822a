/*
 * Declares the settings area for new-mail notices from one macro list, which the source file
 * expands again to load and define the same settings. Most readers are the shared ones;
 * notifiesPrimaryOnly has its own, because its value may come from another key.
 */
#pragma once

#include "core/SettingOptions.h"
#include "core/SettingsArea.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Telling of new mail: alerts, sounds, login codes, muted accounts.
// One line each: X(type, name, Name, key, default, reader).
#define QB_NOTIFICATION_SETTINGS(X)                                                                                                          \
    X(NewMailAlertStyle, newMailAlertStyle, NewMailAlertStyle, "newMailAlertStyle", NewMailAlertStyle::notch, readOption<NewMailAlertStyle>) \
    X(bool, notifiesVIPOnly, NotifiesVIPOnly, "notifiesVIPOnly", false, readBoolLenient)                                                     \
    X(bool, notifiesPrimaryOnly, NotifiesPrimaryOnly, "notifiesPrimaryOnly", false, readNotifiesPrimaryOnly)                                 \
    X(QStringList, mutedAccounts, MutedAccounts, "notificationMutedAccounts", QStringList(), readStringList)                                 \
    X(bool, playsSounds, PlaysSounds, "playsSounds", true, readBoolStrict)                                                                   \
    X(double, soundVolume, SoundVolume, "soundVolume", 0.8, readDoubleStrict)                                                                \
    X(StringMap, soundChoices, SoundChoices, "soundChoices", StringMap(), readStringMap)                                                     \
    X(bool, announcesLoginCodes, AnnouncesLoginCodes, "announcesLoginCodes", true, readBoolStrict)                                           \
    X(bool, copiesCodesOnArrival, CopiesCodesOnArrival, "copiesCodesOnArrival", false, readBoolLenient)                                      \
    X(qint64, codeStaysMinutes, CodeStaysMinutes, "codeStaysMinutes", 10, readIntStrict)                                                     

namespace qb {

// A setting's name and its stored key may differ: mutedAccounts is kept under
// "notificationMutedAccounts". Renaming the member leaves stored values readable, while changing
// the key string makes the reader look elsewhere and miss what users have saved.
class NotificationSettings : public SettingsArea {
    QB_DECLARE_SETTINGS_AREA(NotificationSettings, QB_NOTIFICATION_SETTINGS)
};

} // namespace qb
