#include "app/AppMain.h"

#include "app/AppDelegate.h"
#include "app/Links.h"
#include "app/SingleInstance.h"
#include "platform/base/Async.h"
#include "platform/base/Logging.h"
#include "platform/base/StallProbe.h"
#include "platform/base/WorkPools.h"
#include "platform/network/NetworkPathSource.h"
#include "platform/userdefaults/UserDefaults.h"
#include "ui/kit/FocusRings.h"
#include "ui/kit/PlainText.h"
#include "ui/web/MessageWebViewPool.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QSessionManager>
#include <QTimer>
#include <QUrl>

#include <unistd.h>

namespace qb {

namespace {

// Chromium's sandbox can't run for root, and the web engine then ends the
// whole process at its first page. As root (a fresh machine's first login,
// CI) the engine starts without it, and says so; anyone else keeps it.
// Read by the engine when it starts, so it is set before anything exists.
void leaveSandboxOffForRoot()
{
    if (geteuid() != 0 || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        return;
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qCWarning(lcApp) << "app: running as root, where the web engine's sandbox can't run: message pages are shown "
                        "without it (run Quillbox as an ordinary user to keep it)";
}

QList<QUrl> toURLs(const QStringList &links)
{
    QList<QUrl> urls;
    for (const auto &l : links)
        urls.append(QUrl(l));
    return urls;
}

} // namespace

void prepareApplication()
{
    limitAllocatorArenas();
    leaveSandboxOffForRoot();
    MessageWebViewPool::leaveOpenGLUnloaded();
}

int runApplication(int argc, char **argv)
{
    prepareApplication();
    QApplication app(argc, argv);
    return runApplicationIn(app);
}

int runApplicationIn(QApplication &app, const std::function<void(AppDelegate &)> &started, const OtherCopy &other)
{
    const AppConfig config = AppConfig::fromBuild();
    QApplication::setApplicationName(config.name);
    QApplication::setApplicationVersion(config.version);
    QGuiApplication::setDesktopFileName(config.bundleID);

    qCInfo(lcApp).noquote() << config.name << config.version + QStringLiteral(" (") + config.build + QStringLiteral(")")
                            << "launched";

    // Only one interactive copy over the data: a running copy that answers
    // takes this start's links, and this one ends before it has opened
    // anything; one that doesn't answer is never run beside.
    const QStringList links = linksInArguments(QCoreApplication::arguments(), config.urlScheme);
    SingleInstance instance;
    switch (instance.start(links, other.answerLimit)) {
    case SingleInstance::Start::handedOver:
        qCInfo(lcApp) << "another copy of the app is open; leaving it the window";
        return 0;
    case SingleInstance::Start::notAnswering: {
        const QString text = QStringLiteral("Quillbox is already open but not answering");
        const QString detail = QStringLiteral("It may be busy for a moment. If it stays like this, quit it and open Quillbox again.");
        if (other.notAnswering) {
            other.notAnswering(text, detail);
        } else {
            QMessageBox box(QMessageBox::Warning, config.name, text, QMessageBox::Ok);
            box.setInformativeText(detail);
            plainMessageBox(&box);
            box.exec();
        }
        return 1;
    }
    case SingleInstance::Start::first:
        break;
    }

    // Closing the last window does not quit: mail keeps arriving.
    QApplication::setQuitOnLastWindowClosed(false);
    StallProbe::fromEnvironment(&app);
    // Where the keyboard's focus is shows on every control.
    FocusRings::install();

    AppState::Environment environment;
    environment.config = config;
    // The GUI thread never waits on the disk for a setting: the file is
    // written behind it, and at the latest when the app quits.
    UserDefaults::standard().writeInBackground();
    environment.defaults = &UserDefaults::standard();
    environment.recordsCrashes = true;
    int code = 0;
    {
        // The app lock checks the login password typed on the lock covers (PAM).
        AppDelegate delegate(std::move(environment), {}, std::make_unique<SystemNetworkPathSource>());

        // A copy that is quitting leaves a later start to wait for its end.
        instance.setAnswering([quitting = QPointer<AppDelegate>(&delegate)] { return quitting && !quitting->isQuitting(); });
        QObject::connect(&instance, &SingleInstance::handedOver, &delegate, [&delegate](const QStringList &handed) {
            if (handed.isEmpty())
                delegate.reopen();
            else
                delegate.openURLs(toURLs(handed));
        });
        // The end of the desktop session quits as the Quit command does, with
        // what little time the session gives.
        QObject::connect(&app, &QGuiApplication::commitDataRequest, &delegate, [&delegate](QSessionManager &) {
            delegate.requestQuit(AppDelegate::QuitCause::signal);
        }, Qt::DirectConnection);
        QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, [&delegate] { delegate.willTerminate(); });
        if (started)
            started(delegate);

        QTimer::singleShot(0, &delegate, [&delegate, links] {
            delegate.launch();
            delegate.openURLs(toURLs(links));
        });
        code = app.exec();
        // Nothing is shown from here on: what the state and the store let go
        // of as they end is the system's to take back.
        leaveFreesToTheSystem();
    }
    // The mail store called off its tasks as it went (the inbox watches end
    // their IDLE): they end before the process does, none left suspended.
    finishCalledOffTasks(std::chrono::milliseconds(500));
    return code;
}

} // namespace qb
