#!/usr/bin/python3
"""Local stand-in for the Dovrenna web game, used by demos and tests of Dovrenna Desktop.

It serves a self-contained game page plus the few endpoints the desktop shell and
its tests rely on.  Standard library only.

Routes
  GET  /                    game page (Polish UI, inline CSS/JS, relative URLs only);
                            ?referrer_policy=P sends `Referrer-Policy: P` with it (P one of the
                            standard policies), as a service may choose to
  GET  /app-login?port=N    sign-in page; "Kontynuuj jako gracz" goes to
                            http://127.0.0.1:N/?token=<token>  (302 at once with --auto-login)
  POST /api/record          JSON object -> event list (server adds "seq" and "server_t")
  GET  /api/events          {"events": [...]}   (optional ?after=<seq>, ?kind=<kind>)
  POST /api/reset           clears the event list (command ids keep counting)
  POST /api/outage          {"status": 503, "count": 3}: the next `count` requests for the game page
                            get a maintenance page with that 5xx status instead
  POST /api/command         {"navigate": url} or {"eval": js} -> {"id": n}
  GET  /api/command?after=K long poll: first command with id > K, or 204 on timeout
  GET  /set-cookies          sets "trwale=tak" (one day) and the session cookie "sesyjne=tak"
  GET  /redirect?to=URL      302 to URL (a linked site that redirects)
  GET  /foreign?to=URL       a page that records {"kind": "foreign", ...} and then navigates itself to
                            URL; served on another host name (localhost) it stands for another site
                            in a frame or a window (?referrer_policy=P as for the game page)
  GET  /download?name=F&size=N[&cut=1]
                            a file to save: N bytes (default 1024, at most 16 MiB) of a text
                            pattern as an attachment named F; with cut=1 the connection closes
                            after half of them (a download that fails)
  GET  /favicon.ico, any path containing __app_notify / __app_google -> 204
  anything else             404
Every incoming request is itself recorded as {"kind": "request", ...} before it is answered.

Run
  python3 service/dovrenna_service.py --port 8765 [--host 127.0.0.1] [--auto-login]
                                      [--token TEXT] [--verbose]
"""

import argparse
import html
import json
import re
import secrets
import signal
import socket
import sys
import threading
import time
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, quote, urlsplit

DESKTOP_UA_SUFFIX = "DovrennaDesktop/1.0"
MAX_BODY = 1 << 20
BRIDGE_MARKERS = ("__app_notify", "__app_google")
# https://w3c.github.io/webappsec-referrer-policy/#referrer-policies
REFERRER_POLICIES = ("no-referrer", "no-referrer-when-downgrade", "same-origin", "origin", "strict-origin",
                     "origin-when-cross-origin", "strict-origin-when-cross-origin", "unsafe-url")


class EventLog:
    """Append-only list of recorded events; seq numbers never go backwards, even across reset."""

    def __init__(self):
        self._lock = threading.Lock()
        self._events = []
        self._seq = 0

    def add(self, event):
        with self._lock:
            self._seq += 1
            item = dict(event)
            item["seq"] = self._seq
            item["server_t"] = time.time() * 1000.0
            self._events.append(item)
            return self._seq

    def snapshot(self, after=0, kind=None):
        with self._lock:
            return [e for e in self._events
                    if e["seq"] > after and (kind is None or e.get("kind") == kind)]

    def clear(self):
        with self._lock:
            self._events.clear()


class Outage:
    """Maintenance answers still to give for the game page: (status, how many)."""

    def __init__(self):
        self._lock = threading.Lock()
        self._status, self._left = 0, 0

    def start(self, status, count):
        with self._lock:
            self._status, self._left = status, count

    def take(self):
        """The status for this request of the game page, or None for the page itself."""
        with self._lock:
            if self._left <= 0:
                return None
            self._left -= 1
            return self._status


class CommandQueue:
    """Commands for the page; the page long-polls for the first id above the one it saw."""

    def __init__(self):
        self._cond = threading.Condition()
        self._commands = []
        self._closed = False

    def push(self, command):
        with self._cond:
            cid = len(self._commands) + 1
            item = {"id": cid}
            item.update(command)
            self._commands.append(item)
            self._cond.notify_all()
            return cid

    def last_id(self):
        with self._cond:
            return len(self._commands)

    def wait_after(self, after, timeout):
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                # ids are 1-based and dense, so index `after` is the next one
                if 0 <= after < len(self._commands):
                    return dict(self._commands[after])
                remaining = deadline - time.monotonic()
                if remaining <= 0 or self._closed:
                    return None
                self._cond.wait(remaining)

    def close(self):
        with self._cond:
            self._closed = True
            self._cond.notify_all()


# --------------------------------------------------------------------------- pages

