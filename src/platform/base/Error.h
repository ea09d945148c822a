#pragma once

#include <QString>
#include <exception>
#include <string>

namespace qb {

// Base of every error the program raises: a sentence for the user and,
// separately, a detail for the log. The detail must not carry secrets.
class Error : public std::exception {
public:
    explicit Error(QString userMessage, QString detail = {});
    ~Error() override;

    virtual QString userMessage() const { return m_userMessage; }
    QString detail() const { return m_detail; }
    const char *what() const noexcept override;

private:
    QString m_userMessage;
    QString m_detail;
    std::string m_what;
};

// Thrown where cancelled work notices it was cancelled.
class CancelledError : public Error {
public:
    CancelledError();
};

// An operation ran out of time; carries the operation's name for the log.
class TimeoutError : public Error {
public:
    explicit TimeoutError(QString operation);
    QString operation() const { return m_operation; }

private:
    QString m_operation;
};

// A stored or received record could not be read.
class DecodingError : public Error {
public:
    explicit DecodingError(QString detail);
};

// A record could not be written as it stands (a number JSON cannot hold).
class EncodingError : public Error {
public:
    explicit EncodingError(QString detail);
};

// The user-facing sentence of any exception, for places that catch broadly.
QString userMessageOf(const std::exception &e);

} // namespace qb
