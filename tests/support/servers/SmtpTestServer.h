#pragma once

// A real SMTP server (npm smtp-server, run by node) on 127.0.0.1 with a
// self-signed certificate, for tests of the SMTP client. It reports every
// sign-in and every message it received, with the exact bytes.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>

namespace qb::test {

class SmtpTestServer {
public:
    struct Message {
        QString from;
        QStringList to;
        QString user;      // who signed in, empty when nobody
        bool secure = false;
        QString bodyType;  // "8BITMIME", "7BIT" or "" as given with MAIL FROM
        bool smtpUtf8 = false;
        QByteArray data;   // the message as received (dot-stuffing undone)
    };
    struct Auth {
        QString method;
        QString username;
    };

    // `config` keys: "mode" ("tls" or "starttls"), "users" {user: password},
    // "tokens" {user: access token}, "size", "hideStartTls", "hide8BitMime",
    // "hideSmtpUtf8", "authMethods", "greetingDelayMs", "neverGreet",
    // "silentAuth", "authOptional", "disabledCommands", "maxClients".
    explicit SmtpTestServer(QJsonObject config);
    ~SmtpTestServer();

    // Starts node and waits until the server listens. False (and `error`
    // set) when node or the script is missing or the server did not start.
    bool start(QString *error = nullptr);
    void stop();
    quint16 port() const { return m_port; }

    // Everything reported so far (reads what node printed).
    QList<Message> messages();
    QList<Auth> auths();
    // Runs the event loop until the server answered a mark sent now: every
    // message a client saw acknowledged before is then among messages().
    bool sync(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Holds the answer to every message's content from now on (each is still
    // among messages() once its content arrived), until release() answers
    // them: taken, or refused with 451 4.3.0.
    bool hold();
    void release(bool taken = true);
    // Runs the event loop until `count` messages arrived.
    bool waitForMessages(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // The self-signed certificate and key the servers use (made once).
    static QString certificatePath();
    static QString keyPath();

private:
    void readOutput();

    QJsonObject m_config;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_pending;
    quint16 m_port = 0;
    int m_syncsAsked = 0;
    int m_synced = 0;
    QList<Message> m_messages;
    QList<Auth> m_auths;
};

} // namespace qb::test
