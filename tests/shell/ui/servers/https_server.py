#!/usr/bin/env python3
"""A local HTTPS server for the update check's tests.

Serves a folder on 127.0.0.1 at a free port, prints the port on its first line and then one line
per request ("GET <path>"). --mode slow answers after --delay seconds; --mode redirect sends every
request to the same path over plain HTTP."""
import argparse
import functools
import http.server
import ssl
import sys
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--dir", required=True)
    ap.add_argument("--mode", default="files", choices=["files", "slow", "redirect"])
    ap.add_argument("--delay", type=float, default=6.0)
    args = ap.parse_args()

    class Handler(http.server.SimpleHTTPRequestHandler):
        def do_GET(self):
            print("GET " + self.path, flush=True)
            if args.mode == "slow":
                time.sleep(args.delay)
            if args.mode == "redirect":
                port = self.server.server_address[1]
                self.send_response(302)
                self.send_header("Location", "http://127.0.0.1:%d%s" % (port, self.path))
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            super().do_GET()

        def log_message(self, *unused):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                             functools.partial(Handler, directory=args.dir))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
