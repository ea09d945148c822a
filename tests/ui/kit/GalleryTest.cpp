// Renders the kit's controls in light and dark to <build>/gallery for people
// to look at; the pictures are not compared with anything.
#include "core/AppearanceController.h"
#include "mail/settings/MailPreferences.h"
#include "mail/model/AttachmentDownload.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/Gallery.h"
#include "support/TestSupport.h"
#include "ui/kit/AIGlow.h"
#include "ui/kit/AIText.h"
#include "ui/kit/AppIconChoice.h"
#include "ui/kit/FocusRings.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/GhostButton.h"
#include "ui/kit/GrowingTextFormatting.h"
#include "ui/kit/GrowingTextView.h"
#include "ui/kit/KeyCaps.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/LoadingBar.h"
#include "ui/kit/NotionistAvatar.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PaneDivider.h"
#include "ui/kit/QuickTip.h"
#include "ui/kit/RowStyles.h"
#include "ui/kit/SmallIndicators.h"
#include "ui/kit/SmallLooks.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/Toast.h"
#include "ui/kit/ToolButtons.h"
#include "ui/kit/UpdatedLine.h"

#include <QApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

using namespace qb;

namespace {

// A card of the window: the card colour with a hairline border.
class Card : public QWidget {
public:
    // The box layout made here is what addRow and addWide cast layout() back to, so a card has to
    // keep a QVBoxLayout.
    explicit Card(const QString &title, QWidget *parent = nullptr) : QWidget(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(16, 12, 16, 16);
        layout->setSpacing(10);
        auto *heading = new QLabel(title, this);
        heading->setFont(kitFont(11, QFont::DemiBold));
        QPalette pal = heading->palette();
        // Resolved once, here, unlike the colours in paintEvent, which are looked up at each
        // paint. The scheme therefore has to be in force before a card is built.
        pal.setColor(QPalette::WindowText, Palette::secondaryText.resolve(this));
        heading->setPalette(pal);
        layout->addWidget(heading);
    }
    // Lines the widgets up from the left, centred on one another vertically. They may come without
    // a parent: adding the row to the card's layout makes them the card's children, and so the
    // card deletes them.
    void addRow(std::initializer_list<QWidget *> widgets)
    {
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        for (auto *w : widgets)
            row->addWidget(w, 0, Qt::AlignVCenter);
        // Takes up the spare width, which would otherwise be shared out between the widgets and
        // spread them apart.
        row->addStretch(1);
        static_cast<QVBoxLayout *>(layout())->addLayout(row);
    }
    // Adds the widget straight to the column with no stretch beside it, so it can fill the card's
    // width, as bars, text fields and sidebar rows need.
    void addWide(QWidget *w) { static_cast<QVBoxLayout *>(layout())->addWidget(w); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset keeps the one-pixel border whole, since a pen is centred on its
        // path. On a card 200 wide the path runs from 0.5 to 199.5 and the stroke covers 0 to 1
        // and 199 to 200; without the inset, half of it would fall outside the widget.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.fillPath(path, ChoiceColors::cardColor().resolve(this));
        p.strokePath(path, QPen(Palette::border.resolve(this), 1));
    }
};

// The sheet behind the cards, in the frame colour.
class Sheet : public QWidget {
public:
    Sheet()
    {
        setAttribute(Qt::WA_StyledBackground, false);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), ChoiceColors::frameColor().resolve(this));
    }
};

// Returns a label without a parent, for addRow to take over. Its colour is fixed when it is made,
// so it too relies on the scheme having been applied already.
QWidget *caption(const QString &text)
{
    auto *label = new QLabel(text);
    label->setFont(kitFont(11));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Palette::tertiaryText.resolve(label));
    label->setPalette(pal);
    return label;
}

