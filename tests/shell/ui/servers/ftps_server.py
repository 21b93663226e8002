#!/usr/bin/env python3
"""A local FTP server over TLS for the error report's tests.

One account with the given name and password, whose home is --home. Prints its port on its first
line, then "RECEIVED <path>" for every file it has taken."""
import argparse
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--home", required=True)
    ap.add_argument("--user", required=True)
    ap.add_argument("--password", required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--plain", action="store_true", help="no TLS")
    args = ap.parse_args()
    logging.basicConfig(level=logging.CRITICAL)

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.home, perm="elradfmwMT")
    base = FTPHandler if args.plain else TLS_FTPHandler

    class Handler(base):
        def on_file_received(self, path):
            print("RECEIVED " + path, flush=True)

    class DataHandler(TLS_DTPHandler):
        # curl starts the data connection's TLS handshake before it names the transfer: keep the
        # connection while the handshake runs (pyftpdlib would take the early bytes for a close).
        def readable(self):
            if self._ssl_accepting or self._ssl_want_read:
                return True
            return super().readable()

    Handler.authorizer = authorizer
    if not args.plain:
        Handler.dtp_handler = DataHandler
        Handler.certfile = args.cert
        Handler.keyfile = args.key
        Handler.tls_control_required = True
        Handler.tls_data_required = True
    server = FTPServer(("127.0.0.1", 0), Handler)
    print(server.socket.getsockname()[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
