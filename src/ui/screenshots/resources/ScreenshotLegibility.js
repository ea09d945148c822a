(function () {
  function run() {
    if (!document.body) return;
    var INVISIBLE = /[^\s\u00a0\u034f\u200b-\u200d\ufeff]/;
    function rgba(text) {
      var m = /^rgba?\(([^)]+)\)$/.exec(text || '');
      if (!m) return null;
      var p = m[1].split(',').map(function (x) { return parseFloat(x); });
      if (p.length < 3) return null;
      return { r: p[0], g: p[1], b: p[2], a: p.length > 3 ? p[3] : 1 };
    }
    function channel(v) { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); }
    function luminance(c) { return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b); }
    function ownText(el) {
      for (var c = el.firstChild; c; c = c.nextSibling) if (c.nodeType === 3 && INVISIBLE.test(c.nodeValue)) return true;
      return false;
    }
    function hidden(el, style) {
      if (style.visibility === 'hidden' || parseFloat(style.fontSize) < 9) return true;
      var r = el.getBoundingClientRect();
      if (r.width < 2 || r.height < 2) return true;
      for (var e = el; e && e.nodeType === 1; e = e.parentElement) {
        var s = getComputedStyle(e);
        if (s.display === 'none' || parseFloat(s.opacity) < 0.2) return true;
        if (s.overflow !== 'visible' && e.getBoundingClientRect().height < 2) return true;
      }
      return false;
    }
    var all = document.body.getElementsByTagName('*'), counted = 0;
    for (var i = 0; i < all.length && counted < 4000; i++) {
      var el = all[i];
      if (!ownText(el)) continue;
      counted++;
      var style = getComputedStyle(el), text = rgba(style.color);
      if (!text || text.a < 0.2) continue;
      var ground = null, skip = false;
      for (var e = el; e && e !== document.documentElement; e = e.parentElement) {
        var s = getComputedStyle(e);
        if (s.backgroundImage && s.backgroundImage !== 'none') { skip = true; break; }
        var g = rgba(s.backgroundColor);
        if (g && g.a > 0.5) { ground = g; break; }
      }
      if (skip) continue;
      if (!ground) ground = { r: 255, g: 255, b: 255, a: 1 };
      var lt = luminance(text), lg = luminance(ground);
      var ratio = (Math.max(lt, lg) + 0.05) / (Math.min(lt, lg) + 0.05);
      if (ratio < 1.6 && !hidden(el, style))
        el.style.setProperty('color', lg > 0.4 ? '#1a1a1a' : '#f2f2f2', 'important');
    }
  }
  if (document.readyState === 'complete') setTimeout(run, 0);
  else window.addEventListener('load', function () { setTimeout(run, 0); });
})();
