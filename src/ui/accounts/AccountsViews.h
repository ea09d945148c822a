#pragma once

#include "ui/accounts/AccountSheet.h"
#include "ui/list/ListViews.h"

#include <QPointer>

namespace qb {

// The frame's views with the account sheet for adding and editing accounts;
// the sidebar and the message list as before.
class AccountsViews : public ListViews {
public:
    AccountsViews(MailStore *store, AccountSheetConfig config)
        : ListViews(store), m_accountStore(store), m_config(std::move(config))
    {
    }
    void presentSheet(const FrameSheet &sheet, FrameContext &context, QWidget *window,
                      std::function<void(const SheetResult &)> done) override;

private:
    QPointer<MailStore> m_accountStore;
    AccountSheetConfig m_config;
};

} // namespace qb
