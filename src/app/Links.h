#pragma once

#include "mail/model/Draft.h"
#include "mail/model/OutgoingAttachment.h"
#include "mail/text/Mailto.h"
#include "organizer/SharedItems.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <optional>

namespace qb {

class MailMessage;

// A link of the application's scheme that names a message: by its
// Message-ID, or by account and message id.
struct MessageLink {
    std::optional<QString> messageID; // the Message-ID header
    QString accountID;
    QString id;

    bool operator==(const MessageLink &) const = default;
};

// A link of the application's scheme the shell answers: "share" with the
// id of a hand-over item.
struct DeepLink {
    QUuid shareID;

    // None for another scheme (compared without letter case), a link
    // without a host, another host, or a share link without a valid "id".
    static std::optional<DeepLink> parse(const QUrl &url, const QString &scheme);
};

// "<scheme>://message?mid=<Message-ID>" or "?account=<id>&id=<id>", the
// three items read as a to-do's link reads them.
std::optional<MessageLink> parseMessageLink(const QUrl &url, const QString &scheme);
// The link to a stored message: by its Message-ID when it has one, else by
// account and id; none without a scheme.
std::optional<QUrl> messageLinkFor(const MailMessage &message, const QString &scheme);

// The links among a start's arguments that a running copy should open:
// those of the application's scheme and mailto: links.
QStringList linksInArguments(const QStringList &arguments, const QString &scheme);

// A mailto: link put into a new draft: its recipients and subject replace
// the draft's, and its text goes before the draft's own (the signature).
void applyMailto(Draft &draft, const Mailto &mailto);


} // namespace qb
