#!/usr/bin/env python3
"""What real telnet clients see of the door on a raw socket (not run by ctest).

    door/tests/telnet_clients.py BUILD_BIN_DIR [inetd|socat]

Starts the door on a TCP port of 127.0.0.1 the way inetd does (the accepted
socket as its standard input and output) or under socat (TCP-LISTEN with
EXEC), for a scratch caller on port 1 = stdio, then:

- Python's telnetlib (deprecated; Python 3.11 has it): the bytes at connect,
  then Exit typed with CR LF and everything read to the end;
- the system's telnet client (Debian package telnet) on a pseudo-terminal,
  telling its own option talk: whether "d" alone (no Enter) reaches the
  door, how a key shows, and what it prints when the connection ends.
"""
import os
import pty
import select
import socket
import subprocess
import sys
import tempfile
import time
import warnings

warnings.simplefilter("ignore", DeprecationWarning)
import telnetlib  # noqa: E402

BIN = os.path.abspath(sys.argv[1])
MODE = sys.argv[2] if len(sys.argv) > 2 else "inetd"
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def make_node():
    node = tempfile.mkdtemp(prefix="quelm-telnet-")
    ini = open(os.path.join(SOURCE, "examples", "quelm.ini")).read()
    ini = ini.replace(";[Ports]", "[Ports]").replace(";Port1=stdio", "Port1=stdio")
    open(os.path.join(node, "quelm.ini"), "w").write(ini)
    env = dict(os.environ, QUELM=os.path.join(node, "quelm.ini"), TZ="UTC", LANG="C", LC_ALL="C")
    subprocess.run([os.path.join(BIN, "qmtool"), "caller", "--task", "0", "--name", "Tess Telnet",
                    "--speed", "2400", "--port", "1", "--minutes", "60", "--prompt-flags", "1"],
                   cwd=node, env=env, check=True, stdout=subprocess.DEVNULL)
    return node, env


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def start_server(node, env, port):
    door = [os.path.join(BIN, "quelm"), "-T0"]
    err = open(os.path.join(node, "door.err"), "ab")
    if MODE == "socat":
        cmd = ["socat", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr,fork" % port, "EXEC:" + " ".join(door)]
        server = subprocess.Popen(cmd, cwd=node, env=env, stderr=err)
    else:
        # inetd's nowait service in a few lines: one door per connection.
        code = (
            "import os,socket,sys\n"
            "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
            "s.bind(('127.0.0.1',%d)); s.listen(4)\n"
            "while True:\n"
            "  c,_=s.accept()\n"
            "  if os.fork()==0:\n"
            "    os.dup2(c.fileno(),0); os.dup2(c.fileno(),1); os.execv(sys.argv[1],sys.argv[1:])\n"
            "  c.close()\n" % port)
        server = subprocess.Popen([sys.executable, "-c", code] + door, cwd=node, env=env, stderr=err)
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port)).close()
            break
        except OSError:
            time.sleep(0.05)
    time.sleep(0.5)  # the probe's own door gives up on its lost caller
    return server


def with_telnetlib(port):
    tn = telnetlib.Telnet()
    said = []
    tn.set_option_negotiation_callback(lambda sock, cmd, opt: said.append((cmd, opt)) or refuse(sock, cmd, opt))
    tn.open("127.0.0.1", port)
    first = tn.read_until(b"Select:", 5)
    tn.write(b"e\r\n")  # single-key answers: the CR LF is left unread
    try:
        rest = tn.read_all()
        end = "end of file"
    except OSError as e:
        rest = b""
        end = "%s (the closing screen is lost)" % e.__class__.__name__
    names = {251: "WILL", 252: "WONT", 253: "DO", 254: "DONT"}
    print("telnetlib: commands from the door:", [names[c[0]] + " " + str(o[0]) for c, o in said] or "none")
    print("telnetlib: first bytes:", repr(first[:40]))
    print("telnetlib: after Exit: %d bytes, %s, last %r" % (len(rest), end, rest[-12:]))


def refuse(sock, cmd, opt):
    # telnetlib's own default: every option refused.
    if cmd in (telnetlib.DO, telnetlib.DONT):
        sock.sendall(telnetlib.IAC + telnetlib.WONT + opt)
    elif cmd in (telnetlib.WILL, telnetlib.WONT):
        sock.sendall(telnetlib.IAC + telnetlib.DONT + opt)


def with_system_telnet(port):
    # The client itself tells its option talk ("toggle options" in its
    # start-up file), straight on the connection to the door.
    home = tempfile.mkdtemp(prefix="quelm-telnet-home-")
    open(os.path.join(home, ".telnetrc"), "w").write("127.0.0.1\n toggle options\n")
    pid, master = pty.fork()
    if pid == 0:
        os.environ["HOME"] = home
        os.execvp("telnet", ["telnet", "127.0.0.1", str(port)])
    screen = bytearray()

    def pump(seconds):
        end = time.time() + seconds
        while time.time() < end:
            ready, _, _ = select.select([master], [], [], 0.05)
            if ready:
                try:
                    data = os.read(master, 4096)
                except OSError:
                    return
                if not data:
                    return
                screen.extend(data)

    pump(2)
    talk = [line for line in screen.decode("latin-1").replace("\r", "").split("\n")
            if line.startswith(("SENT", "RCVD"))]
    print("telnet: option talk:", talk or "none")
    mark = len(screen)
    os.write(master, b"d")
    pump(1)
    shown = screen[mark:].decode("latin-1")
    print("telnet: 'd' without Enter %s; shown as %r" % (
        "reached the door (deposit prompt)" if "(0-" in shown else "did not reach the door", shown[:24]))
    os.write(master, b"\r")
    pump(1)
    shown = screen[mark:].decode("latin-1")
    print("telnet: after Enter: %s; the screen from 'd' on: %r" % (
        "deposit prompt" if "(0-" in shown else "no deposit prompt", shown.split("\x1b")[0]))
    os.write(master, b"e\r")
    pump(2)
    tail = screen[mark:].decode("latin-1")
    print("telnet: at the end: %r" % tail[-60:])
    try:
        os.kill(pid, 9)
    except OSError:
        pass


def main():
    node, env = make_node()
    port = free_port()
    server = start_server(node, env, port)
    try:
        print("== %s, %s" % (os.path.join(BIN, "quelm"), MODE))
        with_telnetlib(port)
        time.sleep(0.5)
        with_system_telnet(port)
    finally:
        server.kill()


main()
