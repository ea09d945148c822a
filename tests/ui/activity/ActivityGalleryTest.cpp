// The activity panel (empty, with events, one line unfolded) and the bell
// with and without its badge, in light and dark, under <build>/gallery.
#include "core/AppearanceController.h"
#include "platform/appearance/DesktopAppearance.h"
#include "support/Gallery.h"
#include "support/TestSupport.h"
#include "ui/activity/ActivityButton.h"
#include "ui/activity/ActivityTestSupport.h"
#include "ui/activity/ActivityView.h"
#include "ui/kit/Palette.h"

#include <QHBoxLayout>
#include <QPainter>

using namespace qb;
using namespace qb::test;

namespace {

class Strip : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), ChoiceColors::sidebarColor());
    }
};

class ActivityGallery : public ::testing::TestWithParam<ColorScheme>, protected ActivityFixture {
protected:
    void SetUp() override
    {
        appearance = std::make_unique<AppearanceController>(&desktop);
        appearance->setPreferences(&prefs);
        prefs.setAppearance(GetParam() == ColorScheme::dark ? AppearanceMode::dark : AppearanceMode::light);
        appearance->apply();
    }
    QString name(const QString &what) const
    {
        return QStringLiteral("activity-") + what + (GetParam() == ColorScheme::dark ? "-dark" : "-light");
    }
    ActivityModel::Hooks hooks() const
    {
        ActivityModel::Hooks h;
        h.findSentMessage = [](const QString &, const QString &messageID) -> std::optional<QString> {
            return messageID == "<m1@x>" ? std::optional<QString>("stored-1") : std::nullopt;
        };
        return h;
    }
    FixedDesktopAppearance desktop;
    std::unique_ptr<AppearanceController> appearance;
};

} // namespace

TEST_P(ActivityGallery, ThePanel)
{
    {
        ActivityModel model(&tracker, hooks());
        ActivityView empty(&model);
        EXPECT_FALSE(renderToGallery(&empty, name("panel-empty")).isEmpty());
    }
    prefs.setTracksSentMail(true);
    fill();
    ActivityModel model(&tracker, hooks());
    model.now = [] { return Date::fromSecondsSince1970(nowSince1970); };
    ActivityView view(&model);
    ASSERT_TRUE(view.showsList());
    EXPECT_FALSE(renderToGallery(&view, name("panel-events")).isEmpty());
    model.toggle(model.rows().value(2).id);   // the three opens
    EXPECT_FALSE(renderToGallery(&view, name("panel-unfolded")).isEmpty());
}

TEST_P(ActivityGallery, TheButton)
{
    // However many, the badge covers no more of the bell than a single digit
    // does, and stays inside the button.
    qreal oneDigit = -1;
    for (const auto &[count, word] : {std::pair{qint64(0), "none"}, std::pair{qint64(3), "three"},
                                      std::pair{qint64(42), "two-digits"}, std::pair{qint64(120), "many"}}) {
        prefs.setActivityUnseen(count);
        Strip strip;
        auto *row = new QHBoxLayout(&strip);
        row->setContentsMargins(12, 8, 12, 8);
        auto *button = new ActivityButton(&tracker, hooks(), &strip);
        row->addWidget(button);
        row->addStretch(1);
        strip.resize(90, 50);
        EXPECT_EQ(button->badgeScale() > 0, count > 0);
        strip.show();
        if (count > 0) {
            const QRectF over = button->badgeRect().intersected(button->bellRect());
            const qreal covered = over.width() * over.height();
            if (oneDigit < 0)
                oneDigit = covered;
            EXPECT_LE(covered, oneDigit + 1e-9) << word;
            // Beside the bell, not over it: at most the sliver of its edge.
            EXPECT_LE(over.width(), 1.0 + 1e-9) << word;
            EXPECT_TRUE(QRectF(button->rect()).contains(button->badgeRect())) << word;
        }
        EXPECT_FALSE(renderToGallery(&strip, name(QStringLiteral("button-") + word)).isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Appearances, ActivityGallery, ::testing::Values(ColorScheme::light, ColorScheme::dark),
                         [](const auto &info) { return info.param == ColorScheme::dark ? "dark" : "light"; });
