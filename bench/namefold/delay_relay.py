#!/usr/bin/python3
"""A slow link for FTP on one machine: a relay between client and server that holds every
chunk, in each direction, for a set one-way delay.

Chunks are read as soon as they come and each is passed on when its delay is over, so bytes in
flight overlap as on a real link: commands sent together cost one round trip, not one each. A
connection through the relay reaches the other side one round trip after it was opened (the
TCP handshake), and only then is anything read from it.

Data connections go through the relay too. By default it reads the control connection and
rewrites the addresses: PORT and EPRT commands are changed to name a port of the relay, which
the server connects to and the relay joins to the client's port; 227 (PASV) and 229 (EPSV)
replies are changed to name a port of the relay, which the client connects to and the relay
joins to the server's port. Over TLS the control connection cannot be read: with
--fixed-ports LO-HI the relay passes the control connection on untouched and relays each port
of that range one to one to the same port of the server; the server must then announce the
relay's address for its passive ports (vsftpd: pasv_address, pasv_min_port, pasv_max_port)
and the client must use passive mode. With --raw it relays one stream, untouched, and no other
port: SSH (SFTP), whose one connection carries everything.

    delay_relay.py --listen 127.0.0.1:2121 --server 127.0.0.1:21 --delay-ms 25
                   [--fixed-ports 30000-30009 | --raw]
Prints "ready" on standard output once it listens; runs until killed.
"""
import argparse
import asyncio
import re
import socket
import sys

PORT_COMMAND = re.compile(rb"^(PORT) (\d+),(\d+),(\d+),(\d+),(\d+),(\d+)\s*$", re.IGNORECASE)
EPRT_COMMAND = re.compile(rb"^(EPRT) (.)1\2([0-9.]+)\2(\d+)\2\s*$", re.IGNORECASE)
PASV_REPLY = re.compile(rb"^227 .*?(\d+),(\d+),(\d+),(\d+),(\d+),(\d+)")
EPSV_REPLY = re.compile(rb"^229 .*?\((.)\1\1(\d+)\1\)")
CHUNK = 65536


class Link:
    """Moves bytes from reader to writer, each chunk delay seconds after it was read."""

    def __init__(self, reader, writer, delay, rewrite=None):
        self.reader, self.writer, self.delay, self.rewrite = reader, writer, delay, rewrite
        self.queue = asyncio.Queue()
        self.pending = b""  # a line not yet whole, when rewriting

    async def read(self):
        loop = asyncio.get_running_loop()
        try:
            while chunk := await self.reader.read(CHUNK):
                if self.rewrite:
                    chunk = await self.rewritten(chunk)
                self.queue.put_nowait((loop.time() + self.delay, chunk))
        except (ConnectionError, OSError):
            pass
        if self.pending:  # a last line without its end
            self.queue.put_nowait((loop.time() + self.delay, self.pending))
        self.queue.put_nowait((loop.time() + self.delay, None))

    async def rewritten(self, chunk):
        """The whole lines of pending + chunk, each rewritten; the rest stays pending."""
        lines = (self.pending + chunk).split(b"\n")
        self.pending = lines.pop()
        out = []
        for line in lines:
            out.append(await self.rewrite(line + b"\n"))
        return b"".join(out)

    async def write(self):
        loop = asyncio.get_running_loop()
        while True:
            due, chunk = await self.queue.get()
            if due > loop.time():
                await asyncio.sleep(due - loop.time())
            if chunk is None:
                break
            if chunk:
                try:
                    self.writer.write(chunk)
                    await self.writer.drain()
                except (ConnectionError, OSError):
                    return  # the other side is gone: what is left has nowhere to go
        try:
            if self.writer.can_write_eof():
                self.writer.write_eof()
        except (ConnectionError, OSError):
            pass

    async def run(self):
        await asyncio.gather(self.read(), self.write())


async def open_after_handshake(delay, host, port, local_host=None):
    """Connects to host:port after one round trip, as a handshake over the link would take."""
    await asyncio.sleep(2 * delay)
    return await asyncio.open_connection(host, port, local_addr=(local_host, 0) if local_host else None)


async def join(a_reader, a_writer, b_reader, b_writer, delay, rewrite_ab=None, rewrite_ba=None):
    """Relays both ways until both directions have ended."""
    try:
        await asyncio.gather(Link(a_reader, b_writer, delay, rewrite_ab).run(),
                             Link(b_reader, a_writer, delay, rewrite_ba).run())
    finally:
        for writer in (a_writer, b_writer):
            writer.close()


