#pragma once

// What the store needs of a draft to send or save it: the message it makes,
// its new Message-ID, and the failures of a draft that no retry can mend.

#include "mail/model/Draft.h"
#include "mail/model/MailAccount.h"
#include "mail/model/OutgoingAttachment.h"
#include "mail/model/OutgoingMessage.h"
#include "platform/base/Error.h"

#include <QList>
#include <QString>
#include <QUuid>

namespace qb {

class ComposeError : public Error {
public:
    enum class Case { invalidAddress, noRecipients, noDraftsFolder, noAccount };

    static ComposeError invalidAddress(const QString &address);
    static ComposeError noRecipients();
    static ComposeError noDraftsFolder();
    static ComposeError noAccount();

    Case errorCase() const { return m_case; }

private:
    ComposeError(Case c, QString text);
    Case m_case;
};

namespace outgoing {

// "<UUID@domain>" with the domain of the account's address ("localhost"
// when it has none).
QString newMessageID(const MailAccount &account);
// The same form around a given id: the Message-ID that stays with one draft.
QString messageIDFor(const MailAccount &account, const QUuid &id);

// A draft's HTML as it leaves this device: in the compose style (unless it
// already is, as a draft the composer readied is) with its data: pictures
// turned into cid: references and inline attachments.
struct ComposedHTML {
    QString html;
    QList<OutgoingAttachment> pictures;
};
ComposedHTML composedHTML(const QString &html);

// The message a draft makes for the account, every address of every
// recipient entry, its HTML composed as above (the draft's attachments
// first, then the inline pictures), whichever path made the draft. For
// sending (`needsRecipients`) it throws ComposeError for a piece that isn't
// an address or when there is nobody to send to; for saving it never fails:
// a piece that doesn't parse stays as typed.
OutgoingMessage messageOf(const Draft &draft, const MailAccount &account, const QString &messageID,
                          bool needsRecipients = true);

// The addresses of to, cc and bcc in that order.
QStringList recipientAddresses(const OutgoingMessage &message);

// A send that no retry will mend: a refused sign-in, a 5xx refusal, no
// outgoing server, or a draft that can't become a message.
bool failsForGood(const std::exception &error);

} // namespace outgoing
} // namespace qb
