// The page's style sheet and script, written inline into every page.
#include "page_assets.h"

const char* const PAGE_STYLE = R"css(
:root { color-scheme: light; }
body { margin: 1.5em; font-family: system-ui, sans-serif; color: #1a1a1a; background: #fff; }
h1 { font-size: 1.5em; margin: 0 0 .3em; }
h2 { font-size: 1.2em; margin: 1.2em 0 .4em; border-bottom: 1px solid #999; }
h3 { font-size: 1em; margin: .8em 0 .3em; }
.preface, .summary { margin: .2em 0; color: #333; }
.legend { display: flex; flex-wrap: wrap; gap: .4em 1.2em; padding: .5em .7em; border: 1px solid #aaa;
  background: #fafafa; font-size: .9em; }
.legend .key { margin-right: .35em; }
.lines { list-style: none; padding: 0; margin: .3em 0; font-family: ui-monospace, monospace; }
.lines li { padding: .1em .5em; border-left: 4px solid #999; margin: .15em 0; white-space: pre-wrap; }
.lines li.fail { color: #9d0000; border-left: 4px solid #9d0000; background: #fff0f0; }
.lines li.pass { color: #155d15; border-left: 4px dotted #155d15; }
.lines li.note { color: #444; border-left: 4px dashed #666; }
.lines a.line-link { color: inherit; }
.messages.side { display: flex; flex-wrap: wrap; gap: 1em 2.5em; align-items: flex-start; }
.map { display: flex; flex-wrap: wrap; gap: 1em 1.5em; align-items: flex-start; }
.side .map { flex-direction: column; }
.unread-note { color: #6b3d00; font-style: italic; margin: .2em 0; }
.diff-note { color: #9d0000; margin: .2em 0; }
.info { min-height: 4.2em; width: 36em; max-width: 100%; box-sizing: border-box; border: 1px solid #999;
  padding: .3em .6em; margin-bottom: .5em; background: #fafafa; overflow-wrap: anywhere; }
.info-name { font-weight: 700; }
.info-rfc { color: #444; }
.grid { font-family: ui-monospace, monospace; font-size: 15px; line-height: 1.7; }
.row { white-space: nowrap; }
.off { color: #555; margin-right: .8em; user-select: none; }
.b, .key { display: inline-block; min-width: 2ch; padding: 0 .2em; margin: 1px; text-align: center;
  border-bottom: 3px solid transparent; border-top: 3px solid transparent; cursor: default; }
.b.g { margin-right: .9em; }
.key { font-family: ui-monospace, monospace; font-size: .85em; }
.k0 { background: #dce5f1; border-bottom: 3px solid #4d6d94; }
.k1 { background: #cdeccd; border-bottom: 3px dotted #2d7a2d; }
.k2 { background: #f9d8a5; border-bottom: 4px double #a35a00; }
.k3 { background: #e6d6f5; border-bottom: 3px dashed #6a3d99; }
.k4 { background: #fbe79d; border-bottom: 3px solid #8a6d00; }
.k5 { background: #c8ecf0; border-bottom: 3px dotted #18707a; }
.k6 { background: #f7d2de; border-bottom: 3px dashed #a0304f; }
.k7 { background: #dce5f1; border-bottom: 3px solid #4d6d94; }
.k8 { background: #e4e4e4; border-bottom: 4px double #555; }
.k9 { background: #c9dbf7; border-bottom: 3px solid #2b569c; }
.k10 { background: #c8ecf0; border-bottom: 3px dotted #18707a; }
.k11 { background: #d4efc6; border-bottom: 3px dashed #3c7a1f; }
.k12 { background: #efefef; border-bottom: 3px dotted #777; }
.k13 { background: #f3c6c6; border-bottom: 4px double #9d2020; }
.k14 { background: #e0e0e0; border-bottom: 3px dashed #666; }
.unread { background: repeating-linear-gradient(45deg, #eee 0 3px, #d0d0d0 3px 6px); color: #555;
  font-style: italic; }
.b.landing, .key.landing { box-shadow: inset 3px 0 0 #a35a00; }
.b.diff, .key.diff { color: #9d0000; font-weight: 700; border-top: 3px solid #c00000; }
.b.hl { background: #1d3f7a; color: #fff; }
.b.target, .key.target { outline: 2px dashed #a35a00; outline-offset: -2px; background: #ffc97a; color: #000; }
.b:focus, a.field:focus, a.line-link:focus { outline: 3px solid #e0a000; outline-offset: 1px; }
.fields { margin: 0; padding-left: 3em; max-width: 44em; font-size: .92em; }
.fields li { margin: .05em 0; }
a.field { color: inherit; text-decoration: none; display: block; padding: 0 .3em; }
a.field.current { background: #dfe8f7; }
a.field .tag { display: inline-block; min-width: 3.2ch; text-align: center; font-family: ui-monospace, monospace; font-size: .8em; padding: 0 .25em; margin-right: .15em; }
a.field .fname { font-weight: 600; margin-right: .2em; }
a.field .fvalue { margin-right: .2em; overflow-wrap: anywhere; }
a.field .frfc { color: #555; white-space: nowrap; }
)css";

// Runs as soon as it is parsed, so the map-data element and the message boxes must precede it.
// Messages are drawn in page order while they fit the budget; the first is drawn whatever its
// size. The first misfit creates the observer, and every later message then waits, however small:
// with 60000, 6000 and 100 bytes, 5536 remain after the first, so both others wait. A waiting box
// reserves height, 41.1em for 300 bytes (19 rows), which draw clears. Since draw returns the kept
// map on a repeat call, a link or hash may draw a message before the observer does. Where fields
// overlap, the later one owns the byte.
const char* const PAGE_SCRIPT = R"js(
(function () {
  "use strict";
  // The messages: the strings once each, then per message [hex, fields,
  // pointers, unread reason, unread ranges, differing ranges]: a field is
  // six numbers (offset, length, kind, and the places of its name, value
  // and RFC section among the strings), a pointer three (its field, the
  // offset and length of what it points at), a range two; the reason is a
  // string's place, or -1.
  var data = JSON.parse(document.getElementById("map-data").textContent);
  var S = data.s, M = data.m, TAG = data.t;
  var FIELD = 6;
  // Messages drawn at once up to this many bytes; the rest as they come
  // near the window, so that a page of many messages opens at once.
  var EAGER_BYTES = 65536;
  var maps = [];
  var lit = [];

  function make(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function str(i) { return i >= 0 ? S[i] : ""; }
  function fieldOf(id) {
    var r = /^m(\d+)-f(\d+)$/.exec(id || "");
    return r && +r[1] < M.length ? [+r[1], +r[2]] : null;
  }

  function draw(m) {
    if (maps[m]) return maps[m];
    var rec = M[m], hex = rec[0], fl = rec[1], pt = rec[2], df = rec[5];
    var n = hex.length >> 1, nf = fl.length / FIELD, f, o, i;
    var owner = new Int32Array(n).fill(-1);
    for (f = 0; f < nf; f++)
      for (o = fl[FIELD * f]; o < fl[FIELD * f] + fl[FIELD * f + 1] && o < n; o++) owner[o] = f;
    var diff = new Uint8Array(n), land = new Uint8Array(n), targets = {};
    for (i = 0; i < df.length; i += 2)
      for (o = df[i]; o < df[i] + df[i + 1] && o < n; o++) diff[o] = 1;
    for (i = 0; i < pt.length; i += 3) {
      targets[pt[i]] = [pt[i + 1], pt[i + 2]];
      if (pt[i + 2] > 0 && pt[i + 1] < n) land[pt[i + 1]] = 1;
    }
    var info = make("div", "info");
    info.id = "info-" + m;
    info.setAttribute("aria-live", "polite");
    info.appendChild(make("div", "info-name", "Hover over or focus a byte or a field."));
    info.appendChild(make("div", "info-value", ""));
    info.appendChild(make("div", "info-rfc", ""));
    var grid = make("div", "grid"), bytes = new Array(n), row = null;
    var digits = Math.max(4, Math.max(n - 1, 0).toString(16).length);
    for (o = 0; o < n; o++) {
      if (o % 16 === 0) {
        row = make("div", "row");
        row.appendChild(make("span", "off", o.toString(16).padStart(digits, "0")));
        grid.appendChild(row);
      }
      f = owner[o];
      var b = make("span", "b " + (f >= 0 ? "k" + fl[FIELD * f + 2] : "unread") + (diff[o] ? " diff" : "") +
                   (land[o] ? " landing" : "") + (o % 16 === 7 ? " g" : ""), hex.substr(2 * o, 2));
      b.setAttribute("data-m", m);
      b.setAttribute("data-o", o);
      b.setAttribute("data-f", f >= 0 ? f : "u");
      b.tabIndex = -1;
      if (f >= 0 && fl[FIELD * f] === o) b.id = "m" + m + "-o" + o;
      row.appendChild(b);
      bytes[o] = b;
    }
    var list = make("ol", "fields"), entries = new Array(nf);
    for (f = 0; f < nf; f++) {
      var at = fl[FIELD * f], kind = fl[FIELD * f + 2];
      var li = make("li"), a = make("a", "field");
      a.id = "m" + m + "-f" + f;
      a.setAttribute("href", "#" + (fl[FIELD * f + 1] > 0 && at < n ? "m" + m + "-o" + at : a.id));
      // Spaces between the parts, for a copy of the text and for a reader.
      a.appendChild(make("span", "tag k" + kind, TAG[kind]));
      a.appendChild(document.createTextNode(" "));
      a.appendChild(make("span", "fname", str(fl[FIELD * f + 3])));
      a.appendChild(document.createTextNode(" "));
      a.appendChild(make("span", "fvalue", str(fl[FIELD * f + 4])));
      a.appendChild(document.createTextNode(" "));
      a.appendChild(make("span", "frfc", str(fl[FIELD * f + 5])));
      li.appendChild(a);
      list.appendChild(li);
      entries[f] = a;
    }
    var place = document.getElementById("m" + m).querySelector(".map");
    var left = make("div", "bytes");
    left.appendChild(info);
    left.appendChild(grid);
    place.style.minHeight = "";
    place.textContent = "";
    place.appendChild(left);
    place.appendChild(list);
    maps[m] = {rec: rec, n: n, bytes: bytes, entries: entries, targets: targets, info: info};
    return maps[m];
  }

  // Highlighting: the field's bytes "hl", what a pointer points at
  // "target", the field's entry "current"; the info box names the field.
  function clear() {
    for (var i = 0; i < lit.length; i++) lit[i].classList.remove("hl", "target", "current");
    lit = [];
  }
  function mark(e, cls) {
    e.classList.add(cls);
    lit.push(e);
  }
  function show(map, name, value, rfc) {
    var c = map.info.children;
    c[0].textContent = name;
    c[1].textContent = value;
    c[2].textContent = rfc;
  }
  function lightField(m, f) {
    var map = draw(m), fl = map.rec[1], o;
    if (f >= map.entries.length) return;
    clear();
    var start = fl[FIELD * f], end = Math.min(map.n, start + fl[FIELD * f + 1]);
    for (o = start; o < end; o++) mark(map.bytes[o], "hl");
    var t = map.targets[f];
    if (t) for (o = t[0]; o < Math.min(map.n, t[0] + t[1]); o++) mark(map.bytes[o], "target");
    mark(map.entries[f], "current");
    show(map, str(fl[FIELD * f + 3]), str(fl[FIELD * f + 4]), str(fl[FIELD * f + 5]));
  }
  function lightUnread(m, at) {
    var map = draw(m), un = map.rec[4];
    clear();
    for (var i = 0; i < un.length; i += 2)
      if (at >= un[i] && at < un[i] + un[i + 1])
        for (var o = un[i]; o < Math.min(map.n, un[i] + un[i + 1]); o++) mark(map.bytes[o], "hl");
    show(map, "not read", str(map.rec[3]), "");
  }
  function activate(e) {
    if (!e || !e.classList) return;
    if (e.classList.contains("b")) {
      var m = +e.getAttribute("data-m"), f = e.getAttribute("data-f");
      if (f === "u") lightUnread(m, +e.getAttribute("data-o"));
      else lightField(m, +f);
    } else if (e.classList.contains("field")) {
      var p = fieldOf(e.id);
      if (p) lightField(p[0], p[1]);
    }
  }
  function closest(e) { return e && e.closest ? e.closest(".b[data-m], a.field") : null; }
  document.addEventListener("mouseover", function (ev) { activate(closest(ev.target)); });
  document.addEventListener("focusin", function (ev) { activate(closest(ev.target)); });

  function goTo(p) {
    var e = draw(p[0]).entries[p[1]];
    if (!e) return;
    e.focus();
    e.scrollIntoView({block: "center"});
  }

  // Keys: on a byte the arrows move a byte or a row, Home and End to the
  // message's ends, Enter or Escape to the field's entry; on an entry the
  // arrows move a field, Enter to the field's first byte.
  var STEPS = {ArrowRight: 1, ArrowLeft: -1, ArrowDown: 16, ArrowUp: -16};
  document.addEventListener("keydown", function (ev) {
    var e = ev.target, map, next = null;
    if (!e || !e.classList || ev.altKey || ev.ctrlKey || ev.metaKey) return;
    if (e.classList.contains("b") && e.hasAttribute("data-m")) {
      map = maps[+e.getAttribute("data-m")];
      var o = +e.getAttribute("data-o"), f = e.getAttribute("data-f");
      if (ev.key in STEPS) next = o + STEPS[ev.key];
      else if (ev.key === "Home") next = 0;
      else if (ev.key === "End") next = map.n - 1;
      else if ((ev.key === "Enter" || ev.key === "Escape") && f !== "u") {
        ev.preventDefault();
        map.entries[+f].focus();
        return;
      }
      if (next === null) return;
      ev.preventDefault();
      if (next >= 0 && next < map.n) map.bytes[next].focus();
    } else if (e.classList.contains("field")) {
      var p = fieldOf(e.id);
      if (!p) return;
      map = maps[p[0]];
      if (ev.key === "ArrowDown" || ev.key === "ArrowRight") next = p[1] + 1;
      else if (ev.key === "ArrowUp" || ev.key === "ArrowLeft") next = p[1] - 1;
      else if (ev.key === "Home") next = 0;
      else if (ev.key === "End") next = map.entries.length - 1;
      if (next === null) return;
      ev.preventDefault();
      if (next >= 0 && next < map.entries.length) map.entries[next].focus();
    }
  });
  document.addEventListener("click", function (ev) {
    var a = ev.target && ev.target.closest ? ev.target.closest("a.field, a.line-link") : null;
    if (!a) return;
    if (a.classList.contains("field")) {
      var p = fieldOf(a.id), map = p && maps[p[0]];
      if (!map) return;
      var at = map.rec[1][FIELD * p[1]];
      if (map.rec[1][FIELD * p[1] + 1] > 0 && at < map.n) {
        ev.preventDefault();
        map.bytes[at].focus();
      }
    } else {
      var q = fieldOf((a.getAttribute("href") || "").slice(1));
      if (q) {
        ev.preventDefault();
        goTo(q);
      }
    }
  });

  var boxes = document.querySelectorAll(".message[data-m]"), budget = EAGER_BYTES, observer = null;
  for (var i = 0; i < boxes.length; i++) {
    var m = +boxes[i].getAttribute("data-m");
    if (!(m < M.length)) continue;
    var size = M[m][0].length >> 1;
    if (observer === null && (size <= budget || i === 0)) {
      budget -= size;
      draw(m);
      continue;
    }
    if (observer === null) {
      observer = new IntersectionObserver(function (seen) {
        seen.forEach(function (s) {
          if (!s.isIntersecting) return;
          observer.unobserve(s.target);
          draw(+s.target.getAttribute("data-m"));
        });
      }, {rootMargin: "1500px 0px"});
    }
    boxes[i].querySelector(".map").style.minHeight = (Math.ceil(size / 16) * 1.9 + 5) + "em";
    observer.observe(boxes[i]);
  }
  var start = fieldOf(location.hash.slice(1));
  if (start) goTo(start);
  document.documentElement.setAttribute("data-drawn", "yes");
})();
)js";
