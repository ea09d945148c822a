/*
 * Holds the JavaScript that prepares a message page for display, and the expressions that query or
 * change it afterwards. all() wraps the script texts for injection into one isolated world, where
 * they share globals: bridge() defines quillboxPost, through which links(), size() and pictures()
 * report to the program, and fit() leaves quillboxReflow for the button fold() makes. Their order
 * counts, since folding and fitting change the layout that size() then measures. The height and
 * text scale expressions look for functions that size() and textScale() leave on window, so they
 * find them only in that same world.
 */
#include "ui/web/MessagePageScripts.h"

#include "mail/text/MessageTranslation.h"

#include <QFile>
#include <QWebEngineScript>

namespace qb::MessagePageScripts {

// The attribute on the root is what fold(), fit() and size() test before anything else: on this
// page they return at once, so no "measured" or "scrolled" report comes from it.
const QLatin1StringView kBlankPage("<!doctype html><html data-quillbox-blank><body></body></html>");

// Falls back to the plain scroll height where size() has not defined its function, as on the blank
// page. The fallback is never less than the viewport's height, while quillboxHeight() can answer
// less for a short message.
const QLatin1StringView kHeightExpression(
    "window.quillboxHeight ? quillboxHeight() : document.documentElement.scrollHeight");

// Answers [content width, viewport width]. When the page overflows, the content width is its
// scroll width; otherwise it is the widest element more than one pixel narrower than the viewport,
// since blocks that merely fill the line say nothing about the content. In an 800 pixel viewport a
// 600 pixel table among full-width blocks gives 600, and 0 means that nothing narrower was found.
// size() applies the same rule in its first report.
const QLatin1StringView kWidthExpression(
    "(function(){var d=document.documentElement,cw=d.clientWidth,m=d.scrollWidth>cw?d.scrollWidth:0;\n"
    "var all=document.querySelectorAll('body *');for(var i=0;i<all.length;i++){var r=all[i].getBoundingClientRect();"
    "if(r.width<cw-1&&r.width>m)m=r.width;}\nreturn [m,window.innerWidth];})()");

// The leading test makes this do nothing on a page where textScale() has not run.
// QString::number() writes a decimal point whatever the locale, so 1.25 becomes
// quillboxTextScale(1.25) and not two arguments.
QString textScaleExpression(double scale)
{
    return QLatin1String("window.quillboxTextScale&&quillboxTextScale(") + QString::number(scale, 'g', 12)
        + QLatin1Char(')');
}

// Joins Qt's own channel client with the quillboxPost function the other scripts call. The channel
// opens asynchronously, so posts made before then are replayed in their order once the bridge
// object arrives.
QString bridge()
{
    // Built on the first call and kept, so the resource is read once per run of the program.
    static const QString text = [] {
        QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        QString channel;
        // If the resource cannot be opened, the channel text stays empty and QWebChannel is
        // undefined: quillboxPost still exists and the other scripts run, but their reports stay
        // in the queue.
        if (file.open(QIODevice::ReadOnly))
            channel = QString::fromUtf8(file.readAll());
        // Reports made before the channel is up wait in a queue.
        return channel + QStringLiteral(R"js(
(function(){
  var queue = [], bridge = null;
  window.quillboxPost = function (name, body) {
    if (bridge) bridge.post(name, body); else queue.push([name, body]);
  };
  if (typeof QWebChannel === 'undefined' || !window.qt || !qt.webChannelTransport) return;
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.quillbox;
    for (var i = 0; i < queue.length; i++) bridge.post(queue[i][0], queue[i][1]);
    queue = [];
  });
})();
)js");
    }();
    return text;
}

