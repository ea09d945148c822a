#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace qb::test {

// A real Dovecot on 127.0.0.1 in a temporary folder: implicit TLS and
// STARTTLS ports, sdbox mail, a passwd-file of users, and XOAUTH2 checked
// against a local HS256 key. Run as root it drops to Dovecot's own users
// with the mail owned by nobody; run as anyone else it runs entirely as that
// user. Tests add their own users so they do not depend on each other.
class DovecotServer {
public:
    struct Options {
        // Replaces the announced capabilities (to hide MOVE, UIDPLUS, ESEARCH).
        QByteArray imapCapability;
        // The personal namespace's prefix and separator; with "INBOX." and
        // '.', every folder of the user lives under INBOX (as on Courier).
        QByteArray namespacePrefix;
        char separator = '/';
    };

    DovecotServer();
    ~DovecotServer();
    DovecotServer(const DovecotServer &) = delete;
    DovecotServer &operator=(const DovecotServer &) = delete;

    // Starts Dovecot; returns false (with `error()`) when it can't.
    bool start(const Options &options);
    bool start() { return start(Options()); }
    void stop();
    // Stops and starts again on the same ports with the same mail, as a
    // server restart does: every connection is closed.
    bool restart();
    bool isRunning() const { return m_running; }
    QString error() const { return m_error; }

    // One server per test executable, started on first use and stopped at exit.
    static DovecotServer &shared();

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 tlsPort() const { return m_tlsPort; }
    quint16 startTlsPort() const { return m_plainPort; }
    QSslCertificate certificate() const;
    QString folder() const { return m_dir ? m_dir->path() : QString(); }

    // A user no other test has used (`prefix` is for the reader); password via password().
    QString addUser(const QString &prefix);
    static QString password(const QString &user) { return QStringLiteral("pw-") + user; }
    // An access token that passes the XOAUTH2 check for `user`.
    QString oauthToken(const QString &user, int validSeconds = 3600) const;

    // Runs `doveadm` against this server; returns its exit code (output in `out`).
    int doveadm(const QStringList &args, QByteArray *out = nullptr, const QByteArray &input = {}) const;
    QString logTail(int lines = 40) const;

    static constexpr int MaxUsers = 400;
    static QString userName(int i) { return QStringLiteral("user%1").arg(i, 3, 10, QLatin1Char('0')); }

private:
    bool writeConfig(const Options &options);
    bool launch();
    void stopMaster();
    bool waitForPort(quint16 port, int ms) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    quint16 m_tlsPort = 0;
    quint16 m_plainPort = 0;
    bool m_running = false;
    Options m_options;
    QString m_error;
    QByteArray m_oauthKey;
    int m_userCounter = 0;
};

} // namespace qb::test
