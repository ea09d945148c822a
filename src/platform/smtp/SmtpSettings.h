#pragma once

#include "platform/base/Hosts.h"

#include <QString>
#include <chrono>

namespace qb::smtp {

using namespace std::chrono_literals;

enum class SmtpSecurity {
    Tls,      // TLS from the first byte (port 465)
    StartTls, // plain greeting, then STARTTLS (port 587); never continues without TLS
};

struct SmtpSettings {
    QString host;
    quint16 port = 465;
    SmtpSecurity security = SmtpSecurity::Tls;
    // Turning this off is honoured only for loopback hosts (isLoopbackHost);
    // every other host always has its chain and name checked.
    bool verifyCertificate = true;
    // Sent with EHLO: an address literal that tells the server nothing about us.
    QString clientName = QStringLiteral("[127.0.0.1]");

    std::chrono::milliseconds connectTimeout = 60s;  // TCP and TLS handshake
    std::chrono::milliseconds greetingTimeout = 30s; // "Response timeout" after this
    std::chrono::milliseconds commandTimeout = 60s;  // EHLO, STARTTLS, AUTH, RSET, QUIT
    std::chrono::milliseconds mailFromTimeout = 300s;
    std::chrono::milliseconds rcptToTimeout = 300s;
    std::chrono::milliseconds dataTimeout = 120s;        // the 354 answer to DATA
    std::chrono::milliseconds uploadTimeout = 180s;      // writing the content
    std::chrono::milliseconds afterContentTimeout = 600s; // the answer after "."
};

using qb::isLoopbackHost;

} // namespace qb::smtp
