/*
 * Builds the HTML of a screenshot: a card with the message's header on a picture background, and
 * the message itself in a frame inside it. The mail goes through frameDocument first, which cuts
 * quoted history, decides whether the mail is plain enough to darken and adds headBlock's policy
 * and styles. html then writes the card around such a document, with styleSheet for the outer
 * page. The two documents carry separate style sheets, since the rules of the outer page do not
 * reach into the frame. The background and the outer sheet are built on first use and kept.
 */
#include "ui/screenshots/ScreenshotPage.h"

#include "mail/smart/SendAsSuggestions.h"
#include "mail/text/ContactNames.h"
#include "mail/text/MailHTML.h"
#include "mail/text/PrintQuotes.h"
#include "platform/base/Text.h"
#include "platform/base/TextPattern.h"
#include "ui/web/MessagePages.h"

#include <QCoreApplication>
#include <QFile>

// Kept outside the namespace, as Q_INIT_RESOURCE cannot be used within one.
static void initScreenshotResources() { Q_INIT_RESOURCE(screenshots); }

namespace qb::ScreenshotPage {

// Put into both the card and the mail's document, so that markup in neither can run script or
// plug-ins. The text has single quotes only, because it is placed in a double-quoted attribute.
const QLatin1StringView kPolicy("script-src 'none'; object-src 'none'");

QString escaped(const QString &text)
{
    QString s = text;
    // The ampersand goes first: after the others, "<" would become "&lt;" and then "&amp;lt;".
    s.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    s.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    s.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    s.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return s;
}

// Used for srcdoc, where a whole document sits between double quotes. Angle brackets may stay
// there; an ampersand must be escaped so that the browser's single decoding gives back the
// document's own entities.
QString escapedForAttribute(const QString &text)
{
    QString s = text;
    s.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    s.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return s;
}

QString background()
{
    // Read once, and a failure is kept too. The word none is still valid in the stage's background
    // rule, where the plain colour then shows alone.
    static const QString value = [] {
        initScreenshotResources();
        QFile file(QStringLiteral(":/screenshots/ScreenshotBackground.jpg"));
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("none");
        const QByteArray bytes = file.readAll();
        if (bytes.isEmpty())
            return QStringLiteral("none");
        return QStringLiteral("url(\"data:image/jpeg;base64,") + QString::fromLatin1(bytes.toBase64()) + QStringLiteral("\")");
    }();
    return value;
}

QString styleSheet()
{
    static const QString sheet = [] {
        const QString width = QString::number(kCardWidth) + QStringLiteral("px");
        QString s;
        s += QStringLiteral(":root{--card:#fff;--edge:#dcdcdc;--text:#171717;--muted:#737373;--rule:#ededed;--page:#e6e6e6;"
                            "--accent:#2563eb;color-scheme:light}");
        s += QStringLiteral(":root.dark{--card:#282828;--edge:#4a4a4a;--text:#ededed;--muted:#a3a3a3;--rule:#383838;"
                            "--page:#1c1c1c;--accent:#60a5fa;color-scheme:dark}");
        s += QStringLiteral("html,body{margin:0;background:var(--page)}");
        s += QStringLiteral("body{padding:28px;font:13px/1.4 -apple-system,BlinkMacSystemFont,\"Helvetica Neue\",sans-serif;"
                            "-webkit-font-smoothing:antialiased}");
        // In export mode the stage alone is left on a transparent ground, so the picture has no
        // page margin around it.
        s += QStringLiteral("html[data-mode=export],html[data-mode=export] body{padding:0;background:transparent}");
        // The padding comes on top of the width here, while the card counts its border inside: the
        // stage is 144px wider than the card.
        s += QStringLiteral(".stage{width:") + width + QStringLiteral(";margin:0 auto;padding:64px 72px;background:")
            + background() + QStringLiteral(" center/cover no-repeat,#8ab8e6}");
        s += QStringLiteral(".card{position:relative;box-sizing:border-box;width:") + width
            + QStringLiteral(";background:var(--card);border:1px solid var(--edge);border-radius:16px;overflow:hidden;color:var(--text)}");
        s += QStringLiteral(".top{padding:26px 32px 18px}");
        s += QStringLiteral(".subject-row{display:flex;align-items:flex-start;gap:16px}");
        s += QStringLiteral(".subject{flex:1;min-width:0;font-size:21px;font-weight:600;line-height:1.3;letter-spacing:-.01em;"
                            "overflow-wrap:anywhere}");
        s += QStringLiteral(".brand{display:flex;align-items:center;gap:7px;padding-top:2px;color:var(--muted);font-size:14px;"
                            "font-weight:600;white-space:nowrap;-webkit-user-select:none;user-select:none}");
        s += QStringLiteral(".brand img{width:22px;height:22px}");
        s += QStringLiteral(".sender{display:flex;align-items:flex-start;gap:12px;margin-top:16px}");
        s += QStringLiteral(".avatar{width:38px;height:38px;border-radius:50%;flex:none}");
        // Two classes outweigh the element and class of img.qb-blurred further down, so a blurred
        // avatar stays round although that rule comes later.
        s += QStringLiteral(".avatar.qb-blurred{clip-path:circle(50%)}");
        s += QStringLiteral(".who{flex:1;min-width:0}");
        s += QStringLiteral(".name{font-weight:600}");
        s += QStringLiteral(".address,.label,.date{color:var(--muted)}");
        s += QStringLiteral(".address,.recipients,.date{font-size:12px}");
        s += QStringLiteral(".recipients{margin-top:3px;overflow-wrap:anywhere}");
        s += QStringLiteral(".date{white-space:nowrap;padding-top:1px}");
        s += QStringLiteral(".rule{height:1px;margin:0 32px;background:var(--rule)}");
        s += QStringLiteral("iframe.email{display:block;width:calc(100% - 32px);height:40px;margin:10px 16px 18px;border:0;"
                            "background:transparent}");
        s += QStringLiteral(":root.dark iframe.email.sheet{background:#fff;border-radius:10px}");
        // Both layers let clicks through to the card; bars and notes take them again with
        // pointer-events:auto.
        s += QStringLiteral(".overlay,.qb-ui{position:absolute;inset:0;pointer-events:none}");
        s += QStringLiteral("img{-webkit-user-drag:none}");
        s += QStringLiteral(".qb-bar{position:absolute;background:#111;border-radius:2px;pointer-events:auto}");
        s += QStringLiteral(".qb-note{position:absolute;pointer-events:auto;font:700 18px/1.25 -apple-system,BlinkMacSystemFont,"
                            "sans-serif;color:var(--qb-ink,#dc2626);white-space:pre;outline:none;text-shadow:0 0 2px var(--card),"
                            "0 0 2px var(--card),0 0 3px var(--card),0 0 4px var(--card)}");
        s += QStringLiteral(".qb-note[contenteditable=true]{min-width:40px;outline:1px dashed var(--accent);outline-offset:3px;"
                            "cursor:text}");
        s += QStringLiteral("mark.qb-mark{background:var(--qb-tint);color:inherit;border-radius:2px}");
        s += QStringLiteral("img.qb-blurred{filter:blur(var(--qb-blur,8px));clip-path:inset(0)}");
        s += QStringLiteral(".qb-hover,.qb-outline{position:absolute;display:none;border-radius:3px}");
        s += QStringLiteral(".qb-hover{border:1px solid var(--accent);background:color-mix(in srgb,var(--accent) 8%,transparent)}");
        s += QStringLiteral(".qb-outline{border:1.5px dashed var(--accent)}");
        // These tool words are spelled as ScreenshotModel::toolCommand sends them and have to
        // change together with it.
        s += QStringLiteral("html[data-tool=bar] .card,html[data-tool=bar] .card *{cursor:crosshair}");
        s += QStringLiteral("html[data-tool=text] .card{cursor:text}");
        s += QStringLiteral("html[data-tool=stars] img.avatar:hover{outline:2px solid var(--accent);outline-offset:2px;"
                            "cursor:pointer}");
        return s;
    }();
    return sheet;
}

QString headBlock()
{
    // The rules use !important to win over the mail's own styles, which come later in the
    // document. In the dark look the order counts as well: the link rule weighs the same as the
    // one for everything in the body, so it must follow it, while the mark rule wins by its extra
    // class.
    return QStringLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"") + kPolicy
        + QStringLiteral("\"><style id=\"qb-style\">"
                         "html{overflow:hidden!important}"
                         "img{-webkit-user-drag:none}"
                         "img.qb-blurred{filter:blur(var(--qb-blur,8px))!important;clip-path:inset(0)!important}"
                         "mark.qb-mark{background-color:var(--qb-tint)!important;color:inherit!important;border-radius:2px}"
                         "html[data-tool=stars] img:hover{outline:2px solid #2563eb;outline-offset:1px;cursor:pointer}"
                         "html.qb-dark,html.qb-dark body{background:#282828!important;color:#e5e5e5!important}"
                         "html.qb-dark body *{color:inherit!important;background-color:transparent!important;"
                         "border-color:#444!important}"
                         "html.qb-dark a,html.qb-dark a *{color:#8ab4f8!important}"
                         "html.qb-dark body mark.qb-mark{background-color:var(--qb-tint)!important;color:#111!important}"
                         "</style>");
}

