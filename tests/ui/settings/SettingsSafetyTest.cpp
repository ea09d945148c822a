// What the panes do about the user's secrets and second thoughts: the AI key
// kept in the keychain and a late connection test, a sync link on the
// clipboard and a pasted one, the shortcut recorder and other windows' keys,
// a late answer from Contacts, send-later's disclosure, and deleting a
// named signature.
#include "FakeAIServer.h"
#include "SettingsTestSupport.h"
#include "ai/QuickReplyDraft.h"
#include "mail/model/MailMessage.h"
#include "notch/NotchRecords.h"
#include "platform/base/Async.h"
#include "ui/kit/KeyCaps.h"
#include "ui/settings/ShortcutRecorder.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoreDirectory.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <QPushButton>
#include <QTest>

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;

namespace {

class SettingsSafetyTest : public SettingsTest {};

QWidget *bound(QWidget *pane, const QString &stores)
{
    for (QWidget *w : pane->findChildren<QWidget *>())
        if (w->property("qbSetting").toString() == stores || w->property("qbKey").toString() == stores)
            return w;
    return nullptr;
}

void choose(QComboBox *box, const QVariant &data)
{
    const int i = box->findData(data);
    ASSERT_GE(i, 0) << data.toString().toStdString();
    box->setCurrentIndex(i);
    emit box->activated(i);
}

FakeAnswer says(const QByteArray &word)
{
    return FakeAnswer::events({R"({"choices":[{"index":0,"delta":{"content":")" + word + R"("}}]})", "[DONE]"});
}

TEST_F(SettingsSafetyTest, AKeyForALocalProviderIsSetInThePaneTestedAndDraftsAReply)
{
    FakeAIServer server;
    server.script(says("OK"));
    server.script(says("Thanks, Thursday works for me."));
    auto p = pane(SettingsTab::ai);
    p->resize(600, 2000);
    choose(static_cast<QComboBox *>(bound(p.get(), "aiProvider")), "custom");
    auto *base = control<QLineEdit>(p.get(), "customBaseURL");
    auto *model = control<QLineEdit>(p.get(), "customModel");
    ASSERT_TRUE(base && model);
    ASSERT_TRUE(waitUntil([&] { return base->isVisibleTo(p.get()); }));
    base->clear();
    QTest::keyClicks(base, server.url("/v1").toString());
    QTest::keyClicks(model, "local-model");
    QTest::keyClicks(control<QLineEdit>(p.get(), "apiKey"), "sk-local-123");
    control<QPushButton>(p.get(), "saveKey")->click();
    ASSERT_TRUE(waitUntil([&] { return aiSettings->hasAPIKey(); }));
    EXPECT_TRUE(control<QLabel>(p.get(), "keySaved")->isVisibleTo(p.get()));
    // The key is in the keychain and nowhere in the preferences file.
    QFile file(defaults->path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("sk-local-123"));

    control<QPushButton>(p.get(), "testConnection")->click();
    auto *result = control<QLabel>(p.get(), "testResult");
    ASSERT_TRUE(waitUntil([&] { return result->isVisibleTo(p.get()) && !result->text().isEmpty(); }, 10s));
    EXPECT_TRUE(result->text().contains("OK")) << result->text().toStdString();
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].headers.value("authorization"), "Bearer sk-local-123");

    // A reply drafted with AI goes to the same provider with the same key.
    MailMessageFields fields("m1", "a1");
    fields.from = MailAddress{"Bo", "bo@example.com"};
    fields.subject = "Lunch?";
    fields.body = "Lunch on Thursday?";
    const MailMessage message(std::move(fields));
    auto stream = std::make_shared<AIStream>(aiService->stream(QuickReplyDraft::request(message, "yes, Thursday", {})));
    const auto outcome = runTask(QuickReplyDraft::read(stream, [](const QString &) {}));
    EXPECT_EQ(outcome.text, "Thanks, Thursday works for me.");
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[1].headers.value("authorization"), "Bearer sk-local-123");
}

