#pragma once

#include "platform/base/Date.h"
#include "mail/model/Draft.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>

namespace qb {

// A message to be sent at a chosen time, from this device or through the
// send-later service; kept in the "later" table under "send".
struct ScheduledSend {
    QUuid id;
    Draft draft;
    Date sendAt;
    std::optional<QString> failure;          // the last failed attempt's text
    std::optional<Date> waitingSince;        // waiting to go out after its time
    std::optional<bool> toldWaiting;
    std::optional<QString> serverID;         // held by the send-later service under this id
    std::optional<QString> serverMessageID;  // the Message-ID it was handed over with
    // Refused for good (a refused sign-in, a 5xx answer): not tried again
    // until the user sends it anew.
    std::optional<bool> failedForGood;
    // When the server began refusing a send the user scheduled; its tries
    // slow down from there and stop after some hours.
    std::optional<Date> failingSince;

    ScheduledSend(Draft draft, Date sendAt) : id(QUuid::createUuid()), draft(std::move(draft)), sendAt(sendAt) {}
    ScheduledSend(QUuid id, Draft draft, Date sendAt) : id(id), draft(std::move(draft)), sendAt(sendAt) {}

    // The row id: the UUID's upper-case text.
    QString rowID() const;

    QJsonObject toJson() const;
    static ScheduledSend fromJson(const QJsonObject &o);
    friend bool operator==(const ScheduledSend &a, const ScheduledSend &b);
};

size_t qHash(const ScheduledSend &s, size_t seed = 0);

} // namespace qb
