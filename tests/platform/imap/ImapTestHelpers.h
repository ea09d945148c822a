/*
 * Shared setup for the IMAP tests that talk to a real Dovecot server. Connection settings are
 * derived from the running server, and signing in builds on them: it adds a user, creates a client
 * and runs its main connection through connecting and login. Server startup has to be checked
 * before either is used.
 */
#pragma once

#include "platform/imap/ImapServer.h"
#include "support/TestSupport.h"
#include "support/servers/DovecotServer.h"

#include <gtest/gtest.h>

namespace qb::imap::test {

using qb::test::runTask;
using namespace std::chrono_literals;

// The flag picks port and security mode together, since the two have to match. The server's own
// certificate is the trusted one, so verification stays on.
inline ImapServerSettings dovecotSettings(qb::test::DovecotServer &d, bool tls = true)
{
    ImapServerSettings s;
    s.host = d.host();
    s.port = tls ? d.tlsPort() : d.startTlsPort();
    s.security = tls ? ImapServerSettings::Security::Tls : ImapServerSettings::Security::StartTls;
    s.verifyCertificates = true;
    s.trustedCertificates = {d.certificate()};
    s.commandTimeout = 10s;
    s.connectTimeout = 10s;
    return s;
}

// A fresh Dovecot user, signed in on a new server object.
struct DovecotAccount {
    QString user;
    std::shared_ptr<ImapServer> server;
};

inline DovecotAccount signedIn(qb::test::DovecotServer &d, const QString &prefix, bool tls = true)
{
    DovecotAccount a;
    a.user = d.addUser(prefix);
    a.server = ImapServer::create(dovecotSettings(d, tls));
    runTask(a.server->main()->connectToServer());
    runTask(a.server->main()->login(a.user, qb::test::DovecotServer::password(a.user)));
    return a;
}

// The Message-ID comes from the subject's first ten bytes (twenty hex digits), so subjects that
// agree there share one. Extra headers must end in CRLF.
inline QByteArray sampleMessage(const QByteArray &subject, const QByteArray &body = "Hello there.\r\n",
                                const QByteArray &extraHeaders = {})
{
    return "From: Alice Example <alice@example.org>\r\n"
           "To: Bob <bob@example.net>\r\n"
           "Subject: " + subject + "\r\n"
           "Date: Tue, 15 Dec 2026 10:00:00 +0100\r\n"
           "Message-ID: <" + subject.toHex().left(20) + "@example.org>\r\n"
           + extraHeaders +
           "MIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n"
           "\r\n" + body;
}

// FAIL returns from the enclosing function, so this belongs directly in a test body.
#define QB_NEED_DOVECOT(d)                                                                 \
    do {                                                                                   \
        if (!(d).isRunning())                                                              \
            FAIL() << "Dovecot did not start: " << (d).error().toStdString();             \
    } while (0)

} // namespace qb::imap::test
