#include "ui/accounts/AccountsViews.h"

#include "mail/store/MailStore.h"

namespace qb {

void AccountsViews::presentSheet(const FrameSheet &sheet, FrameContext &context, QWidget *window,
                                 std::function<void(const SheetResult &)> done)
{
    const bool adds = sheet.kind == FrameSheet::Kind::addAccount;
    const bool edits = sheet.kind == FrameSheet::Kind::editAccount && sheet.account;
    if ((!adds && !edits) || !m_accountStore) {
        ListViews::presentSheet(sheet, context, window, std::move(done));
        return;
    }
    std::optional<MailAccount> editing;
    if (edits)
        editing = m_accountStore->account(sheet.account->id).value_or(*sheet.account);
    auto *accounts = new AccountSheet(m_accountStore, editing, m_config, window);
    accounts->setAttribute(Qt::WA_DeleteOnClose);
    accounts->setWindowModality(Qt::WindowModal);
    QObject::connect(accounts, &QDialog::finished, accounts, [done] {
        if (done)
            done(SheetResult());
    });
    accounts->open();
}

} // namespace qb
