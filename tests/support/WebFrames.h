#pragma once

// Header only: the tests that include it link the web engine; the shared
// support library does not.

#include "support/TestSupport.h"

#include <QEvent>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <memory>

namespace qb::test {

// Waits until the view's page has drawn a frame of what it holds now: once
// the page and its pictures are in, our scripts' world asks for two
// animation frames, and the second runs only once the first was drawn.
// False when the page never answered.
inline bool waitPageDrew(QWebEngineView *view)
{
    if (!view || !view->page())
        return false;
    static int marks = 0;
    const int mark = ++marks;
    QPointer<QWebEnginePage> page = view->page();
    // Asked again by each look, so that a page loaded anew meanwhile asks too.
    const QString look = QStringLiteral("(function () { var w = window;"
                                        " if (document.readyState === 'complete' && (w.__quillboxTestAsked || 0) < %1) {"
                                        " w.__quillboxTestAsked = %1;"
                                        " requestAnimationFrame(function () { requestAnimationFrame(function () {"
                                        " w.__quillboxTestFrame = %1; }); }); }"
                                        " return w.__quillboxTestFrame || 0; })()")
                             .arg(mark);
    // Shared with the answers, which may come after a wait that gave up.
    struct Asking {
        bool pending = false;
        bool drawn = false;
    };
    auto state = std::make_shared<Asking>();
    return waitUntil([&] {
        if (!page)
            return true;
        if (!state->pending) {
            state->pending = true;
            page->runJavaScript(look, QWebEngineScript::ApplicationWorld, [state, mark](const QVariant &v) {
                state->pending = false;
                state->drawn = v.toInt() >= mark;
            });
        }
        return state->drawn;
    }, std::chrono::seconds(20)) && state->drawn;
}

// Waits until the view shows a frame of what its page holds now: the page
// drew it (waitPageDrew), then an outline the eye can't see marks the page,
// and the widget showing the engine's frames repaints with a frame that has
// it, so with every frame before it. For a picture taken after a page
// changed; false when the page never answered.
inline bool waitFrameDrawn(QWebEngineView *view)
{
    if (!waitPageDrew(view))
        return false;
    QPointer<QWebEnginePage> page = view->page();
    QPointer<QWidget> scene = view->focusProxy();
    if (!scene)
        return true;
    struct Paints : QObject {
        int count = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                ++count;
            return false;
        }
    } paints;
    scene->installEventFilter(&paints);
    const QString outline = QStringLiteral("document.documentElement.style.outline = '%1'; 0");
    page->runJavaScript(outline.arg(QStringLiteral("1px solid rgba(0, 0, 0, 0.004)")), QWebEngineScript::ApplicationWorld);
    const bool shown = waitUntil([&] { return !page || !scene || paints.count > 0; }, std::chrono::seconds(20))
        && page && scene;
    if (scene)
        scene->removeEventFilter(&paints);
    if (page)
        page->runJavaScript(outline.arg(QString()), QWebEngineScript::ApplicationWorld);
    return shown;
}

} // namespace qb::test
