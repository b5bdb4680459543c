"""The namefold walk done by a plain Python ftplib client: the same commands in the same order.

Per directory: CWD path, TYPE A, PORT, LIST, TYPE I; RNFR and RNTO for each entry that is not
a directory and whose name holds A-Z (unless the lower-case name is taken); each subdirectory
walked as path + "/" + name; below the root CDUP and PWD. Active mode (or PASV), names as bytes
(latin-1 maps every byte to one character and back).
"""
import ftplib
import re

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


def run(host, user, password, write, passive=False):
    """Logs in, sends FEAT, TYPE I and SYST as namefold does, walks "/"; returns the client."""
    ftp = ftplib.FTP(encoding="latin-1")
    ftp.set_pasv(passive)
    ftp.connect(host, 21, timeout=30)
    ftp.login(user, password)
    ftp.sendcmd("FEAT")
    ftp.voidcmd("TYPE I")
    ftp.sendcmd("SYST")
    walk(ftp, "/", write)
    ftp.close()
