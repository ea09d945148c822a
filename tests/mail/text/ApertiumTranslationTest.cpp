// Message translation over Apertium's real language pairs: which modes a
// message goes through, a Spanish message read in English (and, chained
// through English, in Catalan) with the language found by libcld2, what
// the language list offers from the message's language, and a run's
// processes ended when the run is.
#include "mail/text/ApertiumTranslationEngine.h"
#include "mail/text/MessageTranslation.h"
#include "mail/text/TranslatePill.h"
#include "mail/text/TranslationLanguages.h"
#include "platform/translation/ApertiumTranslator.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qb;
using qb::test::u8;
using namespace std::chrono_literals;

namespace {

Language tag(const char *id) { return Language::fromIdentifier(QString::fromLatin1(id)); }
using TPhase = MessageTranslation::Phase;

QStringList namesOf(const QList<ApertiumMode> &modes)
{
    QStringList out;
    for (const ApertiumMode &m : modes)
        out.append(m.name);
    return out;
}

// Apertium's command and the pairs installed here, and libcld2's recogniser.
class ApertiumTranslationEngineTest : public ::testing::Test {
protected:
    ApertiumTranslator apertium;
    ApertiumTranslationEngine installed{apertium, ApertiumModes::installed()};
    const Cld2LanguageRecognizer cld2;
};

// A recogniser that says what the test tells it.
class SaysLanguage : public LanguageRecognizer {
public:
    std::optional<Hypothesis> said;
    std::optional<Hypothesis> dominantLanguage(const QString &) const override { return said; }
};

// A data folder whose "spa-eng" mode never answers: a pair that hangs.
class HangingPair {
public:
    HangingPair()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("modes"));
        const QString script = m_dir.filePath(QStringLiteral("hang.sh"));
        QFile sh(script);
        EXPECT_TRUE(sh.open(QIODevice::WriteOnly));
        sh.write("#!/bin/sh\nexec sleep 641.75\n");
        sh.close();
        sh.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile mode(m_dir.filePath(QStringLiteral("modes/spa-eng.mode")));
        EXPECT_TRUE(mode.open(QIODevice::WriteOnly));
        mode.write(script.toUtf8() + '\n');
    }
    QList<ApertiumMode> modes() const { return ApertiumModes::installed({m_dir.path()}); }

private:
    QTemporaryDir m_dir;
};

bool hangingPairRuns()
{
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().replace('\0', ' ').contains("sleep 641.75"))
            return true;
    }
    return false;
}

const char *const kSpanish = "Hola a todos,\n\nLa reunión será el martes. Gracias por venir.\n\n> Buenos días";

} // namespace

TEST_F(ApertiumTranslationEngineTest, TheWayFromOneLanguageToAnother)
{
    const ApertiumTranslationEngine &engine = installed;
    ASSERT_TRUE(engine.isAvailable()) << "apertium and its pairs are not installed (scripts/setup installs them)";
    struct Case {
        const char *source, *target;
        QStringList route;
    };
    const Case cases[] = {
        {"es", "en", {"spa-eng"}},
        {"es-MX", "en-GB", {"spa-eng"}},
        // The target's own spelling where a pair writes it.
        {"es", "en-US", {"spa-eng_US"}},
        {"en", "es", {"eng-spa"}},
        // Chained through English.
        {"es", "ca", {"spa-eng", "eng-cat"}},
        {"eu", "gl", {"eu-en", "en-gl"}},
        {"hr", "es", {"hbs-eng", "eng-spa"}},
        {"en", "hr", {"eng-hbs_HR"}},
        {"bs", "en", {"hbs-eng"}},
        // Serbian in Cyrillic letters is written in Latin ones first.
        {"sr", "en", {"Cyrl-Latn", "hbs-eng"}},
        {"sr-Cyrl", "ca", {"Cyrl-Latn", "hbs-eng", "eng-cat"}},
        // Nothing reaches these.
        {"fr", "en", {}},
        {"en", "is", {}},
        {"is", "mk", {}},
        {"es", "es", {}},
        {"en", "de", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.source) + " to " + c.target);
        EXPECT_EQ(namesOf(engine.route(tag(c.source), tag(c.target))), c.route);
        EXPECT_EQ(engine.reaches(tag(c.source), tag(c.target)), !c.route.isEmpty());
    }
}

