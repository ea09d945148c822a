#pragma once

#include "ui/accounts/AccountMail.h"

namespace qb {

class RegisteredViews;
struct AccountSheetConfig;

// Registers the account sheet for adding and editing accounts.
void addAccountsViews(RegisteredViews &views, AccountMail mail, const AccountSheetConfig &config);

} // namespace qb