// Turns bare web and mail addresses in text into links. Matching text nodes are gathered before
// any is replaced, because replacing them during the walk would pull nodes from under the tree
// walker. Text inside existing links, scripts, styles, text areas, buttons or editable parts is
// left alone. The expression is global and so remembers its position between calls, which is why
// lastIndex is set back to 0 before each new text.
QString linkify()
{
    return QStringLiteral(R"js((function(){
  if (!document.body) return;
  // A mail address's own part is at most 64 characters, and starts where a
  // word does: bounded, so that a long run without an "@" is read once.
  var re = /(https?:\/\/[^\s<>"'`]+)|(www\.[a-z0-9-]+(?:\.[a-z0-9-]+)+(?:\/[^\s<>"'`]*)?)|((?<![a-z0-9._%+-])[a-z0-9._%+-]{1,64}@[a-z0-9-]+(?:\.[a-z0-9-]+)+)/ig;
  var SKIP = { A: 1, SCRIPT: 1, STYLE: 1, TEXTAREA: 1, BUTTON: 1 };
  function excluded(n) {
    for (var p = n.parentNode; p && p !== document; p = p.parentNode)
      if (p.nodeType === 1 && (SKIP[p.tagName] || p.isContentEditable)) return true;
    return false;
  }
  var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT), nodes = [], n;
  while ((n = walker.nextNode())) { re.lastIndex = 0; if (re.test(n.nodeValue) && !excluded(n)) nodes.push(n); }
  nodes.forEach(function (node) {
    var text = node.nodeValue, pieces = [], last = 0, m;
    re.lastIndex = 0;
    while ((m = re.exec(text))) {
      var s = m[0].replace(/[.,;:!?'"]+$/, '');
      while (s.charAt(s.length - 1) === ')' && s.split('(').length < s.split(')').length) s = s.slice(0, -1);
      if (!s) continue;
      var href = (s.indexOf('@') > 0 && s.indexOf('://') < 0) ? 'mailto:' + s : (/^www\./i.test(s) ? 'http://' + s : s);
      pieces.push(document.createTextNode(text.slice(last, m.index)));
      var a = document.createElement('a'); a.href = href; a.textContent = s; pieces.push(a);
      last = m.index + s.length; re.lastIndex = last;
    }
    if (!pieces.length) return;
    pieces.push(document.createTextNode(text.slice(last)));
    var f = document.createDocumentFragment();
    pieces.forEach(function (p) { f.appendChild(p); });
    node.parentNode.replaceChild(f, node);
  });
})();)js");
}

// Adds the click handling to linkify(). One capturing listener on the document serves the sent
// links and the made ones alike, and runs before handlers on the elements themselves. It climbs
// from the clicked node to the nearest link with an address, so a click on a picture inside a link
// counts. What is posted is n.href, the address resolved to absolute form, not the attribute as
// written. Other buttons than the primary one are left to the engine.
QString links()
{
    return linkify() + QStringLiteral(R"js(
(function(){
  if (!document.body) return;
  // A clicked link leaves through the program, whatever its scheme: the
  // engine would hand schemes it does not know to the desktop by itself.
  document.addEventListener('click', function (ev) {
    if (ev.defaultPrevented || ev.button !== 0) return;
    for (var n = ev.target; n && n !== document; n = n.parentNode) {
      if (n.nodeType === 1 && n.tagName === 'A' && n.hasAttribute('href')) {
        ev.preventDefault();
        quillboxPost('link', n.href);
        return;
      }
    }
  }, true);
})();)js");
}

// Hides quoted history behind one button. Parts come from three sources: the outermost known quote
// containers; the last top-level blockquote, if at most 300 characters follow it, with the short
// attribution line before it; and a reply marker with all its later siblings. A blockquote
// followed by a 40 character signature is folded, while one with a 400 character answer below it
// stays open. If no text remains outside the parts, nothing is folded, as the message would look
// empty.
QString fold()
{
    // From the marker the script climbs while the node is its parent's only child, so that the
    // siblings taken are those of the whole wrapper. Loose text among them is wrapped in a span,
    // because a text node cannot carry a class, and the next sibling is read before that move.
    // Parts can lie inside one another, so the button goes before the first outermost one in
    // document order. Opening calls quillboxReflow: folded parts have no width, so fit() passed
    // over them.
    return QStringLiteral(R"js((function(){
  var de = document.documentElement, body = document.body;
  if (!body || de.hasAttribute('data-quillbox-blank')) return;
  var QC = 'blockquote[type=cite],.gmail_quote,.gmail_extra,.moz-cite-prefix,.yahoo_quoted,.protonmail_quote';
  var RM = '#divRplyFwdMsg,#x_divRplyFwdMsg,#appendonsend,#x_appendonsend,#mail-editor-reference-message-container,#messageReplySection,hr#stopSpelling';
  function norm(t) { return (t || '').replace(/\s+/g, ' ').trim(); }
  function inQC(e) { return !!(e && e.closest && e.closest(QC)); }
  // The outermost quote containers, and the last blockquote outside them
  // that is inside no other blockquote. Nothing below compares every part
  // with every other: the page is walked a bounded number of times.
  var parts = [], bq = null;
  Array.prototype.forEach.call(body.querySelectorAll(QC), function (e) {
    if (!inQC(e.parentElement)) parts.push(e);
  });
  var quotes = body.querySelectorAll('blockquote');
  for (var q = quotes.length - 1; q >= 0 && !bq; q--) {
    var b = quotes[q];
    if (!(b.parentElement && b.parentElement.closest('blockquote')) && !inQC(b)) bq = b;
  }
  var inParts = new Set(parts);
  if (bq) {
    var r = document.createRange(); r.setStartAfter(bq); r.setEnd(body, body.childNodes.length);
    if (norm(r.toString()).length <= 300) {
      parts.push(bq); inParts.add(bq);
      var prev = bq.previousElementSibling;
      if (prev && prev.tagName !== 'BLOCKQUOTE') {
        var t = norm(prev.textContent);
        if (t.length < 300 && /(wrote|schrieb|a écrit|escribió|escreveu|scrisse|schreef|napisał|написал|yazdı|kirjoitti|skrev):?$|:$/i.test(t)) {
          parts.unshift(prev); inParts.add(prev);
        }
      }
    }
  }
  var marker = body.querySelector(RM);
  if (marker && !inQC(marker)) {
    var node = marker;
    while (!node.previousSibling && !node.nextSibling && node.parentNode && node.parentNode !== body) node = node.parentNode;
    for (var x = node, next; x; x = next) {
      next = x.nextSibling;
      if (x.nodeType === 1) { if (!inParts.has(x)) { parts.push(x); inParts.add(x); } }
      else if (x.nodeType === 3 && /\S/.test(x.nodeValue)) {
        var span = document.createElement('span'); x.parentNode.replaceChild(span, x); span.appendChild(x);
        parts.push(span); inParts.add(span);
      }
    }
  }
  if (!parts.length) return;
  de.classList.add('quillbox-open');
  // The message's own text: any text outside the parts.
  var SKIP = { STYLE: 1, SCRIPT: 1, TITLE: 1 };
  var texts = document.createTreeWalker(body, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, { acceptNode: function (n) {
    if (n.nodeType === 1) return inParts.has(n) || SKIP[n.tagName] ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_SKIP;
    return /\S/.test(n.nodeValue) ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP;
  } });
  if (!texts.nextNode()) return;
  de.classList.remove('quillbox-open');
  var style = document.createElement('style');
  style.textContent = '.quillbox-folded{display:none!important}'
    + '.quillbox-history blockquote,.quillbox-history.quillbox-history{margin-right:0!important}'
    + '.quillbox-history blockquote{margin-left:4px!important;padding-left:8px!important}'
    + '.quillbox-trim{display:inline-block;margin:10px 0;padding:0 7px;height:16px;line-height:14px;border-radius:5px;cursor:pointer;font:600 12px/14px -apple-system,sans-serif;letter-spacing:1px;color:#777!important;background:rgba(127,127,127,.2)!important;user-select:none;-webkit-user-select:none}'
    + '.quillbox-trim:hover{background:rgba(127,127,127,.32)!important}';
  (document.head || de).appendChild(style);
  parts.forEach(function (p) { p.classList.add('quillbox-history', 'quillbox-folded'); });
  var outer = parts.filter(function (p) {
    for (var a = p.parentNode; a && a !== body; a = a.parentNode) if (inParts.has(a)) return false;
    return true;
  });
  outer.sort(function (a, b) { return a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1; });
  var button = document.createElement('div');
  button.className = 'quillbox-trim'; button.textContent = '\u2022\u2022\u2022';
  button.title = 'Show quoted text'; button.setAttribute('role', 'button');
  // Known to the translation by this reference, which no mail can carry: a
  // class or attribute of the button a mail's own markup can have too.
  window[Symbol.for('quillbox.fold')] = button;
  outer[0].parentNode.insertBefore(button, outer[0]);
  button.addEventListener('click', function () {
    if (parts[0].classList.contains('quillbox-folded')) {
      parts.forEach(function (p) { p.classList.remove('quillbox-folded'); });
      button.title = 'Hide quoted text'; de.classList.add('quillbox-open');
      if (window.quillboxReflow) quillboxReflow();
    } else {
      parts.forEach(function (p) { p.classList.add('quillbox-folded'); });
      button.title = 'Show quoted text'; de.classList.remove('quillbox-open');
    }
  });
})();)js");
}

