#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

namespace qb::test {

// A self-signed certificate for 127.0.0.1 and localhost, made once per
// process with `openssl req` in a temporary folder.
struct ImapTestCertificate {
    QString certificatePath;
    QString keyPath;
    QSslCertificate certificate;
    QSslKey key;

    static const ImapTestCertificate &get();
};

} // namespace qb::test
