/*
 * Checks translation through the apertium command: the languages a mode name stands for, the
 * conversion of text to and from the command's stream format, real translations with installed
 * pairs, and the processes and files a job may leave behind. A translator takes a chain of modes
 * and a list of texts and gives back a job, which reports by signals. Heard records those signals
 * while the test waits for the job to be over. The process tests run small shell scripts as modes,
 * so that a stage can echo, hang or break on demand.
 */
#include "platform/translation/ApertiumModes.h"
#include "platform/translation/ApertiumStream.h"
#include "platform/translation/ApertiumTranslator.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qb;
using qb::test::u8;
using namespace std::chrono_literals;

namespace {

// What a job said, gathered as it comes.
struct Heard {
    QStringList answers;
    bool finished = false;
    std::optional<ApertiumJob::Failure> failure;
    QString detail;
    QString errorOutput;

    // Has to be made straight after translate() returns, before the test starts waiting, or early
    // signals would go unrecorded. The lambdas hold the address of this object, so it must stay
    // where it is for as long as signals can arrive.
    explicit Heard(ApertiumJob *job)
    {
        QObject::connect(job, &ApertiumJob::answered, job, [this](int index, const QString &text) {
            // Answers must come in the order of the texts: the next index has to equal the number
            // gathered so far.
            EXPECT_EQ(index, answers.size());
            answers.append(text);
        });
        QObject::connect(job, &ApertiumJob::finished, job, [this] { finished = true; });
        QObject::connect(job, &ApertiumJob::failed, job,
                         [this](ApertiumJob::Failure f, const QString &d, const QString &e) {
                             failure = f;
                             detail = d;
                             errorOutput = e;
                         });
    }
    // Waiting for either outcome keeps a failed job from using up the whole timeout; the test then
    // asserts which of the two it wanted.
    bool over() const { return finished || failure; }
};

// A mode that isn't there marks the test as failed but lets it go on with an empty mode, since
// GoogleTest's fatal assertions can't be used in a function that returns a value.
ApertiumMode installedMode(const char *name)
{
    for (const ApertiumMode &mode : ApertiumModes::installed())
        if (mode.name == QLatin1String(name))
            return mode;
    ADD_FAILURE() << "the Apertium mode " << name << " is not installed (scripts/setup installs it)";
    return {};
}

// A data folder of stand-in modes: each runs a script of ours, which the
// command starts in place of a pair's stages.
class StandInModes {
public:
    StandInModes()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("modes"));
        // apertium adds its own flags after the first word of a stage.
        add("aa-bb", "exec cat");
        // exec puts sleep in place of the shell, so no shell is left waiting above it. The odd
        // duration gives a command line that processesWith() can find without matching some other
        // sleep.
        add("xx-yy", "exec sleep 637.25");
        // Passes on three bytes of its input and leaves with code 3, which is too early for even
        // one whole answer.
        add("cc-dd", "head -c 3; echo 'the pair broke' >&2; exit 3");
    }
    QString path() const { return m_dir.path(); }
    // A name that fromName() turns down comes back as an empty mode instead of stopping the test
    // here.
    ApertiumMode mode(const char *name) const
    {
        auto mode = ApertiumModes::fromName(QString::fromLatin1(name), m_dir.path());
        return mode.value_or(ApertiumMode{});
    }

private:
    // Writes an executable script and a .mode file whose one line is the path of that script. The
    // script is closed before its permissions are set, so its text has left the buffer by the time
    // a job can run it.
    void add(const char *name, const char *script)
    {
        const QString file = m_dir.filePath(QString::fromLatin1(name) + QStringLiteral(".sh"));
        QFile sh(file);
        EXPECT_TRUE(sh.open(QIODevice::WriteOnly));
        sh.write("#!/bin/sh\n");
        sh.write(script);
        sh.write("\n");
        sh.close();
        sh.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile mode(m_dir.filePath(QStringLiteral("modes/") + QString::fromLatin1(name) + QStringLiteral(".mode")));
        EXPECT_TRUE(mode.open(QIODevice::WriteOnly));
        mode.write(file.toUtf8() + '\n');
    }
    // Deletes the scripts and modes when the object goes, so a StandInModes is declared ahead of
    // the translator and jobs that run from it.
    QTemporaryDir m_dir;
};

