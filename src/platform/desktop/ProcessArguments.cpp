#include "platform/desktop/ProcessArguments.h"

#include <QFile>

namespace qb {

QStringList parseCommandLine(const QByteArray &block)
{
    QStringList out;
    qsizetype start = 0;
    while (start < block.size()) {
        qsizetype end = block.indexOf('\0', start);
        if (end < 0)
            end = block.size();
        out.append(QString::fromUtf8(block.mid(start, end - start)));
        start = end + 1;
    }
    return out;
}

std::optional<QStringList> processArguments(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A command line is at most a few pages; more is not an argument list.
    const QByteArray block = file.read(1 << 20);
    if (block.isEmpty())
        return std::nullopt;
    return parseCommandLine(block);
}

} // namespace qb
