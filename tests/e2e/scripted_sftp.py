#!/usr/bin/python3
"""A small SFTP version 3 server on standard input and output, serving a real folder, with
faults to inject. It stands where `ssh ... -s HOST sftp` would, so a client can be given it
as its ssh command; the arguments ssh would get (host, -p, -l, -s, sftp) are ignored.

    scripted_sftp.py [--log FILE] MODE ROOT [ignored...]
    namefold --ssh-command "python3 scripted_sftp.py replace-on-rename /tmp/site" sftp://host/
    sftp -b BATCH -D "python3 scripted_sftp.py normal /tmp/site"

ROOT is the client's "/" and its start folder (REALPATH "." is "/"); paths cannot leave it.
Names are bytes as the folder holds them. Requests served: INIT, REALPATH, STAT, LSTAT, FSTAT,
OPENDIR, READDIR (all entries in one NAME, then EOF), OPEN (reading), READ, CLOSE, RENAME,
READLINK and the extension posix-rename@openssh.com (offered in VERSION, except in mode
replace-on-rename, as a paramiko server does not offer it; it replaces). Others
get STATUS 8 (unsupported). A plain RENAME onto an existing name is refused with STATUS 4
(Failure), as OpenSSH's internal-sftp does.

MODE, the fault:
  normal             none
  replace-on-rename  RENAME onto an existing name replaces it (os.replace), as a paramiko
                     server built on os.replace does
  oversized          the first READDIR is answered with a length field of 0xFFFFFFF0 and a few
                     bytes; the server then reads on and never sends the rest
  unmatched-id       the first READDIR is answered (a NAME with one entry) under request id
                     0xDEADBEEF, an id no request had
  many-names         the first READDIR is answered with a NAME whose count is 0xFFFFFFFF while
                     the packet, its length field true, holds one entry
  link-target        RENAME (and posix-rename) of a symbolic link renames its target to the
                     new name instead, leaving the link dangling, as proftpd's mod_sftp does
  die                ends right after sending VERSION

--log FILE appends one line a request: its type name and its paths or handle, bytes as sent
(`RENAME /Data /data`), so a test can see which requests a client made.
"""
import os
import stat
import struct
import sys
import time

MODES = ("normal", "replace-on-rename", "oversized", "unmatched-id", "many-names",
         "link-target", "die")

INIT, VERSION = 1, 2
REQUESTS = {3: "OPEN", 4: "CLOSE", 5: "READ", 6: "WRITE", 7: "LSTAT", 8: "FSTAT", 9: "SETSTAT",
            10: "FSETSTAT", 11: "OPENDIR", 12: "READDIR", 13: "REMOVE", 14: "MKDIR",
            15: "RMDIR", 16: "REALPATH", 17: "STAT", 18: "RENAME", 19: "READLINK",
            20: "SYMLINK", 200: "EXTENDED"}
STATUS, HANDLE, DATA, NAME, ATTRS = 101, 102, 103, 104, 105
OK, EOF, NO_SUCH_FILE, PERMISSION_DENIED, FAILURE, BAD_MESSAGE, OP_UNSUPPORTED = 0, 1, 2, 3, 4, 5, 8
ATTR_SIZE, ATTR_UIDGID, ATTR_PERMISSIONS, ATTR_ACMODTIME = 0x1, 0x2, 0x4, 0x8
POSIX_RENAME = b"posix-rename@openssh.com"
UNSENT_ID = 0xDEADBEEF
MAX_PACKET = 256 * 1024


class Fault(Exception):
    """A request this server answers with a STATUS."""

    def __init__(self, code, message):
        super().__init__(message)
        self.code = code


class Reader:
    """Takes a request's fields in order."""

    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, n):
        if self.at + n > len(self.data):
            raise Fault(BAD_MESSAGE, "request cut short")
        part = self.data[self.at:self.at + n]
        self.at += n
        return part

    def uint32(self):
        return struct.unpack(">I", self.take(4))[0]

    def uint64(self):
        return struct.unpack(">Q", self.take(8))[0]

    def string(self):
        return self.take(self.uint32())


def string(data):
    return struct.pack(">I", len(data)) + data


def encode_attrs(st):
    return struct.pack(">IQIIIII", ATTR_SIZE | ATTR_UIDGID | ATTR_PERMISSIONS | ATTR_ACMODTIME,
                       st.st_size, st.st_uid, st.st_gid, st.st_mode,
                       int(st.st_atime) & 0xFFFFFFFF, int(st.st_mtime) & 0xFFFFFFFF)


