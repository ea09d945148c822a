/*
 * Builds, as one string, the HTML page in which a mail message is written: two style sheets, a
 * content policy, an empty editable region and the script that runs it. Edits reach the host as
 * messages holding the region's HTML and a plain-text reading of it or, once deltas are on, just
 * the changed middle of each. They go to window.editorPost, or wait in an outbox until
 * takeMessages collects them. The host drives the page through window.editorAPI. A delta counts
 * from the content sent last, so a host has to apply messages in order; resend starts afresh with
 * the whole content.
 */
#include "mail/text/ComposeEditorPage.h"

#include "mail/text/ComposeHTML.h"

namespace qb::ComposeEditorPage {

namespace {

// The ids and qb- classes are shared with the script. The full-height chain from html to #editor
// makes a press below the text land on the region itself, which the script's mousedown handler
// tests for. The ring ignores the pointer so that clicks reach the picture beneath. The shimmer
// loops without a jump: on a 100px span the gradient is 200px wide, and a position of -200% means
// (100 - 200) * -2 = 200px, one whole tile, whose end colours match. .qb-long has to follow
// .qb-fixing, because the animation shorthand there would otherwise reset its name and duration.
const QString kStyleSheet = QStringLiteral(
    "html, body { margin: 0; padding: 0; height: 100%; }\n"
    "/* font */\n"
    "#editor { min-height: 100%; box-sizing: border-box; padding: 10px 14px 24px; outline: none; line-height: 1.4; "
    "overflow-wrap: break-word; }\n"
    "blockquote { margin: 0 0 0 2px; padding-left: 10px; border-left: 2px solid; }\n"
    "ul, ol { margin: 0; padding-left: 24px; }\n"
    "img { max-width: 100%; }\n"
    "#qb-imgbar { position: absolute; display: none; z-index: 10; padding: 3px; border-radius: 9px; background: "
    "rgba(30, 30, 32, 0.88); box-shadow: 0 2px 10px rgba(0, 0, 0, 0.25); font: 600 12px -apple-system, system-ui, "
    "sans-serif; -webkit-user-select: none; user-select: none; white-space: nowrap; }\n"
    "#qb-imgbar button { all: unset; display: inline-block; min-width: 24px; padding: 4px 6px; text-align: center; "
    "color: #fff; border-radius: 6px; cursor: default; }\n"
    "#qb-imgbar button:hover, #qb-imgbar button.on { background: rgba(255, 255, 255, 0.24); }\n"
    "#qb-imgbar span { display: inline-block; width: 1px; height: 14px; margin: 0 3px; vertical-align: middle; "
    "background: rgba(255, 255, 255, 0.3); }\n"
    "#qb-imgring { position: absolute; display: none; z-index: 9; box-sizing: border-box; border: 2px solid #3B82F6; "
    "border-radius: 3px; pointer-events: none; }\n"
    "@media (pointer: coarse) { #qb-imgbar { font-size: 15px; } #qb-imgbar button { min-width: 34px; padding: 8px "
    "8px; } }\n"
    "@keyframes qb-shimmer { from { background-position: 0% 0; } to { background-position: -200% 0; } }\n"
    ".qb-fixing, .qb-fixed { background-image: linear-gradient(90deg, #8B5CF6, #3B82F6, #EC4899, #F59E0B, "
    "#8B5CF6); background-size: 200% 100%; -webkit-background-clip: text; background-clip: text; "
    "-webkit-text-fill-color: transparent; animation: qb-shimmer 1.4s linear infinite; }\n"
    ".qb-fixing *, .qb-fixed * { -webkit-text-fill-color: transparent; }\n"
    "@keyframes qb-shimmer-long { from { background-position: 0 0; } to { background-position: 600px 0; } }\n"
    ".qb-long { background-size: 600px 100%; animation-name: qb-shimmer-long; animation-duration: 1.8s; }\n"
    "/* colors */");

// The page script. Plain ES2017, no modules; every entry point is on
// window.editorAPI.
const char16_t kScript[] = uR"js((function () {
'use strict';
var editor = document.getElementById('editor');
var stripsPastedLook = true;
var catchesEscape = false;
var chosen = null;
var dragged = null;
var fixing = null;
var lastFormat = '';
var quiet = 0;
var outbox = [];
var FORMAT_COMMANDS = ['bold', 'italic', 'underline', 'strikeThrough', 'insertUnorderedList', 'insertOrderedList'];
var FORWARD_MARK = '---------- Forwarded message';
// The signature as the region holds it (made inert), when the host said or
// placed one; and whether the user has put the caret anywhere yet.
var signature = '';
var userPlaced = false;

document.execCommand('defaultParagraphSeparator', false, 'div');
document.execCommand('styleWithCSS', false, false);

// ---- messages ----

function post(message) {
  if (typeof window.editorPost === 'function') {
    try { window.editorPost(message); return; } catch (e) {}
  }
  outbox.push(message);
}

function reportFormat() {
  var format = {};
  FORMAT_COMMANDS.forEach(function (c) { format[c] = !!document.queryCommandState(c); });
  var json = JSON.stringify(format);
  if (json !== lastFormat) {
    lastFormat = json;
    post({ format: format });
  }
}

// Typing reports the content after a short quiet spell (and at least every
// REPORT_MOST_MS while typing goes on): the whole HTML and its text rendering
// on every key would make typing slow in a long reply. Changes the script
// makes itself report at once; leaving the region or flush() sends what waits.
var REPORT_QUIET_MS = 150;
var REPORT_MOST_MS = 600;
var reportTimer = null;
var reportFirstAsked = 0;
// With deltas on, a report after the first one carries only what changed
// against the last one sent: [common prefix length, common suffix length,
// the new middle]. Typing above a long quote then sends a few characters.
var sendsDeltas = false;
var sentHTML = null;
var sentText = null;

function delta(before, after) {
  var n = Math.min(before.length, after.length);
  var p = 0;
  while (p < n && before.charCodeAt(p) === after.charCodeAt(p)) p++;
  var s = 0;
  while (s < n - p && before.charCodeAt(before.length - 1 - s) === after.charCodeAt(after.length - 1 - s)) s++;
  return [p, s, after.substring(p, after.length - s)];
}

function report() {
  if (reportTimer !== null) { clearTimeout(reportTimer); reportTimer = null; }
  var html = editor.innerHTML;
  var text = plainText();
  if (sendsDeltas && sentHTML !== null) post({ htmlDelta: delta(sentHTML, html), textDelta: delta(sentText, text) });
  else post({ html: html, text: text });
  if (sendsDeltas) { sentHTML = html; sentText = text; }
  reportFormat();
}

function reportSoon() {
  var now = Date.now();
  if (reportTimer === null) reportFirstAsked = now;
  else clearTimeout(reportTimer);
  var wait = Math.max(0, Math.min(REPORT_QUIET_MS, reportFirstAsked + REPORT_MOST_MS - now));
  reportTimer = setTimeout(report, wait);
}

function flushReport() {
  if (reportTimer !== null) report();
}

// The whole content as it stands, marked as asked for: a send or a save
// waits for it. Later deltas count from it.
function take() {
  if (reportTimer !== null) { clearTimeout(reportTimer); reportTimer = null; }
  var html = editor.innerHTML;
  var text = plainText();
  post({ html: html, text: text, taken: true });
  if (sendsDeltas) { sentHTML = html; sentText = text; }
  reportFormat();
}

// The host asks for the content through the keyboard's own queue with this
// key, so every key pressed before it has reached the page when it comes.
var TAKE_KEY = 'F24';
document.addEventListener('keydown', function (e) {
  if (e.key !== TAKE_KEY && e.keyCode !== 135) return;
  e.preventDefault();
  e.stopPropagation();
  take();
}, true);

document.addEventListener('selectionchange', function () {
  reportFormat();
  placeBar();
});

// ---- making received HTML inert ----

var DROPPED = { SCRIPT: 1, IFRAME: 1, FRAME: 1, FRAMESET: 1, OBJECT: 1, EMBED: 1, APPLET: 1, PORTAL: 1,
  INPUT: 1, BUTTON: 1, SELECT: 1, TEXTAREA: 1, OPTION: 1, KEYGEN: 1, META: 1, LINK: 1, BASE: 1,
  TEMPLATE: 1, NOEMBED: 1, ANIMATE: 1, SET: 1, ANIMATEMOTION: 1, ANIMATETRANSFORM: 1, HANDLER: 1, LISTENER: 1 };
var UNWRAPPED = { FORM: 1, FIELDSET: 1, LABEL: 1, LEGEND: 1, DATALIST: 1, OUTPUT: 1 };
var ADDRESS_ATTRIBUTES = { href: 1, src: 1, action: 1, formaction: 1, background: 1, poster: 1, cite: 1,
  longdesc: 1, data: 1, codebase: 1, lowsrc: 1, dynsrc: 1, srcset: 1, ping: 1, usemap: 1, 'xlink:href': 1,
  'xml:base': 1, manifest: 1, icon: 1, profile: 1, classid: 1, archive: 1 };

function safeAddress(value) {
  var compact = String(value).replace(/[\u0000-\u0020\u007f-\u00a0]/g, '').toLowerCase();
  var scheme = /^([a-z][a-z0-9+.\-]*):/.exec(compact);
  if (!scheme) return true;
  switch (scheme[1]) {
    case 'http': case 'https': case 'mailto': case 'tel': case 'cid': case 'ftp': return true;
    case 'data': return compact.indexOf('data:image/') === 0 && compact.indexOf('data:image/svg') !== 0;
    default: return false;
  }
}

function tagOf(el) { return (el.localName || el.nodeName || '').toUpperCase(); }

function makeInert(root) {
  var elements = Array.prototype.slice.call(root.querySelectorAll('*'));
  elements.forEach(function (el) {
    var tag = tagOf(el);
    if (DROPPED[tag]) { if (el.parentNode) el.parentNode.removeChild(el); return; }
    Array.prototype.slice.call(el.attributes).forEach(function (a) {
      var name = a.name.toLowerCase();
      var bad = name.indexOf('on') === 0 || name === 'srcdoc' || name === 'formaction' ||
        (ADDRESS_ATTRIBUTES[name] && !safeAddress(a.value)) ||
        (name === 'style' && /expression\(|javascript:|vbscript:|behavior:|-moz-binding/i.test(a.value.replace(/[\s\\]/g, '')));
      if (bad) el.removeAttribute(a.name);
    });
    if (UNWRAPPED[tag] && el.parentNode) {
      while (el.firstChild) el.parentNode.insertBefore(el.firstChild, el);
      el.parentNode.removeChild(el);
    }
  });
  var walker = document.createTreeWalker(root, NodeFilter.SHOW_COMMENT);
  var comments = [];
  while (walker.nextNode()) comments.push(walker.currentNode);
  comments.forEach(function (c) { c.parentNode.removeChild(c); });
  return root;
}

// The nodes of an HTML fragment, parsed in an inert document, made inert,
// and adopted into this one without being parsed again.
function inertNodes(html) {
  var doc = new DOMParser().parseFromString('<!doctype html><body>' + (html == null ? '' : String(html)), 'text/html');
  makeInert(doc.body);
  return Array.prototype.slice.call(doc.body.childNodes).map(function (n) { return document.importNode(n, true); });
}

function inertHTML(html) {
  var box = document.createElement('div');
  inertNodes(html).forEach(function (n) { box.appendChild(n); });
  return box.innerHTML;
}

function fragmentOf(html) {
  var fragment = document.createDocumentFragment();
  inertNodes(html).forEach(function (n) { fragment.appendChild(n); });
  return fragment;
}

// ---- plain text ----

// The rendered text counts a line break that ends a block once more than
// the page shows it: a paragraph holding only a break stands for one empty
// line, a break after the words of a paragraph for none.
var EMPTY_LINE = '\uE000';
function withShownBreaks(root) {
  Array.prototype.slice.call(root.querySelectorAll('br')).forEach(function (br) {
    var parent = br.parentElement;
    if (!parent || isInline(parent)) return;
    var after = br.nextSibling;
    while (after && after.nodeType === Node.TEXT_NODE && !/\S/.test(after.textContent)) after = after.nextSibling;
    if (after) return;
    var before = br.previousSibling;
    while (before && before.nodeType === Node.TEXT_NODE && !/\S/.test(before.textContent)) before = before.previousSibling;
    if (before && !(before.nodeType === Node.ELEMENT_NODE && tagOf(before) === 'BR'))
      parent.removeChild(br);
    else
      parent.replaceChild(document.createTextNode(EMPTY_LINE), br);
  });
}

// The editor's text read once, whatever the nesting: quotes and list items
// are marked where they begin and end, the whole read as the page shows
// it, and the marks turned into "> " before each quoted line (once per
// level) and "1. " or "- " before each item of a list outside a quote.
var QUOTE_OPEN = '\uE001', QUOTE_CLOSE = '\uE002', ITEM_OPEN = '\uE003', ITEM_CLOSE = '\uE004';
function plainText() {
  var clone = editor.cloneNode(true);
  clone.removeAttribute('id');
  clone.removeAttribute('contenteditable');
  clone.style.cssText = 'position:absolute;left:-100000px;top:0;width:100000px;';
  document.body.appendChild(clone);
  try {
    withShownBreaks(clone);
    Array.prototype.forEach.call(clone.querySelectorAll('blockquote'), function (q) {
      q.insertBefore(document.createTextNode(QUOTE_OPEN), q.firstChild);
      q.appendChild(document.createTextNode(QUOTE_CLOSE));
    });
    Array.prototype.forEach.call(clone.querySelectorAll('ul, ol'), function (list) {
      if (list.closest('blockquote')) return;
      var numbered = tagOf(list) === 'OL';
      for (var i = 0, item = list.firstElementChild; item; item = item.nextElementSibling, i++)
        item.insertBefore(document.createTextNode(ITEM_OPEN + (numbered ? (i + 1) + '. ' : '- ') + ITEM_CLOSE), item.firstChild);
    });
    var text = clone.innerText.split(EMPTY_LINE).join('')
      // What a quote or an item holds starts right after its mark and ends right before it.
      .replace(/\uE001\n+/g, QUOTE_OPEN).replace(/\n+\uE002/g, QUOTE_CLOSE).replace(/\uE004\n+/g, ITEM_CLOSE);
    var lines = text.split('\n'), depth = 0, out = [];
    for (var k = 0; k < lines.length; k++) {
      var line = lines[k];
      while (line.charAt(0) === QUOTE_OPEN) { depth++; line = line.slice(1); }
      var closes = 0;
      while (line.charAt(line.length - 1) === QUOTE_CLOSE) { closes++; line = line.slice(0, -1); }
      line = line.split(QUOTE_OPEN).join('').split(QUOTE_CLOSE).join('').split(ITEM_OPEN).join('').split(ITEM_CLOSE).join('');
      var prefix = '';
      for (var d = 0; d < depth; d++) prefix += '> ';
      out.push(prefix + line);
      depth = Math.max(0, depth - closes);
    }
    return out.join('\n').replace(/\n+$/, '');
  } finally {
    clone.parentNode.removeChild(clone);
  }
}

// ---- typing shortcuts ----

function insideOf(node, selector) {
  var el = node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement;
  var found = el && el.closest(selector);
  return !!found && editor.contains(found);
}

function selectIn(node, start, end) {
  var range = document.createRange();
  range.setStart(node, start);
  range.setEnd(node, end);
  var sel = window.getSelection();
  sel.removeAllRanges();
  sel.addRange(range);
  return range;
}

var MARKS = [['**', 'bold'], ['__', 'underline'], ['~~', 'strikeThrough'], ['*', 'italic'], ['_', 'italic']];

function applyShortcut(typed) {
  var sel = window.getSelection();
  if (!sel.rangeCount || !sel.isCollapsed) return false;
  var node = sel.anchorNode;
  if (!node || node.nodeType !== Node.TEXT_NODE || !editor.contains(node)) return false;
  var offset = sel.anchorOffset;
  var before = node.nodeValue.slice(0, offset);
  var line = before.replace(/\u00a0/g, ' ');

  if (typed === ' ' && !node.previousSibling && !insideOf(node, 'ul, ol, blockquote') &&
      (line === '- ' || line === '* ' || line === '1. ')) {
    quiet += 1;
    try {
      selectIn(node, 0, offset);
      document.execCommand('delete');
      document.execCommand(line === '1. ' ? 'insertOrderedList' : 'insertUnorderedList');
    } finally { quiet -= 1; }
    return true;
  }

  for (var k = 0; k < MARKS.length; k++) {
    var mark = MARKS[k][0];
    var command = MARKS[k][1];
    if (before.length < mark.length || before.slice(before.length - mark.length) !== mark) continue;
    var closeAt = before.length - mark.length;
    var openAt = closeAt > 0 ? before.lastIndexOf(mark, closeAt - 1) : -1;
    if (openAt < 0) continue;
    var inner = before.slice(openAt + mark.length, closeAt);
    if (inner.length < 1 || /^\s|\s$/.test(inner) || inner.indexOf(mark.charAt(0)) >= 0) continue;
    var previous = openAt > 0 ? before.charAt(openAt - 1) : '';
    if (previous === mark.charAt(0)) continue;
    if (mark.length === 1 && /\w/.test(previous)) continue;
    quiet += 1;
    try {
      node.deleteData(closeAt, mark.length);
      node.deleteData(openAt, mark.length);
      selectIn(node, openAt, openAt + inner.length);
      document.execCommand(command);
      sel = window.getSelection();
      sel.collapseToEnd();
      if (document.queryCommandState(command)) document.execCommand(command);
    } finally { quiet -= 1; }
    return true;
  }
  return false;
}

editor.addEventListener('blur', flushReport);

editor.addEventListener('input', function (e) {
  reportSoon();
  reportFormat();
  placeBar();
  if (quiet === 0 && e.inputType === 'insertText' && e.data) {
    var typed = e.data;
    setTimeout(function () { if (applyShortcut(typed)) report(); }, 0);
  }
});

// ---- pasting ----

var PASTED_LOOK = ['color', 'background', 'background-color', 'background-image', 'font-family', 'font-size',
  'line-height', 'caret-color', '-webkit-text-fill-color', '-webkit-text-stroke-color', 'text-shadow'];

function withoutLook(html) {
  var doc = new DOMParser().parseFromString('<!doctype html><body>' + html, 'text/html');
  var box = makeInert(doc.body);
  Array.prototype.slice.call(box.querySelectorAll('style, meta, link, script, title')).forEach(function (n) {
    n.parentNode.removeChild(n);
  });
  Array.prototype.slice.call(box.querySelectorAll('[style]')).forEach(function (el) {
    PASTED_LOOK.forEach(function (p) { el.style.removeProperty(p); });
    if (!(el.getAttribute('style') || '').trim()) el.removeAttribute('style');
  });
  Array.prototype.slice.call(box.querySelectorAll('font')).forEach(function (f) {
    f.removeAttribute('color'); f.removeAttribute('face'); f.removeAttribute('size');
  });
  Array.prototype.slice.call(box.querySelectorAll('[bgcolor]')).forEach(function (el) { el.removeAttribute('bgcolor'); });
  return box.innerHTML;
}

editor.addEventListener('paste', function (e) {
  var html = e.clipboardData && e.clipboardData.getData('text/html');
  if (!html) return;
  e.preventDefault();
  document.execCommand('insertHTML', false, stripsPastedLook ? withoutLook(html) : inertHTML(html));
});

// ---- Escape ----

document.addEventListener('keydown', function (e) {
  if (!catchesEscape || e.key !== 'Escape' || e.isComposing) return;
  if (e.shiftKey || e.ctrlKey || e.altKey || e.metaKey) return;
  e.preventDefault();
  e.stopPropagation();
  post({ escape: true });
}, true);

// ---- pictures ----

var bar = null;
var ring = null;
var SIZES = { S: 0.25, M: 0.5, L: 1 };

function makeBar() {
  if (bar) return;
  bar = document.createElement('div');
  bar.id = 'qb-imgbar';
  ['S', 'M', 'L', '|', '\u2191', '\u2193'].forEach(function (label) {
    if (label === '|') { bar.appendChild(document.createElement('span')); return; }
    var b = document.createElement('button');
    b.type = 'button';
    b.textContent = label;
    b.setAttribute('data-qb', label);
    b.addEventListener('click', function (e) {
      e.preventDefault();
      if (!chosen) return;
      if (SIZES[label]) resize(chosen, label);
      else move(chosen, label === '\u2191' ? -1 : 1);
    });
    bar.appendChild(b);
  });
  bar.addEventListener('mousedown', function (e) { e.preventDefault(); });
  ring = document.createElement('div');
  ring.id = 'qb-imgring';
  document.body.appendChild(ring);
  document.body.appendChild(bar);
}

function textWidth() {
  var style = window.getComputedStyle(editor);
  return editor.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
}

function widthFor(img, size) {
  var full = textWidth();
  var natural = img.naturalWidth || full;
  return Math.max(24, Math.round(Math.min(natural, SIZES[size] * full)));
}

function resize(img, size) {
  var width = widthFor(img, size);
  img.removeAttribute('height');
  img.setAttribute('width', String(width));
  img.style.width = width + 'px';
  img.style.height = 'auto';
  img.style.maxHeight = '';
  img.style.maxWidth = '100%';
  report();
  placeBar();
}

function blockOfPicture(img) {
  var block = img;
  while (block.parentNode && block.parentNode !== editor) block = block.parentNode;
  return block.parentNode === editor ? block : null;
}

function move(img, direction) {
  var block = blockOfPicture(img);
  if (!block) return;
  var alone = block === img || (block.querySelectorAll('img').length === 1 && !/\S/.test(block.textContent));
  if (alone) {
    var other = direction < 0 ? block.previousSibling : block.nextSibling;
    if (!other) return;
    if (direction < 0) editor.insertBefore(block, other);
    else editor.insertBefore(other, block);
  } else {
    var holder = document.createElement('div');
    holder.appendChild(img);
    editor.insertBefore(holder, direction < 0 ? block : block.nextSibling);
  }
  report();
  img.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  placeBar();
}

function choose(img) {
  chosen = img;
  placeBar();
}

function placeBar() {
  if (!bar) return;
  if (!chosen || !editor.contains(chosen)) {
    chosen = null;
    bar.style.display = 'none';
    ring.style.display = 'none';
    return;
  }
  var rect = chosen.getBoundingClientRect();
  var sx = window.scrollX;
  var sy = window.scrollY;
  ring.style.display = 'block';
  ring.style.left = (rect.left + sx - 2) + 'px';
  ring.style.top = (rect.top + sy - 2) + 'px';
  ring.style.width = (rect.width + 4) + 'px';
  ring.style.height = (rect.height + 4) + 'px';
  bar.style.display = 'block';
  Array.prototype.slice.call(bar.querySelectorAll('button')).forEach(function (b) {
    var size = b.getAttribute('data-qb');
    if (SIZES[size]) b.classList.toggle('on', Math.abs(widthFor(chosen, size) - rect.width) <= 1);
  });
  var top = rect.top - bar.offsetHeight - 6;
  if (top < 2) top = rect.top + 6;
  var left = Math.min(Math.max(rect.left, 2), window.innerWidth - bar.offsetWidth - 2);
  bar.style.top = (top + sy) + 'px';
  bar.style.left = (Math.max(left, 2) + sx) + 'px';
}

editor.addEventListener('click', function (e) {
  var target = e.target;
  if (target && tagOf(target) === 'IMG' && editor.contains(target)) {
    makeBar();
    choose(target);
  } else {
    choose(null);
  }
});
window.addEventListener('resize', placeBar);
window.addEventListener('scroll', placeBar, true);
editor.addEventListener('blur', function () {
  setTimeout(function () { if (document.activeElement !== editor) choose(null); }, 0);
});

// ---- dragging ----

editor.addEventListener('dragstart', function (e) {
  if (e.target && tagOf(e.target) === 'IMG') { dragged = e.target; choose(null); }
});
document.addEventListener('dragover', function (e) {
  if (dragged || (e.dataTransfer && Array.prototype.indexOf.call(e.dataTransfer.types || [], 'Files') >= 0)) {
    e.preventDefault();
  }
  if (dragged && document.caretRangeFromPoint) {
    var r = document.caretRangeFromPoint(e.clientX, e.clientY);
    if (r) { var sel = window.getSelection(); sel.removeAllRanges(); sel.addRange(r); }
  }
});
document.addEventListener('drop', function (e) {
  if (dragged) {
    e.preventDefault();
    var picture = dragged;
    dragged = null;
    var r = document.caretRangeFromPoint ? document.caretRangeFromPoint(e.clientX, e.clientY) : null;
    if (r && editor.contains(r.startContainer) && !picture.contains(r.startContainer)) {
      r.insertNode(picture);
      report();
      makeBar();
      choose(picture);
    }
    return;
  }
  // Files are the app's to take as attachments; the page inserts none.
  if (e.dataTransfer && Array.prototype.indexOf.call(e.dataTransfer.types || [], 'Files') >= 0) e.preventDefault();
});
document.addEventListener('dragend', function () { dragged = null; });

// ---- signatures and what was written ----

function quoteAnchor() {
  var quote = editor.querySelector('blockquote');
  if (quote) return quote.previousElementSibling || quote;
  var children = editor.childNodes;
  for (var i = 0; i < children.length; i++) {
    if ((children[i].textContent || '').indexOf(FORWARD_MARK) === 0) return children[i];
  }
  return null;
}

function emptyLine() {
  var d = document.createElement('div');
  d.appendChild(document.createElement('br'));
  return d;
}

function swapSignature(oldSignature, newSignature) {
  var oldHTML = oldSignature ? inertHTML(oldSignature) : '';
  var newHTML = newSignature ? inertHTML(newSignature) : '';
  if (oldHTML) {
    var current = editor.innerHTML;
    var at = current.indexOf(oldHTML);
    if (at < 0) return false;
    var before = current.slice(0, at), after = current.slice(at + oldHTML.length);
    if (!newHTML) {
      // The two empty lines that came with the signature go with it, so
      // taking it out and putting it back leaves the body as it was.
      var line = '<div><br></div>', rest = after;
      for (var n = 0; n < 2 && rest.startsWith(line); n++) rest = rest.slice(line.length);
      if (rest.length && rest !== after) after = rest;
      else
        for (var m = 0; m < 2 && before.endsWith(line); m++) before = before.slice(0, before.length - line.length);
    }
    var changed = before + newHTML + after;
    editor.replaceChildren.apply(editor, inertNodes(changed));
    signature = newHTML;
    report();
    return true;
  }
  if (!newHTML) return false;
  signature = newHTML;
  var anchor = quoteAnchor();
  var fragment = fragmentOf(newHTML);
  if (anchor) {
    fragment.appendChild(emptyLine());
    fragment.appendChild(emptyLine());
    anchor.parentNode.insertBefore(fragment, anchor);
  } else {
    editor.appendChild(emptyLine());
    editor.appendChild(emptyLine());
    editor.appendChild(fragment);
  }
  report();
  return true;
}

function serializedLength(node) {
  if (node.nodeType === Node.ELEMENT_NODE) return node.outerHTML.length;
  var box = document.createElement('div');
  box.appendChild(node.cloneNode(true));
  return box.innerHTML.length;
}

// The child of the region that what the user writes ends before: where the
// signature starts, else the quote (or forwarded message); none when the
// whole region is the user's.
function writtenEnd(sigHTML) {
  var kept = null;
  if (sigHTML) {
    var at = editor.innerHTML.indexOf(sigHTML);
    if (at >= 0) {
      var place = 0;
      for (var child = editor.firstChild; child; child = child.nextSibling) {
        if (place === at) { kept = child; break; }
        place += serializedLength(child);
        if (place > at) break;
      }
    }
  }
  if (!kept) {
    var anchor = quoteAnchor();
    while (anchor && anchor.parentNode !== editor) anchor = anchor.parentNode;
    kept = anchor;
  }
  return kept;
}

function isBlankLine(node) {
  if ((node.textContent || '').replace(/[\s\u00a0]/g, '') !== '') return false;
  return !(node.nodeType === Node.ELEMENT_NODE && node.querySelector('img'));
}

// The caret where the user goes on writing: at the end of the last line
// written above the signature or quote, or on the first line while nothing
// is written there yet (never inside the signature below).
function caretToWritten() {
  var end = writtenEnd(signature);
  var last = null;
  for (var n = editor.firstChild; n && n !== end; n = n.nextSibling) if (!isBlankLine(n)) last = n;
  var first = editor.firstChild;
  var range = document.createRange();
  if (last) {
    range.selectNodeContents(last);
    var tail = last.lastChild;
    if (tail && tail.nodeName === 'BR') range.setEndBefore(tail);
    range.collapse(false);
  } else if (first && first !== end && first.nodeType === Node.ELEMENT_NODE) {
    range.setStart(first, 0);
    range.collapse(true);
  } else {
    range.setStart(editor, 0);
    range.collapse(true);
  }
  editor.focus();
  var sel = window.getSelection();
  sel.removeAllRanges();
  sel.addRange(range);
}

// A press on the region's own ground below everything in it (an empty body
// is mostly that) puts the caret where the user writes, not at the end of
// the signature that happens to be nearest.
editor.addEventListener('mousedown', function (e) {
  if (e.button === 0 && e.target === editor && e.detail <= 1) {
    var all = document.createRange();
    all.selectNodeContents(editor);
    var box = all.getBoundingClientRect();
    if (!editor.firstChild || e.clientY > box.bottom) {
      e.preventDefault();
      caretToWritten();
      userPlaced = true;
      return;
    }
  }
  userPlaced = true;
});
editor.addEventListener('keydown', function () { userPlaced = true; });

function replaceWritten(html, sig) {
  var sigHTML = sig ? inertHTML(sig) : '';
  if (sigHTML) signature = sigHTML;
  var kept = writtenEnd(sigHTML);
  editor.focus();
  var range = document.createRange();
  range.setStart(editor, 0);
  if (kept) range.setEndBefore(kept);
  else range.setEnd(editor, editor.childNodes.length);
  var sel = window.getSelection();
  sel.removeAllRanges();
  sel.addRange(range);
  var inserted = inertHTML(html) + (kept ? '<div><br></div><div><br></div>' : '');
  quiet += 1;
  try {
    if (inserted) document.execCommand('insertHTML', false, inserted);
    else document.execCommand('delete');
  } finally { quiet -= 1; }
  focusStart();
  report();
}

function focusStart() {
  editor.focus();
  var range = document.createRange();
  range.setStart(editor, 0);
  range.collapse(true);
  var sel = window.getSelection();
  sel.removeAllRanges();
  sel.addRange(range);
}

// ---- word corrections ----

function isInline(el) { return /^inline/.test(window.getComputedStyle(el).display); }

function blockOf(node) {
  var el = node.parentElement;
  while (el && el !== editor && isInline(el)) el = el.parentElement;
  return el;
}

function fixStop() {
  var children = editor.childNodes;
  for (var i = 0; i < children.length; i++) {
    var c = children[i];
    if (c.nodeType === Node.ELEMENT_NODE && (tagOf(c) === 'BLOCKQUOTE' || c.querySelector('blockquote'))) return c;
    if ((c.textContent || '').indexOf(FORWARD_MARK) === 0) return c;
  }
  return null;
}

function lineFeedsBetween(a, b) {
  var range = document.createRange();
  range.setStartAfter(a);
  range.setEndBefore(b);
  var count = 0;
  var root = range.commonAncestorContainer;
  var walker = document.createTreeWalker(root.nodeType === Node.ELEMENT_NODE ? root : root.parentNode,
    NodeFilter.SHOW_ELEMENT);
  while (walker.nextNode()) {
    var el = walker.currentNode;
    if (tagOf(el) === 'BR' && range.intersectsNode(el) && !a.contains(el) && !b.contains(el)) count += 1;
  }
  if (blockOf(a) !== blockOf(b)) count += 1;
  return '\n'.repeat(Math.min(count, 2));
}

function unwrap(marks) {
  marks.forEach(function (mark) {
    var parent = mark.parentNode;
    if (!parent) return;
    while (mark.firstChild) parent.insertBefore(mark.firstChild, mark);
    parent.removeChild(mark);
    parent.normalize();
  });
}

function beginFix() {
  if (fixing || editor.querySelector('[data-qb-fixing]')) return '';
  var sel = window.getSelection();
  var range = null;
  if (sel.rangeCount && !sel.isCollapsed && editor.contains(sel.getRangeAt(0).commonAncestorContainer)) {
    range = sel.getRangeAt(0).cloneRange();
  } else {
    range = document.createRange();
    range.selectNodeContents(editor);
    var stop = fixStop();
    if (stop) range.setEndBefore(stop);
  }
  var parts = [];
  var walker = document.createTreeWalker(editor, NodeFilter.SHOW_TEXT);
  while (walker.nextNode()) {
    var node = walker.currentNode;
    if (!range.intersectsNode(node)) continue;
    var start = node === range.startContainer ? range.startOffset : 0;
    var end = node === range.endContainer ? range.endOffset : node.nodeValue.length;
    if (end <= start) continue;
    var part = node.nodeValue.slice(start, end);
    if (!/\S/.test(part) && node.nodeValue.indexOf('\n') >= 0) continue;
    parts.push({ node: node, start: start, end: end });
  }
  var marks = parts.map(function (p) {
    var node = p.node;
    if (p.end < node.nodeValue.length) node.splitText(p.end);
    if (p.start > 0) node = node.splitText(p.start);
    var span = document.createElement('span');
    span.setAttribute('data-qb-fixing', '1');
    span.className = 'qb-fixing';
    node.parentNode.insertBefore(span, node);
    span.appendChild(node);
    return span;
  });
  if (!marks.some(function (m) { return /\S/.test(m.textContent); })) {
    unwrap(marks);
    return '';
  }
  var text = '';
  var segments = [];
  marks.forEach(function (m, i) {
    if (i > 0) text += lineFeedsBetween(marks[i - 1], m);
    var start = text.length;
    text += m.firstChild.nodeValue;
    segments.push({ node: m.firstChild, start: start, end: text.length });
  });
  var long = marks.length > 3 || marks.some(function (m) {
    return m.getClientRects().length > 1 || m.getBoundingClientRect().width > 300;
  });
  if (long) marks.forEach(function (m) { m.classList.add('qb-long'); });
  fixing = { marks: marks, segments: segments, text: text };
  sel.removeAllRanges();
  return text;
}

function pieces(text) { return text.match(/\n|[^\S\n]+|\S+/g) || []; }

function compareWords(earlier, later) {
  var a = pieces(earlier);
  var b = pieces(later);
  var s = 0;
  while (s < a.length && s < b.length && a[s] === b[s]) s += 1;
  var e = 0;
  while (e < a.length - s && e < b.length - s && a[a.length - 1 - e] === b[b.length - 1 - e]) e += 1;
  var position = 0;
  for (var k = 0; k < s; k++) position += a[k].length;
  var x = a.slice(s, a.length - e);
  var y = b.slice(s, b.length - e);
  if (!x.length && !y.length) return [];
  if (x.length * y.length > 4000000) {
    return [{ start: position, end: position + x.join('').length, text: y.join('') }];
  }
  var n = x.length;
  var m = y.length;
  var w = m + 1;
  var lcs = new Uint16Array((n + 1) * (m + 1));
  for (var i = n - 1; i >= 0; i--) {
    for (var j = m - 1; j >= 0; j--) {
      lcs[i * w + j] = x[i] === y[j] ? lcs[(i + 1) * w + j + 1] + 1 : Math.max(lcs[(i + 1) * w + j], lcs[i * w + j + 1]);
    }
  }
  var changes = [];
  var open = null;
  i = 0;
  j = 0;
  var p = position;
  while (i < n || j < m) {
    if (i < n && j < m && x[i] === y[j]) {
      if (open) { changes.push(open); open = null; }
      p += x[i].length;
      i += 1;
      j += 1;
      continue;
    }
    if (!open) open = { start: p, end: p, text: '' };
    if (j < m && (i >= n || lcs[i * w + j + 1] >= lcs[(i + 1) * w + j])) {
      open.text += y[j];
      j += 1;
    } else {
      open.end += x[i].length;
      p += x[i].length;
      i += 1;
    }
  }
  if (open) changes.push(open);
  return changes;
}

function applyChange(segments, change) {
  var text = change.text.replace(/\n/g, ' ');
  var first = true;
  var touched = false;
  segments.forEach(function (seg) {
    if (!(seg.start < change.end && change.start < seg.end)) return;
    touched = true;
    var from = Math.max(change.start, seg.start) - seg.start;
    var to = Math.min(change.end, seg.end) - seg.start;
    seg.node.replaceData(from, to - from, first ? text : '');
    first = false;
  });
  if (touched || !text) return;
  var at = change.start;
  var i;
  for (i = 0; i < segments.length; i++) {
    if (segments[i].start < at && at <= segments[i].end) {
      segments[i].node.insertData(at - segments[i].start, text);
      return;
    }
  }
  for (i = 0; i < segments.length; i++) {
    if (segments[i].start === at) { segments[i].node.insertData(0, text); return; }
  }
  if (!/\S/.test(text)) return;
  for (i = segments.length - 1; i >= 0; i--) {
    if (segments[i].end <= at) { segments[i].node.appendData(text); return; }
  }
  for (i = 0; i < segments.length; i++) {
    if (segments[i].start >= at) { segments[i].node.insertData(0, text); return; }
  }
}

function endFix(corrected) {
  var f = fixing;
  fixing = null;
  var marks = Array.prototype.slice.call(editor.querySelectorAll('[data-qb-fixing]'));
  if (!marks.length) return;
  var untouched = !!f && marks.length === f.marks.length &&
    marks.map(function (m) { return m.textContent; }).join('\u0000') ===
    f.segments.map(function (s) { return f.text.slice(s.start, s.end); }).join('\u0000');
  if (corrected === null || corrected === undefined || !untouched) {
    unwrap(marks);
    report();
    return;
  }
  var lead = /^\s*/.exec(f.text)[0];
  var trail = f.text.length > lead.length ? /\s*$/.exec(f.text)[0] : '';
  var later = lead + String(corrected).trim() + trail;
  var changes = compareWords(f.text, later);
  for (var i = changes.length - 1; i >= 0; i--) applyChange(f.segments, changes[i]);
  marks.forEach(function (m) {
    m.removeAttribute('data-qb-fixing');
    m.classList.remove('qb-fixing');
    m.classList.add('qb-fixed');
  });
  report();
  setTimeout(function () { unwrap(marks.filter(function (m) { return m.parentNode; })); report(); }, 1200);
}

// ---- the page object ----

window.editorAPI = {
  set: function (html) {
    editor.replaceChildren.apply(editor, inertNodes(html));
    choose(null);
  },
  keepPastedStyle: function () { stripsPastedLook = false; },
  insertPlain: function (text) {
    editor.focus();
    quiet += 1;
    try { document.execCommand('insertText', false, String(text)); } finally { quiet -= 1; }
    report();
  },
  beginFix: beginFix,
  endFix: endFix,
  catchEscape: function () { catchesEscape = true; },
  flush: function () { flushReport(); },
  take: take,
  // Read-only while a send waits: what goes is what was shown at the press.
  setEditable: function (on) { editor.setAttribute('contenteditable', on ? 'true' : 'false'); },
  sendDeltas: function () { sendsDeltas = true; sentHTML = null; sentText = null; },
  resend: function () { sentHTML = null; sentText = null; report(); },
  html: function () { return editor.innerHTML; },
  text: function () { return plainText(); },
  focusStart: focusStart,
  // Which signature the region holds, for finding where the user's text ends.
  setSignature: function (html) { signature = html ? inertHTML(String(html)) : ''; },
  // The region takes the keyboard (Tab from the field above): the caret the
  // user left, else where they write.
  focusWritten: function () {
    if (userPlaced && editor.contains(window.getSelection().anchorNode)) editor.focus();
    else caretToWritten();
  },
  exec: function (command, value) {
    editor.focus();
    quiet += 1;
    try { document.execCommand(command, false, value === undefined ? null : value); } finally { quiet -= 1; }
    report();
  },
  link: function (address) {
    editor.focus();
    var sel = window.getSelection();
    quiet += 1;
    try {
      if (!sel.rangeCount || sel.isCollapsed) {
        var a = document.createElement('a');
        a.setAttribute('href', String(address));
        a.textContent = String(address);
        document.execCommand('insertHTML', false, a.outerHTML);
      } else {
        document.execCommand('createLink', false, String(address));
      }
    } finally { quiet -= 1; }
    report();
  },
  clearFormatting: function () {
    editor.focus();
    quiet += 1;
    try {
      document.execCommand('removeFormat');
      document.execCommand('unlink');
      document.execCommand('formatBlock', false, 'div');
    } finally { quiet -= 1; }
    report();
  },
  image: function (address) {
    editor.focus();
    var img = document.createElement('img');
    img.setAttribute('src', String(address));
    img.setAttribute('alt', '');
    img.setAttribute('style', 'max-width: 100%; max-height: 120px');
    quiet += 1;
    try { document.execCommand('insertHTML', false, inertHTML(img.outerHTML)); } finally { quiet -= 1; }
    report();
  },
  insertPicture: function (address) {
    editor.focus();
    var img = document.createElement('img');
    img.setAttribute('src', String(address));
    img.setAttribute('alt', '');
    img.setAttribute('style', 'max-width: 100%');
    quiet += 1;
    try { document.execCommand('insertHTML', false, inertHTML(img.outerHTML) + '<div><br></div>'); } finally { quiet -= 1; }
    report();
  },
  swapSignature: swapSignature,
  replaceWritten: replaceWritten,
  prepend: function (html) {
    editor.focus();
    var nodes = inertNodes(html);
    var before = editor.firstChild;
    nodes.forEach(function (n) { editor.insertBefore(n, before); });
    var range = document.createRange();
    if (before) range.setStartBefore(before);
    else range.setStart(editor, editor.childNodes.length);
    range.collapse(true);
    var sel = window.getSelection();
    sel.removeAllRanges();
    sel.addRange(range);
    report();
  },
  takeMessages: function () {
    var taken = outbox;
    outbox = [];
    return taken;
  }
};
})();)js";

} // namespace

