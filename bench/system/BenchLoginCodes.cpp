// Times login-code detection (LoginCodes::find) over what hostile mail can
// send: a megabyte of unclosed anchors, style blocks and tags, a megabyte of
// code-like words, and a long plain body, beside an ordinary sign-in
// message. The input is capped and every search has a step limit, so the
// hostile shapes cost a bounded time however large they grow; the growth
// from one size to the next shows it.
#include "mail/codes/LoginCodes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <functional>

using namespace qb;

namespace {

QTextStream out(stdout);

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(f.readAll()).section(u' ', 0, 2);
}

QString filled(const QString &piece, qsizetype size)
{
    QString s;
    s.reserve(size + piece.size());
    while (s.size() < size)
        s += piece;
    return s;
}

struct Input {
    QString subject;
    std::optional<QString> text;
    std::optional<QString> html;
};

// The best of five runs, in milliseconds.
double millisecondsFor(const Input &input, bool *found)
{
    double best = 1e18;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        timer.start();
        const auto result = LoginCodes::find(input.subject, input.text, input.html);
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
        *found = result.has_value();
    }
    return best;
}

void shape(const char *name, const std::function<Input(qsizetype)> &make)
{
    double previous = 0;
    for (const qsizetype size : {qsizetype(256 * 1024), qsizetype(512 * 1024), qsizetype(1024 * 1024)}) {
        const Input input = make(size);
        bool found = false;
        const double ms = millisecondsFor(input, &found);
        out << QStringLiteral("%1, %2 KB: %3 ms%4")
                   .arg(QString::fromUtf8(name))
                   .arg(size / 1024)
                   .arg(ms, 0, 'f', 2)
                   .arg(found ? QStringLiteral(" (found a code or link)") : QString());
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
    out << "login-code detection, best of five runs; load " << loadAverage() << Qt::endl;

    // Built once on first use: the first call pays for compiling the patterns.
    QElapsedTimer first;
    first.start();
    LoginCodes::find(QStringLiteral("Sign in"), QStringLiteral("Your code is 123456"), std::nullopt);
    out << QStringLiteral("first call (compiles the patterns): %1 ms").arg(double(first.nsecsElapsed()) / 1e6, 0, 'f', 2)
        << Qt::endl;

    shape("unclosed anchors", [](qsizetype n) {
        return Input{QStringLiteral("Sign in to Acme"), QString(),
                     filled(QStringLiteral("<a href=\"https://acme.example/login\">sign in "), n)};
    });
    shape("unclosed style blocks", [](qsizetype n) {
        return Input{QStringLiteral("Sign in to Acme"), QString(), filled(QStringLiteral("<style>p{} <script>x "), n)};
    });
    shape("tags without an end", [](qsizetype n) {
        return Input{QStringLiteral("Sign in to Acme"), QString(), filled(QStringLiteral("<a <b <br <p href= "), n)};
    });
    shape("mixed unclosed tags", [](qsizetype n) {
        return Input{QStringLiteral("Verify your email"), QString(),
                     filled(QStringLiteral("<a href='https://acme.example/verify'><style><title><!-- <div "), n)};
    });
    shape("code-like words in plain text", [](qsizetype n) {
        return Input{QStringLiteral("Your sign-in code"), filled(QStringLiteral("ABCD 1234 code: WXYZ\n"), n),
                     std::nullopt};
    });
    shape("a long plain body", [](qsizetype n) {
        return Input{QStringLiteral("Your verification code"),
                     filled(QStringLiteral("Lorem ipsum dolor sit amet, https://acme.example/login/x "), n),
                     std::nullopt};
    });

    const Input ordinary{QStringLiteral("Your Acme sign-in code"),
                         QStringLiteral("Hi,\n\nYour code is 482913. It expires in 10 minutes.\n\nIf this wasn't you, "
                                        "ignore this message.\n\nAcme, 1 Main St"),
                         QStringLiteral("<html><body><p>Hi,</p><p>Your code is <b>482913</b>.</p>"
                                        "<a href=\"https://acme.example/login?token=abc\">Sign in</a></body></html>")};
    bool found = false;
    const double ms = millisecondsFor(ordinary, &found);
    out << QStringLiteral("an ordinary sign-in message: %1 ms%2").arg(ms, 0, 'f', 3).arg(found ? " (found)" : "")
        << Qt::endl;
    return 0;
}
