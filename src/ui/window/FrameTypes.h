#pragma once

// Value types the main window frame shares with the objects it is wired to:
// the shell (screens), the mail store (scopes, notices, requests) and the
// login-code detection (arrivals).

#include "mail/model/MailProvider.h"
#include "platform/base/Date.h"
#include "system/codes/LoginCodeArrival.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <optional>

namespace qb {

// The main window's screens.
enum class Screen { mail, contacts, notes, templates, calendar };

// "mail", "contacts", "notes", "templates" or "calendar": how a screen is
// named in the settings (railHiddenScreens).
QString screenKey(Screen screen);
std::optional<Screen> screenFromKey(const QString &key);

namespace frame {

// What narrows the mail screen to part of the user's mail; none means every
// account. An address scope compares its address exactly.
struct AccountScope {
    enum class Kind { provider, account, address };
    Kind kind = Kind::account;
    MailProvider provider = MailProvider::other;
    QString accountID;
    QString address;

    static AccountScope ofProvider(MailProvider p) { return {Kind::provider, p, {}, {}}; }
    static AccountScope ofAccount(QString id) { return {Kind::account, MailProvider::other, std::move(id), {}}; }
    static AccountScope ofAddress(QString id, QString address)
    {
        return {Kind::address, MailProvider::other, std::move(id), std::move(address)};
    }
    friend bool operator==(const AccountScope &a, const AccountScope &b);
};

// The toast the main window shows.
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

// A request raised through the mail store; `count` moves on every request so
// that asking twice for the same thing is still a change.
struct SnoozeTimeRequest {
    QStringList ids;
    qint64 count = 0;
    bool operator==(const SnoozeTimeRequest &) const = default;
};
// Mail of an account without Trash can only be deleted for good: the
// window asks first.
struct PermanentDeletionQuestion {
    QString question;
    QString explanation;
    qint64 count = 0;
    bool operator==(const PermanentDeletionQuestion &) const = default;
};
struct AccountRequest {
    QString accountID;
    qint64 count = 0;
    bool operator==(const AccountRequest &) const = default;
};

// A one-time code or sign-in link found in arriving mail, and a code as it arrived.
using LoginCode = qb::LoginCode;
using LoginCodeArrival = qb::LoginCodeArrival;

} // namespace frame
} // namespace qb
