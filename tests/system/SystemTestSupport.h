#pragma once

#include "mail/model/MailAccount.h"
#include "mail/model/MailMessage.h"

#include <QString>
#include <functional>

namespace qb::test {

MailAccount systemAccount(const QString &id = "acc", const QString &name = "Work", std::optional<QString> label = {});
// A message of `folderID` with the id "<folder>|<n>".
MailMessage systemMessage(const QString &folderID, int n, const std::function<void(MailMessageFields &)> &edit = {});

} // namespace qb::test
