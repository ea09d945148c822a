// The update button in each stage, the update sign and the What's New
// window, in light and dark, under <build>/gallery.
#include "support/AppearanceGallery.h"
#include "support/Gallery.h"
#include "support/TestSupport.h"
#include "ui/kit/Palette.h"
#include "ui/updates/UpdateButton.h"
#include "ui/updates/UpdateSignal.h"
#include "ui/updates/WhatsNew.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

using namespace qb;
using namespace qb::test;
using Stage = UpdateManager::ButtonStage;

namespace {

// A strip of the window's ground to put the pieces on.
class Ground : public QWidget {
public:
    // The circle is off by default. The button strips use the plain ground, and only the sign asks
    // for the accent colour behind it.
    explicit Ground(bool accentCircle = false) : m_circle(accentCircle) {}

protected:
    // The scheme is asked for at paint time and not stored, so the ground follows the appearance
    // in force when the picture is taken.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), schemeOf(this) == ColorScheme::dark ? QColor(0x1E, 0x1E, 0x1E) : QColor(0xF2, 0xF2, 0xF4));
        if (m_circle) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(ChoiceColors::accentColor());
            // A circle 28 across around the middle of the widget: in a 48 x 48 ground it runs from
            // 10 to 38 both ways.
            p.drawEllipse(QRectF(width() / 2.0 - 14, height() / 2.0 - 14, 28, 28));
        }
    }

private:
    bool m_circle;
};

class UpdatesGallery : public AppearanceGalleryTest {
protected:
    UpdatesGallery() : AppearanceGalleryTest(QStringLiteral("updates")) {}
};

} // namespace

TEST_P(UpdatesGallery, TheButtonInEachStageAndTheSign)
{
    // One manager serves all three buttons. The stage comes from the constructor argument, so no
    // update has to run to reach it.
    UpdateManager manager(false, nullptr, false, nullptr, {});
    // The word beside each stage goes into the picture's name, so the three stages do not
    // overwrite each other.
    for (const auto &[stage, word] : {std::pair{Stage::available, "available"}, std::pair{Stage::installing, "installing"},
                                      std::pair{Stage::ready, "ready"}}) {
        // A new strip for each stage, on the stack. It owns the layout and the button through Qt's
        // parents, so both go with it at the end of the round.
        Ground strip;
        auto *row = new QHBoxLayout(&strip);
        row->setContentsMargins(16, 10, 16, 10);
        row->addWidget(new UpdateButton(&manager, stage, &strip));
        strip.resize(240, 48);
        EXPECT_FALSE(renderToGallery(&strip, name(QStringLiteral("button-") + QString::fromLatin1(word))).isEmpty());
    }
    Ground knob(true);
    knob.resize(48, 48);
    auto *sign = new UpdateSignal(&knob);
    // For a sign 13 across, (48 - 13) / 2 is 17.5, so 17 puts it on the circle's middle to within
    // half a point.
    sign->move(17, 17);
    EXPECT_FALSE(renderToGallery(&knob, name(QStringLiteral("sign"))).isEmpty());
}

TEST_P(UpdatesGallery, WhatsNew)
{
    const auto notes = ReleaseNotes::decode(
        R"({"releases":[{"version":"1.6","date":"March 4, 2025","items":[{"tag":"new","text":"Share files into a new message from a file manager's Open With."},{"tag":"changed","text":"The first run now walks through permissions, the first account and a short survey."},{"tag":"fixed","text":"Error reports no longer carry login names, IPv6 addresses or folder names."}]},{"version":"1.5","date":"February 2, 2025","items":[{"tag":"new","text":"Updates are signed and checked before they are installed."}]}]})");
    // decode() gives nothing for notes it cannot accept. The test must stop here then, because the
    // next line reads through the result.
    ASSERT_TRUE(notes);
    WhatsNewView view(QStringLiteral("What's New in Quillbox 1.6"), notes->releases, WhatsNewNotes::loaded, QUrl("https://quillbox.example/whatsnew/"), {});
    EXPECT_FALSE(renderToGallery(&view, name(QStringLiteral("whats-new"))).isEmpty());
    // The failure face: no releases and no address for the browser, only the state that says the
    // site was not reached.
    WhatsNewView failed(QStringLiteral("What's New in Quillbox"), {}, WhatsNewNotes::unreachable, std::nullopt, {});
    EXPECT_FALSE(renderToGallery(&failed, name(QStringLiteral("whats-new-offline"))).isEmpty());

    // The grey texts as drawn take the grey of the window's appearance.
    struct Grey {
        // The ink is kept as a pointer to the dynamic colour and resolved later, as its value
        // differs between light and dark.
        WhatsNewView *view;
        QString text;
        const DynamicColor *ink;
    };
    for (const Grey &g : {Grey{&view, "March 4, 2025", &Palette::tertiaryText},
                          Grey{&failed, "Couldn't load the release notes. Check your connection.", &Palette::secondaryText}}) {
        QLabel *label = nullptr;
        // Labels are found by their exact text. A changed wording leaves the pointer null and is
        // reported by the assertion with the text that was looked for.
        for (QLabel *l : g.view->findChildren<QLabel *>())
            if (l->text() == g.text)
                label = l;
        ASSERT_TRUE(label) << g.text.toStdString();
        // The colours are compared by name, the #rrggbb form, so a failure prints readable values.
        // Alpha is not part of that form and is not compared.
        EXPECT_EQ(label->palette().color(QPalette::WindowText).name().toStdString(), g.ink->resolve(GetParam()).name().toStdString()) << g.text.toStdString();
    }
}

// Each test above runs once per appearance, and the suffix tells the two runs apart in the test
// names.
INSTANTIATE_TEST_SUITE_P(Appearances, UpdatesGallery, ::testing::Values(ColorScheme::light, ColorScheme::dark),
                         [](const auto &info) { return info.param == ColorScheme::dark ? "dark" : "light"; });