TEST_F(SettingsSafetyTest, AConnectionTestThatEndsAfterTheProviderChangedShowsNothing)
{
    LogCapture log(LogCapture::Lines::all);
    FakeAIServer server;
    server.script(says("OK"));
    aiSettings->setProvider(AIProvider::custom);
    aiSettings->setCustomBaseURL(server.url("/v1").toString());
    aiSettings->setCustomModel("m");
    runTask(aiSettings->setAPIKey("k"));
    auto p = pane(SettingsTab::ai);
    control<QPushButton>(p.get(), "testConnection")->click();
    // Changed before the answer came.
    choose(static_cast<QComboBox *>(bound(p.get(), "aiProvider")), "anthropic");
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));
    // Looked at once the test has ended and its answer was set aside.
    ASSERT_TRUE(waitUntil([&] { return log.count("a connection test ended after its settings changed") == 1; }));
    auto *result = control<QLabel>(p.get(), "testResult");
    EXPECT_FALSE(result->isVisibleTo(p.get())) << result->text().toStdString();
    EXPECT_TRUE(control<QPushButton>(p.get(), "testConnection")->isEnabled());
}

class FakeSync : public SyncLink {
public:
    bool isOn() const override { return true; }
    Status status() const override { return {State::synced, 0, {}}; }
    QList<Peer> peers() const override { return {}; }
    std::optional<QByteArray> key() const override { return QByteArray(32, '\x5a'); }
    QString deviceName() const override { return "This computer"; }
    void adoptKey(const QByteArray &) override {}
    QCoro::Task<void> syncNow() override { co_return; }
    QCoro::Task<void> join(QByteArray key) override
    {
        joined.append(key);
        co_return;
    }
    QCoro::Task<void> turnOff() override { co_return; }
    QList<QByteArray> joined;
};

TEST_F(SettingsSafetyTest, TheSyncLinkIsCopiedAsASecretForAMinuteAndAPastedOneIsCheckedAndConfirmed)
{
    FakeSync sync;
    context.sync = &sync;
    QString clipboard;
    QList<bool> secret;
    context.copyText = [&](const QString &text, bool isSecret) {
        clipboard = text;
        secret.append(isSecret);
    };
    context.clipboardText = [&] { return clipboard; };
    std::chrono::milliseconds after{};
    std::function<void()> clear;
    context.later = [&](std::chrono::milliseconds ms, QObject *, std::function<void()> run) {
        after = ms;
        clear = std::move(run);
    };
    auto p = pane(SettingsTab::sync);
    p->resize(600, 1500);
    QAbstractButton *show = nullptr, *copy = nullptr, *join = nullptr;
    const auto findButtons = [&] {
        for (auto *b : p->findChildren<QAbstractButton *>()) {
            if (b->text() == "Show Code…")
                show = b;
            if (b->text().startsWith("Copy Link"))
                copy = b;
            if (b->text() == "Join Another Computer's Sync…" && b->isVisibleTo(p.get()))
                join = b;
        }
    };
    findButtons();
    ASSERT_TRUE(show);
    show->click();
    p->refresh();
    findButtons();
    ASSERT_TRUE(copy);
    copy->click();
    ASSERT_FALSE(clipboard.isEmpty());
    EXPECT_EQ(secret, QList<bool>{true});
    EXPECT_EQ(after, 1min);
    const QString link = clipboard;
    ASSERT_TRUE(clear);
    clear();
    EXPECT_TRUE(clipboard.isEmpty());
    // Something copied since stays.
    copy->click();
    clipboard = "the user's own text";
    clear();
    EXPECT_EQ(clipboard, "the user's own text");

    // Join: a bad link says why; a good one asks what will be shared first.
    ASSERT_TRUE(join);
    const auto joinWith = [&](const QString &pasted) {
        join->click();
        QDialog *dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (dialog = p->window()->findChild<QDialog *>("joinSync")) != nullptr; }));
        dialog->findChild<QLineEdit *>("link")->setText(pasted);
        dialog->findChild<QPushButton *>("join")->click();
        delete dialog;
    };
    joinWith("https://quillbox.example/nothing-here");
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].startsWith("That isn't a pairing link")) << told[0].toStdString();
    EXPECT_TRUE(sync.joined.isEmpty());
    answer = false;
    joinWith(link);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains("passwords")) << questions[0].toStdString();
    EXPECT_TRUE(sync.joined.isEmpty());
    answer = true;
    joinWith(link);
    ASSERT_TRUE(waitUntil([&] { return sync.joined.size() == 1; }));
    EXPECT_EQ(sync.joined[0], QByteArray(32, '\x5a'));
}

