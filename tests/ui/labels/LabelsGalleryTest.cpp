// Renders the account marks in the four styles (alone and in the sidebar),
// the label chips and dots, the labels menus and the role folders section,
// in light and dark, to <build>/gallery for people to look at; nothing is
// compared.

#include "StoreFixture.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoreDirectory.h"

#include "core/AppearanceController.h"
#include "core/PaletteChoices.h"
#include "mail/store/StoredMessages.h"
#include "mail/settings/MailPreferences.h"
#include "platform/appearance/DesktopAppearance.h"
#include "support/Gallery.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/labels/AccountFoldersSection.h"
#include "app/mail/LibraryMail.h"
#include "ui/labels/AccountMark.h"
#include "ui/labels/AccountStyles.h"
#include "ui/kit/Favicons.h"
#include "ui/labels/LabelChips.h"
#include "ui/labels/LabelMenus.h"
#include "ui/sidebar/MailSidebar.h"
#include "ui/sidebar/SidebarModel.h"
#include "mail/store/FolderManagement.h"
#include "mail/store/GmailLabels.h"
#include "mail/store/MessageMarks.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// A site icon for one domain: a green square with a white "A".
class GalleryFavicons : public Favicons {
public:
    std::optional<QImage> favicon(const QString &address) override
    {
        if (!address.endsWith(QLatin1String("@acme.example")))
            return std::nullopt;
        QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(22, 130, 90));
        QPainter p(&image);
        p.setPen(Qt::white);
        p.setFont(kitFont(40, QFont::Bold, false));
        p.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("A"));
        return image;
    }
};

// The card colour behind what it holds.
class Card : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // Resolved at each paint and for this widget, so the same class serves the light and the
        // dark pictures.
        p.fillRect(rect(), ChoiceColors::cardColor().resolve(this));
    }
};

// The sidebar's ground.
class SidebarGround : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // Fills the ground only; the sidebar trees are child widgets and are painted on top of it.
        p.fillRect(rect(), ChoiceColors::sidebarColor());
    }
};

// Each account in each of the four styles, as an account line draws it.
class MarkTable : public Card {
public:
    // The favicons are kept as a plain pointer and not owned, so they must outlive the table.
    MarkTable(QList<MailAccount> accounts, Favicons *favicons) : m_accounts(std::move(accounts)), m_favicons(favicons)
    {
        // A 150 wide column for the style titles and 250 for each account, under a header of 40
        // with rows of 36: three accounts give 900 by 184. The 4 is fixed here while paintEvent()
        // goes by the number of styles, so a fifth row would start at 184, outside the widget.
        setFixedSize(150 + 250 * m_accounts.size(), 40 + 36 * 4);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // Lays the ground first. Its painter is closed when it returns, which matters because a
        // widget can have only one active painter at a time.
        Card::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = Palette::text.resolve(this);
        const QColor dim = Palette::secondaryText.resolve(this);
        p.setFont(kitFont(11, QFont::Medium));
        p.setPen(dim);
        // The header uses the same 150 + 250 * c as the cells below, so each address stands above
        // its own marks.
        for (int c = 0; c < m_accounts.size(); ++c)
            p.drawText(QRectF(150 + 250 * c, 8, 240, 24), Qt::AlignVCenter | Qt::AlignLeft, m_accounts[c].address);
        const auto styles = allCases<SidebarAccountStyle>();
        for (int r = 0; r < styles.size(); ++r) {
            const qreal y = 40 + 36 * r;
            // Set anew for every row, because the name cells of the row before leave their larger
            // font and the ink colour on the painter.
            p.setFont(kitFont(12));
            p.setPen(dim);
            p.drawText(QRectF(12, y, 136, 32), Qt::AlignVCenter | Qt::AlignLeft, title(styles[r]));
            for (int c = 0; c < m_accounts.size(); ++c) {
                const qreal x = 150 + 250 * c;
                // The mark is 16 high in a row of 32, so 8 above it centres it on the text. The
                // name starts at x + 26, which leaves 10 after the mark.
                AccountMark(m_accounts[c], styles[r], m_favicons, 16).paint(p, QRectF(x, y + 8, 16, 16), ink, 1.0);
                p.setFont(kitFont(13));
                p.setPen(ink);
                // The name is asked for with the style as well, since it can depend on both.
                p.drawText(QRectF(x + 26, y, 210, 32), Qt::AlignVCenter | Qt::AlignLeft, sidebarName(m_accounts[c], styles[r]));
            }
        }
    }

private:
    QList<MailAccount> m_accounts;
    Favicons *m_favicons;
};