TEST_F(ApertiumTranslationEngineTest, EnglishIsTheLanguageBetweenWhenThereIsAChoice)
{
    QList<ApertiumMode> modes;
    for (const char *name : {"spa-fra", "fra-cat", "spa-eng", "eng-cat", "spa-ita", "ita-oci", "fra-oci"})
        modes.append(*ApertiumModes::fromName(QString::fromLatin1(name), u8("/nowhere")));
    ApertiumTranslationEngine engine(apertium, modes);
    EXPECT_EQ(namesOf(engine.route(tag("es"), tag("ca"))), (QStringList{"spa-eng", "eng-cat"}));
    // No English between: the other languages' pairs, by their names.
    EXPECT_EQ(namesOf(engine.route(tag("es"), tag("oc"))), (QStringList{"spa-fra", "fra-oci"}));
    // At most two translations.
    EXPECT_TRUE(engine.route(tag("en"), tag("fr")).isEmpty());
}

TEST_F(ApertiumTranslationEngineTest, OffersEveryLanguageAPairWrites)
{
    ApertiumTranslationEngine &engine = installed;
    const QList<Language> offered = test::runTask(engine.supportedLanguages());
    for (const char *id : {"en", "en-US", "es", "ca", "gl", "eo", "hr", "bs", "sr-Latn"})
        EXPECT_TRUE(offered.contains(tag(id))) << id;
    for (const char *id : {"eu", "is", "mk", "sr-Cyrl"})
        EXPECT_FALSE(offered.contains(tag(id))) << id;
    // The list folds English's spellings into one entry.
    const QList<Language> listed = TranslationLanguages::list(offered, u8("US"), QLocale(QLocale::English));
    EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](const Language &l) { return l.languageCode == u8("en"); }),
              1);
}

#ifdef QB_TEST_HAVE_CLD2
TEST_F(ApertiumTranslationEngineTest, ASpanishMessageReadsInEnglishAndThroughEnglishInCatalan)
{
    MessageTranslation t(installed, cld2);
    t.applyEvery = 1;
    t.connectText(u8(kSpanish));
    ASSERT_TRUE(t.isAvailable());
    int partials = 0;
    QObject::connect(&t, &MessageTranslation::plainTextChanged, [&] { ++partials; });
    t.translate(tag("en"));
    ASSERT_TRUE(test::waitUntil([&] { return t.phase().kind != TPhase::working; }, 30s));
    ASSERT_EQ(t.phase(), TPhase::makeTranslated(tag("en"))) << t.phase().text.toStdString();
    ASSERT_EQ(t.sourceState(), MessageTranslation::SourceState::recognized);
    EXPECT_EQ(t.source()->languageCode, u8("es"));
    ASSERT_TRUE(t.plainText());
    // Word for word what `apertium spa-eng` makes of each block (its
    // capitals too), the blocks in their places and the quote with its mark.
    EXPECT_EQ(t.plainText()->toStdString(),
              "Hello To all,\n\nThe meeting will be the Tuesday. Thank you For coming.\n\n> Good morning");
    EXPECT_GE(partials, 2);

    t.translate(tag("ca"));
    ASSERT_TRUE(test::waitUntil([&] { return t.phase().kind != TPhase::working; }, 30s));
    ASSERT_EQ(t.phase(), TPhase::makeTranslated(tag("ca"))) << t.phase().text.toStdString();
    EXPECT_TRUE(t.plainText()->contains(u8("dimarts"))) << t.plainText()->toStdString();
    EXPECT_TRUE(t.plainText()->endsWith(u8("\n\n> Bon dia"))) << t.plainText()->toStdString();

    // A language no pair reaches from Spanish says so, and shows the original.
    t.translate(tag("de"));
    ASSERT_TRUE(test::waitUntil([&] { return t.phase().kind != TPhase::working; }, 30s));
    EXPECT_EQ(t.phase(), TPhase::makeFailed(u8("Translation from Spanish into German isn't available here.")));
    EXPECT_EQ(t.plainText(), std::nullopt);
}

