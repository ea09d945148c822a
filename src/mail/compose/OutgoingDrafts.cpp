/*
 * Turns a draft into the message that is sent or saved, and names the reasons why it can't be.
 * messageOf() is the centre: it reads the recipients strictly or loosely, settles the sender and
 * passes HTML through composedHTML(). The ComposeError it may throw is recognised by its type in
 * failsForGood(), which tells callers not to retry.
 */
#include "mail/compose/OutgoingDrafts.h"

#include "settings/PreferencesStore.h"
#include "mail/compose/DraftChecks.h"
#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "mail/text/ComposeHTML.h"

#include <QUuid>

namespace qb {

ComposeError::ComposeError(Case c, QString text) : Error(std::move(text)), m_case(c) {}

ComposeError ComposeError::invalidAddress(const QString &address)
{
    // The placeholder is "%@", which QString::arg() doesn't know, so it is replaced as plain text.
    return ComposeError(Case::invalidAddress,
                        localized("“%@” is not an email address.", "“%@” is not an email address.",
                                  "The placeholder is what the user typed as an address.")
                            .replace(QLatin1String("%@"), address));
}

ComposeError ComposeError::noRecipients()
{
    return ComposeError(Case::noRecipients, localized("Add at least one recipient."));
}

ComposeError ComposeError::noDraftsFolder()
{
    return ComposeError(Case::noDraftsFolder, localized("This account has no Drafts folder on the server."));
}

ComposeError ComposeError::noAccount()
{
    return ComposeError(Case::noAccount, localized("Choose an account to send from."));
}

namespace outgoing {

QString newMessageID(const MailAccount &account) { return messageIDFor(account, QUuid::createUuid()); }

QString messageIDFor(const MailAccount &account, const QUuid &id)
{
    const qsizetype at = account.address.lastIndexOf(QLatin1Char('@'));
    QString domain = at < 0 ? QString() : account.address.mid(at + 1).trimmed();
    if (domain.isEmpty())
        domain = QStringLiteral("localhost");
    // No randomness enters here: the same id and domain give the same Message-ID each time.
    const QString uuid = id.toString(QUuid::WithoutBraces).toUpper();
    return QLatin1Char('<') + uuid + QLatin1Char('@') + domain + QLatin1Char('>');
}

ComposedHTML composedHTML(const QString &html)
{
    // Unwrapping leaves HTML without the compose style unchanged, so an equal result means that it
    // still needs the wrapper. The closing tag added below belongs to that wrapper.
    QString styled = html;
    // Wrapped once: a draft readied by the composer comes here again.
    if (ComposeHTML::unwrappedComposeStyle(html) == html) {
        const auto font = PreferencesStore::sharedMessageFont();
        styled = ComposeHTML::wrappedInComposeStyle(font.family, int(font.size)) + html + QStringLiteral("</div>");
    }
    const auto extracted = ComposeHTML::extractingDataPictures(styled);
    ComposedHTML out{extracted.html, {}};
    for (const InlinePicture &p : extracted.pictures)
        out.pictures.append(OutgoingAttachment{p.id, p.filename, p.mimeType, p.data, p.contentID});
    return out;
}

OutgoingMessage messageOf(const Draft &draft, const MailAccount &account, const QString &messageID,
                          bool needsRecipients)
{
    OutgoingMessage m;
    // An entry may hold several addresses. A draft being saved keeps what
    // was typed, half-typed addresses too; only a send needs them whole.
    if (needsRecipients) {
        m.to = Compose::checkedAddresses(draft.to);
        m.cc = Compose::checkedAddresses(draft.cc);
        m.bcc = Compose::checkedAddresses(draft.bcc);
        // One address in any of the three lists is enough, so a message with only bcc recipients
        // goes through.
        if (m.to.isEmpty() && m.cc.isEmpty() && m.bcc.isEmpty())
            throw ComposeError::noRecipients();
    } else {
        m.to = Compose::looseAddresses(draft.to);
        m.cc = Compose::looseAddresses(draft.cc);
        m.bcc = Compose::looseAddresses(draft.bcc);
    }
    // A sender without an address counts as none, and the account's own address is used.
    if (draft.from && !draft.from->email.isEmpty()) {
        m.from = *draft.from;
    } else {
        // An account named after its address gets no display name, so the address doesn't appear
        // twice.
        const QString name = account.name == account.address ? QString() : account.name;
        m.from = MailAddress(name, account.address);
    }
    m.subject = draft.subject;
    m.body = draft.body;
    m.attachments = draft.attachments;
    if (draft.html && !draft.html->isEmpty()) {
        ComposedHTML composed = composedHTML(*draft.html);
        m.html = std::move(composed.html);
        // Must follow the assignment of the draft's own attachments, which would otherwise
        // overwrite the pictures.
        m.attachments += composed.pictures;
    }
    m.messageID = messageID;
    m.inReplyTo = draft.inReplyTo;
    m.references = draft.references;
    // A saved draft keeps the message's default here, whatever the draft asks for.
    if (needsRecipients)
        m.tracksOpens = draft.tracksOpens;
    return m;
}

QStringList recipientAddresses(const OutgoingMessage &message)
{
    // Repeats stay: an address in both to and cc is listed twice.
    QStringList out;
    for (const auto *list : {&message.to, &message.cc, &message.bcc})
        for (const MailAddress &a : *list)
            out.append(a.email);
    return out;
}

bool failsForGood(const std::exception &error)
{
    return dynamic_cast<const ComposeError *>(&error) != nullptr || isPermanentFailure(error);
}

} // namespace outgoing
} // namespace qb
