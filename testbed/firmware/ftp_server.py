#!/usr/bin/python3
# FTP server of the test network: pyftpdlib on ADDRESS:PORT serving ROOT for
# USER/PASSWORD; every received file is journalled as {"path":..,"size":..}.
#   ftp_server.py ADDRESS PORT ROOT USER PASSWORD JOURNAL
import json, os, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

addr, port, root, user, pwd, journal = sys.argv[1:7]
os.makedirs(root, exist_ok=True)


class Handler(FTPHandler):
    def on_file_received(self, path):
        with open(journal, "a") as j:
            j.write(json.dumps({"path": path, "size": os.path.getsize(path)}) + "\n")


auth = DummyAuthorizer()
auth.add_user(user, pwd, root, perm="elradfmw")
Handler.authorizer = auth
server = FTPServer((addr, int(port)), Handler)
open(journal, "a").close()
server.serve_forever()
