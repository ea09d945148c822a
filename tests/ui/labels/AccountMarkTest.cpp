// Account styles, the sidebar's account names and the account mark: which
// picture each style draws, its size, and that it changes when a site icon
// arrives.

#include "StoreFixture.h"

#include "mail/settings/MailPreferences.h"
#include "ui/kit/AppTextSize.h"
#include "ui/labels/AccountMark.h"
#include "ui/labels/AccountStyles.h"
#include "ui/kit/Favicons.h"

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// A site icon cache that has the icons it was given, and fetches the rest
// when asked (which a test completes with `arrive`).
class FakeFavicons : public Favicons {
public:
    QHash<QString, QImage> icons;   // by domain
    QStringList asked;
    std::optional<QImage> favicon(const QString &address) override
    {
        const QString domain = address.section(QLatin1Char('@'), -1).toLower();
        if (domain == QLatin1String("gmail.com"))
            return std::nullopt;
        asked.append(domain);
        const auto it = icons.constFind(domain);
        return it == icons.constEnd() ? std::nullopt : std::optional(*it);
    }
    // QObject::receivers() is protected, so the count has to be taken inside a subclass.
    int listeners() const { return receivers(SIGNAL(iconArrived(QString))); }
    void arrive(const QString &domain, QColor colour)
    {
        QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
        image.fill(colour);
        // Stored before the signal goes out, so a listener that asks again from its slot already
        // finds the icon.
        icons.insert(domain, image);
        emit iconArrived(domain);
    }
};

// The id is always "a", which is where the name "User a" in the name test comes from. The default
// host belongs to no known provider, so a case that wants a provider mark has to pass a kind or a
// host.
MailAccount account(const QString &address, MailAccount::Kind kind = MailAccount::Kind::imap,
                    const QString &host = QStringLiteral("imap.example.org"))
{
    MailAccount a = makeAccount(QStringLiteral("a"), address, kind);
    a.server.host = host;
    return a;
}

// Paints into a square of the given side and reads its middle pixel, (16, 16) for 32. The image
// starts transparent, so a mark that misses the centre gives alpha 0 and not a stray colour.
QColor colourAtCentre(const AccountMark &mark, qreal side = 32)
{
    QImage image(qRound(side), qRound(side), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    mark.paint(p, QRectF(0, 0, side, side), Qt::black, 1.0);
    // Painting has to end before the image is read.
    p.end();
    return image.pixelColor(int(side / 2), int(side / 2));
}

} // namespace

TEST(AccountStylesTest, RawValuesTitlesAndOrderAreThePickersOwn)
{
    struct Case {
        SidebarAccountStyle style;
        const char *raw;
        const char *title;
    };
    const Case cases[] = {{SidebarAccountStyle::envelope, "envelope", "Envelope and Name"},
                          {SidebarAccountStyle::provider, "provider", "Provider and Address"},
                          {SidebarAccountStyle::site, "site", "Site Icon and Name"},
                          {SidebarAccountStyle::colour, "colour", "Colour and Name"}};
    // An assertion, because the loop below indexes four entries.
    ASSERT_EQ(allCases<SidebarAccountStyle>().size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(allCases<SidebarAccountStyle>()[i], cases[i].style);
        EXPECT_EQ(rawValue(cases[i].style), cases[i].raw);
        EXPECT_EQ(title(cases[i].style), cases[i].title);
        // Raw values are what the settings store, so each must lead back to its own style; a
        // changed string would turn a saved choice into the default.
        EXPECT_EQ(optionFromRaw<SidebarAccountStyle>(QString::fromLatin1(cases[i].raw)), cases[i].style);
    }
    EXPECT_EQ(optionFromRaw<SidebarAccountStyle>(u"icons"), std::nullopt);

    const QList<FoldersAccountStyle> folders{FoldersAccountStyle::name, FoldersAccountStyle::icon, FoldersAccountStyle::colour};
    EXPECT_EQ(allCases<FoldersAccountStyle>(), folders);
    EXPECT_EQ(title(FoldersAccountStyle::name), "Name");
    EXPECT_EQ(title(FoldersAccountStyle::icon), "Icon");
    EXPECT_EQ(title(FoldersAccountStyle::colour), "Colour");
    // The lookup takes raw values, not titles, and does not ignore case.
    EXPECT_EQ(optionFromRaw<FoldersAccountStyle>(u"Name"), std::nullopt);
}

class StoredStyleTest : public StoreTest {};

TEST_F(StoredStyleTest, AStoredValueThatNamesNoStyleReadsAsTheDefault)
{
    defaults->set("sidebarAccountStyle", "icons");
    defaults->set("foldersAccountStyle", "colour ");
    // Built after the bad values are written, so they pass through its reading. "colour " shows
    // that a trailing space is not trimmed away to make a match.
    MailPreferences reread(*defaults);
    EXPECT_EQ(reread.sidebarAccountStyle(), SidebarAccountStyle::envelope);
    EXPECT_EQ(reread.foldersAccountStyle(), FoldersAccountStyle::name);

    reread.setSidebarAccountStyle(SidebarAccountStyle::site);
    reread.setFoldersAccountStyle(FoldersAccountStyle::icon);
    EXPECT_EQ(defaults->string("sidebarAccountStyle"), "site");
    EXPECT_EQ(defaults->string("foldersAccountStyle"), "icon");
}

