#pragma once

#include "platform/updater/Updater.h"

#include <QPointer>
#include <QWidget>
#include <functional>

namespace qb {

// The updater's own interface: a small dialog for each answer to a check
// the user asked for. None blocks: each opens and answers when closed.
class UpdateDialogs : public UpdaterInterface {
public:
    // The window the dialogs belong to, asked each time.
    explicit UpdateDialogs(std::function<QWidget *()> window) : m_window(std::move(window)) {}

    void upToDate(const QString &runningVersion) override;
    void offer(const QString &version, std::function<void(bool install)> answer) override;
    void failed(const QString &reason) override;
    void managedByPackageManager() override;

    // The last dialog opened (tests).
    QPointer<QWidget> last;

private:
    void tell(const QString &message, const QString &informative);
    std::function<QWidget *()> m_window;
};

} // namespace qb