// Chips of every tint, Gmail chips, dots, and chips at a larger text scale.
class ChipBoard : public Card {
public:
    // Has to hold the rows painted below: they reach 716 across, and the caption ends at 230.
    ChipBoard() { setFixedSize(720, 250); }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        Card::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Taken from the widget once and handed on, because the chip and dot painters are given a
        // scheme or a colour and not a widget.
        const ColorScheme scheme = schemeOf(this);
        QList<Chip> tints;
        for (const MailLabel::Tint t : MailLabel::allTints())
            tints.append({MailLabel::rawValue(t), MailLabel::title(t), t, {}});
        // Five tints go in this row and the rest in the next, so a further tint would lengthen the
        // second row.
        paintChipRow(p, QRectF(16, 12, 700, 24), tints.mid(0, 5), 10, scheme, 1.0);
        paintChipRow(p, QRectF(16, 40, 700, 24), tints.mid(5), 10, scheme, 1.0);
        // Receipts has no tint and so shows the muted fallback next to two tinted chips.
        const QList<Chip> gmail{{"1", "Work / Clients", MailLabel::Tint::indigo, {}}, {"2", "Receipts", std::nullopt, {}},
                                {"3", "Travel / 2025", MailLabel::Tint::teal, {}}};
        paintChipRow(p, QRectF(16, 76, 700, 28), gmail, 11, scheme, 1.0);
        const QList<Chip> scaled{{"1", "Family", MailLabel::Tint::green, {}},
                                 {"2", "A long label name that is never shortened", MailLabel::Tint::orange, {}}};
        // The same size 10 as the first rows, but with a text scale of 1.2, so that font and icon
        // grow while the padding stays.
        paintChipRow(p, QRectF(16, 114, 700, 30), scaled, 10, scheme, 1.2);
        qreal x = 16;
        for (const MailLabel::Tint t : MailLabel::allTints()) {
            paintLabelDot(p, QRectF(x, 160, 16, 16), tintColour(t, scheme));
            // A dot square of 16 and a gap of 10. After ten tints x stands at 16 + 260 = 276,
            // where the grey dot for a label without a colour follows.
            x += 26;
        }
        paintLabelDot(p, QRectF(x, 160, 16, 16), Palette::secondaryText.resolve(scheme));
        p.setPen(Palette::secondaryText.resolve(scheme));
        p.setFont(kitFont(11));
        p.drawText(QRectF(16, 190, 700, 40), Qt::AlignLeft | Qt::TextWordWrap,
                   QStringLiteral("Rows: local label chips at size 10 in the ten tints; Gmail chips at 11 (Receipts has no "
                                  "colour); chips at text scale 1.2; label dots of width 16."));
    }
};

} // namespace

