#pragma once

// The drafts the store makes from stored mail: replies and replies to all
// (recipients without the user's own addresses, "Re: " subject, threading,
// attribution and quote, signature), forwards (header block and the
// message's text), new drafts, and the addresses the user can send from.
// Pure functions; any thread.

#include "mail/compose/AppIdentity.h"
#include "mail/model/Draft.h"
#include "mail/model/MailAccount.h"
#include "mail/model/MailAddress.h"
#include "mail/text/Mailto.h"
#include "platform/base/Date.h"

#include <QList>
#include <QString>
#include <optional>

namespace qb {
class MailMessage;
} // namespace qb

namespace qb::Compose {

// One address the user can send from.
struct Sender {
    QString accountID;
    MailAddress address;

    // The account id, "|" and the lower-cased address.
    QString id() const { return accountID + QLatin1Char('|') + address.email.toLower(); }
    friend bool operator==(const Sender &, const Sender &) = default;
};

// "Name <address>", the name quoted when it holds list separators; the bare
// address when there is no name.
QString headerText(const MailAddress &address);
QStringList headerTexts(const QList<MailAddress> &addresses);
// The subject with "Re"/"Fwd" in front unless it already begins with "<prefix>:".
QString prefixedSubject(const QString &subject, const QString &prefix);
// "> " before each line, ">" for an empty one.
QString quotedText(const QString &text);
// "Jan 5, 2025 at 3:04 PM": always English, in the user's region and time zone.
QString quoteDate(const Date &date);

// The account's address, an alias, or a plus or subdomain variant of one of them.
bool isOwnAddressOrVariant(const QString &email, const MailAccount &account);
std::optional<MailAddress> ownAddressVariant(const QString &email, const MailAccount &account);


// The account has a plain or an HTML signature that isn't blank.
bool hasSignature(const MailAccount &account);
// The plain signature block: "\n\n" and the trimmed signature; for an
// account with no signature at all, "\n\n" and the "Sent with" line when
// the user keeps it; empty when not asked for (or only an HTML signature).
QString sentWithLine(const MailAccount &account, bool include, const AppIdentity &app);
// The HTML signature block behind its spacer: the HTML signature, or for an
// account with no signature at all the "Sent with" line when the user keeps
// it; none when not asked for (or only a plain signature).
std::optional<QString> withSpacer(const MailAccount &account, bool include, const AppIdentity &app);

// The signature alone for the editor's signature place: the HTML
// signature, else the plain one as HTML, else the app's line when the user
// keeps it; none otherwise.
std::optional<QString> signatureHTML(const MailAccount &account, const AppIdentity &app);
// "<div>Sent with Quillbox</div>", the name a link to the web site when
// there is one.
QString sentWithHTML(const AppIdentity &app);

Draft newMessage(const std::optional<MailAccount> &account, bool addsSignature, const AppIdentity &app);
Draft reply(const MailMessage &message, bool all, const MailAccount &account, bool addsSignature, const AppIdentity &app);
Draft forward(const MailMessage &message, const MailAccount &account, bool addsSignature, const AppIdentity &app);
// Whether replying to all reaches someone the plain reply does not.
bool offersReplyAll(const MailMessage &message, const MailAccount &account);

// A prefill replaces the recipients and the subject; its body goes in front
// of the draft's (the signature block brings its own blank lines).
Draft applyMailto(Draft draft, const Mailto &mailto);
// A message stored on the server as a new draft to carry on with: its
// recipients, subject, body (the sending style taken off its HTML), alias,
// threading and saved place; no attachments (the store adds them).
Draft continuingDraft(const MailMessage &message, const MailAccount &account);
// The questionnaire the feedback mail starts with.
QString feedbackBody(const QString &appName);

// Every account's address, then its aliases, in the accounts' order.
QList<Sender> senders(const QList<MailAccount> &accounts);
// The same, plus the draft's own `from` (a variant chosen by a reply) after
// its account's last sender when it is not among them.
QList<Sender> senders(const QList<MailAccount> &accounts, const Draft &draft);
// Empty without an account id; else the account id, "|" and the lower-cased
// sending address (the draft's `from`, else the account's address).
QString senderID(const Draft &draft, const std::optional<MailAccount> &account);

// The words the user wrote in a reply, on one line: without the attribution
// line and the quote below it, and without the signature.
QString draftOwnText(const QString &text, const QString &signature);

} // namespace qb::Compose
