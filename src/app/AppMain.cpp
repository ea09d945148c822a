#include "app/AppMain.h"

#include "app/AppDelegate.h"
#include "app/Links.h"
#include "app/SingleInstance.h"
#include "platform/base/Logging.h"
#include "platform/base/StallProbe.h"
#include "platform/network/NetworkPathSource.h"
#include "platform/userdefaults/UserDefaults.h"

#include <QApplication>
#include <QSessionManager>
#include <QTimer>
#include <QUrl>

namespace qb {

namespace {

QList<QUrl> toURLs(const QStringList &links)
{
    QList<QUrl> urls;
    for (const auto &l : links)
        urls.append(QUrl(l));
    return urls;
}

} // namespace

int runApplication(int argc, char **argv)
{
    QApplication app(argc, argv);
    const AppConfig config = AppConfig::fromBuild();
    QApplication::setApplicationName(config.name);
    QApplication::setApplicationVersion(config.version);
    QGuiApplication::setDesktopFileName(config.bundleID);
    // Closing the last window does not quit: mail keeps arriving.
    QApplication::setQuitOnLastWindowClosed(false);
    StallProbe::fromEnvironment(&app);

    qCInfo(lcApp).noquote() << config.name << config.version + QStringLiteral(" (") + config.build + QStringLiteral(")")
                            << "launched";

    // Only one interactive copy: a running copy that answers takes this
    // start's links, and this one ends before it has opened anything.
    const QStringList links = linksInArguments(QCoreApplication::arguments(), config.urlScheme);
    SingleInstance instance;
    if (instance.handOver(links)) {
        qCInfo(lcApp) << "another copy of the app is open; leaving it the window";
        return 0;
    }
    instance.listen();

    AppState::Environment environment;
    environment.config = config;
    environment.defaults = &UserDefaults::standard();
    environment.recordsCrashes = true;
    // The app lock checks the login password typed on the lock covers (PAM).
    AppDelegate delegate(std::move(environment), {}, std::make_unique<SystemNetworkPathSource>());

    QObject::connect(&instance, &SingleInstance::handedOver, &delegate, [&delegate](const QStringList &handed) {
        if (handed.isEmpty())
            delegate.reopen();
        else
            delegate.openURLs(toURLs(handed));
    });
    // The end of the desktop session quits as the Quit command does, with
    // what little time the session gives.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &delegate, [&delegate](QSessionManager &) {
        delegate.requestQuit();
    }, Qt::DirectConnection);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, [&delegate] { delegate.willTerminate(); });

    QTimer::singleShot(0, &delegate, [&delegate, links] {
        delegate.launch();
        delegate.openURLs(toURLs(links));
    });
    return app.exec();
}

} // namespace qb