// A page's text reaches the translator piece by piece (the words around a
// bold word or a link): a piece that began in small letters isn't given a
// sentence's capital, a word that has one of its own keeps it ("martes" is
// "Tuesday"), and one that began with a capital keeps it.
TEST_F(ApertiumTranslationEngineTest, APieceInsideASentenceKeepsItsSmallFirstLetter)
{
    const auto session = installed.session(TranslationConfiguration{tag("es"), tag("en"), 0});
    ASSERT_TRUE(session);
    const QStringList pieces{u8("Tienen"), u8("descuentos"), u8("en todos los libros."), u8("«la casa»"), u8("Buenos días"),
                             u8("martes")};
    QList<TranslationRequest> requests;
    for (qsizetype i = 0; i < pieces.size(); ++i)
        requests.append(TranslationRequest{pieces[i], QString::number(i)});
    const auto batch = session->translate(requests);
    QHash<QString, QString> answers;
    bool ended = false;
    QObject::connect(batch.get(), &TranslationBatch::answered, [&](const TranslationResponse &r) {
        answers.insert(r.clientIdentifier.value_or(QString()), r.targetText);
    });
    QObject::connect(batch.get(), &TranslationBatch::finished, [&] { ended = true; });
    QObject::connect(batch.get(), &TranslationBatch::failed, [&] { ended = true; });
    ASSERT_TRUE(test::waitUntil([&] { return ended; }, 30s));
    EXPECT_EQ(answers.value(u8("0")), u8("Have"));
    EXPECT_EQ(answers.value(u8("1")), u8("discounts"));
    EXPECT_EQ(answers.value(u8("2")), u8("in all the books."));
    EXPECT_EQ(answers.value(u8("3")), u8("«the house»"));
    EXPECT_EQ(answers.value(u8("4")), u8("Good morning"));
    EXPECT_EQ(answers.value(u8("5")), u8("Tuesday"));
}

TEST_F(ApertiumTranslationEngineTest, TheListOffersWhatTheMessagesLanguageReaches)
{
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    const QList<Language> offered =
        TranslationLanguages::list(test::runTask(installed.supportedLanguages()), u8("US"), en);
    MessageTranslation t(installed, cld2);
    t.connectText(u8(kSpanish));
    // Before the language is known every language is offered.
    EXPECT_EQ(TranslatePill::rows(t, offered, tag("de"), en).size(), offered.size() + 1);
    t.detectSource();
    ASSERT_TRUE(test::waitUntil([&] { return t.sourceState() != MessageTranslation::SourceState::unknown; }));
    EXPECT_EQ(t.source()->languageCode, u8("es"));
    const auto rows = TranslatePill::rows(t, offered, tag("de"), en);
    QStringList titles;
    for (const auto &row : rows)
        titles.append(row.title);
    // Spanish itself is not offered; German, the Settings language, stays
    // on top as one no pair reaches, with the reason as its tip.
    EXPECT_FALSE(titles.contains(u8("Spanish")));
    EXPECT_TRUE(titles.contains(u8("English")));
    EXPECT_TRUE(titles.contains(u8("Catalan")));
    EXPECT_TRUE(titles.contains(u8("Croatian")));
    ASSERT_EQ(rows[0].title, u8("German"));
    EXPECT_FALSE(rows[0].isAvailable);
    EXPECT_EQ(rows[0].tip, u8("Translation from Spanish into German isn't available here."));
    for (qsizetype i = 1; i < rows.size(); ++i)
        EXPECT_TRUE(rows[i].isAvailable) << rows[i].title.toStdString();
    EXPECT_EQ(TranslatePill::unreachableNote(t, offered), std::nullopt);

    // A French message reaches nothing here, and the list says so.
    MessageTranslation french(installed, cld2);
    french.connectText(u8("Bonjour à tous, la réunion aura lieu mardi prochain dans la grande salle. Merci."));
    french.detectSource();
    ASSERT_TRUE(test::waitUntil([&] { return french.sourceState() != MessageTranslation::SourceState::unknown; }));
    EXPECT_EQ(TranslatePill::unreachableNote(french, offered), u8("Translation from French isn't available here."));
    EXPECT_EQ(TranslatePill::rows(french, offered, tag("en"), en).size(), 1);

    // Another body: its language is found again.
    t.connectText(u8("Bonjour à tous, la réunion aura lieu mardi prochain dans la grande salle. Merci."));
    EXPECT_EQ(t.sourceState(), MessageTranslation::SourceState::unknown);
}
#endif

