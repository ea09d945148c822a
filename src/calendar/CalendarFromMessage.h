#pragma once

// A message turned into a calendar event: the record handed to the event
// editor, the reading of an event out of free text (by a language model,
// else by the date detector), and the invitation that goes out with mail.

#include "ai/AIStream.h"
#include "ai/AITypes.h"
#include "calendar/CalendarBook.h"
#include "mail/model/OutgoingAttachment.h"

#include <QCoro/QCoroTask>
#include <QUuid>
#include <functional>
#include <optional>

namespace qb {

class MailMessage;

// A mail to write, as the composer takes it.
struct CalendarMailto {
    QStringList to, cc, bcc;
    QString subject;
    QString body;
    bool operator==(const CalendarMailto &) const = default;
};

struct CalendarFromMessage {
    using Model = std::function<AIStream(const AIRequest &)>;

    QUuid id = QUuid::createUuid();
    QString text;
    QString subject;
    QString notes;
    std::optional<CalendarDraft> prepared;

    // `link` is the address that opens the message again, when there is one.
    static CalendarFromMessage fromMessage(const MailMessage &message, const std::optional<QUrl> &link);
    std::optional<std::pair<QString, QString>> pendingSource() const;

    static QCoro::Task<std::optional<CalendarDraft>> readEvent(QString text, std::optional<QString> subject, Date now, Model model);
    static AIRequest request(const QString &text, const std::optional<QString> &subject, Date now, const QTimeZone &zone);
    static std::optional<CalendarDraft> parseAnswer(const QString &answer, const QTimeZone &zone);
    static std::optional<CalendarDraft> detectEvent(const QString &text, const std::optional<QString> &subject, Date now);

    // The REQUEST object for a saved draft; the organizer must be one valid
    // address and the UID one line, else there is nothing to send.
    static std::optional<QString> invitation(const CalendarDraft &draft, const QString &uid, const QString &organizerName,
                                             const QString &organizerAddress, Date now);
    static OutgoingAttachment invitationPart(const QString &object);
    // The plain parts of the invitation mail for a saved draft.
    static CalendarMailto draft(const CalendarDraft &saved);
};

} // namespace qb
