/*
 * Assembles the mail service from the parts held in the struct: client IDs, timeouts and transport
 * first, then the API switches, then one session maker for each back-end. Each call builds a new
 * service, while the HTTP client and the remote-id store are shared between them.
 */
#include "mail/backends/MailBackends.h"

#include "mail/gmail/GmailSession.h"
#include "mail/graph/GraphSession.h"
#include "mail/imap/ImapMailSession.h"
#include "mail/service/ImapMailService.h"
#include "mail/settings/AccountSettings.h"

namespace qb {

std::shared_ptr<ImapMailService> MailBackends::makeService() const
{
    auto service = std::make_shared<ImapMailService>();
    service->googleClientID = googleClientID;
    service->googleClientSecret = googleClientSecret;
    service->microsoftClientID = microsoftClientID;
    service->timeout = std::chrono::seconds(20);
    service->outgoingTimeout = std::chrono::seconds(60);
    service->transport = http;
    // Gmail and Graph accounts fall back to IMAP/SMTP when their interface
    // is switched off in the settings.
    if (const AccountSettings *s = switches) {
        // The lambda holds the settings pointer, not today's answer, so a switch flipped later
        // counts at the next call.
        service->usesGmailAPI = [s] { return s->usesGmailAPI(); };
        service->usesGraphAPI = [s] { return s->usesGraphAPI(); };
    }
    service->makers.imap = ImapMailSession::maker();
    // The stated return type turns the result into the interface pointer.
    service->makers.gmail = [](GmailSessionParts parts) -> std::shared_ptr<GmailSessionOpening> {
        return GmailSession::make(std::move(parts));
    };
    service->makers.graph = GraphSession::maker();
    service->makers.graphSendMIME = GraphSession::sendMIMEMaker(http);
    service->remoteIDs = remoteIDs;
    if (confirmations)
        service->hostConfirmations = confirmations;
    return service;
}

} // namespace qb
