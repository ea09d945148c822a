/*
 * Passes the detector's calls to one serial worker as jobs that own their strings, and awaits the
 * answers; only find adds to the scan count.
 */
#include "mail/codes/LoginCodeScanner.h"

#include "platform/base/SerialWorker.h"
#include "mail/codes/LoginCodes.h"

namespace qb {

LoginCodeScanner::LoginCodeScanner() : m_worker(std::make_unique<SerialWorker>(QStringLiteral("login codes"))) {}

// Defined here, where SerialWorker is a complete type, as the unique_ptr needs to delete it.
LoginCodeScanner::~LoginCodeScanner() = default;

QCoro::Task<std::optional<LoginCode>> LoginCodeScanner::find(QString subject, std::optional<QString> text,
                                                             std::optional<QString> html)
{
    ++*m_scans;
    auto job = [subject = std::move(subject), text = std::move(text), html = std::move(html)] {
        return LoginCodes::find(subject, text, html);
    };
    co_return co_await m_worker->run(std::move(job));
}

QCoro::Task<bool> LoginCodeScanner::looksLikeLoginMail(QString head)
{
    // Cut here because the detector's function of this name sets no limit itself.
    auto job = [head = std::move(head)] { return LoginCodes::looksLikeLoginMail(head.left(LoginCodes::textLimit)); };
    co_return co_await m_worker->run(std::move(job));
}

} // namespace qb
