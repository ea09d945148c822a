// The printed page in a real web engine: what the message asks the network
// for never leaves the page.

#include "mail/text/PrintLayout.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#ifdef QB_TEST_HAVE_WEBENGINE

#include <QMutex>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>

using namespace qb;
using qb::test::u8;
using namespace std::chrono_literals;

namespace {

// Notes every web address the page asks for and lets none through (the
// page itself comes as a data address).
class RequestLog : public QWebEngineUrlRequestInterceptor {
public:
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl url = info.requestUrl();
        if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) {
            QMutexLocker lock(&m_mutex);
            m_asked.append(url.toString());
            info.block(true);
        }
    }
    QStringList asked()
    {
        QMutexLocker lock(&m_mutex);
        return m_asked;
    }

private:
    QMutex m_mutex;
    QStringList m_asked;
};

class PrintPageTest : public ::testing::Test {
protected:
    // Loads the page to its end: pictures and style sheets have been asked
    // for (or refused) by then.
    QStringList requestsOf(const QString &html)
    {
        RequestLog log;
        QWebEngineProfile profile;
        profile.setUrlRequestInterceptor(&log);
        QWebEnginePage page(&profile);
        bool finished = false;
        QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool) { finished = true; });
        page.setHtml(html, QUrl(u8("about:blank")));
        EXPECT_TRUE(test::waitUntil([&] { return finished; }, 30s));
        return log.asked();
    }

    static PrintLayout::Message message(const QString &html)
    {
        PrintLayout::Message m;
        m.subject = u8("S");
        m.from = u8("ann@x.org");
        m.html = html;
        m.isBodyLoaded = true;
        return m;
    }
};

} // namespace

TEST_F(PrintPageTest, TheEngineAsksForWhatAPageWithoutPolicyLoads)
{
    // The log sees a plain page's loads, so that an empty log below means something.
    const QStringList asked = requestsOf(u8("<style>@import 'http://remote.example/i.css';</style>"
                                            "<img src=\"http://remote.example/a.png\">"));
    EXPECT_TRUE(asked.contains(u8("http://remote.example/a.png"))) << asked.join(u8(", ")).toStdString();
    EXPECT_TRUE(asked.contains(u8("http://remote.example/i.css"))) << asked.join(u8(", ")).toStdString();
}

TEST_F(PrintPageTest, AMessageHeadAfterItsContentLoadsNothing)
{
    const char *bodies[] = {
        "<p>first</p><head><title>t</title></head><img src=\"http://remote.example/a.png\">",
        "<style>p{}<head></style><img src=\"http://remote.example/a.png\">",
        "<title><head></title><img src=\"http://remote.example/a.png\">",
        "<html><head><style>@import 'http://remote.example/i.css';</style></head><body>x</body></html>",
        "<p>x</p><style>@import url(http://remote.example/i.css);</style><div style=\"background:url(http://remote.example/b.png)\">y</div>",
    };
    for (const char *body : bodies) {
        const QStringList asked =
            requestsOf(PrintLayout::messagePage(message(u8(body)), false, false, QLocale(QLocale::English)));
        EXPECT_TRUE(asked.isEmpty()) << body << ": " << asked.join(u8(", ")).toStdString();
    }
}

#endif