// The parameter is true for light and false for dark. The appearance set here reaches beyond the
// fixture, which is why TearDown() sets it once more.
class LabelsGalleryTest : public StoreTest, public ::testing::WithParamInterface<bool> {
protected:
    // The store fixture comes first, because the controller is given its preferences. The palette
    // is updated after the appearance and the sidebar tint are set, since it reads them from the
    // preferences.
    void SetUp() override
    {
        StoreTest::SetUp();
        desktop = std::make_unique<FixedDesktopAppearance>();
        controller = std::make_unique<AppearanceController>(desktop.get());
        controller->setPreferences(prefs.get());
        prefs->setAppearance(light() ? AppearanceMode::light : AppearanceMode::dark);
        prefs->setSidebarTint(light() ? SidebarTint::white : SidebarTint::graphite);
        controller->apply();
        PaletteChoices::current().update(*prefs, light() ? ColorScheme::light : ColorScheme::dark);
        // Lets queued reactions to the new appearance run before a test builds its widgets.
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // Fixed values are set here, not the ones found in SetUp(), so the next test starts from
        // the same state after a light and after a dark run.
        prefs->setAppearance(AppearanceMode::light);
        prefs->setSidebarTint(SidebarTint::graphite);
        controller->apply();
        PaletteChoices::current().update(*prefs, ColorScheme::dark);
        // The controller was given plain pointers to the desktop and the preferences, so it goes
        // before the desktop, and both go before the store fixture.
        controller.reset();
        desktop.reset();
        StoreTest::TearDown();
    }
    bool light() const { return GetParam(); }
    // Part of each picture's name, so that the dark run does not overwrite the light one.
    QString suffix() const { return light() ? "-light" : "-dark"; }

    // Three accounts chosen to differ: a Gmail one, one with a label, a site icon and a mail host
    // outside its address domain, and one with a tint of its own.
    QList<MailAccount> accounts() const
    {
        MailAccount gmail = makeAccount("g", "ann.smith@gmail.com", MailAccount::Kind::gmail);
        gmail.name = "Ann Smith";
        MailAccount work = makeAccount("a", "ann@acme.example");
        work.name = "Ann at Acme";
        work.label = "Acme";
        work.server.host = "outlook.office365.com";
        MailAccount home = makeAccount("b", "ann@home.example");
        home.name = "Home";
        home.tint = MailLabel::Tint::purple;
        return {gmail, work, home};
    }

    // Must run before a test touches the store, which makeStore() creates here. Accounts come
    // before folders and folders before messages, since each refers to the one before by id.
    void fill()
    {
        prefs->setMailAccounts(accounts());
        makeStore();
        store->directoryChanges().setAccounts(prefs->mailAccounts());
        QList<MailFolder> folders;
        for (const QString &id : {QString("a"), QString("b"), QString("g")})
            folders << makeFolder(id + "/INBOX", id, MailFolder::Role::inbox) << makeFolder(id + "/Sent", id, MailFolder::Role::sent)
                    << makeFolder(id + "/Drafts", id, MailFolder::Role::drafts)
                    << makeFolder(id + "/Trash", id, MailFolder::Role::trash);
        // The names cover special cases: nested paths, an encoded name, numbers and letter case
        // that matter for sorting, and Travel, which exists only as a parent in paths. "Sent
        // Items" is an ordinary folder until TheRoleFoldersSection gives it a role.
        folders << makeFolder("a/Projects", "a", MailFolder::Role::custom, "Projects")
                << makeFolder("a/Projects/Bridge", "a", MailFolder::Role::custom, "Projects/Bridge")
                << makeFolder("a/Sent Items", "a", MailFolder::Role::custom, "Sent Items")
                << makeFolder("a/Archive 10", "a", MailFolder::Role::custom, "Archive 10")
                << makeFolder("a/archive 2", "a", MailFolder::Role::custom, "archive 2")
                << makeFolder("a/Entw&APw-rfe", "a", MailFolder::Role::custom, "Entw&APw-rfe")
                << makeFolder("b/Bills", "b", MailFolder::Role::custom, "Bills")
                << makeFolder("g/Receipts", "g", MailFolder::Role::custom, "Receipts")
                << makeFolder("g/Work", "g", MailFolder::Role::custom, "Work")
                << makeFolder("g/Work/Clients", "g", MailFolder::Role::custom, "Work/Clients")
                << makeFolder("g/Work/Clients/Acme", "g", MailFolder::Role::custom, "Work/Clients/Acme")
                << makeFolder("g/Travel/2024", "g", MailFolder::Role::custom, "Travel/2024")
                << makeFolder("g/Travel/2025", "g", MailFolder::Role::custom, "Travel/2025");
        store->directoryChanges().setFolders(folders);
        QList<MailMessage> mail;
        for (quint32 uid = 1; uid <= 7; ++uid)
            mail << makeMessage("a/INBOX", uid, "a");
        for (quint32 uid = 1; uid <= 3; ++uid)
            mail << makeMessage("b/INBOX", uid, "b") << makeMessage("g/INBOX", uid, "g");
        mail << makeMessage("g/Receipts", 9, "g");
        put(mail);
        // The menus test takes Family as first() and Work/Clients as at(1), so a label added here
        // must not shift those two.
        store->labels().addLabel("Family", MailLabel::Tint::green);
        store->labels().addLabel("Work/Clients", MailLabel::Tint::orange);
        store->labels().addLabel("Work/Urgent", MailLabel::Tint::red);
        store->gmailLabels().setTint(MailLabel::Tint::purple, "g/Receipts");
        // One pinned folder for each account, so that account styles have something to tell apart
        // among the folders.
        prefs->setPinnedFolders({"a/Projects", "b/Bills", "g/Receipts"});
        prefs->setAllInboxesUnfolded(true);
    }

