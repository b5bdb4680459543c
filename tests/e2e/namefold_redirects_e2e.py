#!/usr/bin/python3
"""namefold --redirects against real web servers, end to end: a site below /public_html on a
real FTP server (vsftpd) is lowered by two namefold runs logged to one file (files first, then
folders with --directories); the rules written from that log are given to a real Apache
(mod_rewrite in the site's .htaccess) and a real nginx (included in the server block), both
over the folded site. Every old address answers 301 with its new address, which answers 200;
a file renamed inside a renamed folder goes straight to its own new name; what was not renamed
answers as before.

    namefold_redirects_e2e.py --namefold build/namefold/namefold
Exits 77 (skipped) when it cannot run here: not root, no namespaces, no namefold target, or no
Apache or nginx.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

import e2e_main
import ftp_server
import namefold_e2e as plain
import web_server
from namefold_pty import run_namefold

# The site's files below /public_html (content: the path), and the address each has after both
# runs. Names hold blanks, "%", "#", "?", "$", brackets and non-ASCII bytes.
SITE = {
    b"index.html": b"index.html",
    b"Site Map.HTM": b"site map.htm",
    b"100%.HTM": b"100%.htm",
    b"Q#A.HTM": b"q#a.htm",
    b"Why?.HTM": b"why?.htm",
    b"$1 (Cost) [EUR].HTM": b"$1 (cost) [eur].htm",
    b"\xc3\x9cBER.HTM": b"\xc3\x9cber.htm",
    b"Img/Logo.GIF": b"img/logo.gif",
    b"Img/plain.gif": b"img/plain.gif",
    b"Img/Icons/Home.GIF": b"img/icons/home.gif",
    b"Docs/Sub Dir/Note.TXT": b"docs/sub dir/note.txt",
    b"Docs/Sub Dir/read me.txt": b"docs/sub dir/read me.txt",
    b"Docs/guide.htm": b"docs/guide.htm",
    b"lower/Deep #1/Page.HTM": b"lower/deep #1/page.htm",
}
# Renamed outside the web root: no rule.
OUTSIDE = {b"Private/Notes.TXT": b"private/notes.txt"}
# Addresses that were lowered in the first run and moved with their folder in the second.
BETWEEN_RUNS = {b"Img/logo.gif": b"img/logo.gif", b"Img/Icons/home.gif": b"img/icons/home.gif",
                b"Docs/Sub Dir/note.txt": b"docs/sub dir/note.txt"}


def encoded(path):
    """path as a browser sends it (percent-encoded)."""
    return b"/" + urllib.parse.quote_from_bytes(path, safe="/-._~!*()+,=:@&").encode()


class RedirectsOnRealWebServers(unittest.TestCase):
    binary = None
    args = None
    log = None
    work = None

    @classmethod
    def setUpClass(cls):
        """The folded site and its log, made once for both servers."""
        cls.work = tempfile.mkdtemp(prefix="namefold-redirects-e2e-")
        tree = os.path.join(cls.work, "ftp")
        for path in [b"public_html/" + p for p in SITE] + list(OUTSIDE):
            full = os.path.join(os.fsencode(tree), path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(path)
        password = ftp_server.new_password()
        server = ftp_server.SERVERS["vsftpd"](tree, cls.work, plain.USER, password)
        server.start()
        try:
            cls.log = os.path.join(cls.work, "run.log")
            for args in (["--log", cls.log], ["--directories", "--log", cls.log]):
                code, out, err, _ = run_namefold(cls.binary, b"127.0.0.1", plain.USER.encode(),
                                                 password.encode(), timeout=plain.RUN_BUDGET,
                                                 args=args)
                assert code == 0, (out, err)
        finally:
            server.stop()
        cls.site = os.path.join(tree, "public_html")
        for path in SITE.values():
            assert os.path.isfile(os.path.join(os.fsencode(cls.site), path)), path

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def redirects(self, format):
        done = subprocess.run([self.binary, "--redirects", format, "--log", self.log,
                               "--web-root", "/public_html"], capture_output=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, b"namefold: renamed entries left out, outside the web root "
                                      b"/public_html: 2\n")  # Private and its file
        # One rule per old address, over both runs: 10 files and 5 folders.
        rules = done.stdout.splitlines()
        first = [line.split(b" ")[1] for line in rules if line.startswith(b"RewriteRule ")]
        first += [line.split(b" {")[0] for line in rules if line.startswith(b"location ")]
        self.assertEqual(len(first), len(set(first)))
        self.assertEqual(len(first), 15 if format == "apache" else 20)
        return done.stdout

    def server_work(self, name):
        work = os.path.join(self.work, name)
        os.makedirs(work, exist_ok=True)
        return work

    def assert_redirects(self, server):
        moved = {old: new for old, new in SITE.items() if old != new}
        moved.update(BETWEEN_RUNS)
        moved[b"Img"] = b"img"
        moved[b"Docs/Sub Dir/"] = b"docs/sub dir/"
        for old, new in moved.items():
            with self.subTest(old=old):
                status, location = web_server.get(encoded(old))
                self.assertEqual((status, location),
                                 (301, "http://127.0.0.1:8080" + encoded(new).decode()),
                                 server.errors())
                if new in SITE.values():  # a file
                    self.assertEqual(web_server.get(encoded(new)), (200, None))
        # The rest of an address below a renamed folder goes on as sent, query included.
        self.assertEqual(web_server.get(b"/Docs/Sub%20Dir/read%20me.txt?a=%20b"),
                         (301, "http://127.0.0.1:8080/docs/sub%20dir/read%20me.txt?a=%20b"))
        for kept in SITE.values():
            with self.subTest(kept=kept):
                self.assertEqual(web_server.get(encoded(kept)), (200, None))
        self.assertEqual(web_server.get(b"/Index.html")[0], 404)
        self.assertEqual(web_server.get(b"/Lower/Deep%20%231/Page.HTM")[0], 404)

    def test_apache_sends_every_old_address_to_its_new_one(self):
        rules = self.redirects("apache")
        self.assertIn(b"RewriteRule ^Img/Logo\\.GIF$ /img/logo.gif [R=301,L]\n", rules)
        htaccess = os.path.join(self.site, ".htaccess")
        with open(htaccess, "wb") as f:
            f.write(rules)
        self.addCleanup(os.unlink, htaccess)
        with web_server.Apache(self.site, self.server_work("apache")) as server:
            self.assert_redirects(server)

    def test_nginx_sends_every_old_address_to_its_new_one(self):
        rules = self.redirects("nginx")
        self.assertIn(b"location = /Img/Logo.GIF { return 301 /img/logo.gif; }\n", rules)
        include = os.path.join(self.work, "redirects.conf")
        with open(include, "wb") as f:
            f.write(rules)
        with web_server.Nginx(self.site, self.server_work("nginx"), include) as server:
            self.assert_redirects(server)


def missing_web_server():
    for program in ("/usr/sbin/apache2", "/usr/sbin/nginx"):
        if not os.access(program, os.X_OK):
            return f"{program} is missing (scripts/install-deps.sh installs it)"
    return ftp_server.SERVERS["vsftpd"].missing()


if __name__ == "__main__":
    if os.environ.get(e2e_main.INSIDE_MARK) != "1" and missing_web_server():
        print(f"SKIPPED: {os.path.basename(sys.argv[0])}: {missing_web_server()}")
        sys.exit(e2e_main.SKIPPED if not e2e_main.required() else 1)
    sys.exit(e2e_main.main(__doc__, RedirectsOnRealWebServers))
