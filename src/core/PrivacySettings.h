/*
 * Keeps the privacy settings in one macro table that is expanded for the class's declarations, for
 * its definitions and for loading in the constructor. A row added to the table therefore takes
 * part in all three. Only sharesUsageData is optional, so having no value stays distinct from
 * false.
 */
#pragma once

#include "core/SettingsArea.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The lock, trackers, read receipts and tracking, usage data.
// One line each: X(type, name, Name, key, default, reader).
#define QB_PRIVACY_SETTINGS(X)                                                                             \
    X(bool, locksApp, LocksApp, "locksApp", false, readBoolLenient)                                        \
    X(bool, blocksTrackers, BlocksTrackers, "blocksTrackers", true, readBoolStrict)                        \
    X(std::optional<bool>, sharesUsageData, SharesUsageData, "sharesUsageData", std::nullopt, readOptBool) \
    X(bool, alertsShowInCaptures, AlertsShowInCaptures, "alertsShowInCaptures", false, readBoolLenient)    \
    X(bool, tracksSentMail, TracksSentMail, "tracksSentMail", false, readBoolLenient)                      \
    X(bool, tracksLinkClicks, TracksLinkClicks, "tracksLinkClicks", true, readBoolStrict)                  \
    X(bool, asksReadReceipts, AsksReadReceipts, "asksReadReceipts", false, readBoolLenient)                \
    X(bool, notifiesActivity, NotifiesActivity, "notifiesActivity", true, readBoolStrict)                  \
    X(qint64, activityUnseen, ActivityUnseen, "activityUnseen", 0, readIntLenient)                         \
    X(double, activitySeenAt, ActivitySeenAt, "activitySeenAt", 0, readDoubleLenient)                      

namespace qb {

class PrivacySettings : public SettingsArea {
    QB_DECLARE_SETTINGS_AREA(PrivacySettings, QB_PRIVACY_SETTINGS)

public:
    // A process-wide copy for code without the settings at hand.
    static bool sharedBlocksTrackers();

protected:
    // Acts only on blocksTrackers, matched by its property name; other names leave the
    // process-wide copy as it is. It must run once the field holds the new value, because it reads
    // m_blocksTrackers and is passed nothing but the name.
    void afterWrite(QLatin1StringView name);
};

} // namespace qb