    std::unique_ptr<FixedDesktopAppearance> desktop;
    // Declared after the desktop it points to, so it would also be destroyed first without the
    // resets in TearDown().
    std::unique_ptr<AppearanceController> controller;
};

TEST_P(LabelsGalleryTest, AccountMarksInTheFourStyles)
{
    GalleryFavicons favicons;
    MarkTable table(accounts(), &favicons);
    // Passes as soon as the picture has been written; how it looks is left to the viewer.
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(&table, "labels-account-marks" + suffix())));
}

TEST_P(LabelsGalleryTest, TheSidebarInEachAccountStyle)
{
    fill();
    const struct {
        SidebarAccountStyle accounts;
        FoldersAccountStyle folders;
    } looks[] = {{SidebarAccountStyle::provider, FoldersAccountStyle::name},
                 {SidebarAccountStyle::site, FoldersAccountStyle::icon},
                 {SidebarAccountStyle::colour, FoldersAccountStyle::colour}};
    SidebarGround ground;
    auto *row = new QHBoxLayout(&ground);
    row->setContentsMargins(12, 14, 12, 12);
    row->setSpacing(24);
    // Held through unique_ptr, so the models stay at their addresses when the vector grows; the
    // trees keep pointers to them.
    std::vector<std::unique_ptr<SidebarModel>> models;
    QList<SidebarTree *> trees;
    // Builds three equal columns. The look is not applied yet, because the styles sit in the
    // preferences that the three models share.
    for (const auto &look : looks) {
        models.push_back(std::make_unique<SidebarModel>(store.get(), prefs.get()));
        models.back()->toggleAccount("g");
        auto *tree = new SidebarTree(models.back().get(), &ground);
        tree->setFixedWidth(250);
        row->addWidget(tree);
        trees.append(tree);
        Q_UNUSED(look);
    }
    // Margins of 12, three columns of 250 and two gaps of 24 make a width of 822.
    ground.setFixedSize(12 + 3 * 250 + 2 * 24 + 12, 940);
    // Each column is drawn in its own style; the pictures are taken one style at a time.
    QPixmap sheet(ground.size() * ground.devicePixelRatioF());
    sheet.setDevicePixelRatio(ground.devicePixelRatioF());
    // Shown before the loop so that the layout has run and geometry() gives the real place of each
    // tree.
    ground.show();
    for (int i = 0; i < 3; ++i) {
        prefs->setSidebarAccountStyle(looks[i].accounts);
        prefs->setFoldersAccountStyle(looks[i].folders);
        // Several rounds, because handling one event can queue others, such as a layout or repaint
        // after a change of rows.
        for (int k = 0; k < 5; ++k)
            QApplication::processEvents();
        // The first grab takes the whole ground, with every column in the first style. Later
        // rounds replace just their own column, so column 0 keeps look 0, column 1 gets look 1 and
        // column 2 look 2.
        if (i == 0)
            sheet = ground.grab();
        else {
            QPainter p(&sheet);
            const QRect at = trees[i]->geometry();
            // Covers the first style's drawing of this column, which could otherwise show through
            // where the new grab is transparent.
            p.fillRect(at, ChoiceColors::sidebarColor());
            p.drawPixmap(at.topLeft(), trees[i]->grab());
        }
    }
    // Saved directly, because the sheet is put together from several grabs and is not a widget
    // that could be rendered.
    const QString path = galleryDir() + "/labels-sidebar-styles" + suffix() + ".png";
    EXPECT_TRUE(sheet.save(path, "PNG"));
}

