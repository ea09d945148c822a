/*
 * Has openssl write a key and a self-signed certificate on the first call, loads both into Qt's
 * types and hands the same object to each later caller.
 */
#include "support/servers/ImapTestCertificate.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <stdexcept>

namespace qb::test {

const ImapTestCertificate &ImapTestCertificate::get()
{
    // If the lambda throws, the static stays uninitialised and the next call tries again.
    static ImapTestCertificate made = [] {
        // Static so that the folder, and with it the two paths handed out, lasts until the process
        // exits.
        static QTemporaryDir dir;
        dir.setAutoRemove(true);
        ImapTestCertificate c;
        c.certificatePath = dir.filePath(QStringLiteral("cert.pem"));
        c.keyPath = dir.filePath(QStringLiteral("key.pem"));
        QProcess p;
        // The key is written without a passphrase (-nodes), so QSslKey can load it as it is. The
        // loopback address is among the alternative names because clients that connect by IP check
        // it there.
        p.start(QStringLiteral("openssl"),
                {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                 QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                 QStringLiteral("-keyout"), c.keyPath, QStringLiteral("-out"), c.certificatePath,
                 QStringLiteral("-days"), QStringLiteral("3"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                 QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost")});
        // waitForFinished() also returns false when openssl couldn't be started.
        if (!p.waitForFinished(30000) || p.exitCode() != 0)
            throw std::runtime_error("openssl req failed: " + p.readAllStandardError().toStdString());
        QFile cf(c.certificatePath), kf(c.keyPath);
        cf.open(QIODevice::ReadOnly);
        kf.open(QIODevice::ReadOnly);
        c.certificate = QSslCertificate(cf.readAll(), QSsl::Pem);
        c.key = QSslKey(kf.readAll(), QSsl::Ec, QSsl::Pem);
        QFile::setPermissions(c.keyPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                             | QFileDevice::ReadOther);
        return c;
    }();
    return made;
}

} // namespace qb::test
