// Times `UID FETCH 1:* (UID FLAGS INTERNALDATE RFC822.SIZE ENVELOPE BODYSTRUCTURE)`
// parsed into values against a raw read of the same answer over the same kind
// of connection (TLS to a local Dovecot), and prints both and their ratio.
//
//     bench_imap [--count N] [--corpus DIR] [--rounds R]
//
// Without --corpus it runs bench/make-corpus into a temporary folder.

#include "common/BenchCorpus.h"
#include "platform/imap/ImapParser.h"
#include "platform/imap/ImapResponseReader.h"
#include "platform/imap/ImapServer.h"
#include "support/TestSupport.h"
#include "support/servers/DovecotServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <cstdio>

using namespace qb::imap;
using namespace std::chrono_literals;

namespace {

// These must stay the same items that parsedRead switches on in its request, or the two reads
// would fetch different answers and their ratio would mean nothing.
const QByteArray Items = "(UID ENVELOPE INTERNALDATE FLAGS RFC822.SIZE BODYSTRUCTURE)";

// A plain TLS socket, signed in, that reads the answer's bytes and nothing more.
qint64 rawRead(qb::test::DovecotServer &d, const QString &user, QByteArray *capture)
{
    QSslSocket s;
    QSslConfiguration conf = s.sslConfiguration();
    // The test server's certificate is added to the accepted authorities, so that the handshake
    // can verify it.
    conf.setCaCertificates(conf.caCertificates() + QList<QSslCertificate>{d.certificate()});
    s.setSslConfiguration(conf);
    s.connectToHostEncrypted(d.host(), d.tlsPort());
    if (!s.waitForEncrypted(10000))
        qFatal("raw: no TLS: %s", qPrintable(s.errorString()));
    // Collects input until the marker appears. It searches the whole buffer each time, which is
    // fine for the short answers before the fetch. A minute of silence ends the program.
    auto readUntil = [&](const QByteArray &marker, QByteArray &buf) {
        while (!buf.contains(marker)) {
            if (!s.waitForReadyRead(60000))
                qFatal("raw: no answer");
            buf += s.readAll();
        }
    };
    QByteArray buf;
    // The server speaks first. Its greeting is taken off before the commands go out.
    readUntil("\r\n", buf);
    // Both commands go in one write and only the second one's answer is awaited. The marker starts
    // with a line break, so "b OK" counts only at the start of a line.
    s.write("a LOGIN " + user.toUtf8() + " " + qb::test::DovecotServer::password(user).toUtf8() + "\r\nb SELECT INBOX\r\n");
    buf.clear();
    readUntil("\r\nb OK", buf);
    buf.clear();
    QElapsedTimer t;
    // Started after the handshake, sign-in and SELECT, so the time covers only the fetch and its
    // answer.
    t.start();
    s.write("c UID FETCH 1:* " + Items + "\r\n");
    // The tagged line ends the answer; look only at the new bytes' neighbourhood.
    qsizetype scanned = 0;
    while (true) {
        if (!s.waitForReadyRead(120000))
            qFatal("raw: no answer");
        buf += s.readAll();
        // The marker is six bytes long and may be cut in two between reads. Stepping back eight
        // finds it: with 1,000 bytes scanned, the search starts at 992.
        const qsizetype from = std::max<qsizetype>(0, scanned - 8);
        const qsizetype at = buf.indexOf("\r\nc OK", from);
        if (at >= 0 && buf.indexOf("\r\n", at + 2) >= 0)
            break;
        scanned = buf.size();
    }
    // Read before the copy and the logout, which are no part of the fetch.
    const qint64 ns = t.nsecsElapsed();
    if (capture)
        *capture = buf;
    s.write("d LOGOUT\r\n");
    s.waitForBytesWritten(1000);
    return ns;
}

// Times the same fetch through the library, from sending the request to having the finished
// values, on the server's main connection. INBOX must already be selected there, which main does
// before the first call. The count is written without a check, so the pointer can't be null.
qint64 parsedRead(std::shared_ptr<ImapServer> server, size_t *messages)
{
    ImapFetchRequest q;
    q.envelope = q.internalDate = q.flags = q.size = q.bodyStructure = true;
    q.timeout = 300s;
    QElapsedTimer t;
    t.start();
    auto msgs = qb::test::runTask(server->main()->fetch(MessageIdentifierSet::uidRange(1, MessageIdentifierSet::Star), q), 300s);
    const qint64 ns = t.nsecsElapsed();
    *messages = msgs.size();
    return ns;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int count = 10000, rounds = 5;
    QString corpus, parseFile, saveAnswer;
    const QStringList args = app.arguments();
    // Stops one short of the end, so an option given last without its value is ignored. Unknown
    // words are skipped silently.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--count"))
            count = args[++i].toInt();
        else if (args[i] == QLatin1String("--corpus"))
            corpus = args[++i];
        else if (args[i] == QLatin1String("--rounds"))
            rounds = args[++i].toInt();
        else if (args[i] == QLatin1String("--parse-file")) // parse a saved answer only (for profiling)
            parseFile = args[++i];
        else if (args[i] == QLatin1String("--save-answer"))
            saveAnswer = args[++i];
    }
    // This mode needs no server and no corpus: it reads an answer written earlier with
    // --save-answer, parses it once per round and ends.
    if (!parseFile.isEmpty()) {
        QFile f(parseFile);
        f.open(QIODevice::ReadOnly);
        const QByteArray wire = f.readAll();
        for (int r = 0; r < rounds; ++r) {
            QElapsedTimer pt;
            pt.start();
            // A new reader for each round, because next() uses up what was appended.
            ImapResponseReader reader(1 << 20);
            reader.append(wire);
            size_t frames = 0;
            while (auto fr = reader.next())
                if (!fr->oversize && fr->bytes.startsWith("* "))
                    frames += ImapParser::parse(fr->bytes).data == ImapResponse::Data::Fetch;
            std::printf("imap bench: parse alone %.1f ms (%zu FETCH answers)\n", double(pt.nsecsElapsed()) / 1e6, frames);
        }
        return 0;
    }
    // Lives until main ends, so a corpus made inside it is still there while its files are being
    // loaded.
    QTemporaryDir tmp;
    corpus = qb::bench::corpusOrMade(corpus, tmp, count, "imap bench");
    const QStringList files = qb::bench::corpusFiles(corpus, count);
    std::printf("imap bench: %lld messages from %s\n", qlonglong(files.size()), qPrintable(corpus));

