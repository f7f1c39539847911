#!/usr/bin/env python3
"""Runs the command lines of the guides against the program and the simulator.

Every ```sh block of a guide holds one command and is followed by a ```text
block with the output the reader should see (at most one line of prose in
between, e.g. "prints:"). In the expected output

    <n>      any whole number          <seq>, <port>   a number
    <time>   an ISO 8601 time          <a|b|c>         one of the texts given
    …        any text

mbpoll's banner (everything up to its "Data type" line) is left out of the
comparison, and runs of white space count as one blank.

Two rigs, both on loopback only:
  - README.md and docs/mqtt.md run against the demo exactly as the README
    starts it (scripts/run.sh --mqtt, its folder moved into a temporary one);
  - docs/integrator.md and actuator/README.md run against a program folder of
    their own (settings as the demo's, the simulator at a quarter of its time,
    a mosquitto broker, no demo PLC), in the order they are written, as a PLC
    programmer would type them. An HTML comment <!-- rig: sim LINE --> sends
    LINE to the simulator's control input before the next example.

Plant addresses (192.168.x.y, broker.plant) become 127.0.0.1 and the ports
the rig's; every subscriber is bounded by -C (the expected line count) and
-W. A read whose output does not match yet is polled again for a few seconds
(the guides tell the PLC to poll); a write is sent once.

A command whose host is none of those is refused, never sent. `humitro` runs
the program of the integrator rig's panel folder beside the running program,
with every absolute file path made one in a folder of the rig's ("; echo $?"
at its end adds the exit status, as a shell would).

Besides: the demo refuses commands from another host (a client on 127.0.0.2)
and answers its reads, as the README says, and prints the subscriber the
guides show; every script a guide names exists and takes the options it is
given with, every build/bin program and test label it names exists; and every
Chinese text docs/operator.md quotes (and every message in its 提示 tables)
exists in the program's sources.

usage: guide_examples.py SOURCE_DIR BIN_DIR
"""
import os
import re
import shlex
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

SOURCE, BIN = (os.path.abspath(a) for a in sys.argv[1:3])
failures = []
POLL_SECONDS = 15


def fail(where, text):
    failures.append(f"{where}: {text}")
    print(f"FAIL {where}: {text}", flush=True)


# ---------------------------------------------------------------- the guides

class Example:
    def __init__(self, doc, line, command, expected, rig_lines):
        self.doc, self.line, self.command, self.expected, self.rig_lines = doc, line, command, expected, rig_lines

    def where(self):
        return f"{self.doc}:{self.line}"


FENCE = re.compile(r"^\s*```\s*([\w-]*)\s*$")
RIG = re.compile(r"<!--\s*rig:\s*sim\s+(.*?)\s*-->")


def fenced_blocks(path):
    """(info, first line number, lines, prose lines before it since the last block)"""
    blocks, cur, prose, rig = [], None, [], []
    for no, line in enumerate(open(path, encoding="utf-8").read().split("\n"), 1):
        m = FENCE.match(line)
        if cur is None:
            if m:
                cur = (m.group(1), no + 1, [], prose, rig)
                prose, rig = [], []
            else:
                rig += RIG.findall(line)
                if line.strip() and not RIG.search(line):
                    prose.append(line)
        elif m and not m.group(1):
            blocks.append(cur)
            cur = None
        else:
            cur[2].append(line)
    return blocks


def examples_of(doc):
    out = []
    blocks = fenced_blocks(os.path.join(SOURCE, doc))
    for i, (info, line, lines, _, rig) in enumerate(blocks):
        if info != "sh":
            continue
        commands = [l.strip() for l in lines if l.strip() and not l.strip().startswith("#")]
        if len(commands) != 1:
            fail(f"{doc}:{line}", f"an example holds one command, this one {len(commands)}")
            continue
        nxt = blocks[i + 1] if i + 1 < len(blocks) else None
        if not nxt or nxt[0] != "text" or len(nxt[3]) > 1:
            fail(f"{doc}:{line}", "no ```text block with the expected output follows")
            continue
        out.append(Example(doc, line, commands[0], nxt[2], rig))
    return out


