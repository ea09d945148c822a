// Pictures of the palettes for people to look at, light and dark, in
// <build>/gallery: the command palette, the search palette with results and
// with its tips, the label palette and the list of keyboard shortcuts.
#include "PaletteFixture.h"

#include "core/PaletteChoices.h"
#include "mail/model/MailLabels.h"
#include "mail/smart/SearchEverywhereModel.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoredMessages.h"
#include "mail/store/MessageMarks.h"
#include "support/Gallery.h"
#include "ui/palette/LabelPalette.h"
#include "ui/palette/SearchPalette.h"
#include "ui/palette/ShortcutsPopover.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QTest>

using namespace qb;
using namespace qb::test;

namespace {

// The parameter picks the look: true draws light, false dark. SetUp fills the store and builds the
// host widget, a test puts its palette or list into the host as a child, and render shows the host
// and writes the picture.
class PaletteGalleryTest : public PaletteTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        PaletteTest::SetUp();
        PaletteChoices::current().update(*prefs, GetParam() ? ColorScheme::light : ColorScheme::dark);
        setAccounts(2);
        const struct {
            const char *id, *name, *address, *subject, *snippet;
            bool unread;
        } mail[] = {
            {"m1", "Maya Lindqvist", "maya@northwind.example", "Invoice for the bridge drawings",
             "The invoice for revision C is attached; the rest is unchanged.", true},
            {"m2", "Acme Billing", "billing@acme.example", "Your invoice for December",
             "Invoice 2026-118 is attached. The amount will be charged on the 20th.", false},
            {"m3", "Tomás Herrera", "tomas@herrera.example", "Dinner on Saturday?",
             "We found a place near the river, seven o'clock if that works.", false},
        };
        // One base time serves the three messages. The subtraction happens while the date is
        // built, so m1 is 5000 seconds old, m2 10000 and m3 15000: no two share a date and m1 is
        // the newest.
        double date = Date::now().secondsSinceReferenceDate();
        for (const auto &m : mail) {
            MailMessageFields f(m.id, "acct0");
            f.folderID = "inbox-acct0";
            f.from = MailAddress(m.name, m.address);
            f.subject = QString::fromUtf8(m.subject);
            f.snippet = QString::fromUtf8(m.snippet);
            f.date = Date(date -= 5000);
            f.isUnread = m.unread;
            f.messageID = QString("<%1@example.com>").arg(m.id);
            MailMessage message(std::move(f));
            store->changeMessages({}, [&](StoredMessages &t) { t.append(message); });
        }
        store->labels().addLabel("Invoices", MailLabel::Tint::green);
        store->labels().addLabel("Family", MailLabel::Tint::orange);
        store->labels().addLabel("Travel", MailLabel::Tint::blue);
        this->select({"m1"});
        host = std::make_unique<QWidget>();
        host->setPalette(galleryPalette(GetParam()));
        host->setAutoFillBackground(true);
        host->resize(900, 680);
    }
    void TearDown() override
    {
        // The host goes first. Qt deletes the palettes with it, and they were made from the
        // fixture's context, so they must be gone before the base class takes its part down.
        host.reset();
        // These choices are reached through current() and not through the fixture, so a light run
        // would leave its colours to the next test without this.
        PaletteChoices::current().update(*prefs, ColorScheme::dark);
        PaletteTest::TearDown();
    }
    QString suffix() const { return GetParam() ? "-light" : "-dark"; }
    void render(const QString &name)
    {
        host->show();
        // A failed ASSERT leaves render alone, not the test that called it: that test goes on,
        // with no picture written.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        QCoreApplication::processEvents();
        EXPECT_TRUE(QFileInfo::exists(renderToGallery(host.get(), name + suffix())));
    }
    std::unique_ptr<QWidget> host;
};

} // namespace

TEST_P(PaletteGalleryTest, TheCommandPalette)
{
    auto *palette = new SearchPalette(context, nullptr, [] {}, [](const QStringList &) {}, true, host.get());
    palette->setGeometry(host->rect());
    palette->model()->setQuery("> ar");
    render("palette-commands");
}

TEST_P(PaletteGalleryTest, TheSearchPaletteWithResultsAndWithTips)
{
    auto *palette = new SearchPalette(context, nullptr, [] {}, [](const QStringList &) {}, false, host.get());
    palette->setGeometry(host->rect());
    // The tips show before there is a query, so this picture has to come first; the same palette
    // then goes on to the results.
    render("palette-search-tips");
    palette->model()->setQuery("invoice");
    // Both halves are needed: the end of a search alone could still be an empty list, and
    // moveSelection below needs rows to step through.
    ASSERT_TRUE(waitUntil([&] { return !palette->model()->isSearching() && !palette->model()->found().isEmpty(); }));
    palette->model()->moveSelection(1);
    palette->model()->moveSelection(1);
    render("palette-search-results");
}

TEST_P(PaletteGalleryTest, TheLabelPalette)
{
    // Both messages carry Invoices: its row shows the tick.
    store->marks().addLabel(store->labels().labels().first().id, {"m1", "m2"}, true, false);
    auto *palette = new LabelPalette(LibraryMail(store.get()).palette, {"m1", "m2"}, [] {}, host.get());
    palette->setGeometry(host->rect());
    render("palette-labels");
}

TEST_P(PaletteGalleryTest, TheListOfKeyboardShortcuts)
{
    auto *list = new ShortcutsList(ShortcutKeys{ShortcutScheme::quillBox, {}}, {}, host.get());
    list->move(40, 20);
    // Smaller than the 900 by 680 of SetUp, so the picture is cut close to the list.
    host->resize(400, 560);
    render("shortcuts-list");
}

// The values are numbered in this order in the test names: /0 is the light run and /1 the dark
// one.
INSTANTIATE_TEST_SUITE_P(Frames, PaletteGalleryTest, ::testing::Values(true, false));
