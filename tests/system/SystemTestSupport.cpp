/*
 * Builds accounts and messages with predictable fields, so that a test can work out the expected
 * texts from a folder and a number.
 */
#include "SystemTestSupport.h"

namespace qb::test {

MailAccount systemAccount(const QString &id, const QString &name, std::optional<QString> label)
{
    MailAccount a;
    a.id = id;
    a.name = name;
    a.address = id + "@example.com";
    a.label = std::move(label);
    return a;
}

MailMessage systemMessage(const QString &folderID, int n, const std::function<void(MailMessageFields &)> &edit)
{
    // The account's id is the part before the first slash: "acc/INBOX" belongs to "acc".
    MailMessageFields f(folderID + "|" + QString::number(n), folderID.section(u'/', 0, 0));
    f.folderID = folderID;
    f.subject = QString("Subject %1").arg(n);
    f.from = MailAddress("Ann Example", "ann@example.com");
    f.snippet = QString("Preview %1").arg(n);
    f.date = Date::now().addingSeconds(-60);
    f.isUnread = true;
    // Runs after the defaults are set, so an edit can replace or clear them.
    if (edit)
        edit(f);
    return MailMessage(std::move(f));
}

} // namespace qb::test
