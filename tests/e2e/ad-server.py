#!/usr/bin/env python3
"""An ad server of the tests' own, with fixed answers per unit id from a folder.

    ad-server.py FOLDER

Listens on 127.0.0.1, on a port the system picks, and prints "ad-server: port N" once it
listens. GET /v1/ad?unit=ID&... answers FOLDER/ID.json with 200 (its bytes as they
are), or the status named in FOLDER/ID.status with no body (204: no fill; 500...). An
unknown unit, a unit id that is not a plain name, any other path or method gets 404. Each
request is written to standard error as "ad-server: GET <target>" with the headers that
matter to the tests (Cookie), so a test can read what reached the server.
"""
import http.server
import os
import re
import sys
import urllib.parse

PLAIN_NAME = re.compile(r'^[A-Za-z0-9_-]{1,64}$')


class Handler(http.server.BaseHTTPRequestHandler):
    folder = '.'

    def do_GET(self):
        cookie = self.headers.get('Cookie')
        sys.stderr.write('ad-server: GET %s%s\n' % (self.path, ' with Cookie: ' + cookie if cookie else ''))
        sys.stderr.flush()
        target = urllib.parse.urlsplit(self.path)
        units = urllib.parse.parse_qs(target.query).get('unit', [])
        unit = units[0] if len(units) == 1 else ''
        if target.path != '/v1/ad' or not PLAIN_NAME.match(unit):
            return self.answer(404)
        body_path = os.path.join(self.folder, unit + '.json')
        status_path = os.path.join(self.folder, unit + '.status')
        if os.path.isfile(body_path):
            with open(body_path, 'rb') as f:
                return self.answer(200, f.read())
        if os.path.isfile(status_path):
            with open(status_path) as f:
                return self.answer(int(f.read().strip()))
        return self.answer(404)

    def answer(self, status, body=b''):
        self.send_response(status)
        if status != 204:
            self.send_header('Content-Type', 'application/json')
            self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        if body:
            self.wfile.write(body)

    def log_message(self, format, *args):
        pass


def main():
    if len(sys.argv) != 2 or not os.path.isdir(sys.argv[1]):
        sys.stderr.write('usage: ad-server.py FOLDER\n')
        return 2
    Handler.folder = sys.argv[1]
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    print('ad-server: port %d' % server.server_address[1], flush=True)
    server.serve_forever()
    return 0


if __name__ == '__main__':
    sys.exit(main())
