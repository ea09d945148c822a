#pragma once

// A message to send or store, before it is written as MIME.

#include "platform/mime/Mailbox.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace qb::mime {

struct OutgoingAttachment {
    QString filename;
    QString mimeType; // may carry parameters ("text/calendar; method=REQUEST")
    QByteArray data;
    std::optional<QString> contentId; // without angle brackets
    bool isInline = false;
};

struct MessageId {
    QString localPart;
    QString domain;
    bool operator==(const MessageId &) const = default;
    QString toString() const { return localPart + u'@' + domain; }

    // Parses "<local@domain>" (blanks around and brackets optional). Nothing
    // when there is no at sign or either side is empty.
    static std::optional<MessageId> parse(const QString &text);
    // A fresh random id in `domain` (the sender's domain).
    static MessageId generate(const QString &domain);
};

struct OutgoingEmail {
    Mailbox from;
    QList<Mailbox> to;
    QList<Mailbox> cc;
    QList<Mailbox> bcc;
    QString subject;
    QString text;
    std::optional<QString> html;
    QList<OutgoingAttachment> attachments;
    // Extra header fields (In-Reply-To, References, List-Unsubscribe, ...), in
    // order. Fields that the writer produces itself are ignored here.
    QList<QPair<QString, QString>> extraHeaders;
    std::optional<MessageId> messageId; // generated when absent
    std::optional<QDateTime> date;      // now when absent

    // Every recipient (To, Cc, Bcc) in order, duplicates removed (case of the
    // address ignored): the SMTP envelope's recipients.
    QList<Mailbox> envelopeRecipients() const;
};

} // namespace qb::mime
