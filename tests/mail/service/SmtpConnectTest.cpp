// Connecting to an outgoing server: security, local hosts, the one extra
// attempt after a late greeting, and what counts as a time-out.

#include "ServiceTestSupport.h"
#include "mail/service/ImapMailService.h"
#include "platform/smtp/SmtpErrors.h"
#include "support/servers/SmtpTestServer.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace std::chrono_literals;
using qb::test::expectThrow;
using qb::test::LogCapture;
using qb::test::runTask;
using qb::test::SmtpTestServer;
using qb::test::TcpRelay;
using U = MailServiceError::Unreachable;

// Checks how ImapMailService opens an outgoing SMTP connection. Two predicates are tried on plain
// values first: which hosts count as local and which errors count as time-outs. The other tests
// share one implicit-TLS and one STARTTLS server, started once for the suite, and use a TcpRelay
// in front of a server or in place of one to hold back the greeting. The relay's connection count
// and the captured log together show whether a second attempt was made.
TEST(SmtpConnection, LocalHosts)
{
    for (const char *host : {"LOCALHOST.", "localhost", "[::1]", "::1", " 127.0.0.1\t", "127.8.9.10"})
        EXPECT_TRUE(ImapMailService::isLocalHost(host)) << host;
    // Nothing is expanded or matched by its beginning: the short form 127.1 is not local, and
    // neither is localhost.example.com.
    for (const char *host : {"127.1", "::2", "0.0.0.0", "128.0.0.1", "localhost.example.com", "smtp.example.com", ""})
        EXPECT_FALSE(ImapMailService::isLocalHost(host)) << host;
}

TEST(SmtpConnection, WhatCountsAsATimeout)
{
    using smtp::SmtpConnectionError;
    EXPECT_TRUE(ImapMailService::isTimeout(SmtpConnectionError(SmtpConnectionError::Kind::SlowGreeting, "Response timeout")));
    EXPECT_TRUE(ImapMailService::isTimeout(MailServiceError::timedOut()));
    EXPECT_TRUE(ImapMailService::isTimeout(MailServiceError::outgoingUnreachable("h", 587, U::slowGreeting)));
    // Of the unreachable reasons tried here, a slow greeting and a missing sign-in answer are
    // time-outs, while a refusal of the same host and port is not.
    EXPECT_TRUE(ImapMailService::isTimeout(MailServiceError::outgoingUnreachable("h", 587, U::noSignInAnswer)));
    EXPECT_FALSE(ImapMailService::isTimeout(MailServiceError::outgoingUnreachable("h", 587, U::refused)));
    EXPECT_TRUE(ImapMailService::isTimeout(Error("x", "the read timed out")));
    EXPECT_TRUE(ImapMailService::isTimeout(SmtpConnectionError(SmtpConnectionError::Kind::Timeout, "Connect timeout")));
    EXPECT_FALSE(ImapMailService::isTimeout(MailServiceError::signInRefused("Invalid credentials")));
    EXPECT_FALSE(ImapMailService::isTimeout(SmtpConnectionError(SmtpConnectionError::Kind::Refused, "Connection refused")));
}

class SmtpConnectTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        for (const char *mode : {"tls", "starttls"}) {
            auto *server = new SmtpTestServer(QJsonObject{{"mode", mode}});
            QString error;
            // A server that fails to start leaves its pointer null and its reason in s_error.
            // SetUp then fails each test with that text before the body can use the pointer.
            if (!server->start(&error)) {
                s_error = error;
                delete server;
                return;
            }
            (QByteArray(mode) == "tls" ? s_tls : s_startTls) = server;
        }
    }
    static void TearDownTestSuite()
    {
        delete s_tls;
        delete s_startTls;
        // Cleared so that no pointer to a deleted server is left if the suite runs again in the
        // same process.
        s_tls = s_startTls = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_tls && s_startTls) << s_error.toStdString(); }

    static MailAccount::Server server(quint16 port, MailAccount::Security security)
    {
        return {"127.0.0.1", port, security, "ann"};
    }

    static inline SmtpTestServer *s_tls = nullptr;
    static inline SmtpTestServer *s_startTls = nullptr;
    static inline QString s_error;
    ImapMailService service;
};

