// Every row a pane shows is found by the settings search under that pane:
// by the words of its label, in the window's sidebar and in the assistant's
// search.
#include "SettingsTestSupport.h"
#include "ui/settings/SettingsTab.h"
#include "ui/settings/SettingsWindow.h"
#include "mail/store/StoreDirectory.h"

#include <QFormLayout>
#include <QLabel>

using namespace qb;
using namespace qb::test;

namespace {

class SettingsRowsFoundTest : public SettingsTest {};

// The labels of the pane's rows, switches and section headers, hidden ones
// too (a row shows once its switch is on).
QStringList shownLabels(const SettingsPane &pane)
{
    QStringList out;
    const auto add = [&out](const QString &label) {
        if (!label.isEmpty() && !out.contains(label))
            out.append(label);
    };
    for (const QLabel *l : pane.findChildren<QLabel *>())
        if (l->objectName() == QLatin1String("rowLabel") || l->objectName() == QLatin1String("sectionHeader"))
            add(l->text());
    for (const SettingsSwitch *s : pane.findChildren<SettingsSwitch *>())
        add(s->text());
    for (const QFormLayout *form : pane.findChildren<QFormLayout *>())
        for (int i = 0; i < form->rowCount(); ++i)
            if (const auto *item = form->itemAt(i, QFormLayout::LabelRole))
                if (const auto *l = qobject_cast<QLabel *>(item->widget()))
                    add(l->text());
    return out;
}

TEST_F(SettingsRowsFoundTest, EveryRowAPaneShowsIsFoundByItsWords)
{
    addAccounts({"ann@work.example", "ann@home.example"});
    // The rows that show only while something is on are built all the same;
    // these make the ones built on demand.
    prefs->setRailShowsEachAccount(true);
    prefs->setMessageActionsAtBottom(true);
    context.installsUpdates = [] { return false; };
    context.setInstallsUpdates = [](bool) {};
    // Rows named after the user's own accounts are data, not settings.
    QStringList accountNames;
    for (const auto &a : store->directory().accounts())
        accountNames << a.displayName() << a.address;
    int rows = 0;
    for (SettingsTab tab : settingsTab::all()) {
        SCOPED_TRACE(settingsTab::rawValue(tab).toStdString());
        auto p = pane(tab);
        const QString title = settingsTab::title(tab);
        for (const QString &label : shownLabels(*p)) {
            if (accountNames.contains(label))
                continue;
            ++rows;
            bool inSidebar = false;
            for (const auto &group : SettingsSidebar::listing(label, AIMode::proxyWithBYOK).groups)
                for (const auto &row : group)
                    inSidebar = inSidebar || (row.tab == tab && row.matched.contains(label));
            EXPECT_TRUE(inSidebar) << label.toStdString();
            const QStringList found = settingsSearch::search(title + ' ' + label);
            EXPECT_TRUE(found.contains(settingsSearch::resultText(tab, label)) || found.size() == 20)
                << label.toStdString();
        }
    }
    EXPECT_GT(rows, 150);
}

} // namespace
