/*
 * Holds the list of account settings and the class built from it. The list is a macro that takes
 * another macro and applies it to each line, so one line serves declaration, loading and
 * definition alike. A reader named there must be visible where the loading is expanded, as
 * readNewMailMarks is in the .cpp file.
 */
#pragma once

#include "core/SettingsArea.h"
#include "mail/model/MailAccount.h"
#include "mail/model/NewMailMark.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The mail accounts and what is fetched for them: history, paused accounts, the APIs, new-mail watermarks.
// One line each: X(type, name, Name, key, default, reader).
#define QB_ACCOUNT_SETTINGS(X)                                                                                                 \
    X(QList<MailAccount>, mailAccounts, MailAccounts, "mailAccounts", QList<MailAccount>(), readJsonList<MailAccount>)         \
    X(NewMailMarks, newMailMarks, NewMailMarks, "newMailMarks", NewMailMarks(), readNewMailMarks)                              \
    X(QStringList, pausedAccounts, PausedAccounts, "pausedAccounts", QStringList(), readStringList)                            \
    X(QStringList, accountsOutOfAllInboxes, AccountsOutOfAllInboxes, "accountsOutOfAllInboxes", QStringList(), readStringList) \
    X(StringSet, keywordlessAccounts, KeywordlessAccounts, "keywordlessAccounts", StringSet(), readStringSet)                  \
    X(bool, usesGmailAPI, UsesGmailAPI, "usesGmailAPI", true, readBoolStrict)                                                  \
    X(bool, usesGraphAPI, UsesGraphAPI, "usesGraphAPI", true, readBoolStrict)                                                  \
    X(QString, mailHistory, MailHistory, "mailHistory", QStringLiteral("3m"), readString)                                      

namespace qb {

class AccountSettings : public SettingsArea {
public:
    using NewMailMarks = std::map<QString, NewMailMark>; // watched folder -> watermark

    // The alias above has to come first, and it keeps the comma of std::map's arguments from
    // splitting a line of the list into too many macro arguments.
    QB_DECLARE_SETTINGS_AREA(AccountSettings, QB_ACCOUNT_SETTINGS)

    using SettingsArea::writeValue;
    // Without the using declaration, this overload would hide the ones inherited from
    // SettingsArea.
    void writeValue(const QString &key, const NewMailMarks &value);
};

} // namespace qb