// Narrows blocks that run past the viewport, instead of leaving the page to scroll sideways. Each
// run first restores the styles and widths saved by the last one, so a wider window gets the
// layout as sent and not one already squeezed. Then up to six rounds follow, ending early once the
// overflow is at most one pixel. Each round takes the outermost overflowing blocks, passing over
// those inside one that is still to be narrowed, since narrowing the outer block may be enough.
QString fit()
{
    // Take a 900 pixel table in a div in a 600 pixel viewport. Round one limits the div; if the
    // table still sticks out, round two sets it to full width; if that fails too, round three
    // releases the widths of its cells. record() returns early for an element it already holds, or
    // the narrowed style would replace the original. The cell marks are cleared at the end so that
    // the next run climbs the same steps. Resizing refits only when the width changes, not the
    // height.
    return QStringLiteral(R"js((function(){
  var de = document.documentElement;
  if (de.hasAttribute('data-quillbox-blank')) return;
  function record(e) {
    if (e.hasAttribute('data-quillbox-fit')) return;
    e.setAttribute('data-quillbox-fit', e.getAttribute('style') || '');
    if (e.hasAttribute('width')) e.setAttribute('data-quillbox-width', e.getAttribute('width'));
  }
  function important(e, name, value) { e.style.setProperty(name, value, 'important'); }
  function fit() {
    var b = document.body;
    if (!b) return;
    Array.prototype.forEach.call(document.querySelectorAll('[data-quillbox-fit]'), function (e) {
      var s = e.getAttribute('data-quillbox-fit');
      if (s) e.setAttribute('style', s); else e.removeAttribute('style');
      if (e.hasAttribute('data-quillbox-width')) e.setAttribute('width', e.getAttribute('data-quillbox-width'));
      e.removeAttribute('data-quillbox-fit'); e.removeAttribute('data-quillbox-width');
    });
    var cw = de.clientWidth;
    for (var round = 0; round < 6 && de.scrollWidth > cw + 1; round++) {
      var c = Array.prototype.filter.call(b.querySelectorAll('table,div,blockquote,pre,center,p'), function (e) {
        // A pre whose own box fits but whose lines run past it counts too:
        // its long lines are wrapped rather than the page zoomed out.
        var r = e.getBoundingClientRect();
        return r.width >= 1 && (r.right > cw + 1 || (e.tagName === 'PRE' && e.scrollWidth > e.clientWidth + 1));
      });
      if (!c.length) break;
      // The outermost of them not yet narrowed, found by ancestors: linear in the page.
      var inC = new Set(c);
      var kept = c.filter(function (e) {
        for (var a = e.parentNode; a && a !== b; a = a.parentNode)
          if (inC.has(a) && !a.hasAttribute('data-quillbox-fit')) return false;
        return true;
      });
      kept.forEach(function (e) {
        var was = e.hasAttribute('data-quillbox-fit');
        record(e);
        if (e.tagName === 'TABLE') {
          if (was && !e.hasAttribute('data-quillbox-cells')) {
            e.setAttribute('data-quillbox-cells', '');
            Array.prototype.forEach.call(e.querySelectorAll('td,th'), function (cell) {
              record(cell); cell.removeAttribute('width'); important(cell, 'width', 'auto');
            });
          }
          important(e, 'width', '100%'); important(e, 'max-width', '100%'); important(e, 'table-layout', 'auto');
        } else {
          important(e, 'max-width', '100%'); important(e, 'box-sizing', 'border-box');
          if (e.tagName === 'PRE') important(e, 'white-space', 'pre-wrap');
        }
      });
    }
    Array.prototype.forEach.call(document.querySelectorAll('[data-quillbox-cells]'), function (e) {
      e.removeAttribute('data-quillbox-cells');
    });
  }
  window.quillboxReflow = fit;
  fit();
  window.addEventListener('load', fit);
  var lastWidth = de.clientWidth;
  window.addEventListener('resize', function () {
    if (de.clientWidth !== lastWidth) { lastWidth = de.clientWidth; fit(); }
  });
})();)js");
}

