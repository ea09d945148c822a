/*
 * Hosts an editable web page as a widget and carries text both ways between it and C++. Outgoing
 * calls become script lines, which wait in a queue until the page reports its load finished and
 * then run in the order they were made. Nothing is pushed back from the page: a timer, started
 * after that load, collects its messages, and take() turns them into signals. A request
 * interceptor on the page decides which addresses it may fetch.
 */
#include "ui/compose/ComposeEditor.h"

#include "core/PreferencesStore.h"
#include "mail/text/ComposeEditorPage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <utility>

namespace qb {

namespace {

// The page may show pictures the message carries (data:); remote loads only
// when the user lets remote pictures in, and nothing else leaves the page.
class EditorRequests : public QWebEngineUrlRequestInterceptor {
public:
    EditorRequests(bool blocksRemote, QObject *parent) : QWebEngineUrlRequestInterceptor(parent), m_blocksRemote(blocksRemote) {}
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QString scheme = info.requestUrl().scheme();
        if (scheme == QLatin1String("data") || scheme == QLatin1String("about") || scheme == QLatin1String("qrc"))
            return;
        // Letting remote content in opens the way for images alone: an https picture then loads,
        // while an https style sheet or frame is still blocked.
        const bool picture = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeImage;
        if (!m_blocksRemote && picture && (scheme == QLatin1String("https") || scheme == QLatin1String("http")))
            return;
        info.block(true);
    }

private:
    bool m_blocksRemote;
};

QString jsonString(const QString &text)
{
    // QJsonDocument takes an array or object at its root, so the text is wrapped in a one-element
    // array and the brackets are cut off again. For a"b the array is ["a\"b"], which leaves
    // "a\"b", quotes included, ready to stand as a script argument.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace

ComposeEditor::ComposeEditor(const QString &initialHTML, bool dark, bool blocksRemoteContent, QWidget *parent)
    : QWidget(parent), m_view(new QWebEngineView(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    auto *page = new QWebEnginePage(m_view);
    // The page is the interceptor's parent, so the two go together; the page itself belongs to the
    // view.
    page->setUrlRequestInterceptor(new EditorRequests(blocksRemoteContent, page));
    // The page's own script runs the editor; what enters it is made inert there.
    page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    page->setBackgroundColor(dark ? QColor(0x28, 0x28, 0x28) : QColor(Qt::white));
    m_view->setPage(page);
    // Keeps the web view's own menu away; the right click is left to the parent widget.
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    const auto font = PreferencesStore::sharedMessageFont();
    // Queued first, so calls the owner makes before the load finishes act on a body that already
    // holds the initial HTML.
    m_waiting.append(script(QStringLiteral("set"), {initialHTML}));
    m_waiting.append(script(QStringLiteral("catchEscape"), {}));
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool) {
        m_loaded = true;
        // The queue is emptied before its scripts run, so a later loadFinished would not run them
        // a second time.
        const QStringList waiting = std::exchange(m_waiting, {});
        for (const QString &s : waiting)
            run(s);
        m_poll.start();
        emit loaded();
    });
    // With about:blank as its base, the page has no site or folder against which relative
    // addresses in the body could resolve.
    page->setHtml(ComposeEditorPage::page(dark, font.family, int(font.size)), QUrl(QStringLiteral("about:blank")));
    // The page keeps its messages until they are taken.
    m_poll.setInterval(120);
    connect(&m_poll, &QTimer::timeout, this, &ComposeEditor::poll);
}

ComposeEditor::~ComposeEditor() = default;

QString ComposeEditor::script(const QString &function, const QStringList &arguments)
{
    QStringList args;
    // Arguments are encoded here and must arrive as plain text; a caller that quoted them itself
    // would have them quoted twice. The function name goes in as it is, so it has to be a valid
    // member name.
    for (const QString &a : arguments)
        args.append(jsonString(a));
    return QStringLiteral("window.editorAPI.") + function + QLatin1Char('(') + args.join(QLatin1Char(',')) + QLatin1Char(')');
}

void ComposeEditor::call(const QString &function, const std::optional<QString> &argument)
{
    callWith(function, argument ? QStringList{*argument} : QStringList{});
}

void ComposeEditor::callWith(const QString &function, const QStringList &arguments)
{
    const QString s = script(function, arguments);
    if (!m_loaded) {
        m_waiting.append(s);
        return;
    }
    run(s);
    // Asks at once, so what the call changed is reported without waiting for the next timer tick.
    poll();
}

void ComposeEditor::focusBody()
{
    m_view->setFocus();
    call(QStringLiteral("focusStart"));
}

void ComposeEditor::run(const QString &script)
{
    m_view->page()->runJavaScript(script);
}

void ComposeEditor::poll()
{
    // The result arrives later, when the editor may already be destroyed; the guarded pointer then
    // reads null and the messages are dropped.
    const QPointer<ComposeEditor> self = this;
    m_view->page()->runJavaScript(QStringLiteral("window.editorAPI ? window.editorAPI.takeMessages() : []"),
                                  [self](const QVariant &messages) {
                                      if (self)
                                          self->take(messages);
                                  });
}

void ComposeEditor::take(const QVariant &messages)
{
    for (const QVariant &m : messages.toList()) {
        const QVariantMap message = m.toMap();
        // One message may carry several of these keys, so each is tested on its own rather than as
        // alternatives.
        if (message.contains(QStringLiteral("html")))
            emit changed(message.value(QStringLiteral("html")).toString(), message.value(QStringLiteral("text")).toString());
        if (message.contains(QStringLiteral("format"))) {
            const QVariantMap f = message.value(QStringLiteral("format")).toMap();
            RichTextFormat format;
            format.bold = f.value(QStringLiteral("bold")).toBool();
            format.italic = f.value(QStringLiteral("italic")).toBool();
            format.underline = f.value(QStringLiteral("underline")).toBool();
            format.strikethrough = f.value(QStringLiteral("strikeThrough")).toBool();
            format.bulleted = f.value(QStringLiteral("insertUnorderedList")).toBool();
            format.numbered = f.value(QStringLiteral("insertOrderedList")).toBool();
            // The page may report the same formatting repeatedly; listeners hear of it only when a
            // flag differs. A flag missing from the report reads as false.
            if (!(format == m_format)) {
                m_format = format;
                emit formatChanged();
            }
        }
        if (message.value(QStringLiteral("escape")).toBool())
            emit escapePressed();
    }
}

} // namespace qb
