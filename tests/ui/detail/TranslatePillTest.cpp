// The translate pill above a message and its language list: what it shows
// in each phase, what a press does, and the rows it offers; and, over
// Apertium's real Spanish-English pair, the single-message view's pill,
// page and plain body all wired to the view's one translation.

#include "DetailFixture.h"

#include "mail/text/MessageTranslation.h"
#include "mail/text/TranslationLanguages.h"
#include "ui/reading/DetailNotices.h"
#include "ui/reading/DetailPane.h"
#include "ui/reading/DetailSubjectBar.h"
#include "ui/reading/MeasuredMessagePage.h"
#include "ui/reading/PlainTextBodyView.h"
#include "ui/reading/SingleMessageView.h"
#include "ui/reading/TranslatePillView.h"
#include "ui/reading/TranslationLanguageList.h"
#include "ui/web/MessageWebView.h"
#include "ui/web/MessageWebViewHost.h"
#include "ui/web/MessageWebViewPool.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScrollArea>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

Language pillLanguage(const char *id) { return Language::fromIdentifier(QString::fromLatin1(id)); }

// A translator under the test's hand: it keeps the batch and answers it
// when told.
class HandEngine : public TranslationEngine {
public:
    struct Session : TranslationSession {
        HandEngine *engine;
        explicit Session(HandEngine *e) : engine(e) {}
        std::shared_ptr<TranslationBatch> translate(const QList<TranslationRequest> &requests) override
        {
            engine->requests = requests;
            engine->batch = std::make_shared<TranslationBatch>();
            return engine->batch;
        }
    };
    bool isAvailable() const override { return true; }
    QCoro::Task<QList<Language>> supportedLanguages() override { co_return offered; }
    bool reaches(const Language &, const Language &target) const override { return !unreached.contains(target); }
    std::shared_ptr<TranslationSession> session(const TranslationConfiguration &c) override
    {
        targets.append(c.target);
        return std::make_shared<Session>(this);
    }
    void answerAll()
    {
        for (const auto &r : requests)
            emit batch->answered(TranslationResponse{r.sourceText + u8(" (fr)"), r.clientIdentifier});
        emit batch->finished();
    }
    QList<Language> offered;
    QList<Language> unreached;
    QList<Language> targets;
    QList<TranslationRequest> requests;
    std::shared_ptr<TranslationBatch> batch;
};

class SaysGerman : public LanguageRecognizer {
public:
    std::optional<Hypothesis> dominantLanguage(const QString &) const override
    {
        return Hypothesis{pillLanguage("de"), 0.9};
    }
};

QStringList titlesOf(const TranslationLanguageList *list)
{
    QStringList out;
    for (const auto &row : list->rows())
        out.append(row.title);
    return out;
}

QVariant inPage(MessageWebView *view, const QString &script)
{
    std::optional<QVariant> out;
    view->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant &v) { out = v; });
    waitUntil([&] { return out.has_value(); }, 10s);
    return out.value_or(QVariant());
}

} // namespace

