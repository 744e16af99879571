#!/usr/bin/env python3
"""lobbyserver: a small lobby service on loopback for trying the lobby
browser and for its tests.

    lobbyserver.py [--root DIR] [--port N] [--log FILE] [--frozen]
                   [--slow-ms N] [--address A.B.C.D]

Serves the lobby's pages from DIR (default: the "lobby" folder beside this
program's game folder) on 127.0.0.1:N (0: a free port) over HTTP/1.0, one
answer per connection. Prints "listening on PORT" once it listens.

  GET  /            the sign-in page (index.htm)
  POST /login       user, pass, k: the squadron room, or the sign-in page
                    again with a notice
  GET  /games       the squadron room for ?pilot=NAME (refreshes itself)
  POST /join        game, pilot: the answer whose title carries the
                    markers the game reads (join.htm)
  GET  /slow        a page answered after --slow-ms milliseconds, which
                    refreshes at once to the sign-in page
  GET  /NAME        a file of DIR (pictures and pages)

--log appends one line per request: METHOD PATH BODY (the body as sent,
printable bytes as they are, others as \\xNN). --frozen keeps the
pilot counts still (for pictures compared in tests).
"""
import argparse
import html
import os
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

# The marker the game looks for in the lobby window's title.
LOBBY_TOKEN = 'GYRFINSQDN210'

GAMES = [
    # id, name, theatre, seats, base pilots, ping
    ('1', 'Dawn Patrol', 'Northern Fjords', 8, 5, 38),
    ('2', 'Iron Convoy', 'Coastal Straits', 12, 9, 54),
    ('3', 'Red Sky Furball', 'Desert Ridge', 16, 3, 71),
    ('4', 'Night Intruders', 'Lowland Rivers', 6, 6, 112),
]


def dotted15(address):
    """An IPv4 address in the fixed form of the game: 127.000.000.001."""
    parts = address.split('.')
    return '.'.join('%03d' % int(p) for p in parts)


class Lobby(BaseHTTPRequestHandler):
    server_version = 'SkyfabricLobby/1.0'
    protocol_version = 'HTTP/1.0'

    def log_message(self, fmt, *args):  # quiet: tests read --log instead
        pass

    def note(self, body=b''):
        path = self.server.options.log
        if not path:
            return
        text = ''.join(chr(b) if 32 <= b < 127 and b != 92 else '\\x%02x' % b for b in body)
        with self.server.log_lock, open(path, 'a') as f:
            f.write('%s %s %s\n' % (self.command, self.path, text))

    def page(self, name, **fields):
        with open(os.path.join(self.server.options.root, name), encoding='latin-1') as f:
            text = f.read()
        for key, value in fields.items():
            text = text.replace('{' + key + '}', value)
        return text.encode('latin-1', 'replace')

    def answer(self, body, status=200, kind='text/html'):
        self.send_response(status)
        self.send_header('Content-Type', kind)
        self.send_header('Content-Length', str(len(body)))
        self.send_header('Connection', 'close')
        self.end_headers()
        self.wfile.write(body)

    def pilots(self, base, seats, index):
        if self.server.options.frozen:
            return base
        swing = int(time.time() // 10) + index * 3
        return max(0, min(seats, base + (swing % 3) - 1))

    def games_page(self, pilot):
        rows, options = [], []
        open_games = 0
        for i, (gid, name, theatre, seats, base, ping) in enumerate(GAMES):
            n = self.pilots(base, seats, i)
            full = n >= seats
            if not full:
                open_games += 1
            colour = '#7A8CA2' if full else '#DCE4EE'
            rows.append('<TR><TD><FONT COLOR="%s">%s</FONT></TD><TD>%s</TD><TD>%d / %d</TD><TD>%d ms</TD></TR>'
                        % (colour, html.escape(name), html.escape(theatre), n, seats, ping))
            if not full:
                options.append('<OPTION VALUE="%s"%s>%s' % (gid, ' SELECTED' if not options else '', html.escape(name)))
        return self.page('games.htm', pilot=html.escape(pilot), pilot_url=urllib.parse.quote_plus(pilot),
                         rows='\n'.join(rows), options=''.join(options), open=str(open_games))

    def form(self):
        length = int(self.headers.get('Content-Length') or 0)
        body = self.rfile.read(length) if length > 0 else b''
        self.note(body)
        return body, urllib.parse.parse_qs(body.decode('latin-1'), keep_blank_values=True)

    def do_GET(self):
        self.note()
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        if url.path in ('/', '/index.htm'):
            return self.answer(self.page('index.htm', notice=''))
        if url.path == '/games':
            pilot = query.get('pilot', [''])[0]
            if not pilot:
                return self.answer(self.page('index.htm', notice='Please sign in first.'))
            return self.answer(self.games_page(pilot))
        if url.path == '/slow':
            time.sleep(self.server.options.slow_ms / 1000.0)
            return self.answer(b'<HTML><HEAD><TITLE>Slow answer</TITLE><META HTTP-EQUIV="Refresh" CONTENT="0" URL="/">'
                               b'</HEAD><BODY>The slow page.</BODY></HTML>')
        name = os.path.basename(url.path)
        path = os.path.join(self.server.options.root, name)
        if name and os.path.isfile(path):
            with open(path, 'rb') as f:
                data = f.read()
            kind = 'image/x-pcx' if name.lower().endswith('.pcx') else 'text/html'
            return self.answer(data, kind=kind)
        return self.answer(b'<HTML><HEAD><TITLE>Not found</TITLE></HEAD><BODY>'
                           b'<H3>That page is not in the lobby.</H3><A HREF="/">Back to the sign-in</A></BODY></HTML>',
                           status=404)

    def do_POST(self):
        _, fields = self.form()
        path = urllib.parse.urlsplit(self.path).path
        if path == '/login':
            user = fields.get('user', [''])[0].strip()
            password = fields.get('pass', [''])[0]
            if not user or not password:
                return self.answer(self.page('index.htm', notice='Both a call sign and a password are needed.'))
            return self.answer(self.games_page(user))
        if path == '/join':
            pilot = fields.get('pilot', [''])[0]
            gid = fields.get('game', [''])[0]
            for g in GAMES:
                if g[0] == gid:
                    return self.answer(self.page('join.htm', token=LOBBY_TOKEN,
                                                 address=dotted15(self.server.options.address),
                                                 game=html.escape(g[1]), theatre=html.escape(g[2]),
                                                 pilot=html.escape(pilot),
                                                 pilot_url=urllib.parse.quote_plus(pilot)))
            return self.answer(self.games_page(pilot or 'pilot'))
        return self.answer(b'<HTML><BODY>Nothing is taken there.</BODY></HTML>', status=404)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description='A lobby service on loopback.')
    ap.add_argument('--root', default=os.path.join(here, '..', 'build', 'game', 'lobby'))
    ap.add_argument('--port', type=int, default=8047)
    ap.add_argument('--log', default='')
    ap.add_argument('--frozen', action='store_true')
    ap.add_argument('--slow-ms', type=int, default=1500)
    ap.add_argument('--address', default='127.0.0.1')
    options = ap.parse_args()
    server = ThreadingHTTPServer(('127.0.0.1', options.port), Lobby)
    server.daemon_threads = True
    server.options = options
    server.log_lock = threading.Lock()
    print('listening on %d' % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == '__main__':
    sys.exit(main())