GAME_PAGE = r"""<!DOCTYPE html>
<html lang="pl">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Dovrenna — menadżer logistyczny</title>
<link rel="icon" href="data:,">
<script>window.__cmdBase = __CMD_BASE__;</script>
<style>
:root{--bg:#070b12;--panel:#0c131e;--panel2:#101a28;--line:#1b2838;--text:#dce6f2;--muted:#7f8ea4;
--accent:#7fdca0;--accent2:#5fb8e8;--warn:#f0bd6e;--bad:#ef7f7f;--r:10px}
*{box-sizing:border-box}
html,body{margin:0;background:var(--bg);color:var(--text);
font:14px/1.45 "Inter","Segoe UI","Noto Sans","DejaVu Sans",system-ui,sans-serif}
body{min-height:100vh;background:radial-gradient(1200px 500px at 15% -10%,#10213a55,transparent),
radial-gradient(900px 400px at 100% 0%,#0f2a2255,transparent),var(--bg)}
header{display:flex;align-items:center;gap:16px;padding:12px 22px;border-bottom:1px solid var(--line);
background:linear-gradient(180deg,#0b1220,#080d16)}
.logo{width:38px;height:38px;flex:none}
h1{font-size:19px;margin:0;letter-spacing:.2px;font-weight:650}
h1 span{color:var(--accent)}
.sub{color:var(--muted);font-size:12px}
.stats{margin-left:auto;display:flex;gap:10px;align-items:center}
.stat{background:var(--panel);border:1px solid var(--line);border-radius:8px;padding:5px 11px;text-align:right}
.stat b{display:block;font-size:14px;font-variant-numeric:tabular-nums}
.stat small{color:var(--muted);font-size:10.5px;text-transform:uppercase;letter-spacing:.6px}
.badge{display:inline-flex;align-items:center;gap:7px;border-radius:999px;padding:6px 12px;font-weight:600;
font-size:12.5px;border:1px solid}
.badge::before{content:"";width:8px;height:8px;border-radius:50%;background:currentColor;box-shadow:0 0 8px currentColor}
.badge.desk{color:var(--accent);border-color:#7fdca055;background:#7fdca014}
.badge.web{color:var(--warn);border-color:#f0bd6e55;background:#f0bd6e14}
main{display:grid;grid-template-columns:minmax(0,1fr) 340px;gap:16px;padding:16px 22px 22px}
.col{display:grid;gap:16px;align-content:start}
.grid2{display:grid;grid-template-columns:1fr 1fr;gap:16px}
.panel{background:linear-gradient(180deg,var(--panel2),var(--panel));border:1px solid var(--line);
border-radius:var(--r);padding:13px 15px;min-width:0}
.panel h2{margin:0 0 10px;font-size:12px;text-transform:uppercase;letter-spacing:1.1px;color:var(--muted);
display:flex;align-items:center;gap:8px;font-weight:650}
.panel h2 .cnt{margin-left:auto;color:var(--accent);font-size:11.5px;letter-spacing:.3px;text-transform:none}
table{width:100%;border-collapse:collapse;font-size:13px}
th{color:var(--muted);font-weight:500;text-align:left;font-size:11px;padding:4px 6px;border-bottom:1px solid var(--line)}
td{padding:6px;border-bottom:1px solid #131e2c;white-space:nowrap}
tr:last-child td{border-bottom:0}
.num{text-align:right;font-variant-numeric:tabular-nums}
.pill{display:inline-block;border-radius:999px;padding:1px 8px;font-size:11.5px;font-weight:600}
.p-go{color:var(--accent);background:#7fdca01a}.p-load{color:var(--accent2);background:#5fb8e81a}
.p-wait{color:var(--warn);background:#f0bd6e1a}.p-bad{color:var(--bad);background:#ef7f7f1a}
.bar{height:6px;border-radius:3px;background:#16222f;overflow:hidden;min-width:60px}
.bar i{display:block;height:100%;background:linear-gradient(90deg,#4fae78,var(--accent));border-radius:3px}
.bar.hot i{background:linear-gradient(90deg,#c98a3a,var(--warn))}
.map{width:100%;height:270px;display:block}
.city{fill:#0c131e;stroke:var(--accent);stroke-width:2}
.city.hub{fill:var(--accent)}
.lbl{fill:#aebcd0;font-size:12px}
.route{stroke:#2a3d55;stroke-width:2;fill:none}
.route.busy{stroke:#3f7c5c;stroke-dasharray:6 5;animation:flow 1.6s linear infinite}
@keyframes flow{to{stroke-dashoffset:-22}}
.kv{display:grid;grid-template-columns:auto 1fr;gap:4px 10px;font-size:12.5px}
.kv span{color:var(--muted)}
.mono{font-family:"JetBrains Mono","DejaVu Sans Mono",ui-monospace,monospace;font-size:12px;word-break:break-all;
background:#070c14;border:1px solid var(--line);border-radius:7px;padding:7px 9px;color:#b9c8da}
label{display:block;color:var(--muted);font-size:11.5px;margin:8px 0 3px}
input{width:100%;background:#070c14;border:1px solid #22334a;color:var(--text);border-radius:7px;padding:7px 9px;
font:inherit}
input:focus{outline:none;border-color:var(--accent)}
button{font:inherit;font-weight:600;border-radius:8px;padding:8px 14px;cursor:pointer;border:1px solid transparent}
.btn{background:var(--accent);color:#06140c;width:100%;margin-top:11px}
.btn:hover{filter:brightness(1.08)}
.btn2{background:#f4f7fb;color:#1d2633;width:100%;display:flex;align-items:center;justify-content:center;gap:9px}
.btn2:hover{background:#fff}
.status{margin-top:10px;font-size:13px;color:var(--muted)}
.status.ok{color:var(--accent);font-weight:600}
.dot{display:inline-block;width:8px;height:8px;border-radius:50%;background:var(--muted);margin-right:6px}
.dot.on{background:var(--accent);box-shadow:0 0 8px var(--accent)}
.dot.err{background:var(--bad)}
.log{list-style:none;margin:0;padding:0;font-size:12px;max-height:150px;overflow:auto}
.log li{padding:4px 0;border-bottom:1px dashed #18243a;color:#b2c0d2}
.log li time{color:var(--muted);margin-right:7px;font-variant-numeric:tabular-nums}
.tick{color:var(--muted);font-size:12px}
@media (max-width:1000px){main{grid-template-columns:1fr}.grid2{grid-template-columns:1fr}}
</style>
</head>
<body>
<header>
  <svg class="logo" viewBox="0 0 40 40" aria-hidden="true">
    <defs><linearGradient id="lg" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#7fdca0"/><stop offset="1" stop-color="#3f9cc9"/></linearGradient></defs>
    <path d="M20 2 36 11v18L20 38 4 29V11z" fill="none" stroke="url(#lg)" stroke-width="2.5"/>
    <path d="M11 23h13v-8h4l4 5v3h-2" fill="none" stroke="#dce6f2" stroke-width="2" stroke-linejoin="round"/>
    <circle cx="15" cy="25" r="2.4" fill="#7fdca0"/><circle cx="27" cy="25" r="2.4" fill="#7fdca0"/>
  </svg>
  <div>
    <h1>Dovrenna <span>—</span> menadżer logistyczny</h1>
    <div class="sub">Sezon 3 · Dzień 42 · <span id="clock">07:35</span> · Firma „Bursztynowy Szlak” sp. z o.o.</div>
  </div>
  <div class="stats">
    <div class="stat"><small>Saldo</small><b id="balance">1 284 560 zł</b></div>
    <div class="stat"><small>Reputacja</small><b>★★★★☆</b></div>
    <div class="stat"><small>Flota</small><b>12 / 14</b></div>
    <span id="env-badge" class="badge web">Przeglądarka</span>
  </div>
</header>
<main>
  <div class="col">
    <section class="panel">
      <h2>Mapa sieci <span class="cnt">7 tras aktywnych</span></h2>
      <svg class="map" viewBox="0 0 640 250" role="img" aria-label="Mapa sieci przewozów">
        <path class="route busy" d="M300 34 L375 112"/>
        <path class="route busy" d="M375 112 L318 138"/>
        <path class="route" d="M300 34 L190 96"/>
        <path class="route busy" d="M190 96 L318 138"/>
        <path class="route" d="M190 96 L205 178"/>
        <path class="route busy" d="M205 178 L330 214"/>
        <path class="route" d="M318 138 L330 214"/>
        <path class="route busy" d="M375 112 L470 200"/>
        <path class="route" d="M330 214 L470 200"/>
        <path class="route" d="M375 112 L520 70"/>
        <circle class="city hub" cx="375" cy="112" r="8"/><text class="lbl" x="388" y="108">Warszawa</text>
        <circle class="city" cx="300" cy="34" r="6"/><text class="lbl" x="312" y="30">Gdańsk</text>
        <circle class="city" cx="190" cy="96" r="6"/><text class="lbl" x="120" y="92">Poznań</text>
        <circle class="city" cx="318" cy="138" r="6"/><text class="lbl" x="262" y="158">Łódź</text>
        <circle class="city" cx="205" cy="178" r="6"/><text class="lbl" x="130" y="183">Wrocław</text>
        <circle class="city" cx="330" cy="214" r="6"/><text class="lbl" x="342" y="234">Kraków</text>
        <circle class="city" cx="470" cy="200" r="6"/><text class="lbl" x="482" y="204">Rzeszów</text>
        <circle class="city" cx="520" cy="70" r="6"/><text class="lbl" x="532" y="66">Białystok</text>
        <circle r="4" fill="#7fdca0"><animateMotion dur="6s" repeatCount="indefinite" path="M300 34 L375 112 L318 138"/></circle>
        <circle r="4" fill="#5fb8e8"><animateMotion dur="7s" repeatCount="indefinite" path="M190 96 L318 138"/></circle>
        <circle r="4" fill="#f0bd6e"><animateMotion dur="5s" repeatCount="indefinite" path="M205 178 L330 214"/></circle>
        <circle r="4" fill="#7fdca0"><animateMotion dur="8s" repeatCount="indefinite" path="M375 112 L470 200"/></circle>
      </svg>
    </section>
    <section class="panel">
      <h2>Flota <span class="cnt">12 pojazdów w trasie</span></h2>
      <table>
        <thead><tr><th>Pojazd</th><th>Kierowca</th><th>Trasa</th><th>Status</th><th>Ładunek</th><th class="num">ETA</th></tr></thead>
        <tbody>
          <tr><td>DV-101 Scania R450</td><td>A. Nowak</td><td>Gdańsk → Warszawa</td><td><span class="pill p-go">W trasie</span></td><td><div class="bar"><i style="width:86%"></i></div></td><td class="num">09:10</td></tr>
          <tr><td>DV-107 Volvo FH</td><td>M. Wiśniewska</td><td>Poznań → Łódź</td><td><span class="pill p-load">Załadunek</span></td><td><div class="bar"><i style="width:41%"></i></div></td><td class="num">11:45</td></tr>
          <tr><td>DV-112 MAN TGX</td><td>K. Zieliński</td><td>Wrocław → Kraków</td><td><span class="pill p-go">W trasie</span></td><td><div class="bar"><i style="width:100%"></i></div></td><td class="num">08:20</td></tr>
          <tr><td>DV-115 DAF XF</td><td>P. Kowalczyk</td><td>Warszawa → Rzeszów</td><td><span class="pill p-wait">Postój</span></td><td><div class="bar hot"><i style="width:64%"></i></div></td><td class="num">13:05</td></tr>
          <tr><td>DV-120 Iveco S-Way</td><td>J. Lewandowski</td><td>Łódź → Gdańsk</td><td><span class="pill p-bad">Awaria</span></td><td><div class="bar hot"><i style="width:22%"></i></div></td><td class="num">—</td></tr>
        </tbody>
      </table>
    </section>
    <div class="grid2">
      <section class="panel">
        <h2>Zlecenia <span class="cnt">5 otwartych</span></h2>
        <table>
          <thead><tr><th>Nr</th><th>Ładunek</th><th>Trasa</th><th class="num">Stawka</th></tr></thead>
          <tbody>
            <tr><td>#4812</td><td>Elektronika</td><td>GDA → KRK</td><td class="num">18 400 zł</td></tr>
            <tr><td>#4815</td><td>Meble</td><td>POZ → WAW</td><td class="num">9 250 zł</td></tr>
            <tr><td>#4817</td><td>Chłodnia: owoce</td><td>RZE → GDA</td><td class="num">21 900 zł</td></tr>
            <tr><td>#4820</td><td>Stal walcowana</td><td>KRK → WRO</td><td class="num">14 100 zł</td></tr>
            <tr><td>#4821</td><td>Paczki kurierskie</td><td>WAW → BIA</td><td class="num">6 780 zł</td></tr>
          </tbody>
        </table>
      </section>
      <section class="panel">
        <h2>Magazyny <span class="cnt">4 bazy</span></h2>
        <table>
          <thead><tr><th>Baza</th><th>Zapełnienie</th><th class="num">Palety</th></tr></thead>
          <tbody>
            <tr><td>Warszawa-Okęcie</td><td><div class="bar hot"><i style="width:91%"></i></div></td><td class="num">1 820</td></tr>
            <tr><td>Gdańsk Port</td><td><div class="bar"><i style="width:67%"></i></div></td><td class="num">1 340</td></tr>
            <tr><td>Poznań-Komorniki</td><td><div class="bar"><i style="width:48%"></i></div></td><td class="num">960</td></tr>
            <tr><td>Kraków-Rybitwy</td><td><div class="bar"><i style="width:33%"></i></div></td><td class="num">660</td></tr>
          </tbody>
        </table>
      </section>
    </div>
  </div>
  <aside class="col">
    <section class="panel">
      <h2>Środowisko</h2>
      <div class="kv"><span>Tryb</span><b id="env-text">—</b><span>Adres</span><b id="origin">—</b></div>
      <label>User agent</label>
      <div id="ua" class="mono">—</div>
    </section>
    <section class="panel">
      <h2>Powiadomienia</h2>
      <label for="notify-title">Tytuł</label>
      <input id="notify-title" value="Nowe zlecenie">
      <label for="notify-body">Treść</label>
      <input id="notify-body" value="Kurier czeka w Gdańsku">
      <button id="btn-notify" class="btn" type="button">Powiadom</button>
    </section>
    <section class="panel">
      <h2>Konto gracza</h2>
      <button id="btn-google" class="btn2" type="button">
        <svg width="18" height="18" viewBox="0 0 18 18" aria-hidden="true"><circle cx="9" cy="9" r="8" fill="none" stroke="#4a7fe0" stroke-width="2.4"/><path d="M9 9h7" stroke="#e0574a" stroke-width="2.4"/></svg>
        Zaloguj przez Google
      </button>
      <div id="login-status" class="status">Niezalogowano</div>
    </section>
    <section class="panel">
      <h2>Kanał sterowania</h2>
      <div class="tick"><span id="poll-dot" class="dot"></span><span id="poll-state">łączenie…</span></div>
      <div class="tick">Ostatnie polecenie: <b id="cmd-last">—</b></div>
    </section>
    <section class="panel">
      <h2>Dziennik</h2>
      <ul id="log" class="log"></ul>
    </section>
  </aside>
</main>
<script>
(function () {
  "use strict";
  var DESKTOP_SUFFIX = "DovrennaDesktop/1.0";
  function now() { return performance.timeOrigin + performance.now(); }
  function $(id) { return document.getElementById(id); }

  // Records go out as beacons (or keepalive fetches) so one sent right before
  // a navigation still reaches the server.
  function record(obj) {
    var body = JSON.stringify(obj);
    try {
      if (navigator.sendBeacon && navigator.sendBeacon("/api/record", body)) return;
    } catch (e) { /* fall through */ }
    try {
      fetch("/api/record", { method: "POST", body: body, keepalive: true,
        headers: { "Content-Type": "text/plain;charset=UTF-8" } }).catch(function () {});
    } catch (e) { /* nothing else to try */ }
  }
  window.__appRecord = record;

  function log(text) {
    var li = document.createElement("li");
    var tm = document.createElement("time");
    tm.textContent = new Date().toLocaleTimeString("pl-PL");
    li.appendChild(tm);
    li.appendChild(document.createTextNode(text));
    var ul = $("log");
    ul.insertBefore(li, ul.firstChild);
    while (ul.children.length > 30) ul.removeChild(ul.lastChild);
  }

  var ua = navigator.userAgent;
  var isDesktop = ua.slice(-DESKTOP_SUFFIX.length) === DESKTOP_SUFFIX;
  $("ua").textContent = ua;
  $("origin").textContent = location.origin;
  var badge = $("env-badge");
  badge.textContent = isDesktop ? "Aplikacja desktopowa" : "Przeglądarka";
  badge.className = "badge " + (isDesktop ? "desk" : "web");
  $("env-text").textContent = isDesktop ? "Aplikacja desktopowa" : "Przeglądarka";

  function notifyUrl(t, b) {
    return "/__app_notify?t=" + encodeURIComponent(t) + "&b=" + encodeURIComponent(b);
  }
  $("btn-notify").addEventListener("click", function () {
    var url = notifyUrl($("notify-title").value, $("notify-body").value);
    log("Powiadomienie: " + $("notify-title").value);
    location.href = url;
  });
  $("btn-google").addEventListener("click", function () {
    log("Logowanie przez Google…");
    $("login-status").textContent = "Oczekiwanie na logowanie w przeglądarce…";
    location.href = "/__app_google";
  });

  window.__appGoogleToken = function (token) {
    token = String(token);
    var st = $("login-status");
    st.textContent = "Zalogowano: " + token;
    st.className = "status ok";
    log("Zalogowano przez Google");
    record({ kind: "token", token: token, t: now() });
    return true;
  };

  // Game clock, purely cosmetic.
  var minutes = 7 * 60 + 35;
  setInterval(function () {
    minutes = (minutes + 1) % (24 * 60);
    var h = Math.floor(minutes / 60), m = minutes % 60;
    $("clock").textContent = (h < 10 ? "0" : "") + h + ":" + (m < 10 ? "0" : "") + m;
  }, 4000);

  // ---- control channel -------------------------------------------------
  var after = Number(window.__cmdBase) || 0;
  function sleep(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  function setPoll(state, text) {
    $("poll-dot").className = "dot " + state;
    $("poll-state").textContent = text;
  }
  function isBridge(url) {
    return String(url).indexOf("__app_notify") >= 0 || String(url).indexOf("__app_google") >= 0;
  }
  function describe(v) {
    try { return String(v); } catch (e) { return Object.prototype.toString.call(v); }
  }
  function runEval(cmd) {
    var result;
    try {
      result = (0, eval)(cmd.eval);
    } catch (e) {
      record({ kind: "eval", id: cmd.id, ok: false, result: describe(e && e.message !== undefined ? e.message : e), t: now() });
      return;
    }
    if (result && typeof result.then === "function") {
      result.then(function (v) {
        record({ kind: "eval", id: cmd.id, ok: true, result: describe(v), t: now() });
      }, function (e) {
        record({ kind: "eval", id: cmd.id, ok: false, result: describe(e && e.message !== undefined ? e.message : e), t: now() });
      });
    } else {
      record({ kind: "eval", id: cmd.id, ok: true, result: describe(result), t: now() });
    }
  }

  async function pollLoop() {
    setPoll("on", "nasłuchiwanie");
    for (;;) {
      var res;
      try {
        res = await fetch("/api/command?after=" + after, { cache: "no-store" });
      } catch (e) {
        setPoll("err", "brak połączenia, ponawiam…");
        await sleep(200);
        continue;
      }
      if (res.status === 204) { setPoll("on", "połączono"); continue; }
      if (!res.ok) { setPoll("err", "błąd " + res.status); await sleep(200); continue; }
      var cmd;
      try { cmd = await res.json(); } catch (e) { await sleep(200); continue; }
      if (!cmd || typeof cmd.id !== "number") { await sleep(200); continue; }
      setPoll("on", "połączono");
      after = Math.max(after, cmd.id);
      $("cmd-last").textContent = "#" + cmd.id + (cmd.navigate !== undefined ? " navigate" : " eval");
      if (cmd.navigate !== undefined) {
        // Take the time right before the navigation starts and send the record after it: the bridge
        // navigation is cancelled (the page stays), and a real one still lets a beacon out.
        const t = now();
        location.href = cmd.navigate;
        record({ kind: "navigating", url: cmd.navigate, id: cmd.id, t: t });
        // A bridge navigation is cancelled by the desktop shell, so go on at
        // once. For a real one, hold back a little so this page, about to
        // go away, does not swallow the next command.
        if (!isBridge(cmd.navigate)) await sleep(1500);
      } else if (cmd.eval !== undefined) {
        runEval(cmd);
      }
    }
  }

  function onLoad() {
    record({ kind: "load", ua: ua, href: location.href, origin: location.origin,
             t: now(), cmdBase: after });
    log("Strona wczytana (" + (isDesktop ? "aplikacja" : "przeglądarka") + ")");
    pollLoop();
  }
  if (document.readyState === "complete") onLoad();
  else window.addEventListener("load", onLoad);
})();
</script>
</body>
</html>
"""

