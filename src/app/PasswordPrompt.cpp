/*
 * Asks for a password in a modal dialog without blocking the event loop: the coroutine suspends
 * until the dialog finishes, then reads the text and deletes the dialog.
 */
#include "app/PasswordPrompt.h"

#include "platform/base/Async.h"

#include <QApplication>
#include <QInputDialog>
#include <QPointer>

namespace qb {

QCoro::Task<std::optional<QString>> askOwnerPassword(QString reason)
{
    QPointer<QInputDialog> dialog = new QInputDialog(QApplication::activeWindow());
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setWindowTitle(reason);
    dialog->setLabelText(QApplication::translate("AppLock", "Enter your login password to unlock Quillbox."));
    dialog->setTextEchoMode(QLineEdit::Password);
    dialog->setOkButtonText(QApplication::translate("AppLock", "Unlock"));
    dialog->setModal(true);
    dialog->open();
    co_await waitForSignal(dialog.data(), &QDialog::finished, std::chrono::milliseconds(-1));
    std::optional<QString> password;
    // The dialog's parent may have destroyed it during the wait; the QPointer is then null, the
    // result is none, and the delete below does nothing.
    if (dialog && dialog->result() == QDialog::Accepted)
        password = dialog->textValue();
    delete dialog.data();
    co_return password;
}

} // namespace qb
