#pragma once

#include <QByteArray>
#include <QStringList>
#include <optional>

namespace qb {

// Another process's command line, from /proc/<pid>/cmdline: the program
// name first. None when it can't be read (no such process, one we may not
// look into, a kernel thread with no arguments).
std::optional<QStringList> processArguments(qint64 pid);

// The arguments of a cmdline block: NUL-ended strings, the last one perhaps
// cut short; invalid UTF-8 becomes replacement characters.
QStringList parseCommandLine(const QByteArray &block);

} // namespace qb