LOGIN_PAGE = r"""<!DOCTYPE html>
<html lang="pl">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Logowanie Google — Dovrenna</title>
<link rel="icon" href="data:,">
<style>
html,body{margin:0;height:100%;background:#070b12;color:#dce6f2;
font:15px/1.5 "Inter","Segoe UI","Noto Sans","DejaVu Sans",system-ui,sans-serif}
body{display:flex;align-items:center;justify-content:center;
background:radial-gradient(800px 400px at 50% 0%,#12233b,transparent),#070b12}
.card{width:400px;max-width:92vw;background:#0f1724;border:1px solid #1d2a3c;border-radius:14px;padding:30px 32px;
box-shadow:0 20px 60px #0008}
.g{display:flex;align-items:center;gap:10px;font-weight:600;color:#b6c4d6}
h1{font-size:21px;margin:18px 0 4px}
p{color:#8d9bb0;margin:0 0 18px;font-size:14px}
.acct{display:flex;align-items:center;gap:12px;border:1px solid #23334a;border-radius:10px;padding:10px 12px;margin-bottom:20px}
.av{width:34px;height:34px;border-radius:50%;background:#7fdca0;color:#06140c;display:flex;align-items:center;
justify-content:center;font-weight:700}
.acct small{display:block;color:#8d9bb0}
button{width:100%;font:inherit;font-weight:650;background:#7fdca0;color:#06140c;border:0;border-radius:9px;
padding:11px;cursor:pointer}
button:hover{filter:brightness(1.08)}
button:disabled{opacity:.6;cursor:default}
.foot{margin-top:14px;font-size:12px;color:#6f7d92}
</style>
</head>
<body>
<div class="card">
  <div class="g">
    <svg width="22" height="22" viewBox="0 0 18 18" aria-hidden="true"><circle cx="9" cy="9" r="7.5" fill="none" stroke="#4a7fe0" stroke-width="2.6"/><path d="M9 9h7" stroke="#e0574a" stroke-width="2.6"/></svg>
    Logowanie Google
  </div>
  <h1>Zaloguj się do Dovrenny</h1>
  <p>Aplikacja Dovrenna Desktop prosi o dostęp do Twojego konta gracza.</p>
  <div class="acct"><div class="av">G</div><div>Gracz Dovrenny<small>gracz@dovrenna.test</small></div></div>
  <button id="go" type="button" data-target="__TARGET__">Kontynuuj jako gracz</button>
  <div class="foot" id="foot">Po zalogowaniu wrócisz do aplikacji (port __PORT__).</div>
</div>
<script>
document.getElementById("go").addEventListener("click", function () {
  this.disabled = true;
  document.getElementById("foot").textContent = "Zalogowano. Możesz zamknąć tę kartę i wrócić do aplikacji.";
  location.href = this.getAttribute("data-target");
});
</script>
</body>
</html>
"""

