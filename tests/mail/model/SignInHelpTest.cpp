/*
 * Pins the texts a person reads when adding an account fails. signInFailure() takes the error, the
 * chosen provider, the address and the server host, and picks a message with an optional help
 * link; the functions for refused passwords and for unreachable incoming and outgoing servers are
 * also called directly. The same cause can read differently by provider: an unknown host asks the
 * user of an unlisted provider to check the name, and the user of Gmail to check that the computer
 * is online. Expectations are whole sentences or their beginnings, so a new wording has to be
 * changed here as well.
 */
#include "mail/model/SignInHelp.h"

#include "platform/base/Error.h"

#include <gtest/gtest.h>

namespace qb {
namespace {

using P = MailProvider;
using U = Unreachable;

TEST(SignInHelp, LocalHostsGetTheBridgeText)
{
    // Tells by its opening words whether the text for this computer was chosen. Error, port and
    // provider stay fixed, so the host alone decides the answer.
    const auto bridge = [](const char *host) {
        return unreachableText(U::noAnswer, QString::fromLatin1(host), 1143, P::other)
            .message.startsWith(QStringLiteral("Nothing answered on port 1143 of this computer"));
    };
    // Spaces and tabs around the host, capitals, one trailing dot and the brackets of an IPv6
    // literal are all ignored. Any 127.x.x.x address counts, not just 127.0.0.1.
    for (const char *h : {"localhost", " LOCALHOST. ", "127.0.0.1", "127.8.9.10", "::1", "[::1]", "\t[::1].\t"})
        EXPECT_TRUE(bridge(h)) << h;
    for (const char *h : {"", "128.0.0.1", "localhost.example.com", "127.0.0", "imap.example.com", "::2", "mylocalhost"})
        EXPECT_FALSE(bridge(h)) << h;
}

// With no preset chosen, the domain of the address or the server's host can still show that the
// mailbox is Microsoft's. The server's own refusal text is then replaced by advice to sign in with
// Microsoft.
TEST(SignInHelp, RefusedPasswordOnMicrosoftAddressWithOtherProvider)
{
    const auto refused = MailServiceError::signInRefused(QStringLiteral("AUTHENTICATE failed."));
    const auto f = signInFailure(refused, P::other, QStringLiteral("ann@hotmail.co.uk"), QStringLiteral("imap.example.com"));
    EXPECT_EQ(f, (SignInFailure{SignInFailure::microsoftSignInText(), std::nullopt}));
    // By the server host too, but not by a look-alike host.
    EXPECT_EQ(signInFailure(refused, P::other, QStringLiteral("ann@company.com"), QStringLiteral("outlook.office365.com")).message,
              SignInFailure::microsoftSignInText());
    // The name has to match at a dot: nothotmail.com ends in the same letters as hotmail.com but
    // stays an ordinary server, so the general text with the server's reason is used.
    EXPECT_TRUE(signInFailure(refused, P::other, QStringLiteral("ann@company.com"), QStringLiteral("mail.nothotmail.com"))
                    .message.startsWith(QStringLiteral("The server refused the username or password: AUTHENTICATE failed.")));
    // With Outlook chosen, Microsoft's own texts.
    const auto outlook = signInFailure(refused, P::outlook, QStringLiteral("ann@hotmail.com"), QString());
    // The reason already ends in a full stop, and the text goes on with a space instead of adding
    // another.
    EXPECT_EQ(outlook.message, QStringLiteral("Microsoft refused the sign-in: AUTHENTICATE failed. Use Edit Account → Sign In Again."));
    EXPECT_FALSE(outlook.help);
}

TEST(SignInHelp, OutlookImapAccessTextIgnoresCase)
{
    // The two spellings differ in capitals and in the final full stop, and both must be
    // recognised: the phrase is looked for inside the reason instead of being compared as a whole.
    for (const char *reason : {"User is authenticated but not connected.", "USER IS AUTHENTICATED BUT NOT CONNECTED"}) {
        const auto f = signInRefusedText(QString::fromLatin1(reason), P::outlook, QStringLiteral("ann@outlook.com"));
        EXPECT_TRUE(f.message.startsWith(QStringLiteral("Microsoft accepted the sign-in but does not let apps open this mailbox over IMAP.")));
        // This text says that the sign-in itself worked. It must win over the usual Outlook
        // refusal, which would send the user to sign in again although that changes nothing about
        // IMAP access.
        ASSERT_TRUE(f.help);
        EXPECT_EQ(f.help->title, QStringLiteral("Open Outlook.com settings"));
        // Path and scheme are compared apart, which leaves the host and any query of the link
        // unpinned.
        EXPECT_EQ(f.help->url.path(), QStringLiteral("/mail/0/options/mail/accounts"));
        EXPECT_EQ(f.help->url.scheme(), QStringLiteral("https"));
    }
}

TEST(SignInHelp, GmailShortAndLongTexts)
{
    const QString base = QStringLiteral("Gmail refused the password. Gmail needs an app password, not your Google password: make one at "
                                        "myaccount.google.com/apppasswords (2-Step Verification must be on) and paste it here.");
    // The reason "x" appears nowhere in the expected text: for Gmail the advice replaces what the
    // server said. The domain is compared without regard to capitals.
    const auto consumer = signInRefusedText(QStringLiteral("x"), P::gmail, QStringLiteral("ann@GoogleMail.com"));
    EXPECT_EQ(consumer.message, base);
    // An address with nothing after the @ gives no sign of a work or school account, so the short
    // text is kept.
    EXPECT_EQ(signInRefusedText(QStringLiteral("x"), P::gmail, QStringLiteral("ann@")).message, base);
    const auto work = signInRefusedText(QStringLiteral("x"), P::gmail, QStringLiteral("ann@school.edu"));
    // A domain that is not one of Gmail's own adds a sentence about the admin, appended to the
    // unchanged short text.
    EXPECT_EQ(work.message, base + QStringLiteral(" For a work or school account, its admin may have turned off app passwords or IMAP: ask them to allow it."));
    for (const auto &f : {consumer, work}) {
        ASSERT_TRUE(f.help);
        EXPECT_EQ(f.help->title, QStringLiteral("Open Gmail's app passwords"));
        // The link is taken from the provider's own app password page, so the two places cannot
        // drift apart unnoticed.
        EXPECT_EQ(f.help->url, *MailProvider(P::gmail).appPasswordPage());
    }
}

TEST(SignInHelp, RefusedTextsPerProvider)
{
    // Each row holds a provider, the beginning of its text and whether a help link comes with it.
    // The two rows without a link are also the ones whose beginning quotes the server's reason,
    // "bad creds", followed by the full stop that the function adds.
    struct Case {
        P::Value provider;
        const char *start;
        bool hasHelp;
    } cases[] = {
        {P::icloud, "iCloud refused the sign-in. It needs an app-specific password", true},
        {P::yahoo, "Yahoo refused the password. Yahoo needs an app password", true},
        {P::aol, "AOL refused the password. AOL needs an app password", true},
        {P::fastmail, "Fastmail refused the sign-in.", true},
        {P::zoho, "Zoho refused the sign-in.", true},
        {P::hostedMail, "Private Email refused the sign-in: bad creds.", false},
        {P::other, "The server refused the username or password: bad creds.", false},
    };
    for (const auto &c : cases) {
        const auto f = signInRefusedText(QStringLiteral("bad creds"), c.provider, QStringLiteral("ann@example.com"));
        EXPECT_TRUE(f.message.startsWith(QString::fromUtf8(c.start))) << f.message.toStdString();
        EXPECT_EQ(f.help.has_value(), c.hasHelp) << c.start;
    }
    // A reason ending in its own full stop doesn't get a second one.
    for (const P::Value p : {P::other, P::hostedMail}) {
        // The reason comes with a full stop and a trailing space. Both have to be taken into
        // account, or the message would hold two full stops or two spaces' worth of gap before the
        // advice.
        const QString m = signInRefusedText(QStringLiteral("Authentication failed. "), p, QString()).message;
        EXPECT_TRUE(m.contains(QStringLiteral("Authentication failed. "))) << m.toStdString();
        EXPECT_FALSE(m.contains(QStringLiteral(".."))) << m.toStdString();
    }
    // The reason and the address are empty here, which shows that these hints depend on the
    // provider alone.
    EXPECT_TRUE(signInRefusedText(QString(), P::zoho, QString()).message.contains(QStringLiteral("use imap.zoho.eu or imap.zoho.in as the server.")));
    EXPECT_TRUE(signInRefusedText(QString(), P::icloud, QString()).message.contains(QStringLiteral("must be your @icloud.com address")));
}

TEST(SignInHelp, BridgeTextOnThisMachine)
{
    const QString bridge = QStringLiteral("Nothing answered on port 1143 of this computer (%1). If this is Proton Mail Bridge");
    for (const char *host : {"localhost", "::1", "127.0.0.2"}) {
        const QString h = QString::fromLatin1(host);
        // Silence and refusal lead to the same text for a local host, since either way no program
        // took the connection on that port.
        for (const U why : {U::noAnswer, U::refused}) {
            const auto f = signInFailure(MailServiceError::unreachable(h, 1143, why), P::other, QString(), h);
            EXPECT_TRUE(f.message.startsWith(bridge.arg(h))) << f.message.toStdString();
        }
        // An untrusted certificate means that something did answer. The local text, which says
        // nothing answered, would be wrong here, so the certificate text is used for local hosts
        // too.
        const auto cert = unreachableText(U::untrustedCertificate, h, 1143, P::other);
        EXPECT_TRUE(cert.message.startsWith(QStringLiteral("A secure connection to ") + h));
    }
    // The outgoing text puts its own lead in front and then joins the local text, with the
    // outgoing port 1025 in it.
    const auto out = outgoingUnreachableText(U::noAnswer, QStringLiteral("127.0.0.1"), 1025, P::other);
    EXPECT_TRUE(out.message.startsWith(QStringLiteral("Incoming mail signed in, but the outgoing server did not answer. Nothing answered on port 1025")));
}

// Incoming servers, one row per cause and provider. With other chosen, the advice is to check what
// the user typed: name, port and security setting. With a preset, the same cause points to the
// network, a firewall or the connection instead, as the two unknownHost rows and the two refused
// rows show.
TEST(SignInHelp, UnreachableTable)
{
    const QString h = QStringLiteral("imap.example.com");
    struct Case {
        U why;
        P::Value provider;
        const char *message;
    } cases[] = {
        {U::unknownHost, P::other, "There is no server called imap.example.com. Check the server name."},
        {U::unknownHost, P::gmail, "imap.example.com could not be looked up. Check that this computer is online, then try again."},
        {U::refused, P::other, "imap.example.com refused the connection on port 993. Check the port and the security setting: IMAP usually uses port 993 with TLS."},
        {U::refused, P::zoho, "imap.example.com refused the connection on port 993. A firewall or security software on this computer or on the network may be blocking it."},
        {U::offline, P::other, "imap.example.com could not be reached: this computer seems to be offline. Check the connection, then try again."},
        {U::noSignInAnswer, P::icloud, "imap.example.com answered, but did not answer the sign-in in time. Check the username and password, then try again: some servers take a long while to refuse a wrong one."},
        {U::closedConnection, P::other, "imap.example.com closed the connection on port 993. The server may be busy or restarting: try again in a minute, and if it keeps closing, check the port and the security setting."},
        {U::noAnswer, P::other, "imap.example.com did not answer on port 993. Check the server name, the port and the security setting (IMAP usually uses port 993 with TLS), and that this network allows them."},
        {U::slowGreeting, P::fastmail, "Fastmail's server imap.example.com did not answer on port 993. Some work, school and hotel networks block secure mail ports, and so do some VPNs and security software: try another network, then try again."},
    };
    for (const auto &c : cases) {
        const auto f = signInFailure(MailServiceError::unreachable(h, 993, c.why), c.provider, QString(), h);
        // The whole message is compared, so the host and port 993 must land in the right places.
        // None of these causes brings a help link.
        EXPECT_EQ(f.message, QString::fromUtf8(c.message));
        EXPECT_FALSE(f.help);
    }
}

// Outgoing servers, where the incoming sign-in has already worked, so each message opens by saying
// so. For Gmail, silence on port 587 suggests 465 with TLS; Outlook and iCloud on the same port
// get the general advice, and so does Gmail when 465 itself refuses.
TEST(SignInHelp, OutgoingUnreachableTable)
{
    const QString h = QStringLiteral("smtp.example.com");
    // Each expected message is this lead plus the row's rest. The rests begin with a space for
    // that reason.
    const QString lead = QStringLiteral("Incoming mail signed in, but the outgoing server smtp.example.com");
    struct Case {
        U why;
        qint64 port;
        P::Value provider;
        const char *rest;
    } cases[] = {
        {U::noAnswer, 587, P::gmail, " did not answer on port 587. Some networks block port 587: try another network, or set the outgoing port to 465 with TLS in the server settings."},
        {U::refused, 465, P::gmail, " refused the connection on port 465. Some networks block that port: try another network, or check the outgoing server's port and security setting."},
        {U::noAnswer, 587, P::outlook, " did not answer on port 587. Some networks block that port: try another network, or check the outgoing server's port and security setting."},
        {U::noAnswer, 587, P::icloud, " did not answer on port 587. Some networks block that port: try another network, or check the outgoing server's port and security setting."},
        {U::unknownHost, 587, P::other, " could not be found. Check the outgoing server's name."},
        {U::unknownHost, 587, P::yahoo, " could not be found. Check that this computer is online, then try again."},
        {U::offline, 587, P::other, " could not be reached: this computer seems to be offline. Check the connection, then try again."},
        {U::untrustedCertificate, 465, P::other, " couldn't be reached securely on port 465: its certificate isn't trusted. Security software that scans email (Avast, AVG, ESET, Kaspersky, Bitdefender) or a company network can cause this: turn off its scanning of secure mail connections, or try another network."},
        {U::slowGreeting, 25, P::other, " answered on port 25 but took too long to say hello. The server is up and the port is open, but it answers slowly from this network. Try again in a minute, or choose Add Anyway to read your mail now and send once it answers."},
        {U::closedConnection, 587, P::other, " closed the connection on port 587. The server may be busy or restarting: try again in a minute, and if it keeps closing, check the outgoing server's port and security setting."},
        {U::noSignInAnswer, 25, P::other, " did not answer the sign-in in time. Try again in a minute, or choose Add Anyway to read your mail now and send once it answers."},
    };
    for (const auto &c : cases) {
        // Address and host are passed empty: the server named in the message comes out of the
        // error itself, not out of the arguments.
        const auto f = signInFailure(MailServiceError::outgoingUnreachable(h, c.port, c.why), c.provider, QString(), QString());
        EXPECT_EQ(f.message, lead + QString::fromUtf8(c.rest));
    }
}

TEST(SignInHelp, OtherErrors)
{
    // A refusal by the outgoing server quotes its answer and points to the outgoing settings.
    // Gmail's app password advice is not used, although Gmail is the provider, because the
    // incoming server has just taken the password.
    const auto out = signInFailure(MailServiceError::outgoingRefused(QStringLiteral("535 5.7.8 bad")), P::gmail, QString(), QString());
    EXPECT_EQ(out.message, QStringLiteral("Incoming mail signed in, but the outgoing server refused the username or password: 535 5.7.8 bad. Check the outgoing server's settings."));
    const AccountAlreadyAdded already(QStringLiteral("ann@example.com"), QStringLiteral("Work"));
    // This error brings a finished sentence for the user, which is passed on without a lead.
    EXPECT_EQ(signInFailure(already, P::other, QString(), QString()).message, already.userMessage());
    const auto timeout = signInFailure(MailServiceError::timedOut(), P::gmail, QString(), QString());
    EXPECT_TRUE(timeout.message.startsWith(QStringLiteral("Couldn't sign in: ")));
    // The lead alone would tell the user nothing, so some description must follow it.
    EXPECT_GT(timeout.message.size(), QStringLiteral("Couldn't sign in: ").size());
    EXPECT_FALSE(timeout.help);
    // An exception from outside the mail code also has to end in a readable message instead of
    // escaping.
    const auto plain = signInFailure(std::runtime_error("boom"), P::gmail, QString(), QString());
    EXPECT_TRUE(plain.message.startsWith(QStringLiteral("Couldn't sign in: ")));
}

} // namespace
} // namespace qb
