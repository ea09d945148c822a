#pragma once

#include <QString>
#include <QStringList>

namespace qb {

// What one start of the program is: the PDF text helper, the MCP server or
// the application. Chosen from the arguments alone, before any application
// object, settings store or window exists.
struct LaunchChoice {
    enum class Mode { pdfText, mcp, application };

    Mode mode = Mode::application;
    // The PDF helper's file, made absolute against the current folder.
    QString pdfPath;

    bool operator==(const LaunchChoice &) const = default;
};

// `arguments` is the whole argument list, the program path first. The first
// "--pdf-text" followed by another argument runs the PDF helper on that
// argument (whatever it is); one that is the last argument is ignored.
// Otherwise an exact "--mcp" anywhere runs the MCP server; otherwise the
// application starts.
LaunchChoice launchMode(const QStringList &arguments, const QString &currentDirectory);

// Runs the PDF helper or the MCP server on a console application object, with
// no display; returns the exit status (always 0).
int runHeadless(const LaunchChoice &choice, int argc, char **argv);

// The process's arguments as the system gave them.
QStringList processArguments(int argc, char **argv);

} // namespace qb
