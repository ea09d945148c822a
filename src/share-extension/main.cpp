// quillbox-share: shares text, links and files into a new message of
// Quillbox, as a file manager's "Open With" or another program starts it.
#include "share-extension/ShareHandOver.h"

#include <QCoreApplication>
#include <QDir>
#include <csignal>
#include <cstdio>

namespace {

volatile std::sig_atomic_t stopAsked = 0;

void askStop(int) { stopAsked = 1; }

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString error;
    const auto items = qb::share::itemsFromArguments(QCoreApplication::arguments(), QDir::currentPath(), &error);
    if (!items) {
        std::fprintf(stderr, "quillbox-share: %s\nusage: quillbox-share [--subject TEXT] [--text TEXT] [FILE | URL]...\n",
                     qPrintable(error));
        return 2;
    }
    // Interrupted or closed, the share ends as cancelled and takes its
    // folder with it rather than leave half a copy behind.
    struct sigaction stop {};
    stop.sa_handler = askStop;
    sigemptyset(&stop.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &stop, nullptr);
    qb::share::ShareHandOver handOver;
    handOver.cancelled = [] { return stopAsked != 0; };
    const auto outcome = handOver.handOver(*items, qb::share::ShareInfo::ours());
    // A share that could not be handed over ends quietly, as a cancelled one.
    return outcome.completed ? 0 : 1;
}
