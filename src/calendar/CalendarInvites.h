#pragma once

#include "calendar/CalendarInvite.h"
#include "mail/model/MailAttachment.h"
#include "mail/model/MailMessage.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>

namespace qb {

class AttachmentLoads;

// The invitations of messages, each read once per message and kept in
// memory for the invitation card.
class CalendarInvites : public QObject {
    Q_OBJECT
public:
    struct State {
        enum class Kind { loading, ready, unreadable, failed };
        Kind kind = Kind::loading;
        std::optional<CalendarInvite> invite;
        QString reason; // failed: why the file could not be had; unreadable: why it did not read
        QByteArray bytes; // ready: the file as it came, which goes into the calendar as it stands
        bool operator==(const State &) const = default;
    };

    using QObject::QObject;

    std::optional<State> state(const QString &messageID) const;
    // Downloads and reads the invitation unless it is loading or read; a
    // failed download stays failed until `retry`. The file comes from the
    // store's attachments (none: the download fails).
    QCoro::Task<void> load(MailMessage message, AttachmentLoads *attachments, bool retry = false);

signals:
    void changed(const QString &messageID);

private:
    void put(const QString &messageID, const State &state);
    QHash<QString, State> m_states;
};

} // namespace qb
