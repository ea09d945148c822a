#pragma once

// Header only: the tests that include it link the web engine; the shared
// support library does not.

#include "support/TestSupport.h"

#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <memory>

namespace qb::test {

// Waits until the view's page has drawn a frame of what it holds now: once
// the page and its pictures are in, our scripts' world asks for two
// animation frames, and the second one runs only once the first has been
// drawn. For a picture taken after a page
// changed (loaded, painted, translated); false when the page never answered.
inline bool waitFrameDrawn(QWebEngineView *view)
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
            page->runJavaScript(look, QWebEngineScript::ApplicationWorld,
                                [state, mark](const QVariant &v) {
                                    state->pending = false;
                                    state->drawn = v.toInt() >= mark;
                                });
        }
        return state->drawn;
    }, std::chrono::seconds(20)) && state->drawn;
}

} // namespace qb::test
