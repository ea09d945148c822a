#pragma once

#include "mail/model/MailAddress.h"
#include "platform/base/Date.h"

#include <QJsonObject>
#include <QPointF>
#include <QString>
#include <QUuid>
#include <optional>

namespace qb {

class MailMessage;

// A message or a note pinned to the desktop: what it showed when pinned,
// where its window stands, its look and how to find it again. A note
// record carries `noteID`; a message record does not.
struct DesktopNote {
    enum class Appearance { system, light, dark };
    // A pinned note as it stands in the notes now, which its card shows.
    struct Current {
        QString title;
        QString preview;
        Date updatedAt;
        bool operator==(const Current &) const = default;
    };

    QUuid id;
    // The message's local id; rewritten when it is found under another.
    QString messageID;
    QString accountID;
    // The Message-ID header, for finding the message again.
    std::optional<QString> headerID;
    MailAddress from;
    QString subject;
    QString preview;
    Date date;
    // The window's top-left corner in the desktop's global coordinates (y
    // growing downwards, as Qt places windows).
    QPointF topLeft;
    // A forced look; none follows the desktop's.
    std::optional<Appearance> appearance;
    std::optional<QString> noteID;

    bool isNote() const { return noteID.has_value(); }

    static DesktopNote fromMessage(const MailMessage &message, QPointF topLeft);
    static DesktopNote fromNote(const QString &noteID, const QString &title, const QString &preview, Date updatedAt,
                                QPointF topLeft);

    QJsonObject toJson() const;
    static DesktopNote fromJson(const QJsonObject &o);
    bool operator==(const DesktopNote &) const = default;
};

size_t qHash(const DesktopNote &note, size_t seed = 0) noexcept;

} // namespace qb