TEST_F(SettingsSafetyTest, TheRecorderStopsWhenTheKeyboardGoesToAnotherWindow)
{
    QWidget settingsWindow;
    auto *recorder = new ShortcutRecorder(&settingsWindow);
    QList<std::optional<KeyShortcut>> recorded;
    recorder->record = [&](std::optional<KeyShortcut> s) { recorded.append(s); };
    settingsWindow.show();
    QLineEdit composeWindow;
    composeWindow.show();

    recorder->setRecording(true);
    QTest::keyClick(recorder->mainButton(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(recorded.size(), 1);
    // Typing in the compose window the user switched to reaches it.
    QTest::keyClicks(&composeWindow, "hi");
    EXPECT_EQ(composeWindow.text(), "hi");
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(recorder->isListening());
    EXPECT_EQ(recorded.size(), 1);
}

TEST_F(SettingsSafetyTest, ARecorderIsAsLargeAsTheKeysItShows)
{
    // The keys come after the recorder is made, as the pane fills its rows.
    ShortcutRecorder recorder;
    recorder.setShortcut(KeyShortcut{"y", KeyShortcut::command | KeyShortcut::shift});
    recorder.show();
    QApplication::processEvents();
    auto *caps = recorder.mainButton()->findChild<QWidget *>();
    ASSERT_TRUE(caps);
    EXPECT_GE(recorder.mainButton()->height(), caps->sizeHint().height());
    EXPECT_GE(recorder.mainButton()->width(), caps->sizeHint().width());
    EXPECT_GE(recorder.sizeHint().width(), caps->sizeHint().width());
}

// Keys set on a recorder already on screen, or hidden after it showed (the
// custom scheme's section while another scheme is chosen), get their width.
TEST_F(SettingsSafetyTest, EveryKeyCapOfARecorderGetsItsWidth)
{
    enum class When { beforeShowing, whileShown, whileHiddenAfterShowing };
    for (const When when : {When::beforeShowing, When::whileShown, When::whileHiddenAfterShowing}) {
        SCOPED_TRACE(int(when));
        QWidget section;
        auto *layout = new QVBoxLayout(&section);
        auto *recorder = new ShortcutRecorder;
        layout->addWidget(recorder, 0, Qt::AlignRight);
        const KeyShortcut keys{"m", KeyShortcut::command | KeyShortcut::shift};
        if (when == When::beforeShowing)
            recorder->setShortcut(keys);
        section.resize(400, 80);
        section.show();
        QApplication::processEvents();
        if (when == When::whileHiddenAfterShowing)
            section.hide();
        if (when != When::beforeShowing)
            recorder->setShortcut(keys);
        section.show();
        QApplication::processEvents();
        const auto caps = recorder->findChildren<KeyCap *>();
        ASSERT_EQ(caps.size(), 3);
        for (KeyCap *cap : caps)
            EXPECT_GE(cap->width(), cap->sizeHint().width()) << cap->label().toStdString() << " is cut";
    }
}

// A switch that can't act on this desktop is off and can't be turned on,
// whatever was stored, and its pane says why.
TEST_F(SettingsSafetyTest, SwitchesThatCantActHereAreOffAndSaySo)
{
    prefs->setAlertsShowInCaptures(false);
    prefs->setFeelsActions(true);
    prefs->setHidesDockIcon(true);
    const struct {
        SettingsTab tab;
        const char *stores;
        bool shows; // what it shows: on for what always happens here
        const char *says;
    } cases[] = {
        {SettingsTab::notifications, "alertsShowInCaptures", true, "this desktop can't keep a window out of them"},
        {SettingsTab::general, "feelsActions", false, "nothing to feel"},
        {SettingsTab::general, "hidesDockIcon", false, "no program can leave its own out"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stores);
        auto p = pane(c.tab);
        auto *control = qobject_cast<QAbstractButton *>(bound(p.get(), c.stores));
        ASSERT_TRUE(control);
        EXPECT_FALSE(control->isEnabled());
        EXPECT_EQ(control->isChecked(), c.shows);
        bool said = false;
        for (const QLabel *l : p->findChildren<QLabel *>())
            said = said || l->text().contains(QString::fromUtf8(c.says));
        EXPECT_TRUE(said);
    }
}

// New Message's drops and the transient scroll bars act here: their
// switches show what is stored and store what is chosen.
TEST_F(SettingsSafetyTest, TheDropAndScrollBarSwitchesStoreTheirChoice)
{
    struct {
        SettingsTab tab;
        const char *stores;
        std::function<QVariant()> stored;
        QVariant whenOn;
    } cases[] = {
        {SettingsTab::composing, "newMessageTakesFiles", [this] { return QVariant(prefs->newMessageTakesFiles()); }, true},
        {SettingsTab::appearance, "AppleShowScrollBars", [this] { return defaults->object("AppleShowScrollBars"); },
         QStringLiteral("WhenScrolling")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stores);
        auto p = pane(c.tab);
        auto *control = qobject_cast<QAbstractButton *>(bound(p.get(), c.stores));
        ASSERT_TRUE(control);
        EXPECT_TRUE(control->isEnabled());
        EXPECT_FALSE(control->isChecked());
        control->click();
        EXPECT_EQ(c.stored(), c.whenOn);
        control->click();
        EXPECT_NE(c.stored(), c.whenOn);
        bool saysNotAvailable = false;
        for (const QLabel *l : p->findChildren<QLabel *>())
            saysNotAvailable = saysNotAvailable || l->text().contains(u"this version");
        EXPECT_FALSE(saysNotAvailable);
    }
    // A stored choice shows in a pane made afterwards.
    defaults->set("AppleShowScrollBars", QStringLiteral("WhenScrolling"));
    auto p = pane(SettingsTab::appearance);
    EXPECT_TRUE(qobject_cast<QAbstractButton *>(bound(p.get(), "AppleShowScrollBars"))->isChecked());
}

// Track sent mail is on only where the build has the service; else the pane says so.
TEST_F(SettingsSafetyTest, TrackSentMailNeedsTheTrackingService)
{
    prefs->setTracksSentMail(true);
    for (const auto &[site, on] : {std::pair{"quillbox.example", true}, std::pair{"", false}}) {
        SCOPED_TRACE(site);
        context.siteHost = QString::fromUtf8(site);
        auto p = pane(SettingsTab::activity);
        auto *tracks = qobject_cast<QAbstractButton *>(bound(p.get(), "tracksSentMail"));
        ASSERT_TRUE(tracks);
        EXPECT_EQ(tracks->isChecked(), on);
        EXPECT_EQ(tracks->isEnabled(), on);
        EXPECT_EQ(p->findChild<QLabel *>("notAvailable") != nullptr, !on);
    }
}

// Send Later from the server only where the build has the service; else the
// switch is off, can't be turned on, and the pane says mail goes from here.
TEST_F(SettingsSafetyTest, SendLaterFromTheServerNeedsTheService)
{
    prefs->setSendsLaterFromServer(true);
    for (const auto &[site, on] : {std::pair{"quillbox.example", true}, std::pair{"", false}, std::pair{"  ", false}}) {
        SCOPED_TRACE(site);
        context.siteHost = QString::fromUtf8(site);
        auto p = pane(SettingsTab::composing);
        auto *later = qobject_cast<QAbstractButton *>(bound(p.get(), "sendsLaterFromServer"));
        ASSERT_TRUE(later);
        EXPECT_EQ(later->isChecked(), on);
        EXPECT_EQ(later->isEnabled(), on);
        EXPECT_EQ(p->findChild<QLabel *>("notAvailable") != nullptr, !on);
        bool promisesOff = false;
        for (const auto *footer : p->findChildren<SettingsFooter *>())
            promisesOff = promisesOff || footer->text().contains("even when this computer is off");
        EXPECT_EQ(promisesOff, on);
    }
}

// The New Mail footer names the buttons a new message's card in the top
// panel has, and says where the two chosen above show.
TEST_F(SettingsSafetyTest, TheNewMailFooterSaysWhichButtonsThePanelShows)
{
    QStringList titles;
    for (NotchAction a : notch::allActions)
        titles << notch::title(a);
    const QString cardButtons = titles.mid(0, titles.size() - 1).join(", ") + " and " + titles.last();
    auto p = pane(SettingsTab::notifications);
    QString text;
    for (const auto *footer : p->findChildren<SettingsFooter *>())
        if (footer->text().startsWith("In the top panel"))
            text = footer->text();
    ASSERT_FALSE(text.isEmpty());
    EXPECT_TRUE(text.contains(cardButtons)) << text.toStdString();
    EXPECT_FALSE(text.contains("its two buttons")) << text.toStdString();
}

// The Language row names a language, also where the desktop sets none.
TEST_F(SettingsSafetyTest, TheLanguageRowNamesALanguage)
{
    const QLocale before;
    const struct {
        QLocale locale;
        const char *shown;
    } cases[] = {{QLocale::c(), "American English"}, {QLocale(QLocale::German, QLocale::Germany), "Deutsch"},
                 {QLocale(QLocale::English, QLocale::UnitedKingdom), "British English"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        QLocale::setDefault(c.locale);
        auto p = pane(SettingsTab::general);
        auto *name = p->findChild<QLabel *>("languageName");
        ASSERT_TRUE(name);
        EXPECT_EQ(name->text(), QString::fromUtf8(c.shown));
    }
    QLocale::setDefault(before);
}

TEST_F(SettingsSafetyTest, ALateNoFromContactsDoesNotUndoANewerYes)
{
    // Each request waits until the test answers it.
    struct Ask {
        bool on;
        std::optional<bool> answer;
        // The pane has its answer: it decides on it as the answer returns.
        bool given = false;
    };
    auto asks = std::make_shared<QList<std::shared_ptr<Ask>>>();
    context.setUsesAppleContacts = [asks](bool on) -> QCoro::Task<bool> {
        auto ask = std::make_shared<Ask>(Ask{on, std::nullopt});
        asks->append(ask);
        while (!ask->answer)
            co_await sleepFor(5ms);
        ask->given = true;
        co_return *ask->answer;
    };
    const auto allGiven = [asks] {
        return std::all_of(asks->begin(), asks->end(), [](const std::shared_ptr<Ask> &a) { return a->given; });
    };
    auto p = pane(SettingsTab::reading);
    auto *contacts = qobject_cast<QAbstractButton *>(bound(p.get(), "usesAppleContacts"));
    ASSERT_TRUE(contacts);
    prefs->setUsesAppleContacts(false);
    p->refresh();
    contacts->click();   // on: asks
    contacts->click();   // off
    contacts->click();   // on again: asks again
    ASSERT_TRUE(waitUntil([&] { return asks->size() == 3; }));
    (*asks)[2]->answer = true;
    (*asks)[1]->answer = true;
    (*asks)[0]->answer = false;   // the first request's "no"
    // Stays on once the pane has taken every answer: a stale one is dropped.
    ASSERT_TRUE(waitUntil(allGiven));
    EXPECT_TRUE(prefs->usesAppleContacts());
    // A "no" to the latest request does turn it off.
    contacts->click();
    contacts->click();
    ASSERT_TRUE(waitUntil([&] { return asks->size() == 5; }));
    (*asks)[4]->answer = false;
    (*asks)[3]->answer = true;
    EXPECT_TRUE(waitUntil([&] { return !prefs->usesAppleContacts(); }));
}

TEST_F(SettingsSafetyTest, SendLaterFromTheServerOnlyAfterTheUserAgreed)
{
    auto p = pane(SettingsTab::composing);
    auto *later = qobject_cast<QAbstractButton *>(bound(p.get(), "sendsLaterFromServer"));
    ASSERT_TRUE(later);
    ASSERT_FALSE(prefs->sendsLaterFromServer());
    answer = false;
    later->click();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains("password")) << questions[0].toStdString();
    EXPECT_FALSE(prefs->sendsLaterFromServer());
    EXPECT_FALSE(later->isChecked());
    answer = true;
    later->click();
    EXPECT_TRUE(prefs->sendsLaterFromServer());
    // Turning it off asks nothing.
    later->click();
    EXPECT_FALSE(prefs->sendsLaterFromServer());
    EXPECT_EQ(questions.size(), 2);
}

TEST_F(SettingsSafetyTest, DeletingANamedSignatureAsksFirst)
{
    MailAccount a = account("a1", "ann@work.example");
    a.moreSignatures = QList<NamedSignature>{{"s1", "Formal", "<p>Kind regards</p>"}};
    store->directoryChanges().setAccounts({a});
    auto p = pane(SettingsTab::signatures);
    auto *which = control<QComboBox>(p.get(), "whichSignature");
    ASSERT_TRUE(which);
    choose(which, "s1");
    auto *del = control<QPushButton>(p.get(), "deleteSignature");
    ASSERT_TRUE(del->isVisibleTo(p.get()));
    answer = false;
    del->click();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains("Formal"));
    EXPECT_EQ(store->directory().account("a1")->moreSignatures.value_or(QList<NamedSignature>()).size(), 1);
    answer = true;
    del->click();
    EXPECT_TRUE(waitUntil([&] { return !store->directory().account("a1")->moreSignatures.has_value(); }));
}

} // namespace
