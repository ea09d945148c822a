#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace qb {

// Asks the person at the computer to prove they are its owner.
class OwnerAuthenticator {
public:
    virtual ~OwnerAuthenticator() = default;
    // Whether this computer can check its owner at all.
    virtual bool canCheck() const = 0;
    // One request with the reason shown to the user; true when they proved it.
    // Refusal, cancellation and any failure give false.
    virtual QCoro::Task<bool> check(QString reason) = 0;
};

// Checks the user's own login password through PAM, as screen lockers do.
// The password comes from `askPassword` (the interface's prompt; nothing
// when the user cancels) and is checked on a worker thread.
class PamOwnerAuthenticator : public OwnerAuthenticator {
public:
    using PasswordPrompt = std::function<QCoro::Task<std::optional<QString>>(QString reason)>;

    explicit PamOwnerAuthenticator(PasswordPrompt askPassword, QString service = QStringLiteral("quillbox"));

    bool canCheck() const override;
    QCoro::Task<bool> check(QString reason) override;

    // The check itself, blocking (worker threads only).
    static bool verify(const QString &service, const QString &user, const QString &password);
    static QString currentUser();

private:
    PasswordPrompt m_askPassword;
    QString m_service;
};

} // namespace qb
