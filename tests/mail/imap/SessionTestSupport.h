/*
 * Gives the IMAP session tests their common ground: settings that reach the shared Dovecot over
 * TLS, a signed-in session under test, and a second client that changes the mailbox behind its
 * back. Messages are built as raw bytes, appended through the second client, and compared by UID.
 * Tests derive from SharedDovecotTest to get the running server.
 */
#pragma once

#include "mail/imap/ImapMailSession.h"
#include "platform/imap/ImapServer.h"
#include "support/TestSupport.h"
#include "support/servers/DovecotServer.h"
#include "support/servers/ImapScriptedServer.h"
#include "support/servers/ImapTestCertificate.h"

#include <gtest/gtest.h>

namespace qb::test {

using namespace std::chrono_literals;

inline imap::ImapServerSettings dovecotSettings(DovecotServer &d)
{
    imap::ImapServerSettings s;
    s.host = d.host();
    s.port = d.tlsPort();
    s.security = imap::ImapServerSettings::Security::Tls;
    // The test server's own certificate has to be listed here for the TLS connection to be
    // accepted.
    s.trustedCertificates = {d.certificate()};
    s.commandTimeout = 10s;
    s.connectTimeout = 10s;
    return s;
}

inline ImapSessionParts dovecotParts(DovecotServer &d, const QString &user)
{
    ImapSessionParts p;
    p.username = user;
    p.host = d.host();
    p.signIn = MailSignIn::withPassword(DovecotServer::password(user));
    p.hasSignedIn = true;
    p.settings = dovecotSettings(d);
    p.usage = std::make_shared<MailUsage>();
    return p;
}

// A session for a fresh Dovecot user, opened as the mail service opens it.
inline std::shared_ptr<ImapMailSession> openSession(DovecotServer &d, const QString &user)
{
    auto session = ImapMailSession::create(dovecotParts(d, user));
    runTask(session->connectAndSignIn());
    return session;
}

// A second client of the same mailbox, through the library alone.
inline std::shared_ptr<imap::ImapServer> otherClient(DovecotServer &d, const QString &user)
{
    auto server = imap::ImapServer::create(dovecotSettings(d));
    runTask(server->main()->connectToServer());
    runTask(server->main()->login(user, DovecotServer::password(user)));
    return server;
}

// Base64 in lines of 76 characters, as a message body carries it.
inline QByteArray base64Lines(const QByteArray &data)
{
    const QByteArray b64 = data.toBase64();
    QByteArray lines;
    // The last line gets its CRLF too: 100 bytes encode to 136 characters, giving lines of 76 and
    // 60. Empty data gives no lines.
    for (qsizetype i = 0; i < b64.size(); i += 76)
        lines += b64.mid(i, 76) + "\r\n";
    return lines;
}

// The messageID comes without angle brackets, and extraHeaders must end in CRLF if given, because
// MIME-Version follows it directly. The Date is fixed, so messages built here can't be told apart
// by it.
inline QByteArray plainMessage(const QByteArray &subject, const QByteArray &messageID,
                               const QByteArray &body = "Hello there.\r\n", const QByteArray &extraHeaders = {})
{
    return "From: Alice Example <alice@example.org>\r\n"
           "To: Bob <bob@example.net>\r\n"
           "Subject: " + subject + "\r\n"
           "Date: Tue, 15 Dec 2026 10:00:00 +0100\r\n"
           "Message-ID: <" + messageID + ">\r\n"
           + extraHeaders +
           "MIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n"
           "\r\n" + body;
}

// Appends through a second client; returns the UIDs in order.
inline QList<quint32> appendAll(imap::ImapServer &client, const QString &folder, const QList<QByteArray> &messages)
{
    QList<quint32> uids;
    for (const auto &m : messages) {
        const auto uid = runTask(client.main()->append(folder, m));
        // A 0 stands in when the append reports no UID, which keeps the result in step with the
        // messages.
        uids.append(uid ? uid->uids.ranges().front().first : 0);
    }
    return uids;
}

inline QList<quint32> uidsOf(const QList<RemoteMessage> &messages)
{
    QList<quint32> out;
    for (const auto &m : messages)
        out.append(m.uid);
    return out;
}

// Looks up how often a request was counted. The name may carry arguments, which are cut off at the
// parenthesis: "folders(x)" reads the counter "asked_folders". A counter that is absent from the
// snapshot reads as 0.
inline qint64 usageOf(const ImapMailSession &session, const QString &name)
{
    const auto snapshot = session.usage()->snapshot();
    const qsizetype paren = name.indexOf(QLatin1Char('('));
    const auto it = snapshot.find(QStringLiteral("asked_") + (paren >= 0 ? name.left(paren) : name));
    return it == snapshot.end() ? 0 : it->second;
}

// Tests against the Dovecot every suite of this executable shares; each
// test signs in as users of its own.
class SharedDovecotTest : public ::testing::Test {
protected:
    DovecotServer &dovecot = DovecotServer::shared();
    // A fixture with its own SetUp has to call this one first, as the check for a running server
    // is made here.
    void SetUp() override
    {
        if (!dovecot.isRunning())
            GTEST_FAIL() << "Dovecot did not start: " << dovecot.error().toStdString();
    }
};

} // namespace qb::test
