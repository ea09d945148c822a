#pragma once

#include "platform/base/Error.h"

#include <QString>

namespace qb::imap {

// Every failure of the IMAP library derives from ImapError; `serverText()`
// is the server's own words where there are any.
class ImapError : public Error {
public:
    ImapError(QString userMessage, QString detail, QString serverText = {});
    QString serverText() const { return m_serverText; }

private:
    QString m_serverText;
};

// The connection broke, could not be made, or was closed while a command waited.
class ImapConnectionError : public ImapError {
public:
    explicit ImapConnectionError(QString detail);
};

// A command got no complete answer within its time limit. The connection
// stays usable: the late answer is read and dropped.
class ImapTimeoutError : public TimeoutError {
public:
    explicit ImapTimeoutError(QString command);
    QString command() const { return operation(); }
};

// The server's answer could not be decoded ("ImapDecodingError" is part of
// the description so that callers can recognise it from text alone).
class ImapDecodingError : public DecodingError {
public:
    explicit ImapDecodingError(QString detail);
};

// One response line with its literals was larger than the command accepts.
class ImapResponseTooLargeError : public ImapError {
public:
    ImapResponseTooLargeError(qint64 limit);
    qint64 limit() const { return m_limit; }

private:
    qint64 m_limit;
};

// Credentials were not sent: the connection is not encrypted, or connecting
// without encryption was asked for a host that isn't this machine.
class ImapNotEncryptedError : public ImapError {
public:
    explicit ImapNotEncryptedError(QString detail);
};

// LOGIN was refused.
class ImapLoginFailedError : public ImapError {
public:
    explicit ImapLoginFailedError(QString serverText);
};

// AUTHENTICATE was refused.
class ImapAuthenticationFailedError : public ImapError {
public:
    explicit ImapAuthenticationFailedError(QString serverText);
};

// A command ended with NO or BAD. The description reads
// "<Command> failed: <NO|BAD> <server text>".
class ImapCommandFailedError : public ImapError {
public:
    enum class Status { No, Bad };
    ImapCommandFailedError(QString command, Status status, QString responseCode, QString serverText);
    QString command() const { return m_command; }
    Status status() const { return m_status; }
    // The bracketed response code's name (e.g. "TRYCREATE"), upper-case; empty when none.
    QString responseCode() const { return m_code; }

private:
    QString m_command;
    Status m_status;
    QString m_code;
};

// The server does not offer what the command needs (a capability is missing).
class ImapNotSupportedError : public ImapError {
public:
    explicit ImapNotSupportedError(QString what);
};

// The server completed MOVE or COPY with a tagged OK but its COPYUID code
// could not be read; the command itself took effect.
class ImapCopyUidUnreadableError : public ImapError {
public:
    explicit ImapCopyUidUnreadableError(QString reason);
    QString reason() const { return m_reason; }

private:
    QString m_reason;
};

// A partial fetch's offset or length does not fit the 32 bits of the wire form.
class ImapPartialRangeError : public ImapError {
public:
    ImapPartialRangeError(quint64 offset, quint64 length);
};

} // namespace qb::imap