// Runs each test once per colour scheme, with the parameter turned into a stored appearance
// preference that the controller applies. The objects lean on one another: the preferences are
// built on the defaults, and the controller is given plain pointers to the desktop and the
// preferences, which it doesn't own.
class GalleryTest : public test::TempPathsTest, public ::testing::WithParamInterface<ColorScheme> {
protected:
    void SetUp() override
    {
        TempPathsTest::SetUp();
        defaults = std::make_unique<UserDefaults>(root() + "/defaults.json");
        prefs = std::make_unique<MailPreferences>(*defaults);
        desktop = std::make_unique<FixedDesktopAppearance>();
        controller = std::make_unique<AppearanceController>(desktop.get());
        controller->setPreferences(prefs.get());
        // Goes through the preference, then apply(), before the test body makes a widget, because
        // several colours in the pictures are resolved during construction.
        prefs->setAppearance(GetParam() == ColorScheme::dark ? AppearanceMode::dark : AppearanceMode::light);
        controller->apply();
    }
    void TearDown() override
    {
        // Light is put back while the controller still exists to apply it, so a dark run doesn't
        // leave its scheme to whatever test comes next.
        prefs->setAppearance(AppearanceMode::light);
        controller->apply();
        // The controller goes first because it was handed pointers to the desktop and the
        // preferences; the defaults go last because the preferences were built on them.
        controller.reset();
        desktop.reset();
        prefs.reset();
        defaults.reset();
        TempPathsTest::TearDown();
    }
    // Goes into every picture's name, so the dark run doesn't overwrite the light one.
    QString suffix() const { return GetParam() == ColorScheme::dark ? "-dark" : "-light"; }

    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<MailPreferences> prefs;
    std::unique_ptr<FixedDesktopAppearance> desktop;
    std::unique_ptr<AppearanceController> controller;
};

} // namespace

