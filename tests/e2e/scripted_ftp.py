"""A scripted FTP server on 127.0.0.1 port 21 that records every command it receives.

It serves fixed listings per directory over active data connections, answers every command
as a plain Unix server would, and refuses exactly the commands that a test names. Used to
check the command sequence of the namefold program to the byte.
"""
import socket
import threading

GREETING = b"220 Scripted FTP server ready.\r\n"


class ScriptedFtpServer:
    """listings: directory path (bytes, as the server names it) -> listing lines (bytes).
    refusals: command line (bytes, without CR LF) -> reply line to send instead."""

    def __init__(self, user, password, listings, refusals=None):
        self.user, self.password = user, password
        self.listings = listings
        self.refusals = refusals or {}
        self.commands = []
        self.chunks = []  # the bytes of each read from the control connection
        self.closed_by_client = threading.Event()
        self.listener = socket.create_server(("127.0.0.1", 21))
        self.thread = threading.Thread(target=self.serve_one_session, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.listener.shutdown(socket.SHUT_RDWR)
        self.listener.close()
        self.thread.join(timeout=10)

    def serve_one_session(self):
        try:
            connection, _ = self.listener.accept()
        except OSError:
            return
        with connection:
            session = Session(self, connection)
            connection.sendall(GREETING)
            pending = b""
            while chunk := connection.recv(65536):
                self.chunks.append(chunk)
                pending += chunk
                while b"\r\n" in pending:
                    command, _, pending = pending.partition(b"\r\n")
                    self.commands.append(command)
                    connection.sendall(self.refusals.get(command) or session.answer(command))
        self.closed_by_client.set()


class Session:
    def __init__(self, server, connection):
        self.server, self.connection = server, connection
        self.cwd = b"/"
        self.data_address = None

    def answer(self, command):
        verb, _, argument = command.partition(b" ")
        handler = getattr(self, "do_" + verb.upper().decode("latin-1"), None)
        return handler(argument) if handler else b"502 Command not implemented.\r\n"

    def do_USER(self, name):
        return b"331 Please specify the password.\r\n"

    def do_PASS(self, password):
        if password == self.server.password:
            return b"230 Login successful.\r\n"
        return b"530 Login incorrect.\r\n"

    def do_FEAT(self, _):
        return b"211-Features:\r\n EPRT\r\n EPSV\r\n MLST type*;size*;\r\n211 End\r\n"

    def do_TYPE(self, kind):
        return b"200 Type set.\r\n"

    def do_SYST(self, _):
        return b"215 UNIX Type: L8\r\n"

    def do_CWD(self, path):
        self.cwd = normalise(path)
        return b"250 Directory successfully changed.\r\n"

    def do_CDUP(self, _):
        self.cwd = normalise(self.cwd + b"/..")
        return b"250 Directory successfully changed.\r\n"

    def do_PWD(self, _):
        return b'257 "' + self.cwd + b'" is the current directory\r\n'

    def do_PORT(self, argument):
        numbers = [int(n) for n in argument.split(b",")]
        host = ".".join(str(n) for n in numbers[:4])
        self.data_address = (host, numbers[4] * 256 + numbers[5])
        return b"200 PORT command successful.\r\n"

    def do_LIST(self, _):
        self.connection.sendall(b"150 Here comes the directory listing.\r\n")
        with socket.create_connection(self.data_address, timeout=10) as data:
            data.sendall(b"".join(line + b"\r\n" for line in self.server.listings.get(self.cwd, [])))
        return b"226 Directory send OK.\r\n"

    def do_MLST(self, name):
        """250 for a name in the current directory's listing, else 550 (free)."""
        listed = [line.split(None, 8)[-1] for line in self.server.listings.get(self.cwd, [])
                  if not line.startswith(b"total")]
        if name in listed:
            return b"250-Listing " + name + b"\r\n type=file; " + name + b"\r\n250 End\r\n"
        return b"550 No such file or directory.\r\n"

    def do_RNFR(self, name):
        return b"350 Ready for RNTO.\r\n"

    def do_RNTO(self, name):
        return b"250 Rename successful.\r\n"


def normalise(path):
    parts = []
    for part in path.split(b"/"):
        if part == b"..":
            parts = parts[:-1]
        elif part and part != b".":
            parts.append(part)
    return b"/" + b"/".join(parts)