// Measures the page, reports it, and reports again as it changes. The scroll height is never below
// the viewport's, so for a message that fits, quillboxHeight() looks for the real bottom of the
// content: 200 pixels of text in a 600 pixel view give about 200, not 600. Elements ending near
// that bottom add their lower margin, which their rectangles leave out, and the body's own
// padding, border and margin are added last. The result never exceeds the scroll height.
QString size()
{
    // The first report carries width, height and viewport width; later ones carry the height
    // alone. A new height that comes with a changed viewport height at the same width counts as an
    // echo, the page answering a resize of its view. Four echoes are reported and further ones
    // dropped, or a page sized by its viewport could grow without end. Load events do not bubble,
    // so pictures are heard by capture. A scroll landing within a pixel of the position the
    // program asked for is not reported.
    return QStringLiteral(R"js((function(){
  var de = document.documentElement;
  if (de.hasAttribute('data-quillbox-blank')) return;
  function num(v) { v = parseFloat(v); return isNaN(v) ? 0 : v; }
  window.quillboxHeight = function () {
    var s = de.scrollHeight, b = document.body;
    if (s > window.innerHeight || !b) return s;
    var range = document.createRange(); range.selectNodeContents(b);
    var e = range.getBoundingClientRect().bottom;
    var all = b.querySelectorAll('*');
    for (var i = 0; i < all.length; i++) {
      var r = all[i].getBoundingClientRect();
      if (r.height > 0 && r.bottom > e - 64) e = Math.max(e, r.bottom + num(getComputedStyle(all[i]).marginBottom));
    }
    var cs = getComputedStyle(b);
    return Math.min(s, Math.ceil(e + window.scrollY + num(cs.paddingBottom) + num(cs.borderBottomWidth) + num(cs.marginBottom)));
  };
  var cw = de.clientWidth, m = de.scrollWidth > cw ? de.scrollWidth : 0;
  if (document.body) {
    var all = document.body.querySelectorAll('*');
    for (var i = 0; i < all.length; i++) { var w = all[i].getBoundingClientRect().width; if (w < cw - 1 && w > m) m = w; }
  }
  var width = window.innerWidth, height = quillboxHeight(), seen = window.innerHeight, echoes = 0;
  quillboxPost('measured', { w: m, h: height, a: width });
  function report() {
    var w = window.innerWidth, h = quillboxHeight(), vh = window.innerHeight;
    var echo = w === width && vh !== seen;
    seen = vh;
    if (w === width && h === height) return;
    if (echo && ++echoes >= 5) return;
    width = w; height = h;
    quillboxPost('measured', { h: h });
  }
  var observer = new ResizeObserver(report);
  observer.observe(de);
  if (document.body) {
    observer.observe(document.body);
    for (var k = 0; k < document.body.children.length && k < 50; k++) observer.observe(document.body.children[k]);
  }
  document.addEventListener('load', report, true);
  window.addEventListener('load', report);
  // Scrolls the program asks for are told from those the page makes itself.
  var own = null;
  window.quillboxScrollTo = function (y) { own = y; window.scrollTo(window.scrollX, y); };
  window.addEventListener('scroll', function () {
    var y = window.scrollY;
    if (own !== null && Math.abs(y - own) < 1) return;
    own = null;
    quillboxPost('scrolled', { y: y });
  });
})();)js");
}

