#include "mail/service/ImapMailService.h"

#include "mail/model/MailErrors.h"
#include "mail/service/MailTimeout.h"
#include "platform/base/Hosts.h"
#include "platform/base/Logging.h"

namespace qb {

using smtp::SmtpClient;
using smtp::SmtpConnectionError;

namespace {

smtp::SmtpSettings smtpSettings(const MailAccount::Server &server, std::chrono::milliseconds greeting)
{
    using namespace std::chrono_literals;
    smtp::SmtpSettings s;
    s.host = server.host;
    s.port = quint16(std::clamp<qint64>(server.port, 0, 65535));
    s.security = server.security == MailAccount::Security::tls ? smtp::SmtpSecurity::Tls : smtp::SmtpSecurity::StartTls;
    s.verifyCertificate = !ImapMailService::isLocalHost(server.host);
    s.greetingTimeout = greeting;
    s.mailFromTimeout = 300s;
    s.rcptToTimeout = 300s;
    s.dataTimeout = 120s;
    s.uploadTimeout = 180s;
    s.afterContentTimeout = 600s;
    return s;
}

bool isSlowGreeting(const std::exception &error)
{
    const auto *e = dynamic_cast<const SmtpConnectionError *>(&error);
    return e && e->message() == u"Response timeout";
}

QCoro::Task<std::shared_ptr<SmtpClient>> connectWithRetry(MailAccount::Server server, std::chrono::milliseconds limit,
                                                          std::chrono::milliseconds greeting)
{
    int attempt = 1;
    while (true) {
        auto client = std::make_shared<SmtpClient>(smtpSettings(server, greeting));
        std::exception_ptr failure;
        try {
            auto connect = [client]() { return client->connectToServer(); };
            co_await withMailTimeout(limit, std::move(connect));
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure)
            co_return client;
        client->disconnect();
        bool again = false;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &e) {
            again = isSlowGreeting(e) && attempt < 2;
        }
        if (!again)
            std::rethrow_exception(failure);
        ++attempt;
        qCInfo(lcMail).noquote()
            << QStringLiteral("smtp: %1:%2 greeted too late, trying again (%3)").arg(server.host).arg(server.port).arg(attempt);
    }
}

} // namespace

QCoro::Task<std::shared_ptr<SmtpClient>> ImapMailService::connectOutgoing(MailAccount::Server server,
                                                                          Duration limit) const
{
    return connectWithRetry(std::move(server), limit, outgoingGreetingTimeout);
}

bool ImapMailService::isLocalHost(const QString &host) { return isLoopbackHost(host); }

bool ImapMailService::isTimeout(const std::exception &error)
{
    if (isSlowGreeting(error))
        return true;
    if (dynamic_cast<const TimeoutError *>(&error))
        return true;
    if (const auto *s = dynamic_cast<const MailServiceError *>(&error)) {
        if (s->errorCase() == MailServiceError::Case::timedOut)
            return true;
        if (s->errorCase() == MailServiceError::Case::outgoingUnreachable) {
            using U = MailServiceError::Unreachable;
            const U why = s->unreachableReason();
            if (why == U::noAnswer || why == U::slowGreeting || why == U::noSignInAnswer)
                return true;
        }
    }
    for (const QString &text : {errorText(error).toLower(), userMessageOf(error).toLower()})
        if (text.contains(QLatin1String("timed out")) || text.contains(QLatin1String("timeout")))
            return true;
    return false;
}

} // namespace qb
