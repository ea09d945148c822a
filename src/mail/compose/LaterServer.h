#pragma once

// The client of the maker's send-later service: it takes a finished message
// with the account's settings and secret and sends it at its moment, even
// while this computer is off. Requests go below the service's HTTPS address,
// under "v1/devices/<device id>/later": POST hands a message over, GET with
// "ids=" asks for states, DELETE withdraws one. Every request carries the
// device's secret as a bearer token. Keeps no state between calls.

#include "mail/model/MailAccount.h"
#include "platform/base/Error.h"
#include "platform/network/HTTPClient.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class LaterServer {
public:
    // Who asks: the device's id (part of every path) and the secret that
    // proves it (only ever in the Authorization header).
    struct Caller {
        QString id;
        QString secret;
    };
    using CallerProvider = std::function<QCoro::Task<std::optional<Caller>>()>;

    struct Upload {
        qint64 sendAt = 0;   // seconds since 1970, rounded down
        MailAccount account;
        QString secret;      // what the service signs in with on the outgoing server
        QString from;
        QStringList rcpts;
        QByteArray mime;
        std::optional<QString> sentPath;
    };
    struct State {
        QString id;
        QString status;   // "sent", "failed", anything else: still waiting
        std::optional<QString> failure;
        friend bool operator==(const State &, const State &) = default;
    };
    enum class CancelOutcome { removed, conflict, notFound, failed };

    // The service did not take the request: the HTTP status (0 without an
    // HTTP answer or without a caller) and the service's own words.
    class Failure : public Error {
    public:
        Failure(qint64 status, QString message);
        qint64 status() const { return m_status; }
        QString message() const { return m_message; }

    private:
        qint64 m_status;
        QString m_message;
    };

    // Only an https address is ever called: the secrets travel in the requests.
    LaterServer(QUrl base, CallerProvider caller, std::shared_ptr<HTTPClient> http);

    // The service's id of the uploaded message.
    QCoro::Task<QString> upload(Upload upload);
    QCoro::Task<QList<State>> states(QStringList ids);
    QCoro::Task<CancelOutcome> cancel(QString id);

    std::chrono::milliseconds uploadTimeout{120000};
    std::chrono::milliseconds timeout{20000};
    const QUrl &base() const { return m_base; }

    // The JSON body of an upload, its keys in the service's order.
    static QByteArray uploadBody(const Upload &upload);

    // What the settings sheet tells before the user lets messages go through
    // the service: it is off until then.
    static QString disclosure();

private:
    std::optional<QNetworkRequest> request(const Caller &caller, const QString &tail, const QString &query,
                                           std::chrono::milliseconds timeout) const;
    QCoro::Task<std::optional<Caller>> askCaller() const;

    QUrl m_base;
    CallerProvider m_caller;
    std::shared_ptr<HTTPClient> m_http;
};

} // namespace qb
