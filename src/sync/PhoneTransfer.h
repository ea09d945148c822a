#pragma once

#include "mail/model/MailAccount.h"
#include "platform/base/Error.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
#include <memory>

namespace qb {

class HTTPClient;

// Moving this computer's accounts with their secrets to the phone app: a
// package sealed under a one-time code, handed over through the maker's
// relay; the phone reads the code from the transfer link.
namespace PhoneTransfer {

struct Code {
    QString id;     // 16 random bytes, base64url (22 characters)
    QByteArray key; // 32 random bytes
    static Code fresh();
    friend bool operator==(const Code &, const Code &) = default;
};

class Failure : public Error {
public:
    enum class Kind { server, expired, unreadable, newerVersion };
    static Failure server(qint64 status);
    static Failure expired();
    static Failure unreadable();
    static Failure newerVersion();
    Kind kind() const { return m_kind; }
    qint64 status() const { return m_status; }

private:
    Failure(Kind kind, qint64 status, QString text);
    Kind m_kind;
    qint64 m_status = 0;
};

struct Item {
    MailAccount account;
    QString secret;
};

// "https://<host>/m#<id>.<key in base64url>".
QUrl link(const QString &host, const Code &code);
// JSON {"version":1,"items":[...]} sealed with AES-256-GCM under the code's
// key, authenticating a fixed label and the code's id: nonce, text, tag.
QByteArray seal(const QList<Item> &items, const Code &code);
// The label authenticated with every package (the phone uses the same).
QByteArray sealLabel();

class Relay {
public:
    enum class State { waiting, taken, expired };

    Relay(QUrl endpoint, std::shared_ptr<HTTPClient> send);

    const QUrl &endpoint() const { return m_endpoint; }
    // Throws Failure::server for any answer but 201.
    QCoro::Task<void> upload(QByteArray sealed, QString id) const;
    // Throws Failure::server for any answer but 200, DecodingError for one
    // that isn't a state.
    QCoro::Task<State> state(QString id) const;
    // Takes the package back; the answer is not read.
    QCoro::Task<void> withdraw(QString id) const;

private:
    QUrl url(const QStringList &segments) const;
    QUrl m_endpoint;
    std::shared_ptr<HTTPClient> m_send;
};

} // namespace PhoneTransfer
} // namespace qb
