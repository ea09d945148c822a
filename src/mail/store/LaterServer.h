#pragma once

// The client of the maker's send-later service: it takes a finished message
// with the account's settings and password and sends it at its moment, even
// while this computer is off. Requests go below one service address (a
// setting): POST "v1/later" to hand a message over, GET "v1/later?ids=" for
// states, DELETE "v1/later/<id>" to withdraw one.

#include "mail/model/MailAccount.h"
#include "platform/base/Error.h"
#include "platform/network/HTTPClient.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

namespace qb {

class LaterServer {
public:
    struct Upload {
        qint64 sendAt = 0;   // seconds since 1970
        MailAccount account;
        QString secret;
        QString from;
        QStringList rcpts;
        QByteArray mime;
        std::optional<QString> sentPath;
    };
    struct State {
        QString id;
        QString status;   // "sent", "failed", anything else: still waiting
        std::optional<QString> failure;
    };
    enum class Removal { removed, tooLate, notFound, failed };

    // The upload was not taken: the HTTP status (0 without an answer) and the service's words.
    class Failure : public Error {
    public:
        Failure(qint64 status, QString error);
        qint64 status() const { return m_status; }
        QString error() const { return m_error; }

    private:
        qint64 m_status;
        QString m_error;
    };

    LaterServer(QUrl address, std::shared_ptr<HTTPClient> http);

    QCoro::Task<QString> upload(Upload upload);
    QCoro::Task<QList<State>> states(QStringList ids);
    QCoro::Task<Removal> remove(QString id);

    std::chrono::milliseconds timeout{30000};
    const QUrl &address() const { return m_address; }

    // What the settings sheet tells before the user lets messages go through
    // the service: it is off until then.
    static QString disclosure();

private:
    QUrl endpoint(const QString &path) const;
    QNetworkRequest request(const QUrl &url) const;

    QUrl m_address;
    std::shared_ptr<HTTPClient> m_http;
};

} // namespace qb