// Placed after fold() in all(), so that a fold button, if there is one, is already on window when
// this runs.
QString translation()
{
    return MessageTranslation::pageScript();
}

// Scales text from recorded sizes, never from the current ones: at 16 pixels, a scale of 1.5 gives
// 24 and a later scale of 2 gives 32, not 48. All elements are recorded before any is written,
// because sizes are inherited and a changed parent would distort the reading of its children.
QString textScale()
{
    // A line height that does not compute to pixels, such as "normal", is recorded as 0 and left
    // alone, since it follows the font by itself. Scale 1 writes no sizes: it puts back the inline
    // values and priorities the element had, or removes the property where it had none.
    return QStringLiteral(R"js((function(){
  window.quillboxTextScale = function (scale) {
    var b = document.body;
    if (!b) return;
    var els = [b].concat(Array.prototype.slice.call(b.querySelectorAll('*')));
    els.forEach(function (e) {
      if (e.dataset.quillboxFs !== undefined) return;
      var cs = getComputedStyle(e), fs = parseFloat(cs.fontSize);
      e.dataset.quillboxFs = isNaN(fs) ? 0 : fs;
      var lh = /px$/.test(cs.lineHeight) ? parseFloat(cs.lineHeight) : 0;
      e.dataset.quillboxLh = isNaN(lh) ? 0 : lh;
      e.dataset.quillboxOwn = [e.style.getPropertyValue('font-size'), e.style.getPropertyPriority('font-size'),
        e.style.getPropertyValue('line-height'), e.style.getPropertyPriority('line-height')].join('|');
    });
    els.forEach(function (e) {
      var fs = parseFloat(e.dataset.quillboxFs), lh = parseFloat(e.dataset.quillboxLh);
      if (scale === 1) {
        var own = e.dataset.quillboxOwn.split('|');
        if (own[0]) e.style.setProperty('font-size', own[0], own[1]); else e.style.removeProperty('font-size');
        if (own[2]) e.style.setProperty('line-height', own[2], own[3]); else e.style.removeProperty('line-height');
      } else {
        if (fs > 0) e.style.setProperty('font-size', (fs * scale) + 'px', 'important');
        if (lh > 0) e.style.setProperty('line-height', (lh * scale) + 'px', 'important');
      }
    });
  };
})();)js");
}

