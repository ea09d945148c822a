/*
 * Registers one opener for both adding and editing accounts; each accepted request builds a new
 * AccountSheet, opens it window-modal and reports its end through done.
 */
#include "ui/accounts/AccountsViews.h"

#include "mail/store/StoreDirectory.h"
#include "ui/accounts/AccountSheet.h"
#include "ui/window/RegisteredViews.h"

#include <QPointer>

namespace qb {

void addAccountsViews(RegisteredViews &views, AccountMail mail, const AccountSheetConfig &config)
{
    const auto present = [mail = std::move(mail), config](const FrameSheet &sheet, FrameContext &, QWidget *window,
                                        std::function<void(const SheetResult &)> &done) {
        const bool edits = sheet.kind == FrameSheet::Kind::editAccount;
        if ((edits && !sheet.account) || !mail)
            return false;
        std::optional<MailAccount> editing;
        // The directory's entry wins; the account carried by the request is the fallback when its
        // id isn't found there.
        if (edits)
            editing = mail.directory->account(sheet.account->id).value_or(*sheet.account);
        auto *accounts = new AccountSheet(mail, editing, config, window);
        accounts->setAttribute(Qt::WA_DeleteOnClose);
        accounts->setWindowModality(Qt::WindowModal);
        // open() returns at once, so the slot keeps its own copy of done for when the sheet
        // finishes, whether accepted or cancelled.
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
