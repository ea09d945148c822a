// Renders the smart chips and the smart folder editor in light and dark to
// <build>/gallery for people to look at; nothing is compared.
#include "SmartViewsTestSupport.h"
#include "support/Gallery.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/smart/SmartChipView.h"
#include "ui/smart/SmartFolderEditor.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

using namespace qb;
using namespace qb::test;

namespace {

// Every row has this fixed width, and the right margin in Row is worked out from it.
constexpr int sheetWidth = 420;

// A stand-in for a message row: the card colour across the sheet, a sender,
// and the chip, given `room` points for its content.
class Row : public QWidget {
public:
    // The parameter `room` narrows only the content: the row stays as wide as the sheet, and the
    // right margin takes up the difference. With room 260 the margin is 12 + 420 - 260 = 172,
    // which leaves 420 - 12 - 172 = 236 for sender, gap and chip. The default leaves the plain 12
    // on both sides.
    Row(const QString &sender, QWidget *chip, int room = sheetWidth)
    {
        setAutoFillBackground(false);
        setFixedWidth(sheetWidth);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 8, 12 + sheetWidth - room, 8);
        layout->setSpacing(8);
        auto *name = new QLabel(sender, this);
        name->setFont(kitFont(13, QFont::DemiBold));
        layout->addWidget(name);
        // The row owns the chip from here on, so callers can pass a fresh `new` and forget it.
        chip->setParent(this);
        layout->addWidget(chip, 0, Qt::AlignVCenter);
        layout->addStretch(1);
    }

protected:
    // Colours are resolved against this widget at each paint, so the same row comes out light or
    // dark by the scheme in force. The one-point line goes on after the card colour, which would
    // otherwise cover it.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), ChoiceColors::cardColor().resolve(this));
        p.fillRect(QRect(0, height() - 1, width(), 1), Palette::line.resolve(this));
    }
};

class SmartGalleryTest : public SmartViewsTest, public ::testing::WithParamInterface<ColorScheme> {
protected:
    void SetUp() override
    {
        SmartViewsTest::SetUp();
        // The base set-up ends by choosing light, so the parameter's scheme has to be set after
        // it.
        setScheme(GetParam());
    }
    QString suffix() const { return GetParam() == ColorScheme::dark ? "-dark" : "-light"; }
    // Fills the store on the first call only, with the empty account list as the mark. Later calls
    // return it as it stands, so folders a test puts into m_store in between are kept.
    FakeSmartStore &store()
    {
        if (m_store.accountList.isEmpty()) {
            MailAccount a;
            a.id = "A1";
            a.name = "Work";
            m_store.accountList = {a};
            m_store.labelStore.addLabel("Family", MailLabel::Tint::green);
            m_store.gmailChoices = {{"gmail:Clients/2026", "Clients / 2026"}, {"gmail:Receipts", "Receipts"}};
        }
        return m_store;
    }
    FakeSmartStore m_store;
};

} // namespace

TEST_P(SmartGalleryTest, Chips)
{
    QWidget sheet;
    auto *layout = new QVBoxLayout(&sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const Date now = Date::now();
    // The layout hands each row to the sheet, which deletes them all when it goes out of scope.
    layout->addWidget(new Row("Anna Berg", new SmartChipView(SmartChip::waiting(now.addingSeconds(86400)), 10)));
    layout->addWidget(new Row("Tom Ito", new SmartChipView(SmartChip::noReply(now.addingSeconds(-3 * 86400)), 10)));
    layout->addWidget(new Row("Mia Roth", new SmartChipView(SmartChip::needsReply(), 10)));
    layout->addWidget(new Row("Lena Ohm", new SmartChipView(SmartChip::backFromSnooze(), 10)));
    layout->addWidget(new Row("Me", new SmartChipView(SmartChip::draft(), 10)));
    // Little room cuts a long waiting text rather than wrapping it.
    layout->addWidget(
        new Row("Christopher Alexander", new SmartChipView(SmartChip::waiting(now.addingSeconds(5 * 86400)), 10), 260));
    auto *big = new SmartChipView(SmartChip::needsReply(), 14);
    layout->addWidget(new Row("At size 14", big));
    // The suffix gives each scheme its own picture; without it the second run would write over the
    // first.
    const QString path = renderToGallery(&sheet, "smart-chips" + suffix());
    EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
}

TEST_P(SmartGalleryTest, EditorNewAndExisting)
{
    SmartFolderEditor fresh(store(), SmartFolder::makeNew());
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(&fresh, "smart-folder-editor-new" + suffix())));

    // Rule r2 names a label that store() offers among its Gmail choices, so the editor has a
    // matching entry to show.
    m_store.smartFolders = {SmartFolder{"f1", "Clients", true,
                                        {SmartRule{"r1", SmartRule::Field::from, false, "anna@example.com"},
                                         SmartRule{"r2", SmartRule::Field::label, false, "gmail:Clients/2026"},
                                         SmartRule{"r3", SmartRule::Field::received, true, "30"}}}};
    SmartFolderEditor existing(store(), m_store.smartFolders[0]);
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(&existing, "smart-folder-editor-edit" + suffix())));
}

INSTANTIATE_TEST_SUITE_P(Appearances, SmartGalleryTest, ::testing::Values(ColorScheme::light, ColorScheme::dark),
                         [](const auto &info) { return info.param == ColorScheme::dark ? "dark" : "light"; });
