#pragma once

// The store's values that the main window reads as they are: the rail's
// scope, the toast, the requests to the window and the arrived login codes.
// Kept light so that the window's headers can hold them.

#include "mail/model/MailProvider.h"
#include "mail/codes/LoginCodeArrival.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <optional>

namespace qb::store {

// The rail's narrowing of the mail window; none means every account. An
// address scope compares its address exactly.
struct AccountScope {
    enum class Kind { provider, account, address };
    Kind kind = Kind::account;
    MailProvider provider = MailProvider::other;
    QString accountID;
    QString address;   // only changes the title

    static AccountScope ofProvider(MailProvider p) { return {Kind::provider, p, {}, {}}; }
    static AccountScope ofAccount(QString id) { return {Kind::account, MailProvider::other, std::move(id), {}}; }
    static AccountScope ofAddress(QString id, QString address)
    {
        return {Kind::address, MailProvider::other, std::move(id), std::move(address)};
    }
    friend bool operator==(const AccountScope &a, const AccountScope &b)
    {
        if (a.kind != b.kind)
            return false;
        switch (a.kind) {
        case Kind::provider: return a.provider == b.provider;
        case Kind::account: return a.accountID == b.accountID;
        case Kind::address: return a.accountID == b.accountID && a.address == b.address;
        }
        return false;
    }
};

// What the error line shows: a problem, or a notice.
enum class ErrorKind { problem, notice };

// A toast of the window.
struct Notice {
    enum class Kind { done, info, failed };
    static constexpr double standardDuration = 2.2;

    QUuid id = QUuid::createUuid();
    QString text;
    Kind kind = Kind::done;
    std::optional<QString> actionTitle;
    double duration = standardDuration;   // seconds
    bool undoes = false;                  // the action undoes the last mail action
    std::optional<QUrl> reveals;          // the action shows this file
    bool operator==(const Notice &) const = default;
};

// Requests to the window: a snooze time for the messages, an account's Move
// To folders or its editor; `count` tells one request from the next, so
// asking twice for the same thing is still a change.
struct SnoozeTimeRequest {
    QStringList ids;
    qint64 count = 0;
    bool operator==(const SnoozeTimeRequest &) const = default;
};
struct AccountRequest {
    QString accountID;
    qint64 count = 0;
    bool operator==(const AccountRequest &) const = default;
};

// A one-time code, sign-in link or confirmation link found in a message, and
// a code as it arrived in new mail.
using LoginCode = qb::LoginCode;
using LoginCodeArrival = qb::LoginCodeArrival;

} // namespace qb::store