TEST_F(SmtpConnectTest, ImplicitTlsAndStartTlsBothEndEncrypted)
{
    auto tls = runTask(service.connectOutgoing(server(s_tls->port(), MailAccount::Security::tls), 10s));
    EXPECT_TRUE(tls->isConnected());
    EXPECT_TRUE(tls->isEncrypted());
    // SMTP writes a client named by its IP address as a literal in square brackets.
    EXPECT_EQ(tls->settings().clientName, u"[127.0.0.1]");
    EXPECT_FALSE(tls->settings().verifyCertificate);
    tls->disconnect();

    auto upgraded = runTask(service.connectOutgoing(server(s_startTls->port(), MailAccount::Security::startTLS), 10s));
    EXPECT_TRUE(upgraded->isEncrypted());
    upgraded->disconnect();

    // TLS asked of a server that speaks plain text first is refused, never downgraded.
    EXPECT_ANY_THROW(runTask(service.connectOutgoing(server(s_startTls->port(), MailAccount::Security::tls), 10s)));
}

TEST_F(SmtpConnectTest, ALateGreetingIsTriedOnceMore)
{
    // Far below the 10 s given by the caller, so the greeting limit ends the first attempt and
    // leaves time for a second.
    service.outgoingGreetingTimeout = 1s;
    // STARTTLS: the greeting comes before any TLS, so a silent first connection is a late greeting.
    TcpRelay relay(s_startTls->port());
    // The plan goes by connection: the first gets no greeting, the second is passed on to the real
    // server.
    relay.setPlan({TcpRelay::Behaviour::Silent, TcpRelay::Behaviour::Relay});
    LogCapture log;
    auto client = runTask(service.connectOutgoing(server(relay.port(), MailAccount::Security::startTLS), 10s));
    EXPECT_TRUE(client->isConnected());
    EXPECT_EQ(relay.connections(), 2);
    // The 2 in brackets is the number of the attempt about to start.
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("smtp: 127.0.0.1:%1 greeted too late, trying again (2)").arg(relay.port())});
    client->disconnect();
}

TEST_F(SmtpConnectTest, ASecondLateGreetingIsThrown)
{
    service.outgoingGreetingTimeout = 200ms;
    // Without a port or a plan the relay accepts and counts connections but sends no greeting.
    TcpRelay silent;
    LogCapture log;
    const auto e = expectThrow<smtp::SmtpConnectionError>(
        [&] { runTask(service.connectOutgoing(server(silent.port(), MailAccount::Security::startTLS), 10s)); });
    EXPECT_EQ(e.message(), u"Response timeout");
    // Two attempts of 200 ms end long before the caller's 10 s, so the SMTP library's own error
    // comes out and not the caller's timedOut.
    EXPECT_EQ(silent.connections(), 2);
    EXPECT_EQ(log.count("greeted too late"), 1);
}

TEST_F(SmtpConnectTest, RefusalsAndTheTimeLimitAreNotRetried)
{
    quint16 closedPort;
    {
        // Borrows a free port and gives it up at the end of the block, so that the connection
        // below finds nobody listening there.
        TcpRelay probe;
        closedPort = probe.port();
    }
    LogCapture log;
    expectThrow<smtp::SmtpConnectionError>(
        [&] { runTask(service.connectOutgoing(server(closedPort, MailAccount::Security::tls), 10s)); });

    // The caller's limit passes before the library's greeting limit.
    TcpRelay silent;
    // The greeting limit keeps its default here, and the caller allows only 200 ms. Which limit
    // ran out shows in the type: MailServiceError for the caller's, SmtpConnectionError for the
    // greeting's.
    const auto e = expectThrow<MailServiceError>(
        [&] { runTask(service.connectOutgoing(server(silent.port(), MailAccount::Security::startTLS), 200ms)); });
    EXPECT_EQ(e.errorCase(), MailServiceError::Case::timedOut);
    EXPECT_EQ(silent.connections(), 1);
    // The log has been captured since before the refused connection, so this covers both cases.
    EXPECT_EQ(log.count("greeted too late"), 0);
}