// Recolours text that can hardly be told from its background. The measure is the usual contrast
// ratio of relative luminances, from 1 for equal colours to 21 for black on white, and text below
// 1.6 is changed. White on white gives 1 and becomes #1a1a1a, as the ground is light; #cccccc on
// white gives about 1.61 and stays. Grounds with a luminance of 0.4 or less get #f2f2f2 instead.
QString colours()
{
    // Only elements with visible characters of their own are judged, at most 4000 of them. A
    // ground no more than half opaque is looked through to the parent's, and white is assumed
    // where none is found; over a picture the contrast is unknown, so that text is skipped.
    // hidden() comes last because it is costly and matters only for low contrast: text the sender
    // concealed, such as a preview line in a tiny font, must not be made to show. Waiting for load
    // lets style sheets apply first.
    return QStringLiteral(R"js((function(){
  function parse(v) {
    var m = /^rgba?\(([^)]*)\)$/.exec(v || '');
    if (!m) return null;
    var p = m[1].split(',').map(function (x) { return parseFloat(x); });
    if (p.length < 3 || isNaN(p[0]) || isNaN(p[1]) || isNaN(p[2])) return null;
    return { r: p[0], g: p[1], b: p[2], a: p.length > 3 && !isNaN(p[3]) ? p[3] : 1 };
  }
  function lin(c) { c /= 255; return c <= 0.03928 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4); }
  function lum(c) { return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b); }
  // What an element and those around it are found to be, asked once each:
  // siblings share their ancestors, so the page is read once, however deep.
  var concealedOf = new Map(), groundOf = new Map();
  function concealed(p) {
    if (!p || p.nodeType !== 1) return false;
    if (concealedOf.has(p)) return concealedOf.get(p);
    var s = getComputedStyle(p);
    var is = s.display === 'none' || parseFloat(s.opacity) < 0.2
      || (s.overflow !== 'visible' && p.getBoundingClientRect().height < 2) || concealed(p.parentElement);
    concealedOf.set(p, is);
    return is;
  }
  // The nearest ground behind an element: a picture, an opaque colour, or none.
  function ground(p, de) {
    if (!p || p === de) return null;
    if (groundOf.has(p)) return groundOf.get(p);
    var ps = getComputedStyle(p), g;
    if (ps.backgroundImage && ps.backgroundImage !== 'none') g = { picture: true };
    else {
      var bg = parse(ps.backgroundColor);
      g = bg && bg.a > 0.5 ? bg : ground(p.parentElement, de);
    }
    groundOf.set(p, g);
    return g;
  }
  function hidden(e, cs) {
    if (cs.visibility === 'hidden' || parseFloat(cs.fontSize) < 9) return true;
    var r = e.getBoundingClientRect();
    if (r.width < 2 || r.height < 2) return true;
    return concealed(e);
  }
  function run() {
    var b = document.body;
    if (!b) return;
    var de = document.documentElement, own = /[^\s\u00a0\u034f\u200b-\u200d\ufeff]/;
    var all = b.querySelectorAll('*'), looked = 0, fixes = [];
    for (var i = 0; i < all.length && looked < 4000; i++) {
      var e = all[i], has = false;
      for (var c = e.firstChild; c; c = c.nextSibling) if (c.nodeType === 3 && own.test(c.nodeValue)) { has = true; break; }
      if (!has) continue;
      looked++;
      var cs = getComputedStyle(e), fg = parse(cs.color);
      if (!fg || fg.a < 0.2) continue;
      var g = ground(e, de);
      if (g && g.picture) continue;
      if (!g) g = { r: 255, g: 255, b: 255, a: 1 };
      var l1 = lum(fg), l2 = lum(g);
      if ((Math.max(l1, l2) + 0.05) / (Math.min(l1, l2) + 0.05) >= 1.6 || hidden(e, cs)) continue;
      fixes.push([e, l2 > 0.4 ? '#1a1a1a' : '#f2f2f2']);
    }
    // Written after all the reading: a change between two reads would
    // make the engine lay the page out again for each.
    fixes.forEach(function (f) { f[0].style.setProperty('color', f[1], 'important'); });
  }
  // No timer: with the page's scripts off the engine runs none, not even ours.
  if (document.readyState === 'complete') run(); else window.addEventListener('load', run);
})();)js");
}