QString insertingHeadBlock(const QString &document, const QString &block)
{
    // The head element alone: "<header ...>" is a body element, and a policy
    // and style put there would not govern the document.
    static const TextPattern head(u"<head(?=[\\s>/])[^>]*>", TextPattern::CaseInsensitive);
    QString out = document;
    const auto m = head.firstMatch(document);
    // Right after the tag, so the policy stands before anything the mail has in its head; a policy
    // in a meta element does not govern what precedes it. Without a head tag the block goes to the
    // very front.
    out.insert(m ? m->end : 0, block);
    return out;
}

std::pair<QString, bool> frameDocument(const std::optional<QString> &html, const QString &text, bool blocksTrackers)
{
    if (html && !text::trimmedWhitespaceAndNewlines(*html).isEmpty()) {
        const QString prepared = MessagePages::preparedHTML(*html, blocksTrackers);
        // Without its quoted history, as printing leaves it out.
        const QString H = PrintQuotes::removingQuotedHistory(prepared);
        // Judged after the quotes are gone, so history that is not shown cannot decide the look.
        const bool isPlain = MailHTML::canDarken(H);
        const QString document = MailHTML::withDoctype(MailHTML::fitted(MailHTML::darkAdapted(H), 15));
        // A message of plain paragraphs lines up with the header's text,
        // unless it sets its own margins; a designed one keeps its own.
        const QString lineUp = isPlain ? QStringLiteral("<style>body{margin-left:16px;margin-right:16px}</style>") : QString();
        // The 16px of the line-up style and the frame's own 16px margin add up to the 32px of the
        // header's side padding. The block goes in last, so the steps above have seen the mail's
        // styles alone.
        return {insertingHeadBlock(document, headBlock() + lineUp), isPlain};
    }
    QString body = PrintQuotes::removingPlainQuotes(text);
    // A message that is nothing but quotes would come out blank, so its full text is used.
    if (body.isEmpty())
        body = text;
    QString doc = QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\">") + headBlock()
        + QStringLiteral("</head><body style=\"margin:0 16px;font:15px/1.5 -apple-system,BlinkMacSystemFont,'Helvetica Neue',sans-serif;"
                         "white-space:pre-wrap;overflow-wrap:anywhere\">")
        + escaped(body) + QStringLiteral("</body></html>");
    return {doc, true};
}

