#pragma once

#include "mail/model/MailAddress.h"
#include "mail/model/OutgoingAttachment.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>

namespace qb {

// A message ready for a back-end to send or store.
struct OutgoingMessage {
    MailAddress from;
    QList<MailAddress> to;
    QList<MailAddress> cc;
    QList<MailAddress> bcc;
    QString subject;
    QString body;
    std::optional<QString> html;
    QList<OutgoingAttachment> attachments;
    QString messageID;
    std::optional<QString> inReplyTo;
    QStringList references;
    std::map<QString, QString> headers;   // further header fields by name
    std::optional<bool> tracksOpens;

    friend bool operator==(const OutgoingMessage &a, const OutgoingMessage &b);
};

size_t qHash(const OutgoingMessage &m, size_t seed = 0);

} // namespace qb