// Posts the address of a double-clicked picture. currentSrc comes first because it names the
// candidate the engine chose from a source set. Pictures of 8 pixels or less either way, such as
// spacers, and those not yet loaded, whose natural size is 0, are ignored, as are schemes other
// than data, http and https.
QString pictures()
{
    return QStringLiteral(R"js((function(){
  document.addEventListener('dblclick', function (ev) {
    for (var n = ev.target; n && n !== document.body; n = n.parentElement) {
      if (n.tagName !== 'IMG') continue;
      var src = n.currentSrc || n.src || '';
      if (n.naturalWidth > 8 && n.naturalHeight > 8 && /^(data:|https?:)/i.test(src)) {
        ev.preventDefault();
        quillboxPost('image', src);
      }
      return;
    }
  }, true);
})();)js");
}

QList<QWebEngineScript> all()
{
    // The order matters: size() posts while it runs, so bridge() must precede it, and it has to
    // measure after fold() and fit() have settled the layout.
    const QList<std::pair<const char *, QString>> sources{
        {"quillbox-bridge", bridge()},       {"quillbox-links", links()},           {"quillbox-fold", fold()},
        {"quillbox-fit", fit()},             {"quillbox-size", size()},             {"quillbox-translate", translation()},
        {"quillbox-text-scale", textScale()}, {"quillbox-colours", colours()},       {"quillbox-pictures", pictures()}};
    QList<QWebEngineScript> out;
    for (const auto &[name, source] : sources) {
        QWebEngineScript script;
        script.setName(QString::fromLatin1(name));
        script.setSourceCode(source);
        // The body is parsed by then, which the scripts need, but pictures may still be loading;
        // fit(), size() and colours() therefore listen for load as well.
        script.setInjectionPoint(QWebEngineScript::DocumentReady);
        // One world for every script lets them call each other's window functions, while the
        // page's own scripts share the document but not these globals.
        script.setWorldId(QWebEngineScript::ApplicationWorld);
        // Frames inside a message get no bridge and send no measurements of their own that could
        // be taken for the page's.
        script.setRunsOnSubFrames(false);
        out.append(script);
    }
    return out;
}

} // namespace qb::MessagePageScripts
