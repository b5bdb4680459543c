#!/usr/bin/python3
"""Runs the namefold program on a pseudo-terminal and answers its prompts as a user would.

namefold asks its three questions on its controlling terminal (the password without echo),
writes its lines on standard output and, at the end, waits for Enter on standard input. Here
the terminal and standard input are one pseudo-terminal; standard output and standard error
are pipes, so that their bytes arrive exactly as written (no terminal line-end translation).
"""
import fcntl
import os
import select
import subprocess
import termios
import threading
import time

# The three prompts, as namefold may write them to a UTF-8 or a GBK terminal.
PROMPTS = ["请输入服务器地址", "请输入用户名", "请输入密码"]
# The same with any argument (their beginnings: the host and user follow).
COMMAND_LINE_PROMPTS = ["Host: ", "User for ", "Password for "]
READ_SYSCALL = "0"


def prompt_forms(text):
    return [text.encode("utf-8"), text.encode("gbk")]


def take_terminal():
    """In the child: make standard input (the pseudo-terminal) the controlling terminal."""
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class NamefoldSession:
    def __init__(self, binary, timeout=60.0, args=(), stderr_on_terminal=False):
        self.deadline = time.monotonic() + timeout
        self.prompts = COMMAND_LINE_PROMPTS if args else PROMPTS
        self.master, slave = os.openpty()
        self.terminal_name = os.ttyname(slave)
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        env.setdefault("LANG", "C.UTF-8")
        self.process = subprocess.Popen([binary, *args], stdin=slave, stdout=subprocess.PIPE,
                                        stderr=slave if stderr_on_terminal else subprocess.PIPE,
                                        env=env,
                                        start_new_session=True, preexec_fn=take_terminal)
        os.close(slave)
        self.terminal = bytearray()
        self.stdout, self.stderr = bytearray(), bytearray()
        self.readers = [self.drain(self.process.stdout, self.stdout)]
        if not stderr_on_terminal:
            self.readers.append(self.drain(self.process.stderr, self.stderr))

    @staticmethod
    def drain(pipe, into):
        def run():
            while chunk := pipe.read1(65536):
                into.extend(chunk)
        thread = threading.Thread(target=run, daemon=True)
        thread.start()
        return thread

    def time_left(self):
        left = self.deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError(f"namefold did not get there in time; {self.describe()}")
        return left

    def describe(self):
        return (f"terminal so far: {bytes(self.terminal)!r}; stdout: {bytes(self.stdout)!r}; "
                f"stderr: {bytes(self.stderr)!r}")

    def read_terminal(self, wait):
        """Reads what namefold wrote to the terminal; False once the terminal is closed."""
        ready, _, _ = select.select([self.master], [], [], wait)
        if not ready:
            return True
        try:
            chunk = os.read(self.master, 4096)
        except OSError:
            return False
        self.terminal.extend(chunk)
        return bool(chunk)

    def wait_for_prompt(self, text, since):
        forms = prompt_forms(text)
        while not any(form in self.terminal[since:] for form in forms):
            if not self.read_terminal(min(0.2, self.time_left())) and self.process.poll() is not None:
                raise RuntimeError(f"namefold ended before asking {text!r}; {self.describe()}")

    def echo_is_on(self):
        return bool(termios.tcgetattr(self.master)[3] & termios.ECHO)

    def wait_until(self, condition, what):
        while not condition():
            if self.process.poll() is not None:
                raise RuntimeError(f"namefold ended while waiting for {what}; {self.describe()}")
            self.read_terminal(min(0.01, self.time_left()))

    def type_line(self, answer):
        os.write(self.master, answer + b"\r")

    def answer_prompts(self, server, user, password):
        """Answers the prompts in order, the password only once echo is off; server None:
        the server is given on the command line and not asked."""
        for text, answer in zip(self.prompts, (server, user, password)):
            if answer is None:
                continue
            since = len(self.terminal)
            self.wait_for_prompt(text, since)
            if text == self.prompts[2]:
                self.wait_until(lambda: not self.echo_is_on(), "echo off at the password prompt")
            self.wait_until(self.reading_terminal, f"the answer to {text!r}")
            self.type_line(answer)
        self.wait_until(self.echo_is_on, "echo back on after the password")

    def blocked_in_read(self):
        """The file descriptor on which namefold is blocked in read(), or None."""
        try:
            with open(f"/proc/{self.process.pid}/syscall") as f:
                fields = f.read().split()
        except OSError:
            return None
        if len(fields) > 1 and fields[0] == READ_SYSCALL:
            return int(fields[1], 16)
        return None

    def reading_terminal(self):
        fd = self.blocked_in_read()
        if fd is None:
            return False
        try:
            target = os.readlink(f"/proc/{self.process.pid}/fd/{fd}")
            return target in (self.terminal_name, "/dev/tty")
        except OSError:
            return False

    def reading_standard_input(self):
        return self.blocked_in_read() == 0

    def press_enter_at_the_end(self):
        """Waits until namefold waits for Enter on standard input, then presses it."""
        self.wait_until(self.reading_standard_input, "the final wait for Enter")
        self.type_line(b"")

    def finish(self):
        """Waits for the exit; returns (exit code, stdout bytes, stderr bytes)."""
        while self.process.poll() is None:  # the terminal read meanwhile, so it never fills
            self.read_terminal(min(0.05, self.time_left()))
        code = self.process.returncode
        for reader in self.readers:
            reader.join(timeout=5)
        self.process.stdout.close()
        if self.process.stderr:
            self.process.stderr.close()
        while self.read_terminal(0):
            pass
        os.close(self.master)
        return code, bytes(self.stdout), bytes(self.stderr)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def run_namefold(binary, server, user, password, press_enter=True, timeout=60.0, args=(),
                 stderr_on_terminal=False):
    """One whole run with the command-line arguments args: answers the prompts (server None
    when args name the server), presses Enter at the end when asked to on the plain run (a
    run with arguments ends without waiting for it).

    stderr_on_terminal: standard error on the terminal too (stderr comes back empty).

    Returns (exit code, stdout, stderr, terminal transcript)."""
    session = NamefoldSession(binary, timeout, args, stderr_on_terminal)
    try:
        session.answer_prompts(server, user, password)
        if press_enter and not args:
            session.press_enter_at_the_end()
        code, out, err = session.finish()
        return code, out, err, bytes(session.terminal)
    finally:
        session.kill()


def main():
    """namefold_pty.py BINARY SERVER USER, the password on stdin: one answered run, its
    console lines shown; exits with namefold's exit code."""
    import sys
    if len(sys.argv) != 4:
        sys.exit(main.__doc__)
    binary, server, user = (os.fsencode(arg) for arg in sys.argv[1:])
    password = sys.stdin.buffer.readline().rstrip(b"\n")
    code, out, err, _ = run_namefold(binary, server, user, password, press_enter=True)
    sys.stdout.buffer.write(out)
    sys.stderr.buffer.write(err)
    sys.exit(code)


if __name__ == "__main__":
    main()
