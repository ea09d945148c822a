// Dictation's word error rate: known English sentences spoken by espeak-ng
// into WAVE files, played through the speech listener (a file as the
// microphone) and PocketSphinx's US English model, compared word by word
// with the spoken text. Recognition of synthetic speech varies: this prints
// figures, it judges nothing.
#include "platform/speech/FileAudioInput.h"
#include "platform/speech/WavFile.h"
#include "voice/SpeechListener.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <cstdio>

using namespace qb;

namespace {

// Both sides of the comparison go through this, so case and punctuation never count as errors.
// Apostrophes stay, which keeps "o'clock" one word; digits become spaces, so "3 pm" leaves only
// "pm".
QStringList words(const QString &text)
{
    QString t = text.toLower();
    t.replace(QRegularExpression(QStringLiteral("[^a-z' ]")), QStringLiteral(" "));
    return t.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Substitutions, deletions and insertions to turn `heard` into `said`.
int editDistance(const QStringList &said, const QStringList &heard)
{
    // One row of the edit distance table is kept: after round i, row[j] is the cost between the
    // first i words said and the first j heard. It starts as j insertions. For "thank you" heard
    // as "thank" the row goes 0 1, then 1 0, then 2 1, and the answer is 1.
    std::vector<int> row(std::size_t(heard.size() + 1));
    for (qsizetype j = 0; j <= heard.size(); ++j)
        row[std::size_t(j)] = int(j);
    for (qsizetype i = 1; i <= said.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= heard.size(); ++j) {
            // The old value is saved before it is overwritten, as it is the diagonal of the next
            // column. The three choices are a word said but not heard, a word heard but not said,
            // and a match or substitution.
            const int up = row[std::size_t(j)];
            row[std::size_t(j)] = std::min({up + 1, row[std::size_t(j - 1)] + 1,
                                            diagonal + (said[i - 1] == heard[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[std::size_t(heard.size())];
}

// Blocks until the task is done while still running events. The lambda captures nothing and takes
// references as parameters: parameters live in the coroutine's frame, while captures would go with
// the temporary lambda at its first suspension. The referenced locals outlive it because the loop
// waits for `done`.
template<typename T>
T run(QCoro::Task<T> task)
{
    bool done = false;
    std::optional<T> value;
    [](QCoro::Task<T> t, bool &d, std::optional<T> &v) -> QCoro::Task<void> {
        v = co_await std::move(t);
        d = true;
    }(std::move(task), done, value);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return *value;
}

// A separate overload, since std::optional can't hold void.
void run(QCoro::Task<void> task)
{
    bool done = false;
    [](QCoro::Task<void> t, bool &d) -> QCoro::Task<void> {
        co_await std::move(t);
        d = true;
    }(std::move(task), done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    if (espeak.isEmpty()) {
        std::fprintf(stderr, "bench_dictation_wer: espeak-ng is not installed (scripts/setup --tests)\n");
        return 1;
    }
    const QStringList sentences{
        QStringLiteral("see you tomorrow morning"),
        QStringLiteral("thank you very much"),
        QStringLiteral("the meeting is at three o'clock"),
        QStringLiteral("please send the quarterly report to the team by friday"),
        QStringLiteral("i will call you later today"),
        QStringLiteral("can we move our lunch to next week"),
        QStringLiteral("the invoice is attached to this message"),
        QStringLiteral("let me know if you have any questions"),
    };
    QTemporaryDir dir;
    int errors = 0, total = 0;
    double audioSeconds = 0;
    QElapsedTimer all;
    all.start();
    for (int n = 0; n < sentences.size(); ++n) {
        const QString path = dir.filePath(QStringLiteral("s%1.wav").arg(n));
        QProcess p;
        // The arguments go to the program without a shell, so the sentence stays one argument and
        // its apostrophe needs no quoting. Whether speech was made is judged by reading the file
        // back.
        p.start(espeak, {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-s"), QStringLiteral("140"),
                         QStringLiteral("-w"), path, sentences[n]});
        p.waitForFinished(30000);
        const auto wav = WavFile::read(path);
        if (!wav) {
            std::fprintf(stderr, "bench_dictation_wer: espeak-ng made no speech for \"%s\"\n", qPrintable(sentences[n]));
            return 1;
        }
        audioSeconds += wav->frames / wav->format.sampleRate;
        // Shared and atomic, so the input's callback may set it from another thread and still have
        // it if it outlives this round.
        auto ended = std::make_shared<std::atomic<bool>>(false);
        SpeechServices services = SpeechServices::standard();
        const WavFile file = *wav;
        services.makeInput = [file, ended] {
            auto in = std::make_unique<FileAudioInput>(file);
            in->onEnded = [ended] { ended->store(true); };
            return in;
        };
        // A new listener for each sentence, so none starts with the state of the one before. The
        // clock starts after the speech is made, which keeps espeak-ng's time out of the
        // sentence's seconds.
        SpeechListener listener(services);
        QElapsedTimer clock;
        clock.start();
        run(listener.start({QStringLiteral("en-US")}, {}, {}));
        // finish() is asked for only once the whole file has been played; earlier, the sentence's
        // last words could be missing and count as deletions.
        while (!ended->load())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        const QString heard = run(listener.finish());
        const QStringList said = words(sentences[n]);
        const int e = editDistance(said, words(heard));
        // Errors and words are summed apart, so the final rate weighs sentences by length. One
        // error in a sentence of four words is 25 % on its own line but 1 in 53, or 1.9 %, of the
        // whole. Extra words count too, so a rate can pass 100 %.
        errors += e;
        total += int(said.size());
        std::printf("%-58s -> %-50s WER %5.1f %%  (%.2f s)\n", qPrintable(QLatin1Char('"') + sentences[n] + QLatin1Char('"')),
                    qPrintable(QLatin1Char('"') + heard + QLatin1Char('"')), 100.0 * e / double(said.size()),
                    double(clock.elapsed()) / 1000);
    }
    std::printf("\nword error rate: %.1f %% (%d errors in %d words), %.1f s of speech recognised in %.1f s\n",
                100.0 * errors / total, errors, total, audioSeconds, double(all.elapsed()) / 1000);
    return 0;
}
