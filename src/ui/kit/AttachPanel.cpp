/*
 * Builds the dialog for picking attachments and remembers, in a static string that lasts as long
 * as the process, the folder of the last accepted files for the next dialog.
 */
#include "ui/kit/AttachPanel.h"

#include "mail/model/Localized.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace qb {

namespace {

QString &lastFolder()
{
    static QString folder;
    return folder;
}

} // namespace

QString attachPanelFolder()
{
    const QString &last = lastFolder();
    // The remembered folder may have been deleted or unmounted since, so it is checked at each
    // use.
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    return QDir::homePath();
}

void noteAttachedFrom(const QStringList &files)
{
    if (files.isEmpty())
        return;
    // The first file decides: /home/a/x.pdf makes the next panel open in /home/a.
    const QString folder = QFileInfo(files.first()).absolutePath();
    if (!folder.isEmpty())
        lastFolder() = folder;
}

QFileDialog *makeAttachPanel(QWidget *parent)
{
    auto *panel = new QFileDialog(parent, localized("Attach Files"), attachPanelFolder());
    panel->setFileMode(QFileDialog::ExistingFiles);
    panel->setLabelText(QFileDialog::Accept, localized("Attach"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(panel, &QFileDialog::filesSelected, panel, [](const QStringList &files) { noteAttachedFrom(files); });
    return panel;
}

} // namespace qb
