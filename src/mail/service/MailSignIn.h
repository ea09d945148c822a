#pragma once

// How an IMAP session or an SMTP sign-in authenticates, the one-at-a-time
// gate for token requests, and the one-shot meeting point of a command's
// result and its waiting caller.

#include "platform/base/Wakeup.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace qb {

// Gives a fresh access token on every call (a cached one while it is good).
// Copies share the closure.
using TokenSource = std::function<QCoro::Task<QString>()>;

struct MailSignIn {
    enum class Method { password, xoauth2 };

    Method method = Method::password;
    QString password;         // password: the stored password
    QString email;            // xoauth2: who signs in (the account's address)
    TokenSource accessToken;  // xoauth2: called right before each sign-in

    static MailSignIn withPassword(QString password);
    static MailSignIn xoauth2(QString email, TokenSource accessToken);
    bool isXOAuth2() const { return method == Method::xoauth2; }
};

// Lets one token request of a session run at a time: a call while another is
// under way waits for that one and gets its token or its error.
class OneTokenAtATime : public std::enable_shared_from_this<OneTokenAtATime> {
public:
    static std::shared_ptr<OneTokenAtATime> create();

    QCoro::Task<QString> token(TokenSource source);
    bool isAsking() const { return bool(m_asking); }

    // `source` with its calls passed through `gate`.
    static TokenSource wrap(std::shared_ptr<OneTokenAtATime> gate, TokenSource source);

private:
    OneTokenAtATime() = default;
    struct Request;
    static QCoro::Task<void> run(std::shared_ptr<OneTokenAtATime> self, std::shared_ptr<Request> request,
                                 TokenSource source);
    static QCoro::Task<QString> waitFor(std::shared_ptr<Request> request);
    std::shared_ptr<Request> m_asking;
};

// The one-shot meeting point of a command's outcome and its waiting caller:
// the first finish counts, later ones are dropped. Held by shared_ptr.
template<typename T>
class TurnOutcome : public std::enable_shared_from_this<TurnOutcome<T>> {
public:
    static std::shared_ptr<TurnOutcome> create() { return std::shared_ptr<TurnOutcome>(new TurnOutcome); }

    template<typename U = T>
        requires(!std::is_void_v<U>)
    void finish(U value)
    {
        settle(Stored{std::optional<U>(std::move(value)), nullptr});
    }
    template<typename U = T>
        requires std::is_void_v<U>
    void finish()
    {
        settle(Stored{std::monostate{}, nullptr});
    }
    void fail(std::exception_ptr error) { settle(Stored{Value{}, std::move(error)}); }

    bool isFinished() const
    {
        std::lock_guard locker(m_lock);
        return m_result.has_value();
    }

    // Resumes with the outcome at once when it is there, else when it comes.
    // The outcome stays for later waiters.
    QCoro::Task<T> wait()
    {
        auto self = this->shared_from_this();
        std::shared_ptr<Wakeup> wakeup;
        {
            std::lock_guard locker(self->m_lock);
            if (!self->m_result) {
                wakeup = Wakeup::create();
                self->m_waiters.push_back(wakeup);
            }
        }
        if (wakeup)
            co_await wakeup->wait();
        std::optional<Stored> result;
        {
            std::lock_guard locker(self->m_lock);
            result = self->m_result;
        }
        if (result->error)
            std::rethrow_exception(result->error);
        if constexpr (!std::is_void_v<T>)
            co_return *result->value;
    }

private:
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, std::optional<T>>;
    struct Stored {
        Value value;
        std::exception_ptr error;
    };

    TurnOutcome() = default;

    void settle(Stored stored)
    {
        std::vector<std::shared_ptr<Wakeup>> waiters;
        {
            std::lock_guard locker(m_lock);
            if (m_result)
                return;
            m_result = std::move(stored);
            waiters.swap(m_waiters);
        }
        // Resumed after the lock is released (and from the event loop).
        for (const auto &w : waiters)
            w->wake();
    }

    mutable std::mutex m_lock;
    std::optional<Stored> m_result;
    std::vector<std::shared_ptr<Wakeup>> m_waiters;
};

} // namespace qb