TEST_F(DetailTest, ThePillTranslatesCancelsAndOffersItsLanguages)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    HandEngine engine;
    SaysGerman german;
    TranslationLanguages languages(engine);
    MessageTranslation translation(engine, german);
    translation.connectText(u8("Guten Morgen\n\n> Gestern"));
    prefs->setTranslationLanguage(u8("fr"));
    prefs->setTranslatesInOneClick(false);

    TranslatePillView pill(&translation, prefs.get(), languages, false);
    pill.show();
    EXPECT_EQ(pill.title(), u8("Translate"));
    EXPECT_FALSE(pill.showsWorking());

    // Off One Click a press opens the list; the Settings language on top,
    // a spinner while the languages are still loading.
    pill.button()->click();
    ASSERT_TRUE(pill.popover());
    TranslationLanguageList *list = pill.languageList();
    ASSERT_TRUE(list);
    EXPECT_EQ(titlesOf(list), (QStringList{u8("French")}));
    EXPECT_EQ(list->rows()[0].note, u8("Default"));
    EXPECT_TRUE(list->showsSpinner());
    languages.setLanguages({pillLanguage("it"), pillLanguage("fr"), pillLanguage("ja")});
    engine.unreached = {pillLanguage("ja")};
    // The message's language, read when the list opened, narrows what it offers.
    ASSERT_TRUE(waitUntil([&] { return titlesOf(list) == QStringList{u8("French"), u8("Italian")}; }))
        << titlesOf(list).join(u8(", ")).toStdString();
    EXPECT_FALSE(list->showsSpinner());
    EXPECT_LE(list->scroller()->height(), 320);
    EXPECT_EQ(list->width(), 250);

    // A row translates and closes the list; the pill turns to its run.
    list->choose(1);
    ASSERT_TRUE(waitUntil([&] { return !pill.popover(); }));
    EXPECT_TRUE(pill.showsWorking());
    EXPECT_FALSE(pill.button()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return engine.batch != nullptr; }));
    EXPECT_EQ(engine.targets.last(), pillLanguage("it"));
    // Cancel shows the message as received.
    pill.cancelButton()->click();
    EXPECT_EQ(translation.phase().kind, MessageTranslation::Phase::original);
    EXPECT_FALSE(pill.showsWorking());
    EXPECT_EQ(pill.title(), u8("Translate"));

    // In One Click a press translates into the Settings language at once.
    prefs->setTranslatesInOneClick(true);
    engine.batch.reset();
    pill.button()->click();
    EXPECT_FALSE(pill.popover());
    ASSERT_TRUE(waitUntil([&] { return engine.batch != nullptr; }));
    EXPECT_EQ(engine.targets.last(), pillLanguage("fr"));
    engine.answerAll();
    ASSERT_EQ(translation.phase().kind, MessageTranslation::Phase::translated);
    EXPECT_EQ(pill.title(), u8("Translated to French"));
    // Translated, a press opens the list, Show Original on top and the tick
    // at French.
    pill.button()->click();
    ASSERT_TRUE(pill.popover());
    list = pill.languageList();
    ASSERT_EQ(list->rows().size(), 3);
    EXPECT_EQ(list->rows()[0].kind, TranslatePill::Row::showOriginal);
    EXPECT_TRUE(list->rows()[1].isCurrent);
    list->choose(0);
    ASSERT_TRUE(waitUntil([&] { return !pill.popover(); }));
    EXPECT_EQ(translation.phase().kind, MessageTranslation::Phase::original);
    EXPECT_EQ(translation.plainText(), std::nullopt);

    // A Settings language the message's language doesn't reach is listed
    // faint, with the reason.
    prefs->setTranslatesInOneClick(false);
    prefs->setTranslationLanguage(u8("ja"));
    pill.button()->click();
    ASSERT_TRUE(pill.popover());
    list = pill.languageList();
    ASSERT_FALSE(list->rows().isEmpty());
    EXPECT_EQ(list->rows()[0].title, u8("Japanese"));
    EXPECT_FALSE(list->rows()[0].isAvailable);
    EXPECT_EQ(list->rows()[0].tip, u8("Translation from German into Japanese isn't available here."));
    pill.popover()->close();
    QLocale::setDefault(QLocale::c());
}

