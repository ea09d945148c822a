/*
 * Shows the updater's answers as message boxes that belong to the window asked for at that moment.
 * Plain news goes through tell(), a box with a single OK; offer() builds its own box with two
 * buttons and hands the choice to a callback. Opening a box returns at once, so the caller goes on
 * while it is up, and a closed box deletes itself.
 */
#include "ui/updates/UpdateDialogs.h"

#include "ui/kit/PlainText.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

namespace qb {

namespace {

QString updateDialogsTr(const char *text)
{
    return QCoreApplication::translate("Updates", text);
}

} // namespace

void UpdateDialogs::tell(const QString &message, const QString &informative)
{
    auto *box = new QMessageBox(QMessageBox::Information, updateDialogsTr("Software Update"), message, QMessageBox::Ok,
                                m_window ? m_window() : nullptr);
    box->setInformativeText(informative);
    // Reasons and versions come from the update site: shown as they are.
    plainMessageBox(box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // A QPointer, so it turns null by itself once the closed box is deleted.
    last = box;
    box->open();
}

void UpdateDialogs::upToDate(const QString &runningVersion)
{
    tell(updateDialogsTr("You're up to date"), updateDialogsTr("Quillbox %1 is the newest version.").arg(runningVersion));
}

// answer must hold a callable, since it is called without a test.
void UpdateDialogs::offer(const QString &version, std::function<void(bool)> answer)
{
    auto *box = new QMessageBox(QMessageBox::Question, updateDialogsTr("Software Update"), updateDialogsTr("Quillbox %1 is available").arg(version),
                                QMessageBox::NoButton, m_window ? m_window() : nullptr);
    box->setInformativeText(updateDialogsTr("It downloads in the background and is installed when Quillbox restarts."));
    // The version is the feed's own text.
    plainMessageBox(box);
    auto *install = box->addButton(updateDialogsTr("Install Update"), QMessageBox::AcceptRole);
    box->addButton(updateDialogsTr("Not Now"), QMessageBox::RejectRole);
    box->setDefaultButton(install);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // Copies of the lambda share this flag, so a second finished() can't answer again.
    auto once = std::make_shared<bool>(false);
    QObject::connect(box, &QMessageBox::finished, box, [box, install, answer, once] {
        if (std::exchange(*once, true))
            return;
        // Only the Install Update button gives true; Not Now or closing the box gives false.
        answer(box->clickedButton() == install);
    });
    last = box;
    box->open();
}

void UpdateDialogs::failed(const QString &reason)
{
    tell(updateDialogsTr("The update didn't work"), reason);
}

void UpdateDialogs::managedByPackageManager()
{
    tell(updateDialogsTr("Updates come through your system"),
         updateDialogsTr("This copy of Quillbox was installed from a package, so your system's package manager keeps it up to date."));
}

} // namespace qb
