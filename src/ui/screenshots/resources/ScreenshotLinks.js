(function () {
  if (!document.body) return;
  var re = /(https?:\/\/[^\s<>"'`]+)|(www\.[a-z0-9-]+(?:\.[a-z0-9-]+)+(?:\/[^\s<>"'`]*)?)|([a-z0-9._%+-]+@[a-z0-9-]+(?:\.[a-z0-9-]+)+)/ig;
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
})();