MAINTENANCE_PAGE = """<!DOCTYPE html>
<html lang="pl"><head><meta charset="utf-8"><title>Przerwa techniczna</title></head>
<body style="background:#fff;color:#222;font-family:sans-serif"><h1>Przerwa techniczna</h1>
<p>Dovrenna wróci za chwilę.</p></body></html>
"""

NOT_FOUND_PAGE = """<!DOCTYPE html>
<html lang="pl"><head><meta charset="utf-8"><title>404 — Dovrenna</title>
<style>body{margin:0;background:#070b12;color:#dce6f2;font:15px system-ui,sans-serif;display:flex;
align-items:center;justify-content:center;height:100vh}b{color:#7fdca0;font-size:40px;display:block}</style>
</head><body><div><b>404</b>Nie ma takiej trasy.</div></body></html>
"""

# Another site: it reports that it loaded, then navigates itself (its own frame) to the target.
FOREIGN_PAGE = """<!DOCTYPE html>
<html lang="pl"><head><meta charset="utf-8"><title>Obca strona</title></head>
<body style="background:#402020;color:#fff">Obca strona
<script>
(function () {
  var target = __TARGET__;
  var body = JSON.stringify({kind: "foreign", href: location.href, to: target, top: window === window.top});
  try { navigator.sendBeacon("/api/record", body); } catch (e) {}
  setTimeout(function () { location.href = target; }, 50);
})();
</script></body></html>
"""