    qb::test::DovecotServer dovecot;
    if (!dovecot.start())
        qFatal("dovecot: %s", qPrintable(dovecot.error()));
    const QString user = dovecot.addUser(QStringLiteral("bench"));
    ImapServerSettings settings;
    settings.host = dovecot.host();
    settings.port = dovecot.tlsPort();
    // The same certificate that the raw read accepts, so both connections verify the same server.
    settings.trustedCertificates = {dovecot.certificate()};
    settings.commandTimeout = 120s;
    auto server = ImapServer::create(settings);
    qb::test::runTask(server->main()->connectToServer());
    qb::test::runTask(server->main()->login(user, qb::test::DovecotServer::password(user)));
    QElapsedTimer loadTimer;
    loadTimer.start();
    // Loading has its own clock and a limit of half an hour, and is kept out of the comparison. It
    // comes before SELECT, so the count printed after that includes the new messages.
    qb::test::runTask(qb::bench::appendToInbox(server, files), 1800s);
    std::printf("imap bench: loaded in %.1f s\n", double(loadTimer.elapsed()) / 1000.0);
    auto info = qb::test::runTask(server->main()->select(QStringLiteral("INBOX")));
    std::printf("imap bench: INBOX holds %u messages\n", info.exists);

    // Warm Dovecot's cache once so both reads see the same server work.
    size_t n = 0;
    parsedRead(server, &n);
    QByteArray wire;
    // The second warming read also keeps the answer's bytes, for the offline parse and for
    // --save-answer. Neither warming time enters the results.
    rawRead(dovecot, user, &wire);
    if (!saveAnswer.isEmpty()) {
        QFile out(saveAnswer);
        if (out.open(QIODevice::WriteOnly))
            out.write(wire);
    }

    // Both start at the largest value, so the first round replaces them. Keeping the smallest time
    // leaves out rounds slowed by other work on the machine.
    qint64 bestRaw = std::numeric_limits<qint64>::max(), bestParsed = bestRaw;
    for (int r = 0; r < rounds; ++r) {
        // The two reads take turns within a round, so a change in the machine's load touches both
        // and not just one. The raw read opens a new connection each time, outside its clock.
        bestRaw = std::min(bestRaw, rawRead(dovecot, user, nullptr));
        bestParsed = std::min(bestParsed, parsedRead(server, &n));
    }
    // The parse alone, offline, over the captured bytes.
    QElapsedTimer pt;
    // Includes splitting the bytes into responses as well as parsing them, but no network.
    pt.start();
    ImapResponseReader reader(1 << 20);
    reader.append(wire);
    size_t parsedFrames = 0;
    while (auto f = reader.next()) {
        // Only untagged lines are parsed, which passes over the tagged line that ends the answer.
        // Oversize responses are passed over as well.
        if (!f->oversize && f->bytes.startsWith("* ")) {
            auto resp = ImapParser::parse(f->bytes);
            // The comparison adds one for a FETCH answer and zero for anything else.
            parsedFrames += resp.data == ImapResponse::Data::Fetch;
        }
    }
    const qint64 parseOnly = pt.nsecsElapsed();

    const double rawMs = double(bestRaw) / 1e6, parsedMs = double(bestParsed) / 1e6;
    std::printf("imap bench: answer %.1f MB for %zu messages (best of %d rounds)\n", double(wire.size()) / 1e6, n,
                rounds);
    std::printf("imap bench: raw read       %9.1f ms\n", rawMs);
    std::printf("imap bench: parsed values  %9.1f ms\n", parsedMs);
    // With a raw read of 200 ms and a parsed one of 260 ms this prints a ratio of 1.30 and says
    // that parsing adds 30%.
    std::printf("imap bench: ratio parsed/raw %.2f (parsing adds %.0f%%; goal under 50%%)\n", parsedMs / rawMs,
                (parsedMs / rawMs - 1.0) * 100.0);
    std::printf("imap bench: parse alone of the captured answer %.1f ms (%zu FETCH answers)\n",
                double(parseOnly) / 1e6, parsedFrames);
    // The client's connections are closed while the server still runs, and then the server is
    // stopped.
    server->disconnectAll();
    dovecot.stop();
    return 0;
}
