#include "ui/updates/UpdateDialogs.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

namespace qb {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("Updates", text);
}

} // namespace

void UpdateDialogs::tell(const QString &message, const QString &informative)
{
    auto *box = new QMessageBox(QMessageBox::Information, tr("Software Update"), message, QMessageBox::Ok,
                                m_window ? m_window() : nullptr);
    box->setInformativeText(informative);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    last = box;
    box->open();
}

void UpdateDialogs::upToDate(const QString &runningVersion)
{
    tell(tr("You're up to date"), tr("Quillbox %1 is the newest version.").arg(runningVersion));
}

void UpdateDialogs::offer(const QString &version, std::function<void(bool)> answer)
{
    auto *box = new QMessageBox(QMessageBox::Question, tr("Software Update"), tr("Quillbox %1 is available").arg(version),
                                QMessageBox::NoButton, m_window ? m_window() : nullptr);
    box->setInformativeText(tr("It downloads in the background and is installed when Quillbox restarts."));
    auto *install = box->addButton(tr("Install Update"), QMessageBox::AcceptRole);
    box->addButton(tr("Not Now"), QMessageBox::RejectRole);
    box->setDefaultButton(install);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    auto once = std::make_shared<bool>(false);
    QObject::connect(box, &QMessageBox::finished, box, [box, install, answer, once] {
        if (std::exchange(*once, true))
            return;
        answer(box->clickedButton() == install);
    });
    last = box;
    box->open();
}

void UpdateDialogs::failed(const QString &reason)
{
    tell(tr("The update didn't work"), reason);
}

void UpdateDialogs::managedByPackageManager()
{
    tell(tr("Updates come through your system"),
         tr("This copy of Quillbox was installed from a package, so your system's package manager keeps it up to date."));
}

} // namespace qb
