// Times leaving quoted history out of a printed message
// (PrintQuotes::removingAttributedQuotes) over bodies that grow: deeply
// nested blockquotes, text between them, long reply chains and runs of line
// breaks. Each shape is timed at three sizes; a linear pass takes about
// twice the time at twice the size.
#include "mail/text/PrintQuotes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>
#include <functional>

using namespace qb;

namespace {

QTextStream out(stdout);

QString repeated(const QString &piece, int n)
{
    QString s;
    s.reserve(piece.size() * n);
    for (int i = 0; i < n; ++i)
        s += piece;
    return s;
}

// The best of five runs, in milliseconds.
double millisecondsFor(const QString &html)
{
    double best = 1e18;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        timer.start();
        const QString result = PrintQuotes::removingAttributedQuotes(html);
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
        if (result.isNull())
            out << "";
    }
    return best;
}

void shape(const char *name, const std::function<QString(int)> &make, int n)
{
    double previous = 0;
    for (const int count : {n, 2 * n, 4 * n}) {
        const QString html = make(count);
        const double ms = millisecondsFor(html);
        out << QStringLiteral("%1 x%2 (%3 KB): %4 ms")
                   .arg(QString::fromUtf8(name))
                   .arg(count)
                   .arg(html.size() / 1024)
                   .arg(ms, 0, 'f', 2);
        if (previous > 0)
            out << QStringLiteral("  (x%1 for twice the size)").arg(ms / previous, 0, 'f', 2);
        out << Qt::endl;
        previous = ms;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The attribution patterns are compiled on first use, not in a timed run.
    PrintQuotes::removingAttributedQuotes(QStringLiteral("<div>On Mon, Ann wrote:</div><blockquote>x</blockquote>"));
    shape("nested blockquotes", [](int n) {
        return repeated(QStringLiteral("<blockquote>"), n) + QStringLiteral("x") + repeated(QStringLiteral("</blockquote>"), n);
    }, 2000);
    shape("nested blockquotes after colons", [](int n) {
        return repeated(QStringLiteral("a:<blockquote>"), n) + repeated(QStringLiteral("</blockquote>"), n);
    }, 2000);
    shape("nested attributed replies", [](int n) {
        return repeated(QStringLiteral("<div>Reply</div><div>On Mon, Ann wrote:</div><blockquote type=x>"), n)
            + repeated(QStringLiteral("</blockquote>"), n);
    }, 2000);
    shape("quotations without attribution", [](int n) {
        return repeated(QStringLiteral("<p>As Ann put it</p><blockquote>a quotation</blockquote>"), n);
    }, 2000);
    shape("line breaks, then blockquotes", [](int n) {
        return repeated(QStringLiteral("<br>"), n) + repeated(QStringLiteral("<blockquote>q</blockquote>"), n);
    }, 2000);
    shape("attributed quotes one after another", [](int n) {
        return repeated(QStringLiteral("<div>Note</div><div>On Mon, Ann wrote:</div><blockquote>old</blockquote>"), n);
    }, 2000);
    return 0;
}
