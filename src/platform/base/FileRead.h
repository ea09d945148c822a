#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace qb {

// What reading an open file to its end gave: its bytes, or why not.
struct FileRead {
    enum class Outcome { read, unreadable, tooLarge };
    Outcome outcome = Outcome::unreadable;
    QByteArray bytes;

    // Reads `fd` from where it stands to its end, again after a read a
    // signal broke off; more than `limit` bytes is tooLarge. The caller
    // keeps and closes `fd`.
    static FileRead toEnd(int fd, qint64 limit);
};

} // namespace qb