// The rules that differ between light and dark, kept to colours so that swapping this text in the
// page's second style element leaves font and layout alone. They have to come after the main
// sheet: its "border-left: 2px solid" on blockquote also resets the border's colour, and
// border-left-color here has the same specificity, so it holds only by being later. The picture
// bar and ring need nothing from here, since the script hangs them on the body, outside #editor,
// and they carry colours of their own.
QString colourSheet(bool dark)
{
    // Light mode has no !important, so these are defaults: a colour the message sets inline still
    // wins, as a span with color: red inside a quote stays red while the words around it take
    // #555555 from the blockquote. Text written for a white ground can be shown as it is.
    if (!dark)
        return QStringLiteral("html, body { background: #ffffff; } body { color: #171717; } blockquote { "
                              "border-left-color: #d0d0d0; color: #555555; } a { color: #3F86F7; }");
    // Dark mode overrides the message's own inline colours, since black text meant for white paper
    // would vanish on #282828. Links and quotes are left out of the #editor selector because its
    // id would outrank the plain "a" and "blockquote" rules that follow. The bare blockquote
    // beside it still clears a quote's background, and the later rule then sets its text to
    // #B4B4B4. A span with color: #000 inside a link inherits, and so comes out in the link's
    // #6EA8FF. Only background-color is cleared, not background-image, so the gradient of the
    // correction shimmer still shows.
    return QStringLiteral("html, body { background: #282828; } body { color: #EDEDED; } blockquote { border-left-color: "
                          "#555555; color: #B4B4B4; } #editor *:not(a):not(blockquote), blockquote { color: inherit "
                          "!important; background-color: transparent !important; } blockquote { color: #B4B4B4 "
                          "!important; } a, a * { color: #6EA8FF !important; }");
}

