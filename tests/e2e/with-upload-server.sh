#!/usr/bin/env bash
# Runs a command beside an HTTP server on http://127.0.0.1:8092 (run it inside
# tests/e2e/with-own-loopback.sh: the port is the namespace's own) that answers every
# request with 200 and keeps the bodies it is sent. Passes when the command passed and the
# server got exactly COUNT bodies, each holding TEXT and none holding an ABSENT text.
#   with-upload-server.sh TEXT COUNT [ABSENT...] -- COMMAND...
set -u
text=$1 count=$2
shift 2
absent=()
while (($#)) && [[ $1 != -- ]]; do absent+=("$1"); shift; done
shift
work=$(mktemp -d)
server=
trap '[[ -n $server ]] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
mkdir "$work/bodies"
python3 - "$work/bodies" <<'PYTHON' &
import http.server, os, sys

folder = sys.argv[1]

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            data = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0], 16)
                if size == 0:
                    self.rfile.readline()
                    return data
                data += self.rfile.read(size)
                self.rfile.readline()
        return self.rfile.read(int(self.headers.get("Content-Length") or 0))

    def do_POST(self):
        data = self.body()
        with open(os.path.join(folder, str(len(os.listdir(folder)))), "wb") as out:
            out.write(data)
        self.send_response(200)
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"ok")

    do_PUT = do_POST

    def log_message(self, *args):
        pass

http.server.HTTPServer(("127.0.0.1", 8092), Handler).serve_forever()
PYTHON
server=$!
for _ in $(seq 1 50); do
  python3 -c 'import socket; socket.create_connection(("127.0.0.1", 8092), 1)' 2>/dev/null && break
  sleep 0.1
done
"$@" || exit 1
got=$(find "$work/bodies" -type f | wc -l)
[[ $got -eq $count ]] || { echo "FAIL: the server got $got bodies, not $count"; exit 1; }
for body in "$work/bodies"/*; do
  [[ -e $body ]] || continue
  grep -qF -- "$text" "$body" || { echo "FAIL: a body without: $text"; exit 1; }
  for line in "${absent[@]}"; do
    ! grep -qF -- "$line" "$body" || { echo "FAIL: a body with: $line"; exit 1; }
  done
done
echo "the server got $got bodies with: $text"
echo "PASS"
