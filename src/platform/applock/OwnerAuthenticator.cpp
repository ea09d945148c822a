#include "platform/applock/OwnerAuthenticator.h"

#include "platform/base/Logging.h"
#include "platform/base/WorkPools.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>

namespace qb {

namespace {

// Answers PAM's password questions with the one password we were given.
int conversation(int count, const struct pam_message **messages, struct pam_response **responses, void *data)
{
    const auto *password = static_cast<const QByteArray *>(data);
    auto *out = static_cast<pam_response *>(calloc(size_t(count), sizeof(pam_response)));
    if (!out)
        return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        switch (messages[i]->msg_style) {
        case PAM_PROMPT_ECHO_OFF:
        case PAM_PROMPT_ECHO_ON:
            out[i].resp = strdup(password->constData());
            break;
        default:
            out[i].resp = nullptr;
            break;
        }
    }
    *responses = out;
    return PAM_SUCCESS;
}

} // namespace

PamOwnerAuthenticator::PamOwnerAuthenticator(PasswordPrompt askPassword, QString service)
    : m_askPassword(std::move(askPassword)), m_service(std::move(service))
{
}

QString PamOwnerAuthenticator::currentUser()
{
    const passwd *pw = getpwuid(getuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

bool PamOwnerAuthenticator::canCheck() const
{
    if (!m_askPassword || currentUser().isEmpty())
        return false;
    pam_handle_t *handle = nullptr;
    const QByteArray service = m_service.toLocal8Bit(), user = currentUser().toLocal8Bit();
    QByteArray none;
    const pam_conv conv{conversation, &none};
    const int started = pam_start(service.constData(), user.constData(), &conv, &handle);
    if (handle)
        pam_end(handle, started);
    return started == PAM_SUCCESS;
}

bool PamOwnerAuthenticator::verify(const QString &serviceName, const QString &userName, const QString &password)
{
    QByteArray secret = password.toUtf8();
    const QByteArray service = serviceName.toLocal8Bit(), user = userName.toLocal8Bit();
    const pam_conv conv{conversation, &secret};
    pam_handle_t *handle = nullptr;
    int result = pam_start(service.constData(), user.constData(), &conv, &handle);
    if (result == PAM_SUCCESS)
        result = pam_authenticate(handle, PAM_SILENT);
    if (result == PAM_SUCCESS)
        result = pam_acct_mgmt(handle, PAM_SILENT);
    if (handle)
        pam_end(handle, result);
    secret.fill('\0');
    return result == PAM_SUCCESS;
}

QCoro::Task<bool> PamOwnerAuthenticator::check(QString reason)
{
    if (!m_askPassword)
        co_return false;
    const auto password = co_await m_askPassword(reason);
    if (!password)
        co_return false;
    const QString service = m_service, user = currentUser();
    const QString secret = *password;
    auto check = [service, user, secret] { return verify(service, user, secret); };
    co_return co_await QtConcurrent::run(&waitingJobs(), std::move(check));
}

} // namespace qb
