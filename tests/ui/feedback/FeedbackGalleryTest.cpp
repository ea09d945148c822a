// The feedback window empty, typed with a failure, sending, and its thanks,
// in light and dark, under <build>/gallery.
#include "support/AppearanceGallery.h"
#include "support/Gallery.h"
#include "support/TestSupport.h"
#include "system/Feedback.h"
#include "ui/feedback/FeedbackWindow.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

using namespace qb;
using namespace qb::test;

namespace {

// Walks one feedback form through empty, sending, failed and sent, rendering the view at each
// stop, once per color scheme. The request behind the form is a coroutine held on a timer, so the
// test decides when each send ends, and a flag decides how.
class FeedbackGallery : public AppearanceGalleryTest {
protected:
    FeedbackGallery() : AppearanceGalleryTest(QStringLiteral("feedback")) {}
};

TEST_P(FeedbackGallery, TheFormInEachStateAndTheThanks)
{
    QTimer gate;
    gate.setSingleShot(true);
    bool fails = true;
    // The flag is captured by reference and read only after the timeout, so its value when the
    // gate fires counts, not its value at send().
    FeedbackForm form([&](QString, QString) -> QCoro::Task<void> {
        co_await qCoro(&gate, &QTimer::timeout);
        if (fails)
            throw FeedbackError(FeedbackError::Kind::unreachable);
    });
    FeedbackView view(&form, {});
    EXPECT_FALSE(renderToGallery(&view, name("empty")).isEmpty());

    view.editor()->setPlainText("Searching for an old invoice takes a few seconds on my large mailbox.");
    view.emailField()->setText("ann@example.com");
    form.send();
    EXPECT_FALSE(renderToGallery(&view, name("sending")).isEmpty());
    // Started only after the sending picture, since the request can't end before this. The zero
    // timeout fires once the wait below runs the event loop.
    gate.start(0);
    QTRY_COMPARE_WITH_TIMEOUT(form.state(), FeedbackForm::State::failed, 10000);
    EXPECT_FALSE(renderToGallery(&view, name("failed")).isEmpty());

    // A failure keeps the typed text, so the second send needs no retyping.
    fails = false;
    form.send();
    gate.start(0);
    QTRY_COMPARE_WITH_TIMEOUT(form.state(), FeedbackForm::State::sent, 10000);
    EXPECT_FALSE(renderToGallery(&view, name("thanks")).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Appearances, FeedbackGallery, ::testing::Values(ColorScheme::light, ColorScheme::dark),
                         [](const auto &info) { return info.param == ColorScheme::dark ? "dark" : "light"; });

} // namespace
