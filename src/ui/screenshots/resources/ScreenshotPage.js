// The screenshot page's own script. It runs at the end of every document of
// the page, in the page and in the message's frame, and tells the two apart.
(function () {
  'use strict';
  var TALLEST = __TALLEST__;

  function post(message) {
    try { if (window.top.__qbPost) window.top.__qbPost(message); } catch (e) {}
  }

  // ---- the frame's half -------------------------------------------------
  if (window !== window.top) {
    var page;
    try { page = window.top; void page.document.documentElement; } catch (e) { return; }
    var exporting = page.document.documentElement.dataset.mode === 'export';
    if (!exporting) {
      ['mousedown', 'mousemove', 'mouseup', 'keydown'].forEach(function (name) {
        document.addEventListener(name, function (event) {
          if (page.quillbox && page.quillbox.on) page.quillbox.on(name, document, event);
        }, true);
      });
    }
    // Links are never followed from the picture's page.
    document.addEventListener('click', function (event) { event.preventDefault(); }, true);
    page.__quillboxFrame = document;
    if (page.quillbox && page.quillbox.frameReady) page.quillbox.frameReady(document);
    var whenLoaded = function () {
      page.__quillboxLoaded = true;
      if (page.quillbox && page.quillbox.loaded) page.quillbox.loaded();
    };
    if (document.readyState === 'complete') whenLoaded();
    else window.addEventListener('load', whenLoaded);
    return;
  }

  // ---- the page's half --------------------------------------------------
  var root = document.documentElement;
  var frame = document.querySelector('iframe.email');
  var card = document.querySelector('.card');
  var top = document.querySelector('.top');
  var overlay = document.querySelector('.overlay');
  var ui = document.querySelector('.qb-ui');
  if (!frame || !card || !top || !overlay) return;
  var stage = document.querySelector('.stage') || card;
  var exportForm = root.dataset.mode === 'export';
  var doc = null;

  function fit() {
    if (!doc) return;
    var froot = doc.documentElement, body = doc.body;
    froot.style.transform = '';
    froot.style.transformOrigin = '';
    frame.style.height = '1px';
    var W = frame.clientWidth;
    var contentWidth = Math.max(froot.scrollWidth, body ? body.scrollWidth : 0);
    var scale = 1;
    if (contentWidth > W + 1) {
      scale = W / contentWidth;
      froot.style.transformOrigin = '0 0';
      froot.style.transform = 'scale(' + scale + ')';
    }
    var contentHeight = Math.max(froot.scrollHeight, body ? body.scrollHeight : 0);
    frame.style.height = Math.min(Math.ceil(contentHeight * scale), TALLEST) + 'px';
  }

  function boxSize(element) {
    var r = element.getBoundingClientRect();
    return { width: Math.ceil(r.width), height: Math.ceil(r.height) };
  }

  // The export form's size as laid out, fractions kept: the picture ends
  // where the stage does, not on a row of the page past it.
  function exactSize(element) {
    var r = element.getBoundingClientRect();
    return { width: r.width, height: r.height };
  }

  if (exportForm) {
    var sent = false;
    var exported = {
      frameReady: function (d) {
        if (doc === d) return;
        doc = d;
        fit();
        if (d.readyState === 'complete' || window.__quillboxLoaded) exported.loaded();
      },
      loaded: function () {
        fit();
        if (sent) return;
        requestAnimationFrame(function () {
          requestAnimationFrame(function () {
            fit();
            if (sent) return;
            sent = true;
            var s = exactSize(stage);
            post({ type: 'ready', width: s.width, height: s.height });
          });
        });
      },
      fit: function () { fit(); return true; },
      size: function () { var s = exactSize(stage); return { type: 'ready', width: s.width, height: s.height }; },
      on: function () {}
    };
    window.quillbox = exported;
    if (window.__quillboxFrame) exported.frameReady(window.__quillboxFrame);
    return;
  }

  // ---- editing ------------------------------------------------------------
  var tool = 'stars';
  var tint = 'rgba(250, 204, 21, 0.5)';
  var ink = '#dc2626';
  var dark = root.classList.contains('dark');
  var history = [], position = -1;
  var selected = null, writing = null, press = null;
  var hover = null, outline = null;
  if (ui) {
    hover = document.createElement('div'); hover.className = 'qb-hover'; ui.appendChild(hover);
    outline = document.createElement('div'); outline.className = 'qb-outline'; ui.appendChild(outline);
  }

  function frameBody() { return doc && doc.body; }

  function insideSkipped(node) {
    for (var p = node.parentNode; p && p.nodeType === 1; p = p.parentNode) {
      var tag = p.tagName;
      if (tag === 'STYLE' || tag === 'SCRIPT' || tag === 'TITLE' || tag === 'HEAD') return true;
      if (p.classList && (p.classList.contains('brand') || p.classList.contains('qb-note'))) return true;
    }
    return false;
  }

  function editable(node) {
    if (!node || node.nodeType !== 3 || insideSkipped(node)) return false;
    if (node.ownerDocument === document) return top.contains(node);
    return true;
  }

  function textNodes(under) {
    var out = [];
    if (!under) return out;
    var walker = (under.ownerDocument || under).createTreeWalker(under, NodeFilter.SHOW_TEXT), n;
    while ((n = walker.nextNode())) if (editable(n)) out.push(n);
    return out;
  }

  function allTextNodes() { return textNodes(top).concat(textNodes(frameBody())); }

  function step() { return [top.innerHTML, frameBody() ? frameBody().innerHTML : '', overlay.innerHTML]; }

  function postState() { post({ type: 'state', canUndo: position > 0, canRedo: position < history.length - 1 }); }

  function commit() {
    var now = step(), current = history[position];
    if (current && current[0] === now[0] && current[1] === now[1] && current[2] === now[2]) return;
    history = history.slice(0, position + 1);
    history.push(now);
    if (history.length > 100) history.shift();
    position = history.length - 1;
    postState();
  }

  function restore() {
    var s = history[position];
    if (!s) return;
    top.innerHTML = s[0];
    if (frameBody()) frameBody().innerHTML = s[1];
    overlay.innerHTML = s[2];
    select(null);
    hideHover();
    fit();
    postState();
  }

  // ---- coordinates ----
  function cardOrigin() {
    var r = card.getBoundingClientRect();
    return { x: r.left + card.clientLeft, y: r.top + card.clientTop };
  }
  function frameOrigin() {
    var r = frame.getBoundingClientRect();
    return { x: r.left + frame.clientLeft, y: r.top + frame.clientTop };
  }
  function overFrame(x, y) {
    var r = frame.getBoundingClientRect();
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
  }
  // A page point, or a point of the event's document, on the card.
  function cardPoint(d, x, y) {
    var c = cardOrigin();
    if (d !== document) { var f = frameOrigin(); x += f.x; y += f.y; }
    return { x: x - c.x, y: y - c.y };
  }
  function pagePoint(d, x, y) {
    if (d === document) return { x: x, y: y };
    var f = frameOrigin();
    return { x: x + f.x, y: y + f.y };
  }
  function cardBox(d, rect) {
    var c = cardOrigin(), dx = -c.x, dy = -c.y;
    if (d !== document) { var f = frameOrigin(); dx += f.x; dy += f.y; }
    return { left: rect.left + dx, top: rect.top + dy, width: rect.width, height: rect.height };
  }

  function showBox(element, box, pad) {
    if (!element) return;
    element.style.display = 'block';
    element.style.left = Math.round(box.left - pad) + 'px';
    element.style.top = Math.round(box.top - pad) + 'px';
    element.style.width = Math.round(box.width + 2 * pad) + 'px';
    element.style.height = Math.round(box.height + 2 * pad) + 'px';
  }
  function hideHover() { if (hover) hover.style.display = 'none'; }
  function select(item) {
    selected = item;
    if (!outline) return;
    if (!item) { outline.style.display = 'none'; return; }
    showBox(outline, cardBox(document, item.getBoundingClientRect()), 3);
  }

  // ---- words and pieces ----
  var WORD = /[\p{L}\p{N}@._%+\-'’]/u;
  function wordAt(d, x, y) {
    var range = d.caretRangeFromPoint ? d.caretRangeFromPoint(x, y) : null;
    if (!range) return null;
    var node = range.startContainer;
    if (!editable(node)) return null;
    var text = node.data, start = range.startOffset, end = start;
    while (start > 0 && WORD.test(text.charAt(start - 1))) start--;
    while (end < text.length && WORD.test(text.charAt(end))) end++;
    while (end > start && /[._\-'’]/.test(text.charAt(end - 1))) end--;
    while (start < end && /[._\-'’]/.test(text.charAt(start))) start++;
    if (start >= end) return null;
    var r = d.createRange();
    r.setStart(node, start);
    r.setEnd(node, end);
    var b = r.getBoundingClientRect();
    if (x < b.left - 3 || x > b.right + 3 || y < b.top - 3 || y > b.bottom + 3) return null;
    return r;
  }
  function wordOnPage(x, y) {
    if (doc && overFrame(x, y)) { var f = frameOrigin(); return { doc: doc, range: wordAt(doc, x - f.x, y - f.y) }; }
    return { doc: document, range: wordAt(document, x, y) };
  }

  function pieces(range) {
    var ancestor = range.commonAncestorContainer;
    if (ancestor.nodeType === 3) ancestor = ancestor.parentNode;
    var out = [];
    textNodes(ancestor).forEach(function (node) {
      if (!range.intersectsNode(node)) return;
      var from = node === range.startContainer ? range.startOffset : 0;
      var to = node === range.endContainer ? range.endOffset : node.data.length;
      if (to <= from || !/\S/.test(node.data.slice(from, to))) return;
      var piece = node;
      if (to < piece.data.length) piece.splitText(to);
      if (from > 0) piece = piece.splitText(from);
      out.push(piece);
    });
    return out;
  }

  function star(range) {
    var found = pieces(range);
    found.forEach(function (p) { p.data = p.data.replace(/\S/g, '*'); });
    return found.length > 0;
  }

  function highlight(range) {
    var found = pieces(range);
    found.forEach(function (p) {
      var mark = p.parentNode && p.parentNode.closest ? p.parentNode.closest('mark.qb-mark') : null;
      if (mark) { mark.style.setProperty('--qb-tint', tint); return; }
      var m = p.ownerDocument.createElement('mark');
      m.className = 'qb-mark';
      m.style.setProperty('--qb-tint', tint);
      p.parentNode.replaceChild(m, p);
      m.appendChild(p);
    });
    return found.length > 0;
  }

  // ---- pictures ----
  function blurrable(img) {
    if (!img || img.tagName !== 'IMG') return false;
    if (img.closest && img.closest('.brand')) return false;
    var r = img.getBoundingClientRect();
    return r.width >= 12 && r.height >= 12;
  }
  function setBlur(img, on) {
    var r = img.getBoundingClientRect();
    if (on) {
      img.classList.add('qb-blurred');
      img.style.setProperty('--qb-blur', Math.max(6, Math.round(Math.min(r.width, r.height) * 0.08)) + 'px');
    } else {
      img.classList.remove('qb-blurred');
    }
  }
  function pictureOnPage(x, y) {
    var el;
    if (doc && overFrame(x, y)) { var f = frameOrigin(); el = doc.elementFromPoint(x - f.x, y - f.y); }
    else el = document.elementFromPoint(x, y);
    return blurrable(el) ? el : null;
  }

  // ---- bars and texts ----
  function newBar(box) {
    var bar = document.createElement('div');
    bar.className = 'qb-bar';
    bar.style.left = Math.round(box.left - 2) + 'px';
    bar.style.top = Math.round(box.top - 1) + 'px';
    bar.style.width = Math.round(box.width + 4) + 'px';
    bar.style.height = Math.round(box.height + 2) + 'px';
    overlay.appendChild(bar);
    return bar;
  }
  function item(target) {
    for (var n = target; n && n !== document; n = n.parentNode)
      if (n.nodeType === 1 && (n.classList.contains('qb-bar') || n.classList.contains('qb-note'))) return n;
    return null;
  }
  function openNote(note) {
    select(null);
    writing = note;
    note.contentEditable = 'true';
    var done = false;
    note.addEventListener('blur', function once() {
      note.removeEventListener('blur', once);
      if (!done) { done = true; finishNote(note); }
    });
    note.focus();
    var r = document.createRange();
    r.selectNodeContents(note);
    r.collapse(false);
    var s = getSelection();
    s.removeAllRanges();
    s.addRange(r);
  }
  function finishNote(note) {
    note = note || writing;
    if (!note) return;
    if (writing === note) writing = null;
    note.contentEditable = 'false';
    note.removeAttribute('contenteditable');
    var text = (note.innerText || '').replace(/\n+$/, '');
    note.textContent = text;
    if (!/\S/.test(text)) note.remove();
    var s = getSelection();
    if (s) s.removeAllRanges();
    commit();
  }
  function finishWriting() {
    if (writing) { var n = writing; writing = null; n.blur(); if (n.isConnected && n.hasAttribute('contenteditable')) finishNote(n); }
  }
  function placeNote(point) {
    var note = document.createElement('div');
    note.className = 'qb-note';
    note.style.left = Math.round(point.x) + 'px';
    note.style.top = Math.round(point.y - 12) + 'px';
    note.style.setProperty('--qb-ink', ink);
    overlay.appendChild(note);
    openNote(note);
  }

  function applyTool() {
    root.dataset.tool = tool;
    if (doc) doc.documentElement.dataset.tool = tool;
    frame.style.pointerEvents = (tool === 'stars' || tool === 'highlight') ? '' : 'none';
    hideHover();
  }
  function applyLook() {
    root.classList.toggle('dark', dark);
    if (doc) doc.documentElement.classList.toggle('qb-dark', dark && root.dataset.plain === '1');
  }

  function dropAttribution() {
    var body = frameBody();
    if (!body) return;
    var nodes = textNodes(body).filter(function (n) { return /\S/.test(n.data); });
    var last = nodes[nodes.length - 1];
    if (!last) return;
    var holder = last.parentNode && last.parentNode.closest ? last.parentNode.closest('div,p') : null;
    if (!holder || holder === body || !body.contains(holder)) return;
    var text = holder.textContent.trim();
    if (text.length >= 400) return;
    if (!/(wrote|schrieb|a écrit|escribió|ha scritto|schreef|escreveu|skrev|napisał|написал|yazdı|kirjoitti)\s*:\s*$/i.test(text)) return;
    if (!body.textContent.trim().endsWith(text)) return;
    holder.remove();
  }

  // ---- the pointer and the keys ----
  function on(name, d, event) {
    if (name === 'mousedown') return down(d, event);
    if (name === 'mousemove') return move(d, event);
    if (name === 'mouseup') return up(d, event);
    if (name === 'keydown') return key(event);
  }

  function down(d, event) {
    if (event.button !== 0) return;
    var target = event.target;
    var it = d === document ? item(target) : null;
    if (it) {
      if (it === writing) return;
      finishWriting();
      hideHover();
      select(it);
      press = { kind: 'item', item: it, x: event.clientX, y: event.clientY,
                left: parseFloat(it.style.left) || 0, top: parseFloat(it.style.top) || 0, moved: false };
      event.preventDefault();
      return;
    }
    finishWriting();
    hideHover();
    select(null);
    var onCard = d !== document || (target && card.contains(target));
    if (onCard && (tool === 'bar' || tool === 'text')) {
      var p = pagePoint(d, event.clientX, event.clientY);
      press = { kind: tool, x: p.x, y: p.y, bar: null };
      event.preventDefault();
      return;
    }
    press = { kind: 'selection', doc: d, x: event.clientX, y: event.clientY };
  }

  function move(d, event) {
    var p = pagePoint(d, event.clientX, event.clientY);
    if (press && press.kind === 'item' && (event.buttons & 1)) {
      var dx = event.clientX - press.x, dy = event.clientY - press.y;
      if (!press.moved && Math.hypot(dx, dy) < 3) return;
      press.moved = true;
      press.item.style.left = Math.round(press.left + dx) + 'px';
      press.item.style.top = Math.round(press.top + dy) + 'px';
      select(press.item);
      return;
    }
    if (press && press.kind === 'bar' && (event.buttons & 1)) {
      if (!press.bar && Math.hypot(p.x - press.x, p.y - press.y) < 4) return;
      var a = cardPoint(document, press.x, press.y), b = cardPoint(document, p.x, p.y);
      if (!press.bar) {
        press.bar = document.createElement('div');
        press.bar.className = 'qb-bar';
        overlay.appendChild(press.bar);
      }
      press.bar.style.left = Math.round(Math.min(a.x, b.x)) + 'px';
      press.bar.style.top = Math.round(Math.min(a.y, b.y)) + 'px';
      press.bar.style.width = Math.round(Math.abs(b.x - a.x)) + 'px';
      press.bar.style.height = Math.round(Math.abs(b.y - a.y)) + 'px';
      return;
    }
    if (event.buttons || tool === 'text') { hideHover(); return; }
    if (tool === 'stars' && pictureOnPage(p.x, p.y)) { hideHover(); return; }
    var found = tool === 'bar' ? wordOnPage(p.x, p.y) : { doc: d, range: wordAt(d, event.clientX, event.clientY) };
    if (!found.range) { hideHover(); return; }
    showBox(hover, cardBox(found.doc, found.range.getBoundingClientRect()), 2);
  }

  function up(d, event) {
    var p = press;
    press = null;
    if (!p) return;
    if (p.kind === 'item') {
      if (p.moved) commit();
      else if (tool === 'text' && p.item.classList.contains('qb-note')) openNote(p.item);
      return;
    }
    var at = pagePoint(d, event.clientX, event.clientY);
    if (p.kind === 'bar') {
      if (p.bar) {
        var r = p.bar.getBoundingClientRect();
        if (r.width < 3 || r.height < 3) p.bar.remove();
        else commit();
      } else {
        var w = wordOnPage(at.x, at.y);
        var box = null;
        if (w.range) box = cardBox(w.doc, w.range.getBoundingClientRect());
        else {
          var pic = pictureOnPage(at.x, at.y);
          if (pic) box = cardBox(pic.ownerDocument, pic.getBoundingClientRect());
        }
        if (box) { newBar(box); commit(); }
        hideHover();
      }
      return;
    }
    if (p.kind === 'text') {
      placeNote(cardPoint(document, at.x, at.y));
      return;
    }
    // A selection press.
    var sd = p.doc, sel = sd.getSelection();
    if (sel && sel.rangeCount && !sel.isCollapsed) {
      var range = sel.getRangeAt(0);
      var changed = tool === 'highlight' ? highlight(range) : star(range);
      sel.removeAllRanges();
      hideHover();
      if (changed) commit();
      return;
    }
    if (Math.hypot(event.clientX - p.x, event.clientY - p.y) > 4) return;
    if (tool === 'stars') {
      var picture = pictureOnPage(at.x, at.y);
      if (picture) { setBlur(picture, !picture.classList.contains('qb-blurred')); commit(); return; }
    }
    var word = wordAt(sd, event.clientX, event.clientY);
    if (word && (tool === 'highlight' ? highlight(word) : star(word))) { hideHover(); commit(); }
  }

  function key(event) {
    if (writing) {
      if (event.key === 'Escape' || (event.key === 'Enter' && !event.shiftKey)) {
        event.preventDefault();
        finishWriting();
      }
      return;
    }
    if ((event.key === 'Backspace' || event.key === 'Delete') && selected) {
      event.preventDefault();
      selected.remove();
      select(null);
      commit();
      return;
    }
    if (event.key === 'Escape') select(null);
  }

  ['mousedown', 'mousemove', 'mouseup', 'keydown'].forEach(function (name) {
    document.addEventListener(name, function (event) { on(name, document, event); }, true);
  });
  document.addEventListener('click', function (event) {
    for (var n = event.target; n && n !== document; n = n.parentNode)
      if (n.nodeType === 1 && n.tagName === 'A') { event.preventDefault(); return; }
  }, true);

  function sendSize() {
    var s = boxSize(document.body);
    post({ type: 'size', width: s.width, height: s.height });
  }

  var quillbox = {
    setTool: function (name) { finishWriting(); select(null); tool = name; applyTool(); return true; },
    setTint: function (color) { tint = color; return true; },
    setInk: function (color) {
      ink = color;
      if (selected && selected.classList.contains('qb-note')) { selected.style.setProperty('--qb-ink', ink); commit(); }
      return true;
    },
    setDark: function (on) { dark = !!on; applyLook(); fit(); return true; },
    undo: function () { finishWriting(); if (position > 0) { position--; restore(); } return true; },
    redo: function () { if (position < history.length - 1) { position++; restore(); } return true; },
    texts: function () { return allTextNodes().map(function (n) { return n.data; }); },
    starRanges: function (list) {
      var nodes = allTextNodes();
      (list || []).forEach(function (t) {
        var node = nodes[t[0]];
        if (!node) return;
        var s = node.data, a = t[1], b = t[2];
        node.data = s.slice(0, a) + s.slice(a, b).replace(/\S/g, '*') + s.slice(b);
      });
      var avatar = top.querySelector('img.avatar');
      if (avatar) setBlur(avatar, true);
      commit();
      return true;
    },
    page: function () {
      finishWriting();
      select(null);
      hideHover();
      var clone = root.cloneNode(true);
      clone.dataset.mode = 'export';
      var cui = clone.querySelector('.qb-ui');
      if (cui) cui.remove();
      var cframe = clone.querySelector('iframe.email');
      if (cframe) {
        cframe.removeAttribute('style');
        if (doc) cframe.setAttribute('srcdoc', '<!doctype html>' + doc.documentElement.outerHTML);
      }
      return '<!doctype html>' + clone.outerHTML;
    },
    size: function () { var s = boxSize(stage); return { type: 'ready', width: s.width, height: s.height }; },
    fit: function () { fit(); return true; },
    frameReady: function (d) {
      if (doc === d) return;
      doc = d;
      dropAttribution();
      applyTool();
      applyLook();
      fit();
      [150, 600, 1500].forEach(function (ms) { setTimeout(function () { fit(); sendSize(); }, ms); });
      history = [];
      position = -1;
      commit();
      post({ type: 'ready' });
      sendSize();
    },
    loaded: function () { fit(); },
    on: on
  };
  window.quillbox = quillbox;
  applyTool();
  if (window.__quillboxFrame) quillbox.frameReady(window.__quillboxFrame);
})();
