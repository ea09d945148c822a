// Crashes on purpose, as the crash tests ask: installs the crash handler
// over the folder given, leaves a crash-trail mark and then fails the way
// its first argument names.
#include "app/crash/CrashHandler.h"

#include <QByteArray>
#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <stdexcept>

namespace {

volatile int *nowhere = nullptr;

[[gnu::noinline]] void writeThroughNothing()
{
    *nowhere = 42;
}

// The overflow is the point: this child crashes on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
[[gnu::noinline]] int deeper(int n)
{
    volatile char room[512];
    room[0] = char(n);
    return deeper(n + 1) + room[0];
}
#pragma GCC diagnostic pop

[[gnu::noinline]] void throwFromDeep()
{
    throw std::runtime_error("could not open /home/robin/.local/share/Quillbox/mail.sqlite for robin@example.org");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 5) {
        std::fprintf(stderr, "usage: CrashChild <segv|abort|throw|overflow> <folder> <run> <mark>\n");
        return 2;
    }
    const QByteArray how = argv[1];
    qb::CrashHandler::install(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QStringLiteral("b42"));
    qb::CrashHandler::setTrailMark(argv[4]);
    if (how == "segv")
        writeThroughNothing();
    else if (how == "abort")
        std::abort();
    else if (how == "throw")
        throwFromDeep();
    else if (how == "overflow")
        return deeper(0);
    return 0;
}
