// Every control of every pane is bound to what it stores: changed, its value
// is in the user defaults at once, survives a restart, and shows in a
// second window without anything else happening.
#include "SettingsTestSupport.h"
#include "ui/settings/SettingsBlocks.h"
#include "ui/settings/SmartLayoutCard.h"
#include "mail/store/DirectoryChanges.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTest>

using namespace qb;
using namespace qb::test;

namespace {

class SettingsBindingTest : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        MailAccount work = account("a1", "ann@work.example", "Ann at Work");
        work.sendAs = QList<MailAddress>{MailAddress{QString(), QStringLiteral("Sales@Work.example")}};
        store->directoryChanges().setAccounts({work, account("a2", "ann@home.example", "Ann at Home"), account("a3", "ann@school.example")});
        Workspace w1, w2;
        w1.id = "w1";
        w1.name = "Work";
        w1.accountIDs = {"a1"};
        w2.id = "w2";
        w2.name = "Home";
        w2.accountIDs = {"a2"};
        prefs->setWorkspaces({w1, w2});
        prefs->setVipSenders({"vip@example.com"});
        prefs->setSmartSenderRules({{"news@shop.example", "promotions"}});
    }

    // What a control stores, read from a fresh copy of the user defaults, as a restart would.
    QVariant storedAfterRestart(const QWidget *w) const
    {
        UserDefaults fresh(defaults->path());
        const QString setting = w->property("qbSetting").toString();
        if (!setting.isEmpty()) {
            MailPreferences restarted(fresh);
            return restarted.value(setting);
        }
        return fresh.object(w->property("qbKey").toString());
    }
    QVariant liveValue(const QWidget *w) const
    {
        const QString setting = w->property("qbSetting").toString();
        return setting.isEmpty() ? defaults->object(w->property("qbKey").toString()) : prefs->value(setting);
    }
};

// A bound control found again after rows were built anew: by what it
// stores, its name and its place among its namesakes.
struct Signature {
    QString stores, name;
    int nth = 0;
    bool operator==(const Signature &) const = default;
    std::string text() const { return (stores + " / " + name + " #" + QString::number(nth)).toStdString(); }
};

QList<std::pair<Signature, QWidget *>> boundControls(QWidget *pane)
{
    QList<std::pair<Signature, QWidget *>> out;
    for (QWidget *w : pane->findChildren<QWidget *>()) {
        const QString stores = w->property("qbSetting").toString() + w->property("qbKey").toString();
        if (stores.isEmpty())
            continue;
        Signature s{stores, w->objectName(), 0};
        for (const auto &[other, ignored] : out)
            if (other.stores == s.stores && other.name == s.name)
                ++s.nth;
        out.append({s, w});
    }
    return out;
}

QWidget *find(QWidget *pane, const Signature &s)
{
    for (const auto &[sig, w] : boundControls(pane))
        if (sig == s)
            return w;
    return nullptr;
}

bool usable(QWidget *pane, QWidget *w)
{
    return w->isVisibleTo(pane) && w->isEnabled();
}

// Changes the control as a person would; false when it offers no other value.
bool change(QWidget *w)
{
    if (auto *box = qobject_cast<QComboBox *>(w)) {
        const int from = box->currentIndex();
        for (int step = 1; step < box->count(); ++step) {
            const int i = (from + step + box->count()) % box->count();
            if (box->itemText(i).isEmpty() || !(box->model()->flags(box->model()->index(i, 0)) & Qt::ItemIsEnabled))
                continue;
            if (from >= 0 && box->itemData(i) == box->itemData(from))
                continue;
            box->setCurrentIndex(i);
            emit box->activated(i);
            return true;
        }
        return false;
    }
    if (auto *group = qobject_cast<ChoiceGroup *>(w)) {
        if (group->count() < 2)
            return false;
        group->choose((group->currentIndex() + 1) % group->count());
        return true;
    }
    if (auto *slider = qobject_cast<QSlider *>(w)) {
        slider->setValue(slider->value() > slider->minimum() ? slider->minimum() : slider->maximum());
        return true;
    }
    if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        QTest::keyClicks(edit, "x1");
        return true;
    }
    if (auto *text = qobject_cast<QPlainTextEdit *>(w)) {
        text->setPlainText(text->toPlainText() + "Sign off with Ann.");
        return true;
    }
    if (auto *card = qobject_cast<SmartLayoutCard *>(w)) {
        if (card->isSelected())
            return false;
        card->click();
        return true;
    }
    if (auto *button = qobject_cast<QAbstractButton *>(w); button && button->isCheckable()) {
        // A tile or swatch already chosen stays chosen: take another of its row.
        if (button->isChecked() && !qobject_cast<SettingsSwitch *>(w) && !w->inherits("QCheckBox"))
            return false;
        button->click();
        return true;
    }
    // A row of swatches: the first one not chosen.
    for (auto *swatch : w->findChildren<QAbstractButton *>())
        if (swatch->isCheckable() && !swatch->isChecked()) {
            swatch->click();
            return true;
        }
    return false;
}

// What the control shows, to compare two windows.
QVariant shown(QWidget *w)
{
    if (auto *box = qobject_cast<QComboBox *>(w))
        return box->currentIndex();
    if (auto *group = qobject_cast<ChoiceGroup *>(w))
        return group->currentIndex();
    if (auto *slider = qobject_cast<QSlider *>(w))
        return slider->value();
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        return edit->text();
    if (auto *text = qobject_cast<QPlainTextEdit *>(w))
        return text->toPlainText();
    if (auto *card = qobject_cast<SmartLayoutCard *>(w))
        return card->isSelected();
    if (auto *button = qobject_cast<QAbstractButton *>(w))
        return button->isChecked();
    QStringList checked;
    for (auto *b : w->findChildren<QAbstractButton *>())
        checked.append(b->isChecked() ? "1" : "0");
    return checked.join("");
}

