/*
 * Gives the screenshot tests a small sample page and a shown web view to load it in. LoadedPage
 * connects to the view's channel before loading and keeps every message the page posts, so a test
 * can wait for a type of post, read the latest one, or run a script and get its value back. The
 * waits keep events running until the condition holds or the time is up.
 */
#pragma once

#include "ui/screenshots/ScreenshotPage.h"
#include "ui/screenshots/ScreenshotWebView.h"
#include "ui/web/MessagePageInterceptor.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QVariant>
#include <QVariantMap>
#include <memory>

namespace qb::test {

// The page parts of a small message: a sender, two recipients and a body.
inline ScreenshotPage::Parts sampleParts(const QString &bodyHTML, bool dark = false)
{
    ScreenshotPage::Parts p;
    p.subject = QStringLiteral("Lunch on Friday");
    p.from = MailAddress(QStringLiteral("Ann Osei"), QStringLiteral("ann.osei@example.com"));
    p.to = {MailAddress(QStringLiteral("Ben Hart"), QStringLiteral("ben@example.org"))};
    p.date = QStringLiteral("Mar 3, 2025, 10:42");
    // A grey square as the sender's picture.
    p.avatar = QStringLiteral("data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNsaGj4DwAFhAKAjE/6OwAAAABJRU5ErkJggg==");
    // The document and its plain flag come from one call and belong together, as the page picks
    // the frame's look by the flag.
    const auto [frame, plain] = ScreenshotPage::frameDocument(bodyHTML, QString(), true);
    p.frame = frame;
    p.isPlain = plain;
    p.dark = dark;
    return p;
}

// A shown screenshot web view with a page loaded, collecting what the page posts.
struct LoadedPage {
    std::unique_ptr<ScreenshotWebView> view;
    QList<QVariantMap> posts;

    explicit LoadedPage(const QString &html, bool allowsRemote = false, QSize size = QSize(960, 900),
                        MessagePageInterceptor::Observer requests = {})
    {
        view = std::make_unique<ScreenshotWebView>(allowsRemote);
        // The observer has to be in place before loadPage, or the page's first requests would go
        // unseen.
        if (requests) {
            MessagePageInterceptor *guard = MessagePageInterceptor::of(view->page());
            EXPECT_TRUE(guard);
            if (guard)
                guard->setObserver(std::move(requests));
        }
        // The handler holds this object's address, so a LoadedPage must stay where it was
        // constructed and not be moved.
        QObject::connect(view->channel(), &ScreenshotChannel::posted, [this](const QVariantMap &m) { posts.append(m); });
        view->resize(size);
        view->show();
        EXPECT_TRUE(view->loadPage(html));
    }
    // Counts all posts since construction, as the list is never cleared. To wait for a second
    // "state" after one has arrived, pass 2 and not 1.
    bool waitFor(const QString &type, int count = 1, std::chrono::milliseconds limit = 30s)
    {
        return waitUntil([&] { return postsOf(type) >= count; }, limit);
    }
    int postsOf(const QString &type) const
    {
        int n = 0;
        for (const QVariantMap &m : posts)
            n += m.value(QStringLiteral("type")).toString() == type ? 1 : 0;
        return n;
    }
    // Searches from the newest back. A type that was never posted gives an empty map, whose values
    // all read as invalid.
    QVariantMap last(const QString &type) const
    {
        for (qsizetype i = posts.size() - 1; i >= 0; --i)
            if (posts[i].value(QStringLiteral("type")).toString() == type)
                return posts[i];
        return {};
    }
    // Turns the asynchronous call into a blocking one. If no answer comes within 20 seconds the
    // test is marked failed and the result is an invalid QVariant.
    QVariant run(const QString &script)
    {
        QVariant result;
        bool done = false;
        view->run(script, [&](const QVariant &v) {
            result = v;
            done = true;
        });
        EXPECT_TRUE(waitUntil([&] { return done; }, 20s)) << script.toStdString();
        return result;
    }
    // A script in the message's frame document (as `d`), run from the page.
    QVariant inFrame(const QString &body)
    {
        // The body is placed inside a function, so it needs its own return statement to give back
        // a value.
        return run(QStringLiteral("(function(){var d=document.querySelector('iframe.email').contentDocument;") + body
                   + QStringLiteral("})()"));
    }
};

} // namespace qb::test
