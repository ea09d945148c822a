#include "ui/accounts/AccountsViews.h"

#include "mail/store/MailStore.h"
#include "ui/accounts/AccountSheet.h"
#include "ui/window/RegisteredViews.h"

#include <QPointer>

namespace qb {

void addAccountsViews(RegisteredViews &views, MailStore *store, const AccountSheetConfig &config)
{
    QPointer<MailStore> kept(store);
    const auto present = [kept, config](const FrameSheet &sheet, FrameContext &, QWidget *window,
                                        std::function<void(const SheetResult &)> &done) {
        const bool edits = sheet.kind == FrameSheet::Kind::editAccount;
        if ((edits && !sheet.account) || !kept)
            return false;
        std::optional<MailAccount> editing;
        if (edits)
            editing = kept->account(sheet.account->id).value_or(*sheet.account);
        auto *accounts = new AccountSheet(kept, editing, config, window);
        accounts->setAttribute(Qt::WA_DeleteOnClose);
        accounts->setWindowModality(Qt::WindowModal);
        QObject::connect(accounts, &QDialog::finished, accounts, [done] {
            if (done)
                done(SheetResult());
        });
        accounts->open();
        return true;
    };
    views.addSheet(FrameSheet::Kind::addAccount, present);
    views.addSheet(FrameSheet::Kind::editAccount, present);
}

} // namespace qb