// Fills a grid of two columns and three rows with cards, renders the whole sheet, then three of
// the cards enlarged, then a quick tip. The checks only establish that pictures were written and
// that the text field got the height it needs; how the controls look is left to the eye.
TEST_P(GalleryTest, Controls)
{
    Sheet sheet;
    auto *grid = new QGridLayout(&sheet);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setSpacing(14);

    auto *buttons = new Card("Buttons");
    auto *disabled = new PillButton("Disabled");
    disabled->setEnabled(false);
    buttons->addRow({new PillButton("Cancel"), new PillButton("Save", nullptr, true), disabled,
                     new PillButton("Small", nullptr, false, ControlSize::small)});
    auto *sendOff = new RoundSendButton(HugeIcon::arrowUp, 16);
    sendOff->setEnabled(false);
    auto *working = new ProminentKeyButton("Sending", std::nullopt);
    working->label()->setWorking(true);
    buttons->addRow({new RoundSendButton(HugeIcon::arrowUp, 16), sendOff,
                     new ProminentKeyButton("New Message", KeyShortcut{"n", KeyShortcut::command}), working});
    auto *group = new ToolGroup;
    for (auto icon : {HugeIcon::reply, HugeIcon::replyAll, HugeIcon::forward, HugeIcon::archive, HugeIcon::trash})
        group->addItem(new ToolButton(rawValue(icon), icon));
    auto *small = new ToolGroup(true);
    small->addItem(new ToolButton("Star", HugeIcon::star));
    small->addItem(new ToolButton("Label", HugeIcon::label));
    auto *offTool = new ToolButton("Print", HugeIcon::printer);
    offTool->setEnabled(false);
    buttons->addRow({group, small, new ToolButton("More", HugeIcon::moreHorizontal), offTool,
                     new RoundMenu("Sort", HugeIcon::sort, 14, ControlSize::large)});
    auto *bold = new GhostButton(HugeIcon::textBold);
    bold->setOn(true);
    auto *italic = new GhostButton(HugeIcon::textItalic);
    // Set off explicitly beside bold set on, so both states of the same control stand next to each
    // other.
    italic->setOn(false);
    buttons->addRow({caption("Ghost"), bold, italic, new GhostButton(HugeIcon::textUnderline),
                     new GhostButton(HugeIcon::listBullet), new GhostButton(HugeIcon::smile, nullptr, true)});
    grid->addWidget(buttons, 0, 0);

    auto *caps = new Card("Key caps and chips");
    caps->addRow({new KeyCaps(KeyShortcut{"k", KeyShortcut::command | KeyShortcut::shift}, 11, 22),
                  new KeyCaps(KeyShortcut{"return", 15}, 11, 22), new KeyCaps(std::nullopt, 11, 22)});
    caps->addRow({new KeyCap("Esc", 11), new Keycap(KeyShortcut{"return", KeyShortcut::command}, Keycap::Ground::card),
                  new Keycap("", "space", Keycap::Ground::card)});
    // The second label is there to show the cut, and the count has four digits to show how a wide
    // number fits.
    caps->addRow({new Pill("Newsletter"), new Pill("A rather long label that gets cut"), new DraftMark(10),
                  new ConversationCount(1234)});
    grid->addWidget(caps, 0, 1);

    auto *activity = new Card("Spinners, progress and loading");
    auto download = std::make_unique<AttachmentDownload>(2048);
    // 512 of 2048 is a quarter of the way.
    download->setReceived(512);
    auto fullDownload = std::make_unique<AttachmentDownload>(2048);
    // More than the 2048 expected, to show how the indicator draws a count past its total. The row
    // also has one with no download at all.
    fullDownload->setReceived(3000);
    activity->addRow({new Spinner(nullptr, ControlSize::mini), new Spinner(nullptr, ControlSize::small), new Spinner,
                      new Spinner(nullptr, ControlSize::large), new Spinner(nullptr, ControlSize::regular, QColor(0x30a46c)),
                      new AttachmentProgress(download.get(), 16), new AttachmentProgress(fullDownload.get(), 16),
                      new AttachmentProgress(nullptr, 16), new ThinkingDots});
    auto *bar = new LoadingBar;
    // Set ahead of setActive, so the mode is already in place when the bar becomes active.
    bar->model().setImmediate(true);
    bar->model().setActive(true);
    bar->setMinimumWidth(360);
    activity->addWide(bar);
    auto *shimmer = new GrammarShimmer("Checking the grammar of this reply…", kitFont(13));
    shimmer->setMinimumSize(300, 20);
    activity->addWide(shimmer);
    // Five minutes ago, fixed once and captured by value, while the second line's callback returns
    // the present moment at each call. The two show an older time beside a fresh one.
    const QDateTime listed = QDateTime::currentDateTimeUtc().addSecs(-300);
    activity->addRow({new UpdatedLine([listed] { return std::optional(listed); }, 11),
                      new UpdatedLine([] { return std::optional(QDateTime::currentDateTimeUtc()); }, 11)});
    grid->addWidget(activity, 1, 0);

    auto *people = new Card("Avatars and rows");
    people->addRow({new NotionistAvatarView("ada@example.com", 40), new NotionistAvatarView("grace@example.org", 40),
                    new NotionistAvatarView("linus@example.net", 32), new NotionistAvatarView("", 24),
                    new NotionistAvatarView("someone@mail.test", 56)});
    people->addWide(new SidebarHeading("FAVOURITES"));
    auto *selected = new SidebarRowButton(new QLabel("Inbox"));
    selected->setSelected(true);
    people->addWide(selected);
    people->addWide(new SidebarRowButton(new QLabel("Archive")));
    people->addWide(new Hairline);
    grid->addWidget(people, 1, 1);

    auto *text = new Card("Growing field, streaming text, tips");
    // Made before the field because it is passed in through the options; the paragraphs are
    // restored only once the field exists. The card is its parent and so deletes it.
    auto *formatting = new GrowingTextFormatting(text);
    GrowingTextView::Options options;
    options.font = kitFont(13);
    options.color = Palette::text.resolve(text);
    // The four paragraphs restored below need at least four lines, which is above this minimum, so
    // the field has to grow beyond its smallest height.
    options.minLines = 3;
    options.maxLines = 6;
    options.formatting = formatting;
    auto *field = new GrowingTextView(options);
    // A run lists its flags by position and stops at the last one it sets, so {"budget", false,
    // true} turns on the second alone. Across the four paragraphs each of the four flags is on
    // exactly once, next to two bulleted paragraphs and one aligned right.
    formatting->restore({
        FormattedParagraph{{{"Thanks for the notes. ", false}, {"Two things", true}, {" before Friday:", false}}},
        FormattedParagraph{{{"the ", false}, {"budget", false, true}, {" line", false}}, FormattedParagraph::List::bulleted},
        FormattedParagraph{{{"the venue", false, false, true}}, FormattedParagraph::List::bulleted},
        FormattedParagraph{{{"See you then", false, false, false, true}}, std::nullopt,
                           FormattedParagraph::Alignment::right},
    });
    field->setMinimumWidth(340);
    text->addWide(field);
    auto *streaming = new StreamingText(13);
    streaming->setText("Here is a short summary of the thread:\n\nThe team agreed to move the launch to May.");
    text->addWide(streaming);
    text->addWide(new SettledText("Settled text can be selected and copied.", 13));
    auto *placeholder = new RotatingPlaceholder({"Ask about your mail…", "Summarise my unread mail"});
    text->addRow({placeholder});
    grid->addWidget(text, 2, 0);

    auto *misc = new Card("Toasts, glow, divider, app icons");
    auto *toastHost = new QWidget;
    // The toast is a child of this plain widget, and the minimum size makes the card's layout keep
    // room for it.
    toastHost->setMinimumSize(380, 70);
    auto *toast = new ToastView(toastHost);
    toast->setNotice(ToastNotice{QUuid::createUuid(), "Moved 3 messages to Archive", ToastNotice::Kind::done,
                                 QString("Undo")});
    misc->addWide(toastHost);
    // As wide as the window gives it, so the one line shows whole.
    auto *failedHost = new QWidget;
    failedHost->setMinimumSize(520, 70);
    auto *failed = new ToastView(failedHost);
    // The failed kind without an action, against the finished one above that offers Undo.
    failed->setNotice(ToastNotice{QUuid::createUuid(), "Couldn't reach the server. Your message is kept in Outbox.",
                                  ToastNotice::Kind::failed, std::nullopt});
    misc->addWide(failedHost);
    auto *glowBox = new QWidget;
    glowBox->setMinimumSize(300, 90);
    auto *glow = new AIGlow(glowBox, 23);
    glow->setOn(true);
    glow->setWorking(true);
    double paneWidth = 200;
    // The divider reads and changes the width through these two callbacks, which both work on the
    // local variable.
    auto *divider = new PaneDivider([&paneWidth] { return paneWidth; }, [&paneWidth](double w) { paneWidth = w; },
                                    150, 300, 9);
    misc->addRow({glowBox, caption("Divider →"), divider, new Hairline});
    QList<QWidget *> icons;
    for (AppIconChoice choice : AppIcons::all()) {
        auto *label = new QLabel;
        label->setPixmap(QPixmap::fromImage(AppIcons::image(choice, 48)));
        label->setToolTip(AppIcons::summary(choice));
        icons << label;
    }
    // Indexes the first five directly, so AppIcons::all() has to return at least that many
    // choices.
    misc->addRow({icons[0], icons[1], icons[2], icons[3], icons[4]});
    grid->addWidget(misc, 2, 1);

    // Shown once first, so the field has taken in its paragraphs and every
    // text is measured in its final font before the sheet is sized.
    const int width = 1200;
    sheet.resize(width, 800);
    sheet.show();
    QApplication::processEvents();
    // Wrapped text gets taller as it gets narrower, so the size hint alone may fall short at this
    // width. If the hint were 900 and the layout needed 1000 at 1200 wide, the sheet would become
    // 1000 high.
    sheet.resize(width, std::max(sheet.sizeHint().height(), sheet.layout()->totalHeightForWidth(width)));
    const QString path = test::renderToGallery(&sheet, "kit-controls" + suffix());
    ASSERT_FALSE(path.isEmpty());
    // Fails if the layout squeezed the field below what its paragraphs need at the width it ended
    // up with.
    EXPECT_GE(field->height(), field->heightForWidth(field->width()));
    EXPECT_TRUE(QFileInfo(path).size() > 10'000);

    // Small controls three times over, to see their detail.
    for (auto [card, name] : {std::pair(buttons, "buttons"), std::pair(activity, "activity"), std::pair(caps, "caps")}) {
        // Three times the pixels at a device pixel ratio of 3 leaves the logical size equal to the
        // card's. A card 400 wide gives 1200 pixels, drawn afresh at that detail and not scaled
        // up; without the ratio it would fill only the top left ninth of the image.
        QImage zoomed(card->size() * 3, QImage::Format_ARGB32_Premultiplied);
        zoomed.setDevicePixelRatio(3);
        // A new QImage holds undefined pixels, and the card's own painting leaves the corners
        // outside its rounded outline untouched.
        zoomed.fill(Qt::transparent);
        card->render(&zoomed);
        EXPECT_TRUE(zoomed.save(test::galleryDir() + "/kit-detail-" + name + suffix() + ".png"));
    }

    // A quick tip, shown under a tool button.
    auto *tipped = group->findChild<ToolButton *>();
    // The panel is shared by the whole program and not owned by this test, which is why it is
    // hidden again at the end.
    QuickTipPanel::shared().show("Reply to the sender", tipped);
    ASSERT_TRUE(QuickTipPanel::shared().isShown());
    const QString tip = test::renderToGallery(QuickTipPanel::shared().panel(), "kit-quick-tip" + suffix());
    EXPECT_FALSE(tip.isEmpty());
    QuickTipPanel::shared().hide();
}

// The keyboard's ring on a button, a field and a list's current row.
TEST_P(GalleryTest, FocusRings)
{
    // Installed before any focus moves, so that the Tab presses below are seen.
    FocusRings::install();
    QWidget sheet;
    auto *column = new QVBoxLayout(&sheet);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    auto *row = new QHBoxLayout;
    auto *first = new PillButton(QStringLiteral("Cancel"), &sheet);
    auto *second = new PillButton(QStringLiteral("Save"), &sheet, true);
    for (auto *b : {first, second}) {
        // Makes both buttons reachable by Tab, which the walk below depends on.
        b->setFocusPolicy(Qt::StrongFocus);
        row->addWidget(b);
    }
    row->addStretch(1);
    column->addLayout(row);
    auto *field = new QLineEdit(&sheet);
    field->setPlaceholderText(QStringLiteral("Search"));
    column->addWidget(field);
    auto *list = new QListWidget(&sheet);
    list->addItems({QStringLiteral("Inbox"), QStringLiteral("Sent"), QStringLiteral("Archive")});
    list->setFrameShape(QFrame::NoFrame);
    RowBackground::prepare(list);
    column->addWidget(list);
    sheet.setAutoFillBackground(true);
    sheet.resize(360, 300);
    sheet.show();
    QApplication::setActiveWindow(&sheet);
    // Keyboard focus belongs to the active window. Until the sheet is active,
    // QApplication::focusWidget() may be null and the key clicks would have nowhere to go.
    ASSERT_TRUE(test::waitUntil([&] { return sheet.isActiveWindow(); }));
    // The walk starts on the first button, focused as if by mouse, so each of the three stops is
    // reached by a real Tab press.
    first->setFocus(Qt::MouseFocusReason);
    // Listed in tab order, which follows the order the widgets were created in: from Cancel one
    // Tab reaches Save, the next the field, the third the list. A control added between them needs
    // a stop here too.
    const struct {
        QWidget *at;
        const char *name;
    } stops[] = {{second, "button"}, {field, "field"}, {list, "row"}};
    for (const auto &stop : stops) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Moves the current row by keyboard, so the picture shows the ring on a row the arrow key
        // reached.
        if (stop.at == list)
            QTest::keyClick(list, Qt::Key_Down);
        QApplication::processEvents();
        // An assertion and not an expectation, because each Tab starts from where the last one
        // landed and one wrong stop would put all later ones off.
        ASSERT_EQ(FocusRings::installed()->ringed(), stop.at) << stop.name;
        EXPECT_FALSE(test::renderToGallery(&sheet, QStringLiteral("kit-focus-%1").arg(stop.name) + suffix()).isEmpty());
    }
}

// The names replace the default index in the test's name, which then ends in /light or /dark. They
// have to differ from each other and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Appearances, GalleryTest, ::testing::Values(ColorScheme::light, ColorScheme::dark),
                         [](const auto &info) { return info.param == ColorScheme::dark ? "dark" : "light"; });
