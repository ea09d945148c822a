#pragma once

#include "mail/model/MailAccount.h"
#include "platform/base/Date.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace qb {

class UserDefaults;

// Turns a failure of the mail work into a report for the analytics
// service, with personal data taken out of the error's text first: an
// "$exception" event, or a coarse "personal_error" without the text for a
// failure no retry cures (or one the caller marks personal). One kind of
// failure (its fingerprint) is reported at most once in six hours, the
// repeats in between counted and carried by the next report; at most 25
// reports a day in one run. Sent whatever the usage-data choice. GUI thread.
class ErrorReports : public QObject {
    Q_OBJECT
public:
    using Sender = std::function<void(const QString &event, const QJsonObject &properties)>;
    struct Sent {
        Date at;
        qint64 again = 0;
        bool operator==(const Sent &) const = default;
    };

    // Over the store where the sent fingerprints are kept (must outlive this).
    explicit ErrorReports(UserDefaults *defaults, QObject *parent = nullptr);

    Sender send;
    std::chrono::seconds quiet{6 * 3600};
    // Names every report scrubs besides its own: the accounts' names,
    // addresses, hosts and login names and every folder name the program
    // knows, so that a caller that passes none leaks none.
    std::function<QStringList()> commonNames;

    void report(const std::exception &error, const QString &function, const std::optional<MailAccount> &account,
                bool shown, const QVariantMap &extra = {}, const std::function<QStringList()> &names = {},
                Date now = Date::now(), bool personal = false);

    static QString fingerprint(const std::exception &error, const QString &function,
                               const std::optional<MailAccount> &account);
    QJsonObject properties(const std::exception &error, const QString &function, const std::optional<MailAccount> &account,
                           bool shown, const QStringList &names) const;
    static std::optional<QString> code(const std::exception &error);
    // The error's text with personal data replaced; at most 300 characters
    // and "…". Only the first `inputLimit` characters of a text are read.
    static QString scrub(const QString &text, const QStringList &names);
    static constexpr int inputLimit = 4000;
    // The names an account gives away: its address, name (and each word of
    // it), incoming and outgoing hosts and login names.
    static QStringList accountNames(const MailAccount &account);
    // A stable name of the error's concrete type, such as "qb::MailServiceError".
    static QString typeName(const std::exception &error);
    static QString providerClass(const std::optional<MailAccount> &account);
    static QString signInClass(const std::optional<MailAccount> &account);

    void save(Date now);
    const QHash<QString, Sent> &sent() const { return m_sent; }
    qint64 sentToday() const { return m_todayCount; }

    static constexpr const char *defaultsKey = "errorReportsSent";
    static constexpr int dailyLimit = 25;

private:
    QPointer<UserDefaults> m_defaults;
    QHash<QString, Sent> m_sent;
    QDate m_today;
    qint64 m_todayCount = 0;
};

} // namespace qb