TEST_F(ApertiumTranslationEngineTest, AMessageWhoseLanguageIsUnknownSaysSo)
{
    SaysLanguage nobody;
    MessageTranslation t(installed, nobody);
    t.connectText(u8(kSpanish));
    t.translate(tag("en"));
    ASSERT_TRUE(test::waitUntil([&] { return t.phase().kind != TPhase::working; }, 10s));
    EXPECT_EQ(t.phase(), TPhase::makeFailed(ApertiumTranslationEngine::unknownSourceText()));
    EXPECT_EQ(t.sourceState(), MessageTranslation::SourceState::unrecognized);
}

TEST_F(ApertiumTranslationEngineTest, ARunEndsItsProcessesWhenCancelledGivenUpOrLetGo)
{
    HangingPair pair;
    ApertiumTranslator translator;
    ApertiumTranslationEngine engine(translator, pair.modes());
    ASSERT_TRUE(engine.isAvailable());
    SaysLanguage spanish;
    spanish.said = LanguageRecognizer::Hypothesis{tag("es"), 0.95};

    // Cancel shows the original at once and ends the pair's processes.
    {
        MessageTranslation t(engine, spanish);
        t.connectText(u8(kSpanish));
        t.translate(tag("en"));
        ASSERT_TRUE(test::waitUntil([] { return hangingPairRuns(); }, 10s));
        t.showOriginal();
        EXPECT_EQ(t.phase().kind, TPhase::original);
        EXPECT_TRUE(test::waitUntil([] { return !hangingPairRuns(); }, 10s));
    }
    // A pair that never answers is given up after the first-piece time-out.
    {
        MessageTranslation t(engine, spanish);
        t.firstPieceTimeout = 300ms;
        t.connectText(u8(kSpanish));
        t.translate(tag("en"));
        ASSERT_TRUE(test::waitUntil([] { return hangingPairRuns(); }, 10s));
        ASSERT_TRUE(test::waitUntil([&] { return t.phase().kind == TPhase::failed; }, 10s));
        EXPECT_EQ(t.phase().text, u8("Translation didn't finish. Try again in a moment."));
        EXPECT_TRUE(test::waitUntil([] { return !hangingPairRuns(); }, 10s));
    }
    // A message closed while it translates takes its processes with it.
    {
        auto t = std::make_unique<MessageTranslation>(engine, spanish);
        t->connectText(u8(kSpanish));
        t->translate(tag("en"));
        ASSERT_TRUE(test::waitUntil([] { return hangingPairRuns(); }, 10s));
        t.reset();
        EXPECT_TRUE(test::waitUntil([] { return !hangingPairRuns(); }, 10s));
    }
}
