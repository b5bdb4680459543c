"""Throwaway web servers on 127.0.0.1 for the tests: Debian's Apache (mod_rewrite, the site's
.htaccess read with AllowOverride All) and nginx (rules included in the server block), each
with a configuration written into a work folder. Run inside a private network namespace (see
e2e_main): the port is then ours and nothing outside can reach them."""
import http.client
import os
import subprocess
import time

PORT = 8080


def wait_for_port(process, port=PORT, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise RuntimeError(f"the web server ended at once (status {process.returncode})")
        try:
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=1)
            connection.request("HEAD", "/")
            connection.getresponse()
            connection.close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError(f"no web server on port {port} after {timeout} s")


def open_to_all(root):
    """Lets the servers' workers (www-data) read every folder and file below root."""
    for directory, dirs, files in os.walk(root):
        os.chmod(directory, 0o755)
        for name in files:
            path = os.path.join(directory, name)
            if not os.path.islink(path):
                os.chmod(path, 0o644)
    parent = os.path.dirname(os.path.abspath(root))
    while parent != "/":
        os.chmod(parent, os.stat(parent).st_mode | 0o005)
        parent = os.path.dirname(parent)


class WebServer:
    """A server over the folder root, stopped on exit of the with block."""

    def __init__(self, root, work):
        self.root = os.path.abspath(root)
        self.work = os.path.abspath(work)
        self.process = None

    def __enter__(self):
        open_to_all(self.root)
        with open(os.path.join(self.work, "stderr"), "wb") as stderr:
            self.process = subprocess.Popen(self.command(), stdout=subprocess.DEVNULL,
                                            stderr=stderr)
        try:
            wait_for_port(self.process)
        except Exception:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exc):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def errors(self):
        """What the server wrote to its error log and standard error."""
        text = b""
        for name in ("error.log", "stderr"):
            path = os.path.join(self.work, name)
            if os.path.exists(path):
                with open(path, "rb") as f:
                    text += f.read()
        return text.decode(errors="replace")


class Apache(WebServer):
    """Apache with mod_rewrite; the site's .htaccess is read (AllowOverride All)."""
    MODULES = "/usr/lib/apache2/modules"

    def command(self):
        config = os.path.join(self.work, "apache2.conf")
        modules = "".join(f"LoadModule {name}_module {self.MODULES}/mod_{name}.so\n"
                          for name in ("mpm_event", "authz_core", "rewrite", "dir", "mime"))
        with open(config, "w") as f:
            f.write(f"""{modules}ServerName 127.0.0.1
Listen 127.0.0.1:{PORT}
User www-data
Group www-data
PidFile {self.work}/apache.pid
DefaultRuntimeDir {self.work}
Mutex file:{self.work} default
ErrorLog {self.work}/error.log
TypesConfig /etc/mime.types
DocumentRoot "{self.root}"
<Directory />
    AllowOverride None
    Require all denied
</Directory>
<Directory "{self.root}">
    AllowOverride All
    Require all granted
</Directory>
""")
        return ["/usr/sbin/apache2", "-f", config, "-DFOREGROUND"]


class Nginx(WebServer):
    """nginx with the rules in rules_file included inside the server block."""

    def __init__(self, root, work, rules_file):
        super().__init__(root, work)
        self.rules_file = os.path.abspath(rules_file)

    def command(self):
        config = os.path.join(self.work, "nginx.conf")
        temp = os.path.join(self.work, "temp")
        os.makedirs(temp, exist_ok=True)
        with open(config, "w") as f:
            f.write(f"""daemon off;
pid {self.work}/nginx.pid;
error_log {self.work}/error.log;
events {{}}
http {{
    access_log off;
    client_body_temp_path {temp}/body;
    proxy_temp_path {temp}/proxy;
    fastcgi_temp_path {temp}/fastcgi;
    uwsgi_temp_path {temp}/uwsgi;
    scgi_temp_path {temp}/scgi;
    server {{
        listen 127.0.0.1:{PORT};
        root "{self.root}";
        include "{self.rules_file}";
    }}
}}
""")
        return ["/usr/sbin/nginx", "-c", config, "-p", self.work, "-e",
                os.path.join(self.work, "error.log")]


def get(path):
    """Status and Location of a GET of path (bytes, sent as they are), no redirect followed."""
    connection = http.client.HTTPConnection("127.0.0.1", PORT, timeout=10)
    connection.putrequest("GET", path.decode("latin-1"), skip_accept_encoding=True)
    connection.endheaders()
    response = connection.getresponse()
    response.read()
    connection.close()
    return response.status, response.getheader("Location")
