#pragma once

// A session against the scripted IMAP server, for what a real server can't
// be made to do: stay silent, answer late, refuse with a throttling text,
// send what can't be decoded, speak Gmail's dialect.

#include "SessionTestSupport.h"

#include "platform/imap/MessageIdentifierSet.h"

namespace qb::test {

using ScriptSession = ImapScriptedServer::Session;

class ScriptedSessionTest : public ::testing::Test {
protected:
    ImapScriptedServer script;

    static ImapMailSession::Limits fastLimits()
    {
        ImapMailSession::Limits l;
        l.infoFetch = 400ms;
        l.retire = 3s;
        l.retirePoll = 20ms;
        l.moveSettle = 20ms;
        return l;
    }

    ImapSessionParts parts(std::chrono::milliseconds commandTimeout = 3s, bool hasSignedIn = false)
    {
        ImapSessionParts p;
        p.username = QStringLiteral("u");
        p.host = QStringLiteral("127.0.0.1");
        p.signIn = MailSignIn::withPassword(QStringLiteral("p"));
        p.hasSignedIn = hasSignedIn;
        p.settings.host = QStringLiteral("127.0.0.1");
        p.settings.port = script.port();
        p.settings.trustedCertificates = {ImapTestCertificate::get().certificate};
        p.settings.commandTimeout = commandTimeout;
        p.settings.connectTimeout = 2s;
        p.usage = std::make_shared<MailUsage>();
        return p;
    }

    std::shared_ptr<ImapMailSession> open(ImapSessionParts p, ImapMailSession::Limits limits = fastLimits())
    {
        auto s = ImapMailSession::create(std::move(p), limits);
        runTask(s->connectAndSignIn());
        return s;
    }
    std::shared_ptr<ImapMailSession> open() { return open(parts()); }

    // Lines received whose command (after the tag) starts with `verb`.
    QList<QByteArray> sent(const QByteArray &verb) const
    {
        QList<QByteArray> out;
        for (const auto &line : script.received) {
            const qsizetype sp = line.indexOf(' ');
            if (sp > 0 && line.mid(sp + 1).startsWith(verb))
                out.append(line.mid(sp + 1));
        }
        return out;
    }
    int count(const QByteArray &verb) const { return int(sent(verb).size()); }
};

// The UIDs (or numbers) a FETCH, STORE or COPY line names.
inline QList<quint32> idsIn(const QByteArray &args)
{
    const auto set = imap::MessageIdentifierSet::parse(args.left(args.indexOf(' ')));
    return set ? set->toList(100000) : QList<quint32>{};
}

// A FETCH answer for one message as an envelope listing asks for it.
inline QByteArray envelopeAnswer(quint32 uid, const QByteArray &flags = "\\Seen")
{
    const QByteArray n = QByteArray::number(uid);
    return "* " + n + " FETCH (UID " + n + " ENVELOPE (\"Tue, 15 Dec 2026 10:00:00 +0100\" \"subject " + n
           + "\" ((\"Alice\" NIL \"alice\" \"example.org\")) NIL NIL ((NIL NIL \"bob\" \"example.net\")) NIL NIL NIL \"<m"
           + n + "@example.org>\") INTERNALDATE \"15-Dec-2026 10:00:00 +0100\" FLAGS (" + flags
           + ") RFC822.SIZE 100)\r\n";
}

// The same message read from its header fields.
inline QByteArray headerAnswer(quint32 uid, const QByteArray &extra = {})
{
    const QByteArray n = QByteArray::number(uid);
    const QByteArray headers = "From: Alice <alice@example.org>\r\nSubject: subject " + n + "\r\nMessage-ID: <m" + n
                               + "@example.org>\r\nDate: Tue, 15 Dec 2026 10:00:00 +0100\r\n" + extra + "\r\n";
    return "* " + n + " FETCH (UID " + n + " INTERNALDATE \"15-Dec-2026 10:00:00 +0100\" FLAGS () RFC822.SIZE 100 "
           "BODY[HEADER.FIELDS (FROM SUBJECT MESSAGE-ID DATE)] {" + QByteArray::number(headers.size()) + "}\r\n"
           + headers + ")\r\n";
}

} // namespace qb::test
