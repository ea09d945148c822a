// Pictures of the contacts screen for people to look at, light and dark, in
// <build>/gallery: the list with its labels and import line beside a
// person's card with a picture, labels and recent mail.
#include "FrameFakes.h"
#include "StoreContactMail.h"

#include "contacts/ContactBook.h"
#include "contacts/ContactPictures.h"
#include "core/PaletteChoices.h"
#include "mail/store/MailStore.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoredMessages.h"
#include "platform/keychain/InMemorySecretStore.h"
#include "support/Gallery.h"
#include "ui/contacts/ContactScreen.h"
#include "ui/kit/SenderBadge.h"

#include <QBuffer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QTest>

using namespace qb;
using namespace qb::test;

namespace {

// A drawn portrait: a face-coloured circle on a soft ground.
QByteArray portrait()
{
    QImage image(160, 160, QImage::Format_RGB32);
    image.fill(QColor(120, 170, 210));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(236, 196, 160));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(45, 25, 70, 80));
    p.setBrush(QColor(60, 80, 120));
    // This ellipse runs from y 110 to 210 on an image 160 high, so the edge cuts it off and only
    // its upper part shows.
    p.drawEllipse(QRectF(20, 110, 120, 100));
    // Ended before saving, so the painter is done with the image when it is encoded.
    p.end();
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return out;
}

// Fills a store with two accounts and a handful of messages, then builds a contact book over it
// with a picture, labels, an import result and a selected person. The parameter picks the
// appearance: true is light, false is dark.
class ContactGalleryTest : public FrameTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        // These choices are shared by the whole process, so TearDown sets them back to dark for
        // whatever test runs next.
        PaletteChoices::current().update(*prefs, GetParam() ? ColorScheme::light : ColorScheme::dark);
        MailAccount work = hostedAccount("work", "me@work.example");
        work.label = QStringLiteral("Work");
        MailAccount home = hostedAccount("home", "me@home.example");
        home.name = QStringLiteral("Home");
        store->directoryChanges().setAccounts({work, home});
        store->directoryChanges().setFolders({MailFolder("in", "work", "INBOX", MailFolder::Role::inbox, "INBOX")});
        // Chosen for variety in one picture: one person writing through both accounts, an empty
        // subject, a sender without a name, and ages from an hour to 900 hours, a little over 37
        // days.
        const struct {
            const char *from, *subject, *account;
            double hoursAgo;
        } mail[] = {
            {"Maya Lindqvist <maya@northwind.example>", "Bridge drawings, revision C", "work", 2},
            {"Maya Lindqvist <maya@northwind.example>", "Site visit on Thursday", "home", 30},
            {"Maya Lindqvist <maya@northwind.example>", "", "work", 200},
            {"Tomás Herrera <tomas@herrera.example>", "Dinner on Saturday?", "home", 5},
            {"Priya Natarajan <priya@studio.example>", "Re: Site visit notes", "work", 50},
            {"GitHub <noreply@github.example>", "Pull request merged", "work", 1},
            {"Jonas Weber <jonas@weber.example>", "Quarterly numbers", "work", 400},
            {"lena@fischer.example", "Photos from the trip", "home", 900},
        };
        // Ages are counted back from the present, so the dates keep the same distance whenever the
        // gallery is made: 2 hours is 7200 seconds earlier.
        const double now = Date::now().secondsSinceReferenceDate();
        int n = 0;
        for (const auto &m : mail) {
            MailMessageFields f(QString::number(++n), m.account);
            f.folderID = "in";
            // The result is used unchecked, so each address in the table must parse.
            f.from = *MailAddress::parse(m.from);
            f.to = {MailAddress({}, QString("me@%1.example").arg(m.account))};
            f.subject = QString::fromUtf8(m.subject);
            f.date = Date(now - m.hoursAgo * 3600);
            store->changeMessages({}, [&](StoredMessages &t) { t.append(MailMessage(std::move(f))); });
        }
        // Built after the mail is in the store, then waited for, so the people named below are
        // already known when they get labels and one is selected.
        book = std::make_unique<ContactBook>(*store, *prefs, *defaults, std::nullopt, std::nullopt, nullptr);
        ASSERT_TRUE(waitUntil([&] { return !book->isIndexing(); }));
        runTask(book->pictures().save({{"maya@northwind.example", portrait()}}));
        book->setLabel("Family", true, {"tomas@herrera.example"});
        book->setLabel("Bridge Project", true, {"maya@northwind.example", "priya@studio.example"});
        book->setLabel("Clients", true, {"maya@northwind.example"});
        book->setImportState(ContactBook::ImportState::done({3, 1, 0}));
        book->setSelectedID("maya@northwind.example");
    }
    void TearDown() override
    {
        // The book was built on a reference to the store, so it goes first. The base class comes
        // last because prefs is still needed for the palette.
        book.reset();
        store.reset();
        PaletteChoices::current().update(*prefs, ColorScheme::dark);
        FrameTest::TearDown();
    }
    std::unique_ptr<ContactBook> book;
};

} // namespace

TEST_P(ContactGalleryTest, TheListBesideAPersonsCard)
{
    QWidget host;
    host.setPalette(galleryPalette(GetParam()));
    // Makes the host paint its own background from the gallery palette, so no part of the picture
    // depends on what lies behind it.
    host.setAutoFillBackground(true);
    auto *row = new QHBoxLayout(&host);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *list = new ContactListPane(book.get(), contactMail(*store), prefs.get(), {}, "Quillbox", &host);
    list->setFixedWidth(380);
    row->addWidget(list);
    // The list is fixed at 380 and this pane takes all the stretch, so at 1100 wide, without
    // margins or spacing, the card gets 720.
    row->addWidget(new ContactDetailPane(book.get(), contactMail(*store), &shell, {}, &host), 1);
    host.resize(1100, 760);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // The picture is read from its file on first sight.
    ASSERT_TRUE(waitUntil([&] { return book->pictures().picture("maya@northwind.example").has_value(); }));
    // The picture may have arrived after the first paint, so a repaint is asked for and carried
    // out before rendering.
    host.update();
    QCoreApplication::processEvents();
    // The suffix keeps the light and dark runs from overwriting each other's file.
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(&host, QString("contacts-screen") + (GetParam() ? "-light" : "-dark"))));
}

INSTANTIATE_TEST_SUITE_P(Frames, ContactGalleryTest, ::testing::Values(true, false));
