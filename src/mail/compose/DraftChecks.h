#pragma once

// Whether a draft can be sent, and in which words it cannot: recipients,
// an account, a non-empty message; the attachment size warning; the names
// and size texts of attachments. Pure functions; any thread.

#include "mail/model/Draft.h"
#include "mail/model/MailAccount.h"
#include "mail/model/MailAddress.h"
#include "mail/model/OutgoingAttachment.h"

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace qb::Compose {

// Most servers refuse messages above this; the composer only warns.
inline constexpr qint64 attachmentLimit = 25'000'000;

// Every entry split at commas outside quotes, trimmed, blanks dropped;
// throws ComposeError invalidAddress naming the first piece that isn't an address.
QList<MailAddress> checkedAddresses(const QStringList &entries);
// The same, never failing: a piece that doesn't parse becomes a bare email.
QList<MailAddress> looseAddresses(const QStringList &entries);

QString withoutWhitespace(const QString &text);
// The signature text the emptiness test discounts.
QString plainSignature(const MailAccount &account, bool addsAppSignature = true);
bool isBlank(const Draft &draft, const QString &signature);

// Why the draft can't be sent, or nothing when it can.
std::optional<QString> sendProblem(const Draft &draft, const std::optional<MailAccount> &account,
                                   bool addsAppSignature);
// The same with the user's addsAppSignature setting.
std::optional<QString> sendProblem(const Draft &draft, const std::optional<MailAccount> &account);

// The draft as it goes to the store's send queue: one checked address to an
// entry, the HTML in the compose style with its data: pictures turned into
// inline attachments after the draft's own. Throws ComposeError for a bad address.
Draft sendable(const Draft &draft);
// A draft given back by the send queue (undone in a window, refused) as the
// composer edits it: the compose style taken off and the inline pictures
// put back into the HTML as data: pictures.
Draft editable(const Draft &draft);
// The warning for attachments over 25,000,000 bytes together.
std::optional<QString> sizeProblem(const QList<OutgoingAttachment> &attachments);
// A byte count in decimal units ("1.2 MB").
QString sizeText(qint64 bytes);
inline QString sizeText(const OutgoingAttachment &a) { return sizeText(a.data.size()); }

// A pasted picture named "Pasted Image.png", "Pasted Image 2.png"… after the names in use.
OutgoingAttachment pastedImage(const QByteArray &data, const QString &mimeType, const QSet<QString> &namesInUse);

} // namespace qb::Compose