QString recipientsRow(const QString &label, const QList<MailAddress> &addresses)
{
    QStringList forms;
    for (const MailAddress &a : addresses)
        forms << headerForm(a);
    // Joined first and escaped once, so angle brackets or quotes in a name or address show as
    // text.
    return QStringLiteral("<div class=\"recipients\"><span class=\"label\">") + escaped(label) + QStringLiteral("</span> ")
        + escaped(forms.join(QStringLiteral(", "))) + QStringLiteral("</div>");
}

// The subject, names, addresses and date are escaped here. The icon and avatar go into src as
// given, so the caller must pass them ready for a double-quoted attribute.
QString html(const Parts &p)
{
    QString out = QStringLiteral("<!doctype html>\n");
    out += QStringLiteral("<html class=\"") + (p.dark ? QStringLiteral("dark") : QString()) + QStringLiteral("\" data-plain=\"")
        + (p.isPlain ? QStringLiteral("1") : QStringLiteral("0")) + QStringLiteral("\">");
    out += QStringLiteral("<head><meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\" content=\"") + kPolicy
        + QStringLiteral("\"><style>") + styleSheet() + QStringLiteral("</style></head>");
    out += QStringLiteral("<body><div class=\"stage\"><div class=\"card\"><div class=\"top\">");
    const QString subject = p.subject.isEmpty() ? QCoreApplication::translate("Localizable", "(No Subject)") : p.subject;
    out += QStringLiteral("<div class=\"subject-row\"><div class=\"subject\">") + escaped(subject)
        + QStringLiteral("</div><div class=\"brand\">");
    if (p.icon)
        out += QStringLiteral("<img src=\"") + *p.icon + QStringLiteral("\" alt=\"\">");
    out += QStringLiteral("<span>Quillbox</span></div></div>");
    out += QStringLiteral("<div class=\"sender\">");
    if (p.avatar)
        out += QStringLiteral("<img class=\"avatar\" src=\"") + *p.avatar + QStringLiteral("\" alt=\"\">");
    const std::optional<QString> known = ContactNames::name(p.from.email);
    // The contact's name comes first, then the name in the message, then the bare address.
    const QString name = known ? *known : (!p.from.name.isEmpty() ? p.from.name : p.from.email);
    out += QStringLiteral("<div class=\"who\"><div class=\"from\"><span class=\"name\">") + escaped(name) + QStringLiteral("</span>");
    // Without a name in the message the address may already stand as the name, so it is not
    // written a second time.
    if (!p.from.name.isEmpty())
        out += QStringLiteral(" <span class=\"address\">") + escaped(p.from.email) + QStringLiteral("</span>");
    out += QStringLiteral("</div>");
    out += recipientsRow(QCoreApplication::translate("Localizable", "To:"), p.to);
    if (!p.cc.isEmpty())
        out += recipientsRow(QCoreApplication::translate("Localizable", "Cc:"), p.cc);
    out += QStringLiteral("</div><div class=\"date\">") + escaped(p.date) + QStringLiteral("</div></div></div>");
    out += QStringLiteral("<div class=\"rule\"></div>");
    // A mail that is not plain gets the sheet class, which gives it a white ground on the dark
    // card.
    out += QStringLiteral("<iframe class=\"email") + (p.isPlain ? QString() : QStringLiteral(" sheet"))
        + QStringLiteral("\" scrolling=\"no\" srcdoc=\"") + escapedForAttribute(p.frame) + QStringLiteral("\"></iframe>");
    // Absolute layers over the whole card, frame included; they are measured from the card because
    // it has position:relative.
    out += QStringLiteral("<div class=\"overlay\"></div><div class=\"qb-ui\"></div>");
    out += QStringLiteral("</div></div></body></html>");
    return out;
}

} // namespace qb::ScreenshotPage