TEST_F(SettingsBindingTest, EveryControlStoresAtOnceSurvivesARestartAndShowsInEveryWindow)
{
    // Controls that need a service this fixture leaves out (the lock needs the owner's password).
    const QSet<QString> needsService{"locksApp"};
    int walkedTotal = 0;
    for (SettingsTab tab : settingsTab::all()) {
        auto first = pane(tab), second = pane(tab);
        first->resize(600, 2000);
        second->resize(600, 2000);
        QList<Signature> walked, all;
        for (const auto &[sig, w] : boundControls(first.get()))
            all.append(sig);
        // Walks one control, then what it revealed, then puts it back.
        std::function<void(const Signature &)> walk = [&](const Signature &sig) {
            walked.append(sig);
            QWidget *w = find(first.get(), sig);
            if (!w || !usable(first.get(), w))
                return;
            const QVariant before = liveValue(w);
            const QVariant shownBefore = shown(w);
            QList<Signature> visibleBefore;
            for (const auto &[s, c] : boundControls(first.get()))
                if (usable(first.get(), c))
                    visibleBefore.append(s);
            if (!change(w))
                return;
            const bool changed = waitUntil([&] {
                QWidget *now = find(first.get(), sig);
                return now && liveValue(now) != before;
            }, 3s);
            EXPECT_TRUE(changed) << settingsTab::rawValue(tab).toStdString() << ": " << sig.text() << " stored nothing";
            w = find(first.get(), sig);
            if (!w)
                return;
            EXPECT_EQ(storedAfterRestart(w), liveValue(w)) << sig.text();
            QWidget *mirror = find(second.get(), sig);
            ASSERT_TRUE(mirror) << sig.text();
            EXPECT_EQ(shown(mirror), shown(w)) << settingsTab::rawValue(tab).toStdString() << ": " << sig.text()
                                               << " not followed in the other window";
            ++walkedTotal;
            for (const auto &[s, c] : boundControls(first.get()))
                if (usable(first.get(), c) && !visibleBefore.contains(s) && !walked.contains(s))
                    walk(s);
            // Put back, so that what it hides or disables is reached too.
            w = find(first.get(), sig);
            if (w && shown(w) != shownBefore && usable(first.get(), w)
                && (qobject_cast<QAbstractButton *>(w) || qobject_cast<ChoiceGroup *>(w) || qobject_cast<QComboBox *>(w)))
                change(w);
        };
        for (const Signature &sig : all)
            if (!walked.contains(sig))
                walk(sig);
        for (const Signature &sig : all) {
            QWidget *w = find(first.get(), sig);
            const bool reached = w && std::count(walked.begin(), walked.end(), sig) > 0;
            EXPECT_TRUE(reached || needsService.contains(sig.stores)) << settingsTab::rawValue(tab).toStdString()
                                                                      << ": " << sig.text() << " never reached";
        }
    }
    EXPECT_GT(walkedTotal, 150);
}

TEST_F(SettingsBindingTest, EveryStoredPreferenceHasItsPane)
{
    // Which settings the panes bind, against all the preferences hold: the
    // rest are kept by the application as it is used (widths, folds, pins,
    // history, the onboarding and survey state, label bookkeeping).
    QSet<QString> bound;
    for (SettingsTab tab : settingsTab::all()) {
        auto p = pane(tab);
        for (const auto &[sig, w] : boundControls(p.get()))
            bound.insert(sig.stores);
    }
    const QSet<QString> keptByUse{
        "hasCompletedOnboarding", "mailSidebarHidden", "surveyDone", "smartFoldersFolded", "mailLabelsFolded",
        "allInboxesUnfolded", "mailAccountsFolded", "showsUnreadOnly", "surveyNotNowCount", "activityUnseen",
        "mailSidebarWidth", "mailListWidth", "activitySeenAt", "lastSeenVersion", "surveyEligibleFrom",
        "surveyNotNowUntil", "pendingSurvey", "recentRecipients", "recentMoveFolders", "pinnedFolders",
        "unfoldedUnifiedMailboxes", "pinnedMessages", "collapsedAccountGroups", "unsubscribedSenders",
        "needsReplyDone", "needsReplyMarked", "keywordlessAccounts", "hiddenMoveFolders", "foldedFolders",
        "senderMoveFolders", "chosenRoleFolders", "gmailLabelTints", "sidebarOrder", "mailAccounts", "smartFolders",
        "mailLabels", "mailLabelAssignments", "mailLabelSync", "newMailMarks", "threadStyle", "messageNoticesInMenu",
        "workspaceSetByFocus",
        // Written with "appearance" by the Appearance pane's look (Mixed, Custom).
        "usesCustomColors", "lightSidebar",
        // Not offered by any pane of this window.
        "threadStyle", "messageNoticesInMenu",
        // Edited by buttons and sheets of the panes, tested on their own: the
        // VIP list, Forget All, the workspace editor, the shortcut recorder.
        "vipSenders", "imageSenders", "workspaces", "customShortcuts",
    };
    QStringList missing;
    for (const QString &name : prefs->settingNames())
        if (!bound.contains(name) && !keptByUse.contains(name))
            missing.append(name);
    EXPECT_TRUE(missing.isEmpty()) << missing.join(", ").toStdString();
}

} // namespace
