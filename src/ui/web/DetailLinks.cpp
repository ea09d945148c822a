/*
 * Sorts links by scheme and puts the question for those that need the user's consent. kindOf only
 * classifies; acting on the answer, and calling askToOpen for the kind that asks, is up to the
 * caller. askToOpen returns before the user has answered the dialog, so work that depends on the
 * answer belongs in the open callback.
 */
#include "ui/web/DetailLinks.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace qb::OutsideLinks {

Kind kindOf(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty())
        return Kind::opens;
    if (scheme == QLatin1String("mailto"))
        return Kind::opens;
    // A file of this computer is never opened from mail: the desktop would
    // run a launcher or script it names as readily as it shows a picture.
    static const QStringList inert{"", "http", "https", "javascript", "data", "about", "blob", "cid", "vbscript", "file"};
    if (inert.contains(scheme) || !url.isValid())
        return Kind::refused;
    return Kind::asks;
}

void askToOpen(const QUrl &url, std::function<void()> open, QWidget *over, const Asker &asker)
{
    // An asker replaces the dialog and is answered within this call.
    if (asker) {
        if (asker(url) && open)
            open();
        return;
    }
    if (!over)
        over = QApplication::activeWindow();
    const QString shown = url.toDisplayString(QUrl::RemovePassword);
    auto *box = new QMessageBox(QMessageBox::Warning, QObject::tr("Open this link?"),
                                QObject::tr("This link is handed to another program on your computer."),
                                QMessageBox::NoButton, over);
    // open() at the end returns at once, so the box can't live on the stack and deletes itself
    // when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(over ? Qt::WindowModal : Qt::ApplicationModal);
    box->setInformativeText(QObject::tr("Open “%1” only if you trust the message it came from.")
                                .arg(shown.size() > 200 ? shown.left(200) + QChar(0x2026) : shown));
    // The address is the mail's own text.
    box->setTextFormat(Qt::PlainText);
    // The box's own text format doesn't reach the informative text, which has a separate label.
    // That label exists only once the text is set, so this loop must come after it.
    for (auto *label : box->findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    QPushButton *yes = box->addButton(QObject::tr("Open"), QMessageBox::AcceptRole);
    QPushButton *no = box->addButton(QObject::tr("Don’t Open"), QMessageBox::RejectRole);
    // Return and Escape both leave the link closed.
    box->setDefaultButton(no);
    box->setEscapeButton(no);
    QObject::connect(box, &QMessageBox::buttonClicked, box, [yes, open = std::move(open)](QAbstractButton *clicked) {
        if (clicked == yes && open)
            open();
    });
    box->open();
}

} // namespace qb::OutsideLinks