def long_name(name, st):
    """An `ls -l` line, as v3 servers send beside each name."""
    when = time.strftime("%b %d %H:%M", time.gmtime(st.st_mtime)).encode()
    return b"%s %4d %-8d %-8d %8d %s %s" % (stat.filemode(st.st_mode).encode(), st.st_nlink,
                                             st.st_uid, st.st_gid, st.st_size, when, name)


class Server:
    def __init__(self, mode, root, log=None):
        self.mode, self.root, self.log = mode, os.path.realpath(os.fsencode(root)), log
        self.handles = {}
        self.next_handle = 0
        self.readdir_faulted = False
        self.out = sys.stdout.buffer
        self.inp = sys.stdin.buffer

    # --- paths -------------------------------------------------------------------------

    @staticmethod
    def client_path(path):
        """path made absolute and normal, as the client sees it ("/" is ROOT)."""
        parts = []
        for part in path.split(b"/"):
            if part == b"..":
                if parts:
                    parts.pop()
            elif part not in (b"", b"."):
                parts.append(part)
        return b"/" + b"/".join(parts)

    def local(self, path):
        """The path on disk of a client's path."""
        return (self.root + self.client_path(path)).rstrip(b"/") or b"/"

    # --- wire --------------------------------------------------------------------------

    def read_exactly(self, n):
        data = b""
        while len(data) < n:
            chunk = self.inp.read(n - len(data))
            if not chunk:
                return None
            data += chunk
        return data

    def receive(self):
        header = self.read_exactly(4)
        if header is None:
            return None
        length = struct.unpack(">I", header)[0]
        if length < 1 or length > MAX_PACKET:
            sys.exit(f"scripted_sftp: request of {length} bytes")
        return self.read_exactly(length)

    def send(self, kind, payload):
        self.out.write(struct.pack(">IB", len(payload) + 1, kind) + payload)
        self.out.flush()

    def status(self, request_id, code, message):
        self.send(STATUS, struct.pack(">II", request_id, code) + string(message.encode()) +
                  string(b"en"))

    def note(self, kind, *fields):
        if self.log:
            with open(self.log, "ab") as f:
                f.write(b" ".join([kind.encode(), *fields]) + b"\n")

    # --- the session -------------------------------------------------------------------

    def run(self):
        packet = self.receive()
        if packet is None or packet[0] != INIT:
            sys.exit("scripted_sftp: no INIT")
        self.note("INIT")
        extensions = b"" if self.mode == "replace-on-rename" else string(POSIX_RENAME) + string(b"1")
        self.send(VERSION, struct.pack(">I", 3) + extensions)
        if self.mode == "die":
            return
        while (packet := self.receive()) is not None:
            self.serve(packet)

    def serve(self, packet):
        kind, request = packet[0], Reader(packet[1:])
        name = REQUESTS.get(kind, f"TYPE{kind}")
        request_id = 0
        try:
            request_id = request.uint32()
            handler = getattr(self, "do_" + name.lower(), None)
            if handler is None:
                self.note(name)
                raise Fault(OP_UNSUPPORTED, f"{name} is not supported here")
            handler(request_id, request)
        except Fault as fault:
            self.status(request_id, fault.code, str(fault))
        except FileNotFoundError:
            self.status(request_id, NO_SUCH_FILE, "No such file")
        except PermissionError:
            self.status(request_id, PERMISSION_DENIED, "Permission denied")
        except OSError as error:
            self.status(request_id, FAILURE, error.strerror or "Failure")

    def do_realpath(self, request_id, request):
        path = request.string()
        self.note("REALPATH", path)
        self.send(NAME, struct.pack(">II", request_id, 1) + string(self.client_path(path)) +
                  string(b"") + struct.pack(">I", 0))

    def attrs_reply(self, request_id, st):
        self.send(ATTRS, struct.pack(">I", request_id) + encode_attrs(st))

    def do_stat(self, request_id, request):
        path = request.string()
        self.note("STAT", path)
        self.attrs_reply(request_id, os.stat(self.local(path)))

    def do_lstat(self, request_id, request):
        path = request.string()
        self.note("LSTAT", path)
        self.attrs_reply(request_id, os.lstat(self.local(path)))

    def do_fstat(self, request_id, request):
        handle = request.string()
        self.note("FSTAT", handle)
        self.attrs_reply(request_id, os.fstat(self.handle(handle)[1]))

    def new_handle(self, kind, value):
        handle = b"%d" % self.next_handle
        self.next_handle += 1
        self.handles[handle] = (kind, value)
        return handle

    def handle(self, handle, kind=None):
        if handle not in self.handles or (kind and self.handles[handle][0] != kind):
            raise Fault(FAILURE, "no such handle")
        return self.handles[handle]

    def do_opendir(self, request_id, request):
        path = request.string()
        self.note("OPENDIR", path)
        local = self.local(path)
        entries = [b".", b".."] + sorted(os.listdir(local))
        handle = self.new_handle("dir", (local, entries))
        self.send(HANDLE, struct.pack(">I", request_id) + string(handle))

    def do_readdir(self, request_id, request):
        handle = request.string()
        self.note("READDIR", handle)
        _, (local, entries) = self.handle(handle, "dir")
        if not entries:
            raise Fault(EOF, "End of directory")
        names = [(name, os.lstat(os.path.join(local, name))) for name in entries]
        entries.clear()
        body = b"".join(string(name) + string(long_name(name, st)) + encode_attrs(st)
                        for name, st in names)
        if not self.readdir_faulted and self.mode in ("oversized", "unmatched-id", "many-names"):
            self.readdir_faulted = True
            self.send_faulty_name(request_id, names)
            return
        self.send(NAME, struct.pack(">II", request_id, len(names)) + body)

    def send_faulty_name(self, request_id, names):
        name, st = names[-1]
        entry = string(name) + string(long_name(name, st)) + encode_attrs(st)
        if self.mode == "oversized":
            self.out.write(struct.pack(">IBII", 0xFFFFFFF0, NAME, request_id, 1) + entry)
            self.out.flush()
        elif self.mode == "unmatched-id":
            self.send(NAME, struct.pack(">II", UNSENT_ID, 1) + entry)
        else:
            self.send(NAME, struct.pack(">II", request_id, 0xFFFFFFFF) + entry)

    def do_open(self, request_id, request):
        path = request.string()
        flags = request.uint32()
        self.note("OPEN", path)
        if flags != 0x1:  # SSH_FXF_READ only
            raise Fault(PERMISSION_DENIED, "this server only reads files")
        fd = os.open(self.local(path), os.O_RDONLY | os.O_NOFOLLOW)
        self.send(HANDLE, struct.pack(">I", request_id) + string(self.new_handle("file", fd)))

    def do_read(self, request_id, request):
        handle = request.string()
        offset, length = request.uint64(), request.uint32()
        _, fd = self.handle(handle, "file")
        data = os.pread(fd, min(length, 32768), offset)
        if not data:
            raise Fault(EOF, "End of file")
        self.send(DATA, struct.pack(">I", request_id) + string(data))

    def do_close(self, request_id, request):
        handle = request.string()
        self.note("CLOSE", handle)
        kind, value = self.handles.pop(handle, (None, None))
        if kind is None:
            raise Fault(FAILURE, "no such handle")
        if kind == "file":
            os.close(value)
        self.status(request_id, OK, "Success")

    def do_readlink(self, request_id, request):
        path = request.string()
        self.note("READLINK", path)
        target = os.readlink(self.local(path))
        self.send(NAME, struct.pack(">II", request_id, 1) + string(target) + string(b"") +
                  struct.pack(">I", 0))

    def do_rename(self, request_id, request):
        old, new = request.string(), request.string()
        self.note("RENAME", old, new)
        self.rename(request_id, old, new, replace=self.mode == "replace-on-rename")

    def do_extended(self, request_id, request):
        extension = request.string()
        if extension != POSIX_RENAME:
            self.note("EXTENDED", extension)
            raise Fault(OP_UNSUPPORTED, "unsupported extension")
        old, new = request.string(), request.string()
        self.note("POSIX-RENAME", old, new)
        self.rename(request_id, old, new, replace=True)

    def rename(self, request_id, old, new, replace):
        source, target = self.local(old), self.local(new)
        if self.mode == "link-target" and os.path.islink(source):
            source = os.path.realpath(source)
            if not (source + b"/").startswith(self.root + b"/"):
                raise Fault(PERMISSION_DENIED, "link points outside")
        if replace:
            os.replace(source, target)
        elif os.path.lexists(target):
            raise Fault(FAILURE, "Failure")
        else:
            os.rename(source, target)
        self.status(request_id, OK, "Success")


def main(argv):
    log = None
    if argv and argv[0].startswith("--log="):
        log = argv.pop(0)[len("--log="):]
    elif argv and argv[0] == "--log" and len(argv) > 1:
        log = argv[1]
        argv = argv[2:]
    if len(argv) < 2 or argv[0] not in MODES:
        sys.exit(f"usage: scripted_sftp.py [--log FILE] {'|'.join(MODES)} ROOT [ignored...]")
    try:
        Server(argv[0], argv[1], log).run()
    except (BrokenPipeError, ConnectionError):
        pass  # the client went away
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