// Makes the rule that takes the place of the font marker in the main sheet. It sets the font on
// the body, from which the region and the message text inherit it; markup in the message that
// names a font or size of its own still overrides it. An unset family is handed on as it is, which
// leaves the choice of fallback to composeFontStack. The size is in CSS pixels and should be
// positive, since CSS discards a font declaration with a negative size.
QString fontRule(const std::optional<QString> &fontFamily, int size)
{
    // With size 14 this gives "body { font: 14px ", then the stack, then "; }". The shorthand
    // needs both a size and a family: were the stack empty or not a valid CSS family list, the
    // browser would drop the whole declaration and the size with it. The shorthand also resets
    // line-height on the body, which does no harm because #editor sets its own 1.4, and the
    // picture bar likewise names its own font.
    return QLatin1String("body { font: ") + QString::number(size) + QLatin1String("px ")
        + ComposeHTML::composeFontStack(fontFamily) + QLatin1String("; }");
}

QString script() { return QString::fromUtf16(kScript); }

// Puts the document together in an order that matters. The policy stands ahead of the styles and
// script because a meta policy governs only what follows it; it names no script or style source,
// so the inline ones still run. The region has to precede the script, which looks up #editor as
// soon as it runs and attaches its listeners there. The region starts empty: a host fills it with
// editorAPI.set, which posts no report of its own, so a host that needs the content as the page
// holds it calls take or resend afterwards.
QString page(bool dark, const std::optional<QString> &fontFamily, int fontSize, const std::optional<int> &overrideSize)
{
    // Works on a copy, because replace changes the string in place and kStyleSheet has to keep
    // both markers for the next call. A marker is found by its exact text, so it must be spelled
    // the same here and in the sheet. A mismatch raises no error: the marker stays behind as an
    // ordinary CSS comment, and for the font one the page falls back to the browser's default
    // font.
    QString sheet = kStyleSheet;
    // The colours stand in a sheet of their own, which the editor swaps when
    // the appearance changes while the page is open.
    sheet.replace(QLatin1String("/* colors */"), QString());
    // An override takes precedence over the usual size whenever it holds a value: with fontSize 14
    // and an override of 18 the rule says 18px, and with an empty override it says 14px. Only an
    // empty optional falls back, so an override of 0 counts as set and would give 0px. Where the
    // rule lands in the sheet doesn't matter, as no other rule there sets a font on the body.
    sheet.replace(QLatin1String("/* font */"), fontRule(fontFamily, overrideSize.value_or(fontSize)));
    // Nothing in the page may load plug-ins, frames or forms, or move its base.
    return QLatin1String("<!doctype html><meta charset=\"utf-8\">"
                         "<meta http-equiv=\"Content-Security-Policy\" content=\"object-src 'none'; frame-src "
                         "'none'; form-action 'none'; base-uri 'none'\">"
                         "<style>")
        + sheet + QLatin1String("</style><style id=\"qb-colours\">") + colourSheet(dark)
        + QLatin1String("</style><body><div id=\"editor\" contenteditable=\"true\" spellcheck=\"true\"></div><script>")
        + script() + QLatin1String("</script></body>");
}

} // namespace qb::ComposeEditorPage
