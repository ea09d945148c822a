#pragma once

#include "mail/codes/LoginCode.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>

namespace qb {

class SerialWorker;

// Runs the login-code detector on a thread of its own, so that a long or
// hostile message never holds the GUI thread; callers resume on their own
// thread. Scans run one at a time, in the order asked.
class LoginCodeScanner {
public:
    LoginCodeScanner();
    ~LoginCodeScanner();
    LoginCodeScanner(const LoginCodeScanner &) = delete;
    LoginCodeScanner &operator=(const LoginCodeScanner &) = delete;

    QCoro::Task<std::optional<LoginCode>> find(QString subject, std::optional<QString> text,
                                               std::optional<QString> html);
    QCoro::Task<bool> looksLikeLoginMail(QString head);

    // How many scans ran (tests).
    int scans() const { return *m_scans; }

private:
    std::unique_ptr<SerialWorker> m_worker;
    std::shared_ptr<int> m_scans = std::make_shared<int>(0);
};

} // namespace qb