PORT_RE = re.compile(r"[0-9]{1,5}")
MAX_DOWNLOAD = 16 << 20


# --------------------------------------------------------------------------- HTTP

class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "DovrennaStandIn/1.0"

    def version_string(self):
        return self.server_version

    # the server instance carries: events, commands, options

    def log_message(self, fmt, *args):
        if self.server.options.verbose:
            sys.stderr.write("%s - %s\n" % (self.address_string(), fmt % args))

    # -- plumbing

    def _dispatch(self, method):
        st = self.server
        st.events.add({
            "kind": "request",
            "method": method,
            "path": self.path,
            "ua": self.headers.get("User-Agent", ""),
            "host": self.headers.get("Host", ""),
            "cookie": self.headers.get("Cookie", ""),
        })
        # always drain the body so a kept-alive connection stays in sync
        length = self.headers.get("Content-Length")
        body = b""
        if length:
            try:
                n = int(length)
            except ValueError:
                n = -1
            if n < 0 or n > MAX_BODY:
                self.close_connection = True
                return self._send(HTTPStatus.REQUEST_ENTITY_TOO_LARGE if n > MAX_BODY
                                  else HTTPStatus.BAD_REQUEST, b"", "text/plain")
            body = self.rfile.read(n)
        self._head_only = method == "HEAD"
        try:
            self._route(method, body)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def do_GET(self):
        self._dispatch("GET")

    def do_HEAD(self):
        self._dispatch("HEAD")

    def do_POST(self):
        self._dispatch("POST")

    def do_PUT(self):
        self._dispatch("PUT")

    def do_DELETE(self):
        self._dispatch("DELETE")

    def do_PATCH(self):
        self._dispatch("PATCH")

    def do_OPTIONS(self):
        self._dispatch("OPTIONS")

    def _send(self, status, body=b"", ctype="text/plain; charset=utf-8", extra=None):
        self.send_response(status)
        if status != HTTPStatus.NO_CONTENT:
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for k, v in (extra or {}).items():
            self.send_header(k, v)
        self.end_headers()
        if body and not self._head_only and status != HTTPStatus.NO_CONTENT:
            self.wfile.write(body)

    def _json(self, obj, status=HTTPStatus.OK):
        self._send(status, json.dumps(obj, ensure_ascii=False).encode("utf-8"),
                   "application/json; charset=utf-8")

    def _html(self, text, status=HTTPStatus.OK):
        self._send(status, text.encode("utf-8"), "text/html; charset=utf-8")

    def _bad(self, message):
        self._json({"error": message}, HTTPStatus.BAD_REQUEST)

    # -- routes

    def _route(self, method, body):
        parts = urlsplit(self.path)
        path = parts.path
        query = parse_qs(parts.query, keep_blank_values=True)

        # These take any URL as a parameter, bridge URLs included.
        if path == "/redirect" and method in ("GET", "HEAD"):
            return self._redirect(query)
        if path == "/foreign" and method in ("GET", "HEAD"):
            return self._foreign(query)
        if any(m in self.path for m in BRIDGE_MARKERS):
            return self._send(HTTPStatus.NO_CONTENT)
        if path == "/favicon.ico":
            return self._send(HTTPStatus.NO_CONTENT)

        read_methods = ("GET", "HEAD")
        routes = {
            "/": (read_methods, self._page),
            "/app-login": (read_methods, self._login),
            "/set-cookies": (read_methods, self._set_cookies),
            "/download": (read_methods, self._download),
            "/api/events": (read_methods, self._events),
            "/api/record": (("POST",), self._record),
            "/api/reset": (("POST",), self._reset),
            "/api/outage": (("POST",), self._outage),
            "/api/command": (read_methods + ("POST",), self._command),
        }
        entry = routes.get(path)
        if entry is None:
            return self._html(NOT_FOUND_PAGE, HTTPStatus.NOT_FOUND)
        allowed, fn = entry
        if method not in allowed:
            return self._send(HTTPStatus.METHOD_NOT_ALLOWED, b"method not allowed\n",
                              extra={"Allow": ", ".join(allowed)})
        return fn(method, query, body)

    def _referrer_policy(self, query):
        """The `Referrer-Policy` header that `?referrer_policy=` asks for (None: none asked; False:
        not a policy)."""
        if "referrer_policy" not in query:
            return None
        policy = query["referrer_policy"][0]
        return policy if policy in REFERRER_POLICIES else False

    def _html_with_policy(self, query, text):
        policy = self._referrer_policy(query)
        if policy is False:
            return self._bad("unknown referrer policy")
        self._send(HTTPStatus.OK, text.encode("utf-8"), "text/html; charset=utf-8",
                   {"Referrer-Policy": policy} if policy else None)

    def _page(self, method, query, body):
        status = self.server.outage.take()
        if status is not None:
            self.server.events.add({"kind": "outage", "status": status})
            return self._html(MAINTENANCE_PAGE, status)
        page = GAME_PAGE.replace("__CMD_BASE__", str(self.server.commands.last_id()))
        self._html_with_policy(query, page)

    def _set_cookies(self, method, query, body):
        self.send_response(HTTPStatus.OK)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", "3")
        self.send_header("Cache-Control", "no-store")
        self.send_header("Set-Cookie", "trwale=tak; Max-Age=86400; Path=/")
        self.send_header("Set-Cookie", "sesyjne=tak; Path=/")
        self.end_headers()
        if not self._head_only:
            self.wfile.write(b"ok\n")

    def _download(self, method, query, body):
        name = query.get("name", ["plik.txt"])[0]
        raw = query.get("size", ["1024"])[0]
        if not raw.isdigit() or int(raw) > MAX_DOWNLOAD:
            return self._bad("bad size")
        size = int(raw)
        cut = query.get("cut", [""])[0] == "1"
        self.server.events.add({"kind": "download", "name": name, "size": size, "cut": cut})
        content = (b"Dovrenna " * (size // 9 + 1))[:size]
        self.send_response(HTTPStatus.OK)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size))
        self.send_header("Cache-Control", "no-store")
        self.send_header("Content-Disposition", "attachment; filename*=UTF-8''" + quote(name, safe=""))
        self.end_headers()
        if self._head_only:
            return
        if not cut:
            self.wfile.write(content)
            return
        # Half of it, then the connection ends before the rest.
        self.wfile.write(content[:size // 2])
        self.wfile.flush()
        time.sleep(0.5)
        self.close_connection = True
        self.connection.shutdown(socket.SHUT_RDWR)

    def _redirect(self, query):
        target = query.get("to", [""])[0]
        self.server.events.add({"kind": "redirect", "to": target})
        self._send(HTTPStatus.FOUND, b"", "text/plain", {"Location": target})

    def _foreign(self, query):
        target = query.get("to", [""])[0]
        page = FOREIGN_PAGE.replace("__TARGET__", json.dumps(target).replace("<", "\\u003c"))
        self._html_with_policy(query, page)

    def _login(self, method, query, body):
        raw = query.get("port", [""])[0]
        if not PORT_RE.fullmatch(raw) or not 1 <= int(raw) <= 65535:
            return self._html("<!DOCTYPE html><meta charset=utf-8><title>Błąd</title>"
                              "<p>Nieprawidłowy port.</p>\n", HTTPStatus.BAD_REQUEST)
        port = int(raw)
        opts = self.server.options
        token = opts.token if opts.token is not None else secrets.token_urlsafe(18)
        target = "http://127.0.0.1:%d/?token=%s" % (port, quote(token, safe=""))
        self.server.events.add({"kind": "login-page", "port": port, "token": token,
                                "auto": bool(opts.auto_login)})
        if opts.auto_login:
            return self._send(HTTPStatus.FOUND, b"", "text/plain", {"Location": target})
        page = (LOGIN_PAGE.replace("__TARGET__", html.escape(target, quote=True))
                .replace("__PORT__", str(port)))
        self._html(page)

    def _events(self, method, query, body):
        try:
            after = int(query.get("after", ["0"])[0])
        except ValueError:
            return self._bad("after must be an integer")
        kind = query.get("kind", [None])[0]
        self._json({"events": self.server.events.snapshot(after, kind)})

    def _parse_object(self, body):
        try:
            obj = json.loads(body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            return None
        return obj if isinstance(obj, dict) else None

    def _record(self, method, query, body):
        obj = self._parse_object(body)
        if obj is None:
            return self._bad("body must be a JSON object")
        seq = self.server.events.add(obj)
        self._json({"seq": seq})

    def _outage(self, method, query, body):
        obj = self._parse_object(body)
        if (obj is None or set(obj) != {"status", "count"} or not isinstance(obj["status"], int)
                or not isinstance(obj["count"], int) or not 500 <= obj["status"] <= 599 or obj["count"] < 0):
            return self._bad('expected {"status": 5xx, "count": n}')
        self.server.outage.start(obj["status"], obj["count"])
        self._json({"ok": True})

    def _reset(self, method, query, body):
        self.server.events.clear()
        self._json({"ok": True})

    def _command(self, method, query, body):
        if method == "POST":
            obj = self._parse_object(body)
            keys = set(obj) if obj is not None else set()
            if len(keys) != 1 or not keys <= {"navigate", "eval"}:
                return self._bad('expected {"navigate": url} or {"eval": source}')
            key = keys.pop()
            if not isinstance(obj[key], str):
                return self._bad(key + " must be a string")
            cid = self.server.commands.push({key: obj[key]})
            return self._json({"id": cid})
        raw = query.get("after", ["0"])[0]
        try:
            after = int(raw)
        except ValueError:
            return self._bad("after must be an integer")
        cmd = self.server.commands.wait_after(max(after, 0), self.server.options.poll_seconds)
        if cmd is None:
            return self._send(HTTPStatus.NO_CONTENT)
        self._json(cmd)


class Server(ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False
    allow_reuse_address = True

    def __init__(self, address, options):
        if ":" in address[0]:
            self.address_family = socket.AF_INET6
        self.options = options
        self.events = EventLog()
        self.commands = CommandQueue()
        self.outage = Outage()
        super().__init__(address, Handler)

    def handle_error(self, request, client_address):
        # A client that goes away in the middle of a request (the program closed or killed, Ctrl+C
        # in the demo, which reaches every process of the terminal) is not a fault of the service:
        # no traceback for it. Anything else is still reported.
        if isinstance(sys.exc_info()[1], (ConnectionResetError, BrokenPipeError, ConnectionAbortedError)):
            return
        super().handle_error(request, client_address)


def parse_args(argv=None):
    ap = argparse.ArgumentParser(description="Stand-in Dovrenna web service for the desktop shell.")
    ap.add_argument("--port", type=int, required=True, help="TCP port (0 picks a free one)")
    ap.add_argument("--host", default="127.0.0.1", help="address to bind (default 127.0.0.1)")
    ap.add_argument("--auto-login", action="store_true",
                    help="/app-login redirects at once instead of waiting for a click")
    ap.add_argument("--token", default=None, help="token handed out by /app-login (default: random)")
    ap.add_argument("--verbose", action="store_true", help="log every request to stderr")
    ap.add_argument("--poll-seconds", type=float, default=20.0, help=argparse.SUPPRESS)
    opts = ap.parse_args(argv)
    if not 0 <= opts.port <= 65535:
        ap.error("--port must be within 0..65535")
    if opts.poll_seconds < 0:
        ap.error("--poll-seconds must not be negative")
    return opts


def main(argv=None):
    opts = parse_args(argv)
    try:
        server = Server((opts.host, opts.port), opts)
    except OSError as e:
        print("cannot listen on %s:%d: %s" % (opts.host, opts.port, e), file=sys.stderr)
        return 1

    stopping = threading.Event()

    def stop(signum, frame):
        if not stopping.is_set():
            stopping.set()
            server.commands.close()
            threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGINT, stop)
    signal.signal(signal.SIGTERM, stop)

    host, port = server.server_address[:2]
    shown = "[%s]" % host if ":" in host else host
    print("listening on http://%s:%d" % (shown, port), flush=True)
    try:
        server.serve_forever(poll_interval=0.2)
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