# ---------------------------------------------------------------- comparing

def line_pattern(text):
    out, pos = "", 0
    for m in re.finditer(r"<(n|seq|port|time)>|<([^<>|]+(?:\|[^<>|]*)+)>|…", text):
        out += re.escape(text[pos:m.start()])
        if m.group(1) == "time":
            out += r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d"
        elif m.group(1):
            out += r"-?\d+"
        elif m.group(2):
            out += "(?:" + "|".join(re.escape(a) for a in m.group(2).split("|")) + ")"
        else:
            out += ".*"
        pos = m.end()
    return out + re.escape(text[pos:])


def squeeze(line):
    return " ".join(line.split())


def matches(expected, actual):
    exp = [squeeze(l) for l in expected if l.strip()]
    act = [squeeze(l) for l in actual if l.strip()]
    if len(exp) != len(act):
        return False
    return all(re.fullmatch(line_pattern(e), a) for e, a in zip(exp, act))


def without_banner(lines):
    for i, l in enumerate(lines):
        if l.startswith("Data type"):
            return lines[i + 1:]
    return lines


# ---------------------------------------------------------------- processes

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(pred, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if pred():
            return True
        time.sleep(0.05)
    fail("rig", f"gave up waiting for {what}")
    return False


def accepting(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.5):
            return True
    except OSError:
        return False


class Rig:
    def __init__(self, server_port, broker_port, broker_log):
        self.server_port, self.broker_port, self.broker_log = server_port, broker_port, broker_log
        self.sim = None
        self.folder = self.stick = None  # the panel's program folder, where backups go
        self.trigger_seq = 1000

    PLANT = re.compile(r"^(192\.168\.\d+\.\d+|broker\.plant|127\.0\.0\.1)$")
    MBPOLL_VALUED = set("-m -a -r -c -t -l -o -p -b -d -s -P".split())

    def rewrite(self, argv):
        """The command with plant addresses and ports made the rig's, or None when
        it would reach anything but this machine."""
        prog, out = argv[0], [argv[0]]
        host_seen = False
        i = 1
        while i < len(argv):
            a = argv[i]
            if prog == "mbpoll" and a in self.MBPOLL_VALUED and i + 1 < len(argv):
                out += [a, str(self.server_port) if a == "-p" else argv[i + 1]]
                i += 2
            elif prog == "mbpoll" and a.startswith("-") and not host_seen:  # -1, -0, -B ...
                out.append(a)
                i += 1
            elif prog == "mbpoll" and not host_seen:
                if not self.PLANT.match(a):
                    return None
                out.append("127.0.0.1")
                host_seen = True
                i += 1
            elif prog == "mosquitto_sub" and a in ("-h", "-p") and i + 1 < len(argv):
                if a == "-h" and not self.PLANT.match(argv[i + 1]):
                    return None
                i += 2  # both set below
            elif prog == "mosquitto_sub" and a in ("-L", "--url"):
                return None
            else:
                out.append(a)
                i += 1
        if prog == "mbpoll" and not host_seen:
            return None
        if prog == "mosquitto_sub":
            out[1:1] = ["-h", "127.0.0.1", "-p", str(self.broker_port)]
        return out

    def mbpoll(self, args):
        r = subprocess.run(["mbpoll", "-m", "tcp", "-a", "1", "-t", "4", "-p", str(self.server_port), "-1"] + args,
                           capture_output=True, text=True, timeout=10)
        return without_banner((r.stdout + r.stderr).split("\n"))

    def measure_once(self):
        """Orders one measurement (grain 4) the way the guide writes one."""
        self.trigger_seq += 1
        seq = str(self.trigger_seq)
        self.mbpoll(["-r", "11", "127.0.0.1", "2", "4", seq])
        wait_for(lambda: any(squeeze(l) == f"[14]: {seq}" for l in self.mbpoll(["-r", "14", "127.0.0.1"])),
                 POLL_SECONDS, "the measurement ordered for a subscriber")

    def run(self, ex):
        for line in ex.rig_lines:
            if self.sim is None:
                fail(ex.where(), "no simulator to send a line to")
                continue
            self.sim.stdin.write(line + "\n")
            self.sim.stdin.flush()
        argv = shlex.split(ex.command)
        prog = argv[0]
        if prog in ("mbpoll", "mosquitto_sub"):
            local = self.rewrite(argv)
            if local is None:
                fail(ex.where(), "names a host the test cannot map to 127.0.0.1 (use 192.168.x.y or broker.plant)")
                return
            argv = local
        if prog == "mbpoll":
            # Values after the address are written; a write is sent once.
            writes = argv.index("127.0.0.1") < len(argv) - 1 if "127.0.0.1" in argv else False
            end = time.monotonic() + (0 if writes else POLL_SECONDS)
            while True:
                r = subprocess.run(argv, capture_output=True, text=True, timeout=15)
                got = without_banner((r.stdout + r.stderr).split("\n"))
                if matches(ex.expected, got) or time.monotonic() >= end:
                    break
                time.sleep(0.1)
        elif prog == "humitro":
            # The program of the rig's panel folder; a file on a stick or a
            # server becomes one in the rig's own stick folder.
            if self.folder is None:
                fail(ex.where(), "no program folder to run humitro in")
                return
            # "; echo $?" at the end shows the exit status, as in a shell.
            status = len(argv) >= 3 and argv[-2:] == ["echo", "$?"] and argv[-3].endswith(";")
            if status:
                argv = argv[:-2]
                argv[-1] = argv[-1][:-1]
            argv = [os.path.join(self.folder, "humitro")] + [
                os.path.join(self.stick, os.path.basename(a)) if a.startswith("/") else a for a in argv[1:]]
            os.makedirs(self.stick, exist_ok=True)
            r = subprocess.run(argv, cwd=self.folder, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                               timeout=60, env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
            got = (r.stdout + r.stderr + (f"{r.returncode}\n" if status else "")).split("\n")
        elif prog == "mosquitto_sub":
            if "-C" not in argv:
                argv += ["-C", str(len([l for l in ex.expected if l.strip()]))]
            if "-W" not in argv:
                argv += ["-W", "30"]
            before = self.subscriptions()
            p = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            wait_for(lambda: self.subscriptions() > before, 10, "the subscriber at the broker")
            if any('"seq":' in l for l in ex.expected) and self.sim is not None:
                self.measure_once()
            out, _ = p.communicate(timeout=40)
            got = out.split("\n")
        else:
            fail(ex.where(), f"no rule to run {prog}")
            return
        if not matches(ex.expected, got):
            fail(ex.where(), "output differs\n  ran: " + " ".join(shlex.quote(a) for a in argv)
                 + "\n  expected:\n    " + "\n    ".join(ex.expected)
                 + "\n  got:\n    " + "\n    ".join(l for l in got if l.strip()))
        else:
            print(f"ok   {ex.where()}: {ex.command}", flush=True)

    def subscriptions(self):
        try:
            return open(self.broker_log, encoding="utf-8", errors="replace").read().count("New client connected")
        except OSError:
            return 0


def kv(db, table, rows):
    con = sqlite3.connect(db)
    con.execute(f"CREATE TABLE IF NOT EXISTS [{table}] ([id] INTEGER PRIMARY KEY,[nam] VARCHAR(20) NULL,"
                "[val] VARCHAR(200) NULL)")
    for i, (k, v) in enumerate(rows, 1):
        con.execute(f"DELETE FROM [{table}] WHERE nam=?", (k,))
        con.execute(f"INSERT OR REPLACE INTO [{table}] (id, nam, val) VALUES (?, ?, ?)", (i, k, v))
    con.commit()
    con.close()


def start_broker(folder):
    port = free_port()
    log = os.path.join(folder, "mosquitto.log")
    conf = os.path.join(folder, "mosquitto.conf")
    with open(conf, "w") as f:
        f.write(f"listener {port} 127.0.0.1\nallow_anonymous true\nlog_dest file {log}\n")
        if os.getuid() == 0:
            f.write("user root\n")
    p = subprocess.Popen(["/usr/sbin/mosquitto", "-c", conf], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: accepting(port), 10, "the broker")
    return p, port, log


def integrator_rig(tmp, docs):
    """The program folder of a panel, wired as the demo's, without the demo PLC."""
    folder = os.path.join(tmp, "panel")
    os.makedirs(os.path.join(folder, "config"))
    procs = []
    broker, broker_port, log = start_broker(tmp)
    procs.append(broker)
    sim = subprocess.Popen([os.path.join(BIN, "humitro-sim"), "--scale", "0.25", "--raw", "1234", "--temp", "253",
                            "--hum", "605", "--weight", "1320"],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    procs.append(sim)
    pty = sim.stdout.readline().strip()
    # The simulator answers each control line; nobody needs the answers.
    subprocess.Popen(["cat"], stdin=sim.stdout, stdout=subprocess.DEVNULL)
    server_port = free_port()
    subprocess.run(["bash", "-c", '. "$1/scripts/loopback-settings.sh"; loopback_settings "$2" "$3" "$4" "$5"',
                    "-", SOURCE, folder, pty, str(server_port), str(free_port())], check=True)
    kv(os.path.join(folder, "config", "mqtt.db"), "mqtt",
       [("Host", "127.0.0.1"), ("Port", str(broker_port)), ("Tls", "0"), ("CaFile", ""), ("User", ""),
        ("Password", ""), ("Topic", "humitro/dryer1"), ("Panel", "dryer1")])
    os.makedirs(os.path.join(folder, "core"))
    shutil.copy(os.path.join(BIN, "humitro"), folder)
    shutil.copy(os.path.join(BIN, "core", "libActuator.so"), os.path.join(folder, "core"))
    with open(os.path.join(folder, "config", "log4me.ini"), "w") as f:
        f.write("[log4me]\r\npath=logs\r\nlevel=info\r\n")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    procs.append(subprocess.Popen([os.path.join(folder, "humitro")], cwd=folder, env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    rig = Rig(server_port, broker_port, log)
    rig.sim = sim
    rig.folder, rig.stick = folder, os.path.join(tmp, "stick")
    try:
        if wait_for(lambda: accepting(server_port), 30, "the program's server"):
            for doc in docs:
                for ex in examples_of(doc):
                    rig.run(ex)
    finally:
        stop(procs)


def demo_rig(tmp, docs):
    """The demo as the README starts it; its folder in tmp instead of the tree."""
    exs = [ex for doc in docs for ex in examples_of(doc)]
    if not exs:
        return
    env = dict(os.environ, HUMITRO_RUN_BUILD=os.path.dirname(BIN), HUMITRO_RUN_DEMO=os.path.join(tmp, "demo"),
               QT_QPA_PLATFORM="offscreen")
    env.pop("DISPLAY", None)
    out = open(os.path.join(tmp, "run.out"), "w+")
    p = subprocess.Popen(["bash", os.path.join(SOURCE, "scripts", "run.sh"), "--mqtt"], env=env, stdout=out,
                         stderr=subprocess.STDOUT, start_new_session=True)
    printed = {}

    def ports():
        text = open(out.name).read()
        s = re.search(r"sampling-system server port (\d+)", text)
        b = re.search(r"MQTT broker on 127\.0\.0\.1:(\d+)", text)
        if s and b:
            printed.update(server=int(s.group(1)), broker=int(b.group(1)))
        return bool(printed) or p.poll() is not None

    try:
        # The first run may build; later ones only check.
        if wait_for(ports, 600, "scripts/run.sh to print its ports") and printed:
            plc_out = os.path.join(tmp, "demo", "logs", "humitro-plc.out")
            # The examples are for a demo that runs: its first result is in.
            def settled():
                # A result is in, and the panel's retained state names the device
                # (right after a start it is empty for a few seconds).
                if "PLC: 检测" not in read_text(plc_out):
                    return False
                r = subprocess.run(["mosquitto_sub", "-h", "127.0.0.1", "-p", str(printed["broker"]), "-t",
                                    "humitro/demo/status", "-C", "1", "-W", "2"], capture_output=True, text=True)
                return '"device":"设备状态' in r.stdout

            if wait_for(settled, 60, "the demo's first result and its device state"):
                rig = Rig(printed["server"], printed["broker"], os.path.join(tmp, "demo", "logs", "mosquitto.log"))
                # The subscriber the script prints is the one the guides show.
                printed_sub = re.search(r"^\s*(mosquitto_sub .*)$", open(out.name).read(), re.M)
                shown = {squeeze(re.sub(r"-p \d+", "-p 40123", ex.command)) for ex in exs}
                if not printed_sub or squeeze(re.sub(r"-p \d+", "-p 40123", printed_sub.group(1))) not in shown:
                    fail("scripts/run.sh", "prints a subscriber the guides do not show: "
                         + (printed_sub.group(1) if printed_sub else "none"))
                for ex in exs:
                    rig.run(ex)
                check_demo_commanders(printed["server"])
        elif p.poll() is not None:
            fail("scripts/run.sh", "ended early:\n" + open(out.name).read())
    finally:
        # As the README says: stopping the script stops the program, and with it
        # the simulator, the demo PLC, the broker and the virtual display.
        if p.poll() is None:
            p.send_signal(signal.SIGTERM)
        try:
            p.wait(timeout=20)
        except subprocess.TimeoutExpired:
            fail("scripts/run.sh", "did not stop within 20 s of SIGTERM")
        if not wait_for(lambda: not group_alive(p.pid), 10, "everything run.sh started to stop"):
            os.killpg(p.pid, signal.SIGKILL)


def group_alive(pgid):
    try:
        os.killpg(pgid, 0)
        return True
    except ProcessLookupError:
        return False


def read_text(path):
    try:
        return open(path, encoding="utf-8", errors="replace").read()
    except OSError:
        return ""


def check_demo_commanders(port):
    """README: in the demo only 127.0.0.1 may command; any other host may read.
    Another host is played by a client bound to 127.0.0.2 (still loopback)."""
    def ask(pdu):
        with socket.socket() as c:
            c.settimeout(5)
            c.bind(("127.0.0.2", 0))
            c.connect(("127.0.0.1", port))
            c.sendall(bytes([0, 1, 0, 0, 0, len(pdu) + 1, 1]) + pdu)
            return c.recv(260)[7:]
    try:
        measuring_time = bytes([6, 0, 16, 0, 7])  # FC06: register 16 := 7
        if ask(measuring_time) != bytes([0x86, 1]):
            fail("README.md", "a write from 127.0.0.2 to the demo was not refused with exception 01")
        if ask(bytes([3, 0, 0, 0, 17]))[:2] != bytes([3, 34]):
            fail("README.md", "a read from 127.0.0.2 of the demo's registers was not answered")
        print("ok   README.md: the demo takes commands from 127.0.0.1 only, reads from anywhere", flush=True)
    except OSError as e:
        fail("README.md", f"could not play another host on 127.0.0.2: {e}")


def stop(procs):
    for p in reversed(procs):
        if p.poll() is None:
            p.terminate()
    for p in procs:
        try:
            p.wait(timeout=10)
        except subprocess.TimeoutExpired:
            p.kill()


# ---------------------------------------------------------------- scripts and texts

def check_scripts(docs):
    """Every `bash scripts/x.sh --opt` a guide names exists and takes --opt."""
    cmake = ""
    for root, dirs, files in os.walk(SOURCE):
        dirs[:] = [d for d in dirs if not d.startswith(("build", ".", "demo"))]
        if "CMakeLists.txt" in files:
            cmake += open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8").read()
    for doc in docs:
        text = open(os.path.join(SOURCE, doc), encoding="utf-8").read()
        for m in re.finditer(r"bash ((?:scripts|bench|tests)/[\w/.-]+\.sh)((?: --?[\w-]+)*)", text):
            path = os.path.join(SOURCE, m.group(1))
            if not os.path.isfile(path):
                fail(doc, f"names {m.group(1)}, which does not exist")
                continue
            body = open(path, encoding="utf-8").read()
            for opt in m.group(2).split():
                if opt not in body:
                    fail(doc, f"gives {m.group(1)} the option {opt}, which it does not take")
        # Programs of the build and test labels it names are made by some CMakeLists.
        for m in re.finditer(r"build/bin/([\w-]+)", text):
            if not re.search(r"add_executable\(\s*" + re.escape(m.group(1)) + r"[\s)]", cmake):
                fail(doc, f"names build/bin/{m.group(1)}, which no CMakeLists builds")
        for m in re.finditer(r"ctest [^`\n]*-L (\w+)", text):
            if not re.search(r"LABELS[^)]*\b" + re.escape(m.group(1)) + r"\b", cmake):
                fail(doc, f"names the test label {m.group(1)}, which no test has")


CJK = re.compile(r"[\u3400-\u9fff\uff01-\uff5e]")
SOURCE_DIRS = ["app", "workflows", "service", "instrument", "publish", "store", "support"]


def source_texts():
    lit = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
    texts = []
    for d in SOURCE_DIRS:
        for root, _, files in os.walk(os.path.join(SOURCE, d)):
            for name in files:
                if name.endswith((".cpp", ".h", ".ui")):
                    body = open(os.path.join(root, name), encoding="utf-8", errors="replace").read()
                    texts += [t for t in lit.findall(body) if CJK.search(t)]
    return texts


HOLE = "\x00"


def quoted_texts(doc):
    """Quotes and code spans with Chinese in them, and the first cells of the
    tables whose first column is headed 提示 (the messages on the screen)."""
    out = []
    messages = False
    for no, line in enumerate(open(os.path.join(SOURCE, doc), encoding="utf-8"), 1):
        cells = [c.strip() for c in line.strip().strip("|").split("|")] if line.startswith("|") else []
        if not cells:
            messages = False
        elif cells[0] == "提示":
            messages = True
        elif messages and not set(cells[0]) <= set("-: ") and '"' not in cells[0]:
            out.append((no, cells[0]))
        for m in re.finditer(r'"([^"\n]+)"|“([^”\n]+)”|`([^`\n]+)`', line):
            t = next(g for g in m.groups() if g is not None)
            if CJK.search(t):
                out.append((no, t))
    return out


def check_screen_texts(doc):
    sources = [re.sub(r"%(?:\.\d+)?[dsfu]|%\d|%%", HOLE, t) for t in source_texts()]
    for no, quote in quoted_texts(doc):
        # "…" stands for a value, n for a number.
        q = re.sub(r"…|(?<![A-Za-z])n(?![A-Za-z])", HOLE, quote)
        q_rx = re.compile(".*".join(re.escape(p) for p in q.split(HOLE)), re.S)
        q_plain = q.replace(HOLE, "1")
        found = any(q_rx.search(s) for s in sources) or any(
            re.search(".+".join(re.escape(p) for p in s.split(HOLE)), q_plain) for s in sources if HOLE in s)
        if not found:
            fail(f"{doc}:{no}", f'"{quote}" is not a text of the program')


def main():
    check_scripts(["README.md", "docs/integrator.md", "docs/mqtt.md", "docs/operator.md", "actuator/README.md"])
    check_screen_texts("docs/operator.md")
    for doc in ["docs/operator.md"]:
        if examples_of(doc):
            fail(doc, "examples here have no rig")
    tmp = tempfile.mkdtemp(prefix="humitro-guides-")
    try:
        # The two rigs share nothing but loopback: run side by side.
        def demo_guides():
            try:
                demo_rig(tmp, ["README.md", "docs/mqtt.md"])
            except Exception as e:  # a crash of the rig must fail the test, not vanish with its thread
                fail("demo rig", repr(e))

        demo = threading.Thread(target=demo_guides)
        demo.start()
        integrator_rig(tmp, ["docs/integrator.md", "actuator/README.md"])
        demo.join()
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    if failures:
        print(f"\n{len(failures)} guide example(s) or text(s) do not hold", flush=True)
        sys.exit(1)
    print("every guide example holds", flush=True)


if __name__ == "__main__":
    main()