// Processes whose command line holds `marker`.
int processesWith(const QByteArray &marker)
{
    int count = 0;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        // The arguments in cmdline are separated by zero bytes; as spaces they let a marker such
        // as "sleep 637.25" match across two arguments. Folders without a cmdline, and processes
        // that went away in the meantime, fail to open and are passed over.
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().replace('\0', ' ').contains(marker))
            ++count;
    }
    return count;
}

} // namespace

TEST(ApertiumModesTest, ModeNamesGiveTheirLanguages)
{
    struct Case {
        const char *name;
        std::optional<QStringList> reads; // none: the mode is left out
        QString writes;
        bool transliterates = false;
    };
    // Three-letter codes become two-letter ones where these exist, so spa gives es. The code hbs
    // covers several languages: reading it offers sr-Latn, hr and bs, while writing needs a single
    // one, sr-Latn unless a suffix such as _HR or _BS picks another.
    const Case cases[] = {
        {"spa-eng", QStringList{"es"}, "en"},
        {"eng-spa", QStringList{"en"}, "es"},
        {"spa-eng_US", QStringList{"es"}, "en-US"},
        {"en-gl", QStringList{"en"}, "gl"},
        {"eu-en", QStringList{"eu"}, "en"},
        {"isl-eng", QStringList{"is"}, "en"},
        {"mkd-eng", QStringList{"mk"}, "en"},
        {"hbs-eng", QStringList{"sr-Latn", "hr", "bs"}, "en"},
        {"eng-hbs", QStringList{"en"}, "sr-Latn"},
        {"eng-hbs_HR", QStringList{"en"}, "hr"},
        {"eng-hbs_BS", QStringList{"en"}, "bs"},
        {"eng-hbs_SR", QStringList{"en"}, "sr-Latn"},
        {"Cyrl-Latn", QStringList{"sr-Cyrl"}, "sr-Latn", true},
        // Variants a language list can't offer apart, debugging modes,
        // unknown codes and scripts.
        {"eng-cat_valencia", std::nullopt, {}},
        {"eng-cat_valencia_uni_iec2017", std::nullopt, {}},
        {"en-eo-bytecode", std::nullopt, {}},
        {"eo-en-malnova-kun-3-etapoj", std::nullopt, {}},
        {"Latn-Cyrl", std::nullopt, {}},
        {"eng-hbs_XX", std::nullopt, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto mode = ApertiumModes::fromName(QString::fromLatin1(c.name), u8("/usr/share/apertium"));
        // Leaves the test at the first row that disagrees, so the dereference of reads below never
        // meets an empty optional.
        ASSERT_EQ(mode.has_value(), c.reads.has_value());
        if (!mode)
            continue;
        EXPECT_EQ(mode->reads, *c.reads);
        EXPECT_EQ(mode->writes, c.writes);
        EXPECT_EQ(mode->transliterates, c.transliterates);
        EXPECT_EQ(mode->name, QString::fromLatin1(c.name));
    }
}

TEST(ApertiumModesTest, TheInstalledPairsIntoAndOutOfEnglishAreListed)
{
    QStringList names;
    for (const ApertiumMode &mode : ApertiumModes::installed())
        names.append(mode.name);
    // The test needs these pairs on the machine. Others may be installed beside them, as only the
    // presence of each name is checked.
    for (const char *name : {"spa-eng", "eng-spa", "eng-cat", "cat-eng", "en-gl", "gl-en", "eo-en", "en-eo", "eu-en",
                             "hbs-eng", "eng-hbs_HR", "isl-eng", "mkd-eng", "Cyrl-Latn"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(name))) << name << " in " << names.join(u' ').toStdString();
    EXPECT_FALSE(names.contains(u8("en-eo-bytecode")));
    EXPECT_FALSE(names.contains(u8("eng-cat_valencia")));
    // Order is that of plain QString comparison, where capitals come first: Cyrl-Latn stands
    // before cat-eng.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

TEST(ApertiumStreamTest, TextIsWrittenAsTheTextDeformatterWritesIt)
{
    // What apertium-destxt writes for the same texts.
    const std::pair<const char *, const char *> cases[] = {
        {"Hola mundo.", "Hola mundo..[]"},
        {"Hola\nAdiós", "Hola[\n]Adiós.[]"},
        {"Hola.\n\nAdiós", "Hola..[][\n\n]Adiós.[]"},
        {"  Hola", "[  ]Hola.[]"},
        {"Hola  ", "Hola.[][  ]"},
        {"tab\tx", "tab[\t]x.[]"},
        {"a\n\n\nb", "a.[][\n\n\n]b.[]"},
        {"x\u00a0y", "x\u00a0y.[]"},
        {"[a] \\ $5 ^x^ <b> {c}/d @e *f #g",
         "\\[a\\] \\\\ \\$5 \\^x\\^ \\<b\\> \\{c\\}\\/d \\@e *f #g.[]"},
    };
    for (const auto &[text, stream] : cases)
        EXPECT_EQ(ApertiumStream::fromText(u8(text)).toStdString(), stream);
    // The pipeline's flush mark never gets inside a piece.
    EXPECT_EQ(ApertiumStream::fromText(u8("nul") + QChar(0) + u8("inside")), u8("nulinside.[]"));
}

// Only a full stop directly before an empty [] is taken as added: "World..[]" keeps one of its two
// stops, and "World[]" has none to lose. Bracketed blanks are unwrapped, escaped signs lose their
// backslash, a [[...]] tag vanishes with its contents, and a backslash with nothing after it is
// dropped.
TEST(ApertiumStreamTest, WhatComesBackIsPlainTextAgain)
{
    const std::pair<const char *, const char *> cases[] = {
        {"Hello World..[]", "Hello World."},
        {"Hello World[]", "Hello World"},
        {"Hello[\n\n]goodbye\\/x.[]", "Hello\n\ngoodbye/x"},
        {"Hi.[][\n\n]There.[]", "Hi\n\nThere"},
        {"\\<b\\>bold\\</b\\> \\& \\[x\\]", "<b>bold</b> & [x]"},
        {"[[t:b:1]]word[[/]] end", "word end"},
        {"trailing\\", "trailing"},
        {"", ""},
    };
    for (const auto &[stream, text] : cases)
        EXPECT_EQ(ApertiumStream::toText(u8(stream)), u8(text)) << stream;
    // Through a stage that changes nothing, every text comes back whole.
    for (const char *text : {"Dear friend,\n\n  <b>not markup</b> & [brackets] \\ $ ^ @ { } /\tend", "  x  ", "a\r\nb"})
        EXPECT_EQ(ApertiumStream::toText(ApertiumStream::fromText(u8(text))), u8(text)) << text;
}

TEST(ApertiumTranslatorTest, SpanishComesBackInEnglishPieceByPiece)
{
    ApertiumTranslator translator;
    ASSERT_FALSE(translator.programPath().isEmpty()) << "the apertium command is not installed";
    const ApertiumMode spaEng = installedMode("spa-eng");
    auto job = translator.translate({spaEng}, {u8("Hola mundo."), u8("La reunión será el martes.\nGracias."),
                                               u8("<b>La casa</b> y el perro & <script>"), u8("Buenos días")});
    Heard heard(job.get());
    ASSERT_TRUE(test::waitUntil([&] { return heard.over(); }, 30s));
    ASSERT_TRUE(heard.finished) << heard.detail.toStdString();
    ASSERT_EQ(heard.answers.size(), 4);
    // The exact wording comes from the data of the installed pair, so a different release of it
    // may need different texts here.
    EXPECT_EQ(heard.answers[0].toStdString(), "Hello World.");
    // The line break stays where it was.
    EXPECT_EQ(heard.answers[1].toStdString(), "The meeting will be the Tuesday.\nThank you.");
    // Signs that look like markup come back as the same characters, to be
    // shown as text.
    EXPECT_EQ(heard.answers[2].toStdString(), "<b>The house</b> and the dog & <script>");
    EXPECT_EQ(heard.answers[3].toStdString(), "Good morning");
}

TEST(ApertiumTranslatorTest, AChainOfPairsTranslatesThroughEnglish)
{
    ApertiumTranslator translator;
    // Modes run in the order listed, each reading what the one before it wrote, so neighbours have
    // to meet in one language: Spanish to English, then English to Catalan.
    auto job = translator.translate({installedMode("spa-eng"), installedMode("eng-cat")},
                                    {u8("La reunión será el martes."), u8("Buenos días")});
    Heard heard(job.get());
    ASSERT_TRUE(test::waitUntil([&] { return heard.over(); }, 30s));
    ASSERT_TRUE(heard.finished) << heard.detail.toStdString();
    ASSERT_EQ(heard.answers.size(), 2);
    EXPECT_EQ(heard.answers[0].toStdString(), "L'aplec serà el dimarts.");
    EXPECT_EQ(heard.answers[1].toStdString(), "Bon dia");
}

TEST(ApertiumTranslatorTest, ManyPiecesKeepTheirPlaces)
{
    ApertiumTranslator translator;
    QStringList texts;
    // Even texts carry their own number and odd ones are all alike, so a shift by one place shows
    // at once: text 4, "Tengo 4 gatos.", must come back in place 4 as "Have 4 cats."
    for (int i = 0; i < 300; ++i)
        texts.append(i % 2 ? u8("Gracias") : u8("Tengo %1 gatos.").arg(i));
    auto job = translator.translate({installedMode("spa-eng")}, texts);
    Heard heard(job.get());
    ASSERT_TRUE(test::waitUntil([&] { return heard.over(); }, 60s));
    ASSERT_TRUE(heard.finished);
    ASSERT_EQ(heard.answers.size(), 300);
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(heard.answers[i].toStdString(), (i % 2 ? u8("Thank you") : u8("Have %1 cats.").arg(i)).toStdString());
}

TEST(ApertiumTranslatorTest, CancellingEndsEveryProcessOfThePipeline)
{
    StandInModes modes;
    ApertiumTranslator translator;
    // The first mode echoes and the second hangs, so the pipeline has several processes to end and
    // no answer can come out of it.
    auto job = translator.translate({modes.mode("aa-bb"), modes.mode("xx-yy")}, {u8("one"), u8("two")});
    Heard heard(job.get());
    // The hanging stage is running under the command's script.
    ASSERT_TRUE(test::waitUntil([] { return processesWith("sleep 637.25") > 0; }, 10s));
    job->cancel();
    // The processes end some time after cancel() returns, so their going is waited for rather than
    // checked at once.
    EXPECT_TRUE(test::waitUntil([] { return processesWith("sleep 637.25") == 0; }, 10s));

    // Letting go of a job does the same.
    auto another = translator.translate({modes.mode("xx-yy")}, {u8("three")});
    ASSERT_TRUE(test::waitUntil([] { return processesWith("sleep 637.25") > 0; }, 10s));
    // The worker takes its work in turn: running this job, it has dealt with
    // the cancel, and anything it said of the first job has reached us.
    EXPECT_FALSE(heard.over());
    EXPECT_TRUE(heard.answers.isEmpty());
    another.reset();
    EXPECT_TRUE(test::waitUntil([] { return processesWith("sleep 637.25") == 0; }, 10s));
}

TEST(ApertiumTranslatorTest, AStageThatStopsEarlyFailsTheJob)
{
    StandInModes modes;
    ApertiumTranslator translator;
    auto job = translator.translate({modes.mode("cc-dd")}, {u8("one"), u8("two")});
    Heard heard(job.get());
    ASSERT_TRUE(test::waitUntil([&] { return heard.over(); }, 20s));
    ASSERT_TRUE(heard.failure);
    EXPECT_EQ(*heard.failure, ApertiumJob::Failure::stopped);
    // The detail has to give both the number of answers and the exit code of the script, while the
    // line the script wrote to its error output is reported apart from it.
    EXPECT_TRUE(heard.detail.contains(u8("0 of 2 answers, exit 3"))) << heard.detail.toStdString();
    EXPECT_TRUE(heard.errorOutput.contains(u8("the pair broke"))) << heard.errorOutput.toStdString();
    EXPECT_FALSE(heard.finished);
}

TEST(ApertiumTranslatorTest, AStandInStageEchoesAndAMissingCommandFails)
{
    StandInModes modes;
    ApertiumTranslator translator;
    // Tags and an empty line inside a text have to survive the escaping, the echo and the way
    // back, and must not split it into two answers.
    auto job = translator.translate({modes.mode("aa-bb")}, {u8("<i>x</i>\n\ny"), u8("z")});
    Heard heard(job.get());
    ASSERT_TRUE(test::waitUntil([&] { return heard.over(); }, 20s));
    ASSERT_TRUE(heard.finished);
    EXPECT_EQ(heard.answers, (QStringList{u8("<i>x</i>\n\ny"), u8("z")}));

    // The program is looked up when the translator is made, and a name that isn't found leaves the
    // path empty. translate() gives back a job all the same. Its failure must be reported later
    // and not from within translate(), because Heard connects only after that call.
    ApertiumTranslator missing(u8("no-such-apertium-command"));
    EXPECT_TRUE(missing.programPath().isEmpty());
    auto none = missing.translate({modes.mode("aa-bb")}, {u8("z")});
    Heard nothing(none.get());
    ASSERT_TRUE(test::waitUntil([&] { return nothing.over(); }, 5s));
    ASSERT_TRUE(nothing.failure);
    EXPECT_EQ(*nothing.failure, ApertiumJob::Failure::couldNotStart);
}

TEST(ApertiumTranslatorTest, ATranslatorGoneWithAJobUnderWayEndsItsProcesses)
{
    StandInModes modes;
    // Declared outside the block so that it outlives the translator, which is destroyed while the
    // hanging stage is still running.
    std::shared_ptr<ApertiumJob> job;
    {
        ApertiumTranslator translator;
        job = translator.translate({modes.mode("xx-yy")}, {u8("one")});
        ASSERT_TRUE(test::waitUntil([] { return processesWith("sleep 637.25") > 0; }, 10s));
    }
    EXPECT_TRUE(test::waitUntil([] { return processesWith("sleep 637.25") == 0; }, 10s));
    // The job outlives its translator and can still be let go of.
    job->cancel();
    job.reset();
}

TEST(ApertiumTranslatorTest, NothingIsLeftInTheTemporaryFolder)
{
    // The command's script leaves a file behind whenever it is killed:
    // cancelled, let go of with its translator, or ended after answering.
    StandInModes modes;
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QByteArray before = qgetenv("TMPDIR");
    // Commands started from here on inherit the variable, which sends their temporary files to a
    // folder this test can list.
    qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    // Put back however the test ends: the tests after it use the usual folder.
    auto putBack = qScopeGuard([&] {
        // A null array means that the variable was unset, which is not the same as set but empty,
        // so each is restored in its own way.
        if (before.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", before);
    });
    {
        ApertiumTranslator translator;
        auto done = translator.translate({modes.mode("aa-bb")}, {u8("one")});
        Heard heard(done.get());
        ASSERT_TRUE(test::waitUntil([&] { return heard.over(); }, 20s));
        auto cancelled = translator.translate({modes.mode("aa-bb"), modes.mode("xx-yy")}, {u8("two")});
        ASSERT_TRUE(test::waitUntil([] { return processesWith("sleep 637.25") > 0; }, 10s));
        cancelled->cancel();
        // Waits until the cancelled pipeline is gone, so that the next wait for a running sleep
        // can only be met by the third job.
        ASSERT_TRUE(test::waitUntil([] { return processesWith("sleep 637.25") == 0; }, 10s));
        // Left running on purpose: leaving the block lets go of this job first and destroys the
        // translator last.
        auto underWay = translator.translate({modes.mode("xx-yy")}, {u8("three")});
        ASSERT_TRUE(test::waitUntil([] { return processesWith("sleep 637.25") > 0; }, 10s));
    }
    // Nothing is waited for here, so the clearing up has to be finished when the translator's
    // destructor returns. Hidden entries are listed as well, since a temporary file may start with
    // a dot.
    const QStringList left = QDir(temporary.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_TRUE(left.isEmpty()) << left.join(u8(", ")).toStdString();
}
