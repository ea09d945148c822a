/*
 * Builds a FETCH by sequence numbers from the parts a request asks for, sends it on the given
 * connection and returns the parsed messages. Header names are checked while the item list is
 * built, so a refused name throws before anything is sent. The coroutine takes its parameters by
 * value, which keeps the connection and request alive across the wait for the reply.
 */
#include "mail/imap/SequenceFetch.h"

#include "platform/imap/ImapAnswers.h"
#include "platform/imap/ImapErrors.h"

namespace qb::imapsession {

namespace {

QByteArray fieldName(const QString &name)
{
    // The name goes into the command unquoted: a space or parenthesis would change the field list,
    // and a line break would end the command.
    for (QChar c : name)
        if (c.unicode() <= 0x20 || c.unicode() > 0x7e || c == u'(' || c == u')')
            throw imap::ImapError(QStringLiteral("The request could not be sent."),
                                  QStringLiteral("refused a header name outside printable ASCII"));
    return name.toLatin1();
}

} // namespace

QCoro::Task<std::vector<imap::ImapMessageInfo>> fetchBySequence(std::shared_ptr<imap::ImapConnection> connection,
                                                                imap::MessageIdentifierSet set,
                                                                imap::ImapFetchRequest request)
{
    // A FETCH needs at least one number, so an empty set is answered without asking the server.
    if (set.isEmpty())
        co_return std::vector<imap::ImapMessageInfo>{};
    QByteArrayList items{"UID"};
    if (request.envelope)
        items << "ENVELOPE";
    if (request.internalDate)
        items << "INTERNALDATE";
    if (request.flags)
        items << "FLAGS";
    if (request.size)
        items << "RFC822.SIZE";
    if (request.bodyStructure)
        items << "BODYSTRUCTURE";
    if (!request.headerFields.isEmpty()) {
        QByteArrayList names;
        for (const QString &n : request.headerFields)
            names << fieldName(n);
        // PEEK keeps the server from setting \Seen. The fields "List-Id" and "Precedence" give
        // BODY.PEEK[HEADER.FIELDS (List-Id Precedence)].
        items << "BODY.PEEK[HEADER.FIELDS (" + names.join(' ') + ")]";
    }
    imap::ImapCommand command(QStringLiteral("FETCH"));
    command.raw("FETCH").raw(set.toImapString()).raw("(" + items.join(' ') + ")");
    // The request's own timeout and response limit win over the defaults.
    command.timeout = request.timeout.value_or(imap::ImapConnection::InfoFetchTimeout);
    command.responseLimit = request.responseLimit.value_or(connection->settings().responseLimit);
    imap::ImapReply reply = co_await connection->execute(std::move(command));
    auto answer = imap::readFetch(reply.untagged, set, connection->selectedMailbox().value_or(QString()));
    co_return std::move(answer.value.messages);
}

} // namespace qb::imapsession
