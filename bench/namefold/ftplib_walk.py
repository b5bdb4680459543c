"""The namefold walk done by a plain Python ftplib client: the same commands in the same order.

Per directory: CWD path, TYPE A, PORT, LIST, TYPE I; RNFR and RNTO for each entry that is not
a directory and whose name holds A-Z (unless the lower-case name is taken); each subdirectory
walked as path + "/" + name; below the root CDUP and PWD. Active mode (or PASV), names as bytes
(latin-1 maps every byte to one character and back).

With a CA file: explicit TLS (AUTH TLS, PBSZ 0, PROT P) and passive mode (EPSV), each data
connection resuming the control connection's TLS session, as servers demand.
"""
import ftplib
import re
import ssl

UNIX_LINE = re.compile(r"^(\S)\S*\s+\d+\s+(?:\S+\s+){1,2}\d+\s+\w{3}\s+\d+\s+(?:\d+:\d+|\d{4}) (.*)$")


def parse_listing(text):
    """Returns [(name, is_directory)] of a Unix-style LIST text."""
    entries = []
    for line in text.splitlines():
        match = UNIX_LINE.match(line)
        if not match:
            continue
        kind, name = match.groups()
        if kind == "l":
            name = name.split(" -> ", 1)[0]
        entries.append((name, kind == "d"))
    return entries


def list_current(ftp):
    ftp.voidcmd("TYPE A")
    chunks = []
    with ftp.transfercmd("LIST") as data:
        while chunk := data.recv(65536):
            chunks.append(chunk)
        if isinstance(data, ssl.SSLSocket):
            data.unwrap()  # as ftplib's own transfers end
    ftp.voidresp()
    ftp.voidcmd("TYPE I")
    return b"".join(chunks).decode("latin-1")


def walk(ftp, path, write):
    ftp.voidcmd("CWD " + path)
    entries = parse_listing(list_current(ftp))
    taken = {name for name, _ in entries}
    for name, is_directory in entries:
        if is_directory:
            if name in (".", ".."):
                continue
            write("Entering..." + name)
            walk(ftp, path + "/" + name, write)
            write("Exiting...." + name)
        elif contains_upper(name):
            rename(ftp, name, taken, write)
    if path != "/":
        ftp.voidcmd("CDUP")
        write("Current Dir" + ftplib.parse257(ftp.sendcmd("PWD")))


def rename(ftp, name, taken, write):
    lower = lower_ascii(name)
    if lower in taken:
        write("Skipping file name:" + name)
        return
    write("Changing file name:" + name)
    ftp.sendcmd("RNFR " + name)
    ftp.voidcmd("RNTO " + lower)
    taken.add(lower)


def contains_upper(name):
    return any("A" <= c <= "Z" for c in name)


def lower_ascii(name):
    return "".join(c.lower() if "A" <= c <= "Z" else c for c in name)


class ResumingFtpTls(ftplib.FTP_TLS):
    """FTP_TLS whose data connections resume the control connection's session, and whose
    passive mode asks EPSV."""

    def ntransfercmd(self, cmd, rest=None):
        conn, size = ftplib.FTP.ntransfercmd(self, cmd, rest)
        if self._prot_p:
            conn = self.context.wrap_socket(conn, server_hostname=self.host,
                                            session=self.sock.session)
        return conn, size

    def makepasv(self):
        return ftplib.parse229(self.sendcmd("EPSV"), self.sock.getpeername())


def run(host, user, password, write, ca_file=None, passive=False):
    """Logs in, sends FEAT, TYPE I and SYST as namefold does, walks "/"; returns the client."""
    if ca_file:
        ftp = ResumingFtpTls(encoding="latin-1", context=ssl.create_default_context(cafile=ca_file))
        ftp.connect(host, 21, timeout=30)
        ftp.auth()
        ftp.login(user, password)
        ftp.prot_p()
    else:
        ftp = ftplib.FTP(encoding="latin-1")
        ftp.set_pasv(passive)
        ftp.connect(host, 21, timeout=30)
        ftp.login(user, password)
    ftp.sendcmd("FEAT")
    ftp.voidcmd("TYPE I")
    ftp.sendcmd("SYST")
    walk(ftp, "/", write)
    ftp.close()
