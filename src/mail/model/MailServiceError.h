#pragma once

#include "platform/base/Date.h"
#include "platform/base/Error.h"

#include <QString>
#include <algorithm>

namespace qb {

// The one error type of the session contract, with the sentence shown for each case.
class MailServiceError : public Error {
public:
    enum class Case {
        outgoingFailed,
        sendFailed,
        signInRefused,
        outgoingRefused,
        unreachable,
        outgoingUnreachable,
        throttled,
        timedOut,
        messageNotFound,
        noOutgoingServer,
        notSignedIn,
        invalidFolderName,
        cannotMoveBetweenAccounts,
        // The server refused a connection: the account has as many open as it allows.
        tooManyConnections,
    };

    // Why a server could not be reached.
    // `closedConnection`: the server took the connection and hung up (the
    // server's trouble, where `offline` is the computer's).
    enum class Unreachable {
        noAnswer,
        unknownHost,
        refused,
        offline,
        untrustedCertificate,
        slowGreeting,
        noSignInAnswer,
        closedConnection
    };

    static MailServiceError outgoingFailed(const QString &reason) { return withReason(Case::outgoingFailed, reason); }
    static MailServiceError sendFailed(const QString &reason) { return withReason(Case::sendFailed, reason); }
    static MailServiceError signInRefused(const QString &reason) { return withReason(Case::signInRefused, reason); }
    static MailServiceError outgoingRefused(const QString &reason) { return withReason(Case::outgoingRefused, reason); }
    static MailServiceError unreachable(const QString &host, qint64 port, Unreachable why);
    static MailServiceError outgoingUnreachable(const QString &host, qint64 port, Unreachable why);
    static MailServiceError throttled(const QString &host, Date until);
    // `unansweredTries`: how many times the server was asked and left it
    // unanswered before the command was given up.
    static MailServiceError timedOut(int unansweredTries = 1)
    {
        MailServiceError e(Case::timedOut);
        e.m_unansweredTries = std::max(1, unansweredTries);
        return e;
    }
    static MailServiceError messageNotFound() { return MailServiceError(Case::messageNotFound); }
    static MailServiceError noOutgoingServer() { return MailServiceError(Case::noOutgoingServer); }
    static MailServiceError notSignedIn() { return MailServiceError(Case::notSignedIn); }
    static MailServiceError invalidFolderName() { return MailServiceError(Case::invalidFolderName); }
    static MailServiceError cannotMoveBetweenAccounts() { return MailServiceError(Case::cannotMoveBetweenAccounts); }
    static MailServiceError tooManyConnections(const QString &host, const QString &reason);

    Case errorCase() const { return m_case; }
    const QString &reason() const { return m_reason; }       // the four cases with a reason, tooManyConnections
    const QString &host() const { return m_host; }           // unreachable, outgoingUnreachable, throttled, tooManyConnections
    qint64 port() const { return m_port; }
    Unreachable unreachableReason() const { return m_why; }
    Date until() const { return m_until; }                   // throttled
    int unansweredTries() const { return m_unansweredTries; }   // timedOut

    // The sentence for the user (localized).
    QString description() const;
    QString userMessage() const override { return description(); }
    // The case and payload, as logs and the text rules read them: `signInRefused("...")`.
    QString errorText() const;

    friend bool operator==(const MailServiceError &a, const MailServiceError &b);

private:
    explicit MailServiceError(Case c, QString reason = {}, QString host = {}, qint64 port = 0,
                              Unreachable why = Unreachable::noAnswer, Date until = Date());
    static MailServiceError withReason(Case c, const QString &reason);
    static QString render(Case c, const QString &reason, const QString &host, qint64 port, Unreachable why, Date until);

    Case m_case;
    QString m_reason;
    QString m_host;
    qint64 m_port = 0;
    Unreachable m_why = Unreachable::noAnswer;
    Date m_until;
    int m_unansweredTries = 1;
};

QString unreachableReasonName(MailServiceError::Unreachable why);

// An address was added that an account already uses.
class AccountAlreadyAdded : public Error {
public:
    AccountAlreadyAdded(QString address, QString title);

    const QString &address() const { return m_address; }
    const QString &title() const { return m_title; }
    QString userMessage() const override;

    friend bool operator==(const AccountAlreadyAdded &a, const AccountAlreadyAdded &b)
    {
        return a.m_address == b.m_address && a.m_title == b.m_title;
    }

private:
    QString m_address;
    QString m_title;
};

} // namespace qb
