// Times ErrorReports::scrub over error texts that grow: a server reply
// repeated, a long run of "Unknown Mailbox: " without its closing bracket
// (a lazy pattern's worst case), and a body of digits and addresses. Only
// the head of a text is read, so the time should stay flat as it grows.
#include "telemetry/ErrorReports.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>

using namespace qb;

namespace {

QTextStream out(stdout);

double millisecondsFor(const QString &text, const QStringList &names)
{
    double best = 1e18;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        timer.start();
        const QString scrubbed = ErrorReports::scrub(text, names);
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
        if (scrubbed.isNull())
            out << "";
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList names{QStringLiteral("robin.road@example.org"), QStringLiteral("Robin Road"),
                            QStringLiteral("imap.example.org"), QStringLiteral("rroad"), QStringLiteral("Clients/Acme")};
    struct Shape {
        const char *name;
        QString piece;
    };
    const Shape shapes[] = {
        {"server reply", QStringLiteral("no([CANNOT] Clients/Acme can't be renamed by rroad at 10.0.0.7:993) ")},
        {"open mailbox name", QStringLiteral("Unknown Mailbox: Clients Acme Board ")},
        {"digits and addresses", QStringLiteral("12345 robin.road@example.org https://example.org/x?y=1 ")},
    };
    out << "scrub, best of 5 runs (ms):\n";
    for (const Shape &shape : shapes) {
        out << "  " << shape.name << ":";
        for (const int kilobytes : {1, 64, 1024, 8192}) {
            QString text;
            while (text.size() < kilobytes * 1024)
                text += shape.piece;
            out << QStringLiteral("  %1 KB %2").arg(kilobytes).arg(millisecondsFor(text, names), 0, 'f', 3);
        }
        out << "\n";
    }
    out.flush();
    return 0;
}