TEST(SidebarNameTest, TheProviderStyleShowsTheAddressTheOthersTheOwnLabelOrName)
{
    struct Case {
        std::optional<QString> label;
        SidebarAccountStyle style;
        QString expected;
    };
    // The provider style ignores the label. The others trim it, so "  Work \n" gives "Work", and a
    // label of spaces counts as none and gives way to the account's name.
    const Case cases[] = {
        {QStringLiteral("Work"), SidebarAccountStyle::provider, QStringLiteral("ann@work.example")},
        {QStringLiteral("  Work \n"), SidebarAccountStyle::envelope, QStringLiteral("Work")},
        {QStringLiteral("Work"), SidebarAccountStyle::site, QStringLiteral("Work")},
        {QStringLiteral("   "), SidebarAccountStyle::colour, QStringLiteral("User a")},
        {std::nullopt, SidebarAccountStyle::envelope, QStringLiteral("User a")},
    };
    for (const Case &c : cases) {
        MailAccount a = account(QStringLiteral("ann@work.example"));
        a.label = c.label;
        EXPECT_EQ(sidebarName(a, c.style), c.expected) << rawValue(c.style).toStdString();
    }
}

TEST(AccountMarkTest, EachStyleDrawsItsFirstPictureThatExists)
{
    FakeFavicons favicons;
    // Only acme.example has an icon. Its pixels are left unset, since this test asks which picture
    // is chosen and paints nothing.
    favicons.icons.insert(QStringLiteral("acme.example"), QImage(16, 16, QImage::Format_ARGB32));
    using P = AccountMark::Picture;
    struct Case {
        MailAccount account;
        SidebarAccountStyle style;
        P expected;
    };
    // The provider style tries the provider mark, then the site icon, then the fallback. The site
    // style tries the site icon first and the provider mark second. The envelope and colour styles
    // have one picture each, whatever the account's provider.
    const Case cases[] = {
        // Provider other, no site icon: the fallback icon.
        {account("ann@plain.example"), SidebarAccountStyle::provider, P::fallback},
        // Provider other with a site icon: the site icon.
        {account("ann@acme.example"), SidebarAccountStyle::provider, P::site},
        {account("ann.smith@gmail.com", MailAccount::Kind::gmail), SidebarAccountStyle::provider, P::provider},
        // A free-mail address has no site icon: Gmail's mark.
        {account("ann.smith@gmail.com", MailAccount::Kind::gmail), SidebarAccountStyle::site, P::provider},
        // A site icon before the provider mark.
        {account("ann@acme.example", MailAccount::Kind::imap, "outlook.office365.com"), SidebarAccountStyle::site, P::site},
        {account("ann@plain.example"), SidebarAccountStyle::site, P::fallback},
        {account("ann.smith@gmail.com", MailAccount::Kind::gmail), SidebarAccountStyle::envelope, P::fallback},
        {account("ann.smith@gmail.com", MailAccount::Kind::gmail), SidebarAccountStyle::colour, P::colourLine},
    };
    for (const Case &c : cases) {
        const AccountMark mark(c.account, c.style, &favicons, 16);
        EXPECT_EQ(mark.picture(), c.expected) << c.account.address.toStdString() << " " << rawValue(c.style).toStdString();
    }
}

TEST(AccountMarkTest, ASiteIconReplacesTheFirstPictureWhenItArrives)
{
    FakeFavicons favicons;
    // An address at its own domain on a Gmail host: there is a provider mark to show until the
    // domain's icon comes.
    const MailAccount a = account("ann@acme.example", MailAccount::Kind::imap, "imap.gmail.com");
    const AccountMark mark(a, SidebarAccountStyle::site, &favicons, 16);
    EXPECT_EQ(mark.picture(), AccountMark::Picture::provider);
    // Asking for the picture is also what requests the missing icon.
    EXPECT_TRUE(favicons.asked.contains("acme.example"));

    // A view that drew the mark draws again when the icon comes.
    AccountMarkView view(a, SidebarAccountStyle::site, &favicons, 16);
    view.show();
    QSignalSpy arrived(&favicons, &Favicons::iconArrived);
    favicons.arrive("acme.example", QColor(10, 200, 30));
    EXPECT_EQ(arrived.size(), 1);
    // The same mark object as before: the picture is worked out at each call and not kept from
    // construction, so nothing has to be rebuilt.
    EXPECT_EQ(mark.picture(), AccountMark::Picture::site);
    EXPECT_EQ(colourAtCentre(mark), QColor(10, 200, 30));
}

