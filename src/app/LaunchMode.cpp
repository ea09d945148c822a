/*
 * Decides from the arguments what a start of the program is, and runs the two modes without a
 * window. launchMode and processArguments need no application object, so the choice can come
 * before one is created. runHeadless then creates a console one; the PDF helper finishes without
 * an event loop, while the MCP server runs in one until it reports that it has finished.
 */
#include "app/LaunchMode.h"

#include "app/AppConfig.h"
#include "mcp/MCPPDFText.h"
#include "mcp/MCPServer.h"
#include "platform/keychain/KeychainStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <cstdio>
#include <unistd.h>

namespace qb {

LaunchChoice launchMode(const QStringList &arguments, const QString &currentDirectory)
{
    const auto pdf = arguments.indexOf(QStringLiteral("--pdf-text"));
    // Comes before the "--mcp" test, so "--mcp --pdf-text a.pdf" runs the PDF helper. An absolute
    // path is kept as it is.
    if (pdf >= 0 && pdf + 1 < arguments.size())
        return LaunchChoice{LaunchChoice::Mode::pdfText, QDir(currentDirectory).absoluteFilePath(arguments.at(pdf + 1))};
    if (arguments.contains(QStringLiteral("--mcp")))
        return LaunchChoice{LaunchChoice::Mode::mcp, {}};
    return LaunchChoice{};
}

QStringList processArguments(int argc, char **argv)
{
    QStringList list;
    list.reserve(argc);
    for (int i = 0; i < argc; ++i)
        list.append(QString::fromLocal8Bit(argv[i]));
    return list;
}

int runHeadless(const LaunchChoice &choice, int argc, char **argv)
{
    // Agents start these modes without a display: nothing here may need one.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quillbox"));
    switch (choice.mode) {
    case LaunchChoice::Mode::pdfText: {
        // Exactly one JSON object, without a line end, or nothing at all.
        const auto json = MCPPDFText::run(choice.pdfPath);
        // Written straight to standard output's descriptor, so no stdio buffer has to be flushed.
        if (!json.isEmpty())
            ::write(1, json.constData(), size_t(json.size()));
        break;
    }
    case LaunchChoice::Mode::mcp: {
        const auto config = AppConfig::fromBuild();
        MCPServer::Options options;
        const QString executable = QCoreApplication::applicationFilePath();
        options.executable = executable;
        options.version = config.version.isEmpty() ? QStringLiteral("1") : config.version;
        // Started without arguments, which launchMode takes as the application, not as another
        // server.
        options.startApplication = [executable] { QProcess::startDetached(executable, {}); };
        auto secrets = std::make_shared<KeychainStore>(KeychainStore::serviceFor(config.bundleID));
        const MCPAttachments::SignInClients clients{config.googleClientID, config.microsoftClientID,
                                                    config.googleClientSecret};
        options.fetcher = [secrets, clients](const MCPMail &mail) {
            return MCPAttachments::serverFetcher(mail, secrets, clients);
        };
        MCPServer server(std::move(options));
        // Queued, because a quit called during start(), before exec() runs, would have no effect.
        // The queued call waits for the loop.
        QObject::connect(&server, &MCPServer::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
        server.start();
        app.exec();
        break;
    }
    case LaunchChoice::Mode::application:
        break;
    }
    return 0;
}

} // namespace qb
