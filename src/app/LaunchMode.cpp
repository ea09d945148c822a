#include "app/LaunchMode.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

namespace qb {

LaunchChoice launchMode(const QStringList &arguments, const QString &currentDirectory)
{
    const auto pdf = arguments.indexOf(QStringLiteral("--pdf-text"));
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
    // Standard output belongs to the mode's own answers (JSON), so the notice
    // goes to standard error. Until the modes exist the process ends at once,
    // with status 0 as the helper and the server always do.
    switch (choice.mode) {
    case LaunchChoice::Mode::pdfText:
        std::fputs("quillbox: the PDF text helper (--pdf-text) is not available in this version yet.\n", stderr);
        break;
    case LaunchChoice::Mode::mcp:
        std::fputs("quillbox: the MCP server (--mcp) is not available in this version yet.\n", stderr);
        break;
    case LaunchChoice::Mode::application:
        break;
    }
    return 0;
}

} // namespace qb