// The single-message view gives its one translation to the notices' pill,
// the subject bar's icon and the page: a Spanish message chosen from the
// list reads in English, its markup untouched.
TEST_F(DetailTest, ASpanishPageAndAPlainSpanishMessageTranslateFromThePill)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    prefs->setTranslatesInOneClick(true);
    prefs->setTranslationLanguage(u8("en"));
    store->listState().setGroupsConversations(false);
    MessageWebViewPool::shared().replenish();
    const QString page = add(u8("INBOX"), 1, [](MailMessageFields &f) {
        f.subject = u8("La reunión");
        f.html = u8("<p id=one>La reunión será el <b id=day>martes</b>.</p>"
                    "<p id=two>Gracias por venir &lt;script&gt;alert(1)&lt;/script&gt;</p>");
        f.body = u8("La reunión será el martes. Gracias por venir.");
        f.isBodyLoaded = true;
    });
    const QString plain = add(u8("INBOX"), 2, [](MailMessageFields &f) {
        f.subject = u8("Buenos días");
        f.body = u8("Hola a todos,\n\nLa reunión será el martes.\n\n> Gracias");
        f.isBodyLoaded = true;
    });
    DetailHooks hooks;
    hooks.compose = [](DetailHooks::Compose, const QString &) {};
    hooks.fillLabels = [](QMenu *, const QStringList &) {};
    InstalledTranslation installed;
    MessageDetail pane(store.get(), hooks, viewMakers(installed.makers()));
    pane.resize(760, 620);
    select({page});
    pane.show();
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<SingleMessageView *>(pane.page()) != nullptr; }, 10s));
    auto *view = qobject_cast<SingleMessageView *>(pane.page());
    ASSERT_TRUE(view->page());
    ASSERT_TRUE(waitUntil([&] { return view->page()->made().has_value(); }, 20s));
    ASSERT_TRUE(view->notices());
    TranslatePillView *pill = view->notices()->translatePill();
    ASSERT_TRUE(pill) << "Apertium is installed: the pill is offered";
    ASSERT_TRUE(view->subjectBar()->translatePill());
    EXPECT_EQ(view->subjectBar()->translatePill()->translation(), pill->translation());
    MessageWebView *web = view->page()->host()->webView();
    ASSERT_TRUE(web);
    const auto shown = [&] { return inPage(web, u8("document.body.innerText")).toString(); };
    ASSERT_TRUE(waitUntil([&] { return shown().contains(u8("martes")); }, 10s));
    const int elements = inPage(web, u8("document.body.getElementsByTagName('*').length")).toInt();

    pill->button()->click();
    ASSERT_TRUE(waitUntil([&] { return pill->translation()->phase().kind != MessageTranslation::Phase::working; },
                          30s));
    ASSERT_EQ(pill->translation()->phase().kind, MessageTranslation::Phase::translated)
        << pill->translation()->phase().text.toStdString();
    EXPECT_EQ(pill->title(), u8("Translated to English"));
    ASSERT_TRUE(waitUntil([&] { return shown().contains(u8("Tuesday")); }, 10s)) << shown().toStdString();
    EXPECT_TRUE(shown().contains(u8("meeting"))) << shown().toStdString();
    // The words went back as text: the same elements, the bold still bold,
    // the escaped script still text.
    EXPECT_EQ(inPage(web, u8("document.body.getElementsByTagName('*').length")).toInt(), elements);
    EXPECT_EQ(inPage(web, u8("document.getElementById('day').textContent")).toString(), u8("Tuesday"));
    EXPECT_EQ(inPage(web, u8("document.getElementsByTagName('script').length")).toInt(), 0);
    EXPECT_TRUE(inPage(web, u8("document.getElementById('two').textContent")).toString().contains(u8("<script>")));
    // Show Original puts the Spanish back.
    pill->translation()->showOriginal();
    ASSERT_TRUE(waitUntil([&] { return shown().contains(u8("martes")); }, 10s));

    // A plain-text message: its blocks translated in place.
    select({plain});
    ASSERT_TRUE(waitUntil([&] {
        auto *v = qobject_cast<SingleMessageView *>(pane.page());
        return v && v != view && v->notices() && v->notices()->translatePill();
    }, 10s));
    view = qobject_cast<SingleMessageView *>(pane.page());
    pill = view->notices()->translatePill();
    pill->button()->click();
    ASSERT_TRUE(waitUntil([&] { return pill->translation()->phase().kind != MessageTranslation::Phase::working; },
                          30s));
    ASSERT_EQ(pill->translation()->phase().kind, MessageTranslation::Phase::translated)
        << pill->translation()->phase().text.toStdString();
    const auto bodyText = [&] {
        const auto bodies = view->findChildren<PlainTextBodyView *>();
        for (auto *b : bodies)
            if (b->isVisible())
                return b->text();
        return QString();
    };
    ASSERT_TRUE(waitUntil([&] { return bodyText().contains(u8("Tuesday")); }, 10s)) << bodyText().toStdString();
    EXPECT_TRUE(bodyText().contains(u8("Thank you"))) << bodyText().toStdString();
    pill->translation()->showOriginal();
    ASSERT_TRUE(waitUntil([&] { return bodyText().contains(u8("martes")); }, 10s)) << bodyText().toStdString();
    QLocale::setDefault(QLocale::c());
}