class Relay:
    def __init__(self, listen, server, delay, fixed_ports=None):
        self.listen, self.server, self.delay, self.fixed_ports = listen, server, delay, fixed_ports
        self.running = set()  # the loop keeps only weak references to tasks

    def kept(self, on_connect):
        """on_connect, its task held until it ends: a connection whose socket is not being
        read at the moment must not be collected as garbage halfway."""
        async def held(reader, writer):
            task = asyncio.current_task()
            self.running.add(task)
            try:
                await on_connect(reader, writer)
            finally:
                self.running.discard(task)
        return held

    async def start(self):
        host, port = self.listen
        servers = [await asyncio.start_server(self.kept(self.control), host, port,
                                              reuse_address=True)]
        for p in self.fixed_ports or ():
            servers.append(await asyncio.start_server(self.kept(self.fixed_port(p)), host, p,
                                                      reuse_address=True))
        return servers

    def fixed_port(self, port):
        async def accepted(reader, writer):
            try:
                s_reader, s_writer = await open_after_handshake(self.delay, self.server[0], port)
            except OSError:
                writer.close()
                return
            await join(reader, writer, s_reader, s_writer, self.delay)
        return accepted

    async def control(self, c_reader, c_writer):
        try:
            s_reader, s_writer = await open_after_handshake(self.delay, *self.server)
        except OSError:
            c_writer.close()
            return
        if self.fixed_ports is not None:
            await join(c_reader, c_writer, s_reader, s_writer, self.delay)
            return
        client_side = c_writer.get_extra_info("sockname")[0]  # the relay's address to the client
        server_side = s_writer.get_extra_info("sockname")[0]  # and to the server
        server_host = s_writer.get_extra_info("peername")[0]

        async def to_server(line):
            match = PORT_COMMAND.match(line) or EPRT_COMMAND.match(line)
            if not match:
                return line
            if match.group(1).upper() == b"PORT":
                n = [int(x) for x in match.groups()[1:]]
                target = (".".join(map(str, n[:4])), n[4] * 256 + n[5])
            else:
                target = (match.group(3).decode(), int(match.group(4)))
            port = await self.bridge(server_side, target, client_side)
            if match.group(1).upper() == b"PORT":
                return b"PORT %s,%d,%d\r\n" % (server_side.replace(".", ",").encode(),
                                               port // 256, port % 256)
            return b"EPRT |1|%s|%d|\r\n" % (server_side.encode(), port)

        async def to_client(line):
            match = PASV_REPLY.match(line)
            if match:
                n = [int(x) for x in match.groups()]
                port = await self.bridge(client_side, (server_host, n[4] * 256 + n[5]), server_side)
                return b"227 Entering Passive Mode (%s,%d,%d).\r\n" % (
                    client_side.replace(".", ",").encode(), port // 256, port % 256)
            match = EPSV_REPLY.match(line)
            if match:
                port = await self.bridge(client_side, (server_host, int(match.group(2))), server_side)
                return b"229 Entering Extended Passive Mode (|||%d|).\r\n" % port
            return line

        await join(c_reader, c_writer, s_reader, s_writer, self.delay, to_server, to_client)

    async def bridge(self, listen_host, target, source_host):
        """A one-time port on listen_host whose first connection is joined to target,
        opened from source_host."""
        accepted = asyncio.get_running_loop().create_future()

        async def on_connect(reader, writer):
            if accepted.done():
                writer.close()
                return
            accepted.set_result(None)
            listener.close()
            try:
                t_reader, t_writer = await open_after_handshake(self.delay, *target, source_host)
            except OSError:
                writer.close()
                return
            await join(reader, writer, t_reader, t_writer, self.delay)

        listener = await asyncio.start_server(self.kept(on_connect), listen_host, 0)
        return listener.sockets[0].getsockname()[1]


def address(text):
    host, _, port = text.rpartition(":")
    return host, int(port)


def port_range(text):
    low, _, high = text.partition("-")
    return range(int(low), int(high or low) + 1)


async def serve(args):
    fixed_ports = () if args.raw else args.fixed_ports  # none to relay, the stream untouched
    relay = Relay(args.listen, args.server, args.delay_ms / 1000.0, fixed_ports)
    servers = await relay.start()
    print("ready", flush=True)
    await asyncio.gather(*(s.serve_forever() for s in servers))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--listen", type=address, required=True)
    parser.add_argument("--server", type=address, required=True)
    parser.add_argument("--delay-ms", type=float, required=True, help="one-way delay")
    parser.add_argument("--fixed-ports", type=port_range,
                        help="LO-HI: relay these ports one to one, leave the control stream alone")
    parser.add_argument("--raw", action="store_true",
                        help="relay one stream untouched, no data connections (SSH)")
    args = parser.parse_args()
    try:
        asyncio.run(serve(args))
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    socket.setdefaulttimeout(None)
    sys.exit(main())
