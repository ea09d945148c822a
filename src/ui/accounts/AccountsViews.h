#pragma once

namespace qb {

class MailStore;
class RegisteredViews;
struct AccountSheetConfig;

// Registers the account sheet for adding and editing accounts.
void addAccountsViews(RegisteredViews &views, MailStore *store, const AccountSheetConfig &config);

} // namespace qb
