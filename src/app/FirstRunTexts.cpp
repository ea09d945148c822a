/*
 * Holds the translated texts of the first-run steps, each built on the first call and then
 * returned by reference.
 */
#include "app/FirstRunTexts.h"

#include <QCoreApplication>

namespace qb {

const QString &appDescription()
{
    // Translated just once, so a translator installed after the first call no longer changes it.
    static const QString text = QCoreApplication::translate(
        "FirstRun", "All your email accounts in one window, a notification the moment new mail arrives, and AI that "
                    "drafts and summarizes when you ask.");
    return text;
}

const QList<PermissionRequest> &appPermissionRequests()
{
    static const QList<PermissionRequest> list{
        {PermissionRequest::Kind::notifications,
         QCoreApplication::translate("FirstRun", "Shows new mail the moment it arrives, even with the window closed."),
         false},
    };
    return list;
}

} // namespace qb
