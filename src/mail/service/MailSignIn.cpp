/*
 * Builds the two kinds of sign-in and lets callers share a token request that is under way.
 * token() joins the request in m_asking or starts one with run(), and waitFor() suspends each
 * caller until run() has stored a token or an error.
 */
#include "mail/service/MailSignIn.h"

#include <vector>

namespace qb {

MailSignIn MailSignIn::withPassword(QString password)
{
    MailSignIn s;
    s.method = Method::password;
    s.password = std::move(password);
    return s;
}

MailSignIn MailSignIn::xoauth2(QString email, TokenSource accessToken)
{
    MailSignIn s;
    s.method = Method::xoauth2;
    s.email = std::move(email);
    s.accessToken = std::move(accessToken);
    return s;
}

struct OneTokenAtATime::Request {
    bool done = false;
    QString token;
    std::exception_ptr error;
    std::vector<std::shared_ptr<Wakeup>> waiters;
};

std::shared_ptr<OneTokenAtATime> OneTokenAtATime::create() { return std::shared_ptr<OneTokenAtATime>(new OneTokenAtATime); }

QCoro::Task<QString> OneTokenAtATime::token(TokenSource source)
{
    std::shared_ptr<Request> request = m_asking;
    if (!request) {
        request = std::make_shared<Request>();
        // Set before run() starts, because a source that finishes at once clears it again. Set
        // afterwards, the finished request would stay and serve its old token to every later call.
        m_asking = request;
        // Its own task: the request goes on whoever stops waiting for it.
        run(shared_from_this(), request, std::move(source));
    }
    return waitFor(std::move(request));
}

QCoro::Task<void> OneTokenAtATime::run(std::shared_ptr<OneTokenAtATime> self, std::shared_ptr<Request> request,
                                       TokenSource source)
{
    try {
        request->token = co_await source();
    } catch (...) {
        request->error = std::current_exception();
    }
    // The request is marked done and taken out of m_asking before anyone is woken, so a caller
    // that asks again starts a new one.
    request->done = true;
    if (self->m_asking == request)
        self->m_asking.reset();
    for (const auto &w : std::exchange(request->waiters, {}))
        w->wake();
}

QCoro::Task<QString> OneTokenAtATime::waitFor(std::shared_ptr<Request> request)
{
    if (!request->done) {
        auto wakeup = Wakeup::create();
        request->waiters.push_back(wakeup);
        co_await wakeup->wait();
    }
    if (request->error)
        std::rethrow_exception(request->error);
    co_return QString(request->token);
}

TokenSource OneTokenAtATime::wrap(std::shared_ptr<OneTokenAtATime> gate, TokenSource source)
{
    // While another request is under way, this source is not called.
    return [gate = std::move(gate), source = std::move(source)]() { return gate->token(source); };
}

} // namespace qb
