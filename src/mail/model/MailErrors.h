#pragma once

// Classification and wording of mail back-end failures. Every failure of a
// session passes through these before the mail store retries, waits, shows,
// reports or drops it. They rest on the typed errors (MailServiceError,
// BackendError with Qt's socket and network codes, GmailError, GraphError,
// TurnGivenUp, our CancelledError and TimeoutError) and read the server's
// own words where servers say what happened only in words. See BackendError.h
// for how the IMAP/SMTP libraries' failures map onto these answers.

#include "mail/model/MailServiceError.h"

#include <QString>
#include <exception>
#include <optional>

namespace qb {

// The error's text as the log shows it and the text rules read it.
QString errorText(const std::exception &error);

bool isCancellation(const std::exception &error);
std::optional<MailServiceError::Unreachable> unreachableReason(const std::exception &error);
// The same, knowing whether the machine's own network is up: a connection
// lost while it is up was the server's doing, not the network's.
std::optional<MailServiceError::Unreachable> unreachableReason(const std::exception &error, bool machineOnline);
bool isAuthenticatedButNotConnected(const std::exception &error);
// A server's reply text without "no(...)"/"bad(...)" and a leading [CODE].
QString serverReasonText(const QString &reply);
std::optional<QString> loginFailureText(const std::exception &error);
// The sentence views show for any error.
QString describeMailError(const std::exception &error);
bool isSessionStateError(const std::exception &error);
bool isNetworkError(const std::exception &error);
bool isRateLimited(const std::exception &error);
bool isTooManyConnections(const std::exception &error);
// A server's refusal text that says the account has as many connections open as it allows.
bool isConnectionLimitText(const QString &text);
// SMTP reply codes count only as a reply line's code, enhanced status codes
// (RFC 3463) only as whole tokens.
bool isPermanentSendText(const QString &text);
bool isMissingRecipientText(const QString &text);
bool isPermanentFailure(const std::exception &error);
bool isPassingTrouble(const std::exception &error);
bool isIMAPDecoderError(const std::exception &error);
bool isSignInRefusal(const std::exception &error);
bool isOfflineError(const std::exception &error);
bool isMissingMailbox(const std::exception &error);
bool isTryCreate(const std::exception &error);

} // namespace qb