TEST_P(LabelsGalleryTest, ChipsAndDots)
{
    ChipBoard board;
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(&board, "labels-chips" + suffix())));
}

TEST_P(LabelsGalleryTest, TheLabelsAndGmailLabelMenus)
{
    fill();
    // Both messages belong to the Gmail account; with a second account among them the Gmail items
    // would not appear.
    const QStringList ids{"g/INBOX|1", "g/INBOX|2"};
    // Family on both messages, Work/Clients on one of them.
    store->marks().addLabel(store->labels().labels().first().id, ids, true, false);
    store->marks().addLabel(store->labels().labels().at(1).id, {ids.first()}, true, false);
    // Both messages get the same list, so Receipts and Work read as carried by both, and
    // Work/Clients as carried by neither.
    store->changeMessages({}, [&](StoredMessages &table) {
        for (const QString &id : ids)
            if (const auto slot = table.slotOf(id))
                table.update(*slot, [](MailMessageFields &f) { f.gmailLabels = QStringList{"Receipts", "Work"}; });
    });
    QMenu menu;
    LabelMenuItems(LibraryMail(store.get()).labels, ids, [] {}).addTo(&menu);
    // Added to the same menu after the local items; the Gmail part brings its own divider and
    // heading.
    GmailLabelMenuItems(LibraryMail(store.get()).labels, ids).addTo(&menu);
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(&menu, "labels-menu" + suffix())));
    // Submenus do not show in the picture of their parent, so this one is looked up and rendered
    // by itself.
    QMenu *work = nullptr;
    for (QAction *a : menu.actions())
        if (a->menu() && a->text() == "Work")
            work = a->menu();
    // Stops the test here, since the next line needs a menu to render.
    ASSERT_NE(work, nullptr);
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(work, "labels-menu-gmail-work" + suffix())));

    QMenu folderMenu;
    // The submenu is returned and rendered alone. Receipts was given purple in fill(), so that is
    // the checked colour.
    QMenu *colours = addGmailLabelColorMenu(&folderMenu, LibraryMail(store.get()).labels, *store->directory().folder("g/Receipts"));
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(colours, "labels-menu-gmail-colour" + suffix())));
}

TEST_P(LabelsGalleryTest, TheRoleFoldersSection)
{
    fill();
    // Done before the view is built, so that the section has a folder chosen by hand to show for
    // the sent role.
    runTask(store->folderManagement().chooseRoleFolder(QString("a/Sent Items"), MailFolder::Role::sent, "a"));
    Card card;
    auto *column = new QVBoxLayout(&card);
    column->setContentsMargins(20, 16, 20, 16);
    column->addWidget(new AccountFoldersView(LibraryMail(store.get()).labels, "a", &card));
    // The width is fixed first, so that adjustSize() finds the height that the wrapped content
    // needs at 440.
    card.setFixedWidth(440);
    card.adjustSize();
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(&card, "labels-role-folders" + suffix())));
}

// Runs each picture test twice: index 0 is light and index 1 is dark.
INSTANTIATE_TEST_SUITE_P(Schemes, LabelsGalleryTest, ::testing::Values(true, false));
