#pragma once

// Gmail's records turned into the system's: folder names, message headers
// with their keywords, label names and list traits, previews, and the pieces
// of a message's part tree that make its body. Pure functions.

#include "mail/gmail/GmailRecords.h"
#include "mail/model/MailAttachment.h"
#include "mail/model/MailCategory.h"
#include "mail/model/MailTraits.h"
#include "mail/model/MailUnsubscribe.h"
#include "mail/model/RemoteBody.h"
#include "mail/model/RemoteMessage.h"
#include "platform/base/Date.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace qb::gmail {

using Labels = QHash<QString, GmailLabel>;

// User labels whose names begin with this carry the app's own labels.
inline constexpr QLatin1StringView hiddenLabelPrefix{"Quillbox/"};

// The name shown for a folder path: "Inbox" for the inbox, else the last
// non-empty part, decoded from modified UTF-7.
QString folderDisplayName(const QString &path);

// Gmail's internalDate (milliseconds since 1970); the distant past when it
// is missing or unreadable.
Date messageDate(const GmailMessage &message);

// Splits at commas outside double quotes and angle brackets; pieces that
// hold no address are dropped.
QList<MailAddress> parseAddressList(const QString &text);

// The smart-inbox category Gmail gave: the first category label that decides.
std::optional<MailCategory> categoryFromLabels(const QStringList &labelIds);

// The "$Quillbox_" keywords of the hidden labels among `labelIds`, sorted.
QStringList keywords(const QStringList &labelIds, const Labels &labels);
// The names of the user labels a message carries (hidden ones left out), sorted.
QStringList labelNames(const GmailMessage &message, const Labels &labels);
// What the message's list and bulk-mail headers say, with Gmail's category.
MailTraits traits(const GmailMessage &message);
std::optional<MailUnsubscribe> unsubscribe(const GmailMessage &message);

RemoteMessage remoteMessage(const GmailMessage &message, quint32 uid, const Labels &labels);
RemotePreview preview(const GmailMessage &message);

// ---- the part tree of a whole message ----

// A calendar part by its MIME type.
bool isCalendarType(const QString &lowerMimeType);
// Whether the part may carry the body's text: text/plain or text/html, no
// file name, not marked as an attachment.
bool isTextCandidate(const GmailPart &part);
// An image the HTML may show by its Content-ID, small enough to embed.
bool isInlineCandidate(const GmailPart &part);
// The "cid:" reference of an inline candidate.
QString contentReference(const GmailPart &part);
// Whether some part is a named invitation (.ics file or a calendar type with a name).
bool hasNamedInvitation(const QList<const GmailPart *> &parts);
// The attachment a part stands for, or nothing when it is none.
std::optional<MailAttachment> attachment(const GmailPart &part, const QSet<QString> &embedded, bool namedInvitation);
// A part's bytes as text in its charset; bytes invalid in it are read as
// UTF-8 with replacement characters.
QString decodedText(const GmailPart &part, const QByteArray &bytes);

} // namespace qb::gmail