TEST(AccountMarkTest, ProviderAndSitePicturesKeepTheirSizeOnlyTheFallbackFollowsTheTextScale)
{
    const AccountMark mark(account("ann@plain.example"), SidebarAccountStyle::envelope, nullptr, 16);
    using P = AccountMark::Picture;
    // The picture is passed in, so the mark's own style does not matter here, and no icon cache is
    // needed. Only the fallback is multiplied, 16 x 1.1 = 17.6; the others keep their size at the
    // same scale.
    EXPECT_EQ(mark.pictureSize(P::provider, 1.1), QSizeF(17, 17));
    EXPECT_EQ(mark.pictureSize(P::site, 1.1), QSizeF(17, 17));
    EXPECT_NEAR(mark.pictureSize(P::fallback, 1.1).width(), 17.6, 1e-9);
    EXPECT_NEAR(mark.pictureSize(P::fallback, 1.1).height(), 17.6, 1e-9);
    EXPECT_EQ(mark.pictureSize(P::colourLine, 1.1), QSizeF(2.5, 16));
}

TEST(AccountMarkTest, TheColourLineKeepsOneColourForAnAccountWithoutATint)
{
    MailAccount a = account("ann@plain.example");
    const MailLabel::Tint fromAddress = MailLabel::automaticTint(a.address);
    // Asked twice to show that the tint follows from the address and is the same at each call.
    EXPECT_EQ(accountTint(a), fromAddress);
    EXPECT_EQ(accountTint(a), fromAddress);
    const AccountMark mark(a, SidebarAccountStyle::colour, nullptr, 16);
    EXPECT_EQ(colourAtCentre(mark), tintColour(fromAddress));

    a.tint = MailLabel::Tint::indigo;
    // A tint set on the account goes before the one from its address.
    EXPECT_EQ(colourAtCentre(AccountMark(a, SidebarAccountStyle::colour, nullptr, 16)), tintColour(MailLabel::Tint::indigo));

    MailAccount empty = account(QString());
    // An empty address still gets a fixed tint.
    EXPECT_EQ(accountTint(empty), MailLabel::Tint::orange);
}

TEST(AccountMarkTest, TheColourLineIsNarrowAndTheFallbackTakesTheForeground)
{
    MailAccount a = account("ann@plain.example");
    a.tint = MailLabel::Tint::blue;
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // The mark is centred in the 32 point square: the line covers about x 14.75 to 17.25 and y 8
    // to 24. So (16, 16) is inside, while x = 20 and y = 6 are outside.
    AccountMark(a, SidebarAccountStyle::colour, nullptr, 16).paint(p, QRectF(0, 0, 32, 32), Qt::black, 1.0);
    p.end();
    EXPECT_EQ(image.pixelColor(16, 16).alpha(), 255);
    EXPECT_EQ(image.pixelColor(20, 16).alpha(), 0);   // 2.5 points wide
    EXPECT_EQ(image.pixelColor(16, 6).alpha(), 0);    // 16 points tall

    QImage envelope(32, 32, QImage::Format_ARGB32_Premultiplied);
    envelope.fill(Qt::transparent);
    QPainter q(&envelope);
    AccountMark(a, SidebarAccountStyle::envelope, nullptr, 16).paint(q, QRectF(0, 0, 32, 32), QColor(200, 0, 0), 1.0);
    q.end();
    int red = 0, other = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // Pixels at half alpha or less are skipped, because the blended edges of the drawing
            // carry unreliable colours. Of the rest, more than 20 must be red, so that an empty
            // picture fails, and none may have another colour.
            const QColor c = envelope.pixelColor(x, y);
            if (c.alpha() > 128)
                (c.red() > 150 && c.green() < 50 ? red : other)++;
        }
    EXPECT_GT(red, 20) << "other " << other;
    EXPECT_EQ(other, 0);
}

namespace {

// Counts the paintings of a list's viewport.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // False lets the event go on to the viewport, so counting does not stop the painting.
        return false;
    }
};

} // namespace

TEST(FaviconsTest, AListThatDrewMarksIsDrawnAgainWhenAnIconArrives)
{
    FakeFavicons favicons;
    QListView list;
    list.resize(200, 100);
    list.show();
    // Destroyed before the list, which is fine: Qt drops an event filter when its object goes.
    PaintCounter counter;
    list.viewport()->installEventFilter(&counter);
    // Lets the paintings caused by showing the list pass first, so that they are not taken for the
    // redraw.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    favicons.redraws(&list);
    // Registered twice on purpose; the listener count at the end shows that the second call adds
    // no connection.
    favicons.redraws(&list);
    // Taken after both registrations and right before the icon arrives, so a higher count comes
    // from a later painting.
    const int before = counter.paints;
    favicons.arrive("acme.example", Qt::green);
    ASSERT_TRUE(waitUntil([&] { return counter.paints > before; }));
    EXPECT_EQ(favicons.listeners(), 1);
}
