#!/usr/bin/python3
"""The supervisor's configuration port over TCP, inside the device sandbox.

The client speaks the port's framing with its own code: a big-endian 32-bit
length, then the XML text; the reply comes back the same way and the server
closes the connection. Every text reply goes through xmllint.
"""
import argparse
import os
import re
import resource
import select
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

PORT = 2220
APP = "/tmp/oem/app"
CONF = APP + "/platform.conf"
BUGLOG = APP + "/bug.log"
ALARM_APP = APP + "/Vigilcore"
STOPS = "/tmp/cmd-port-stops"
BUDGET = 6.5
DECL = '<?xml version="1.0" encoding="UTF-8"?>'

ARGS = None


def inside_sandbox():
    try:
        with open("/run/devsandbox/marker") as f:
            marker = f.read().strip()
        return marker != "" and marker == os.readlink("/proc/self/ns/mnt")
    except OSError:
        return False


# ---------------------------------------------------------------- client

def frame(body):
    return struct.pack(">I", len(body)) + body


def read_to_end(s):
    """Everything up to the server's close; a reset (the server closed with
    request bytes unread) ends it too."""
    data = b""
    while True:
        try:
            chunk = s.recv(65536)
        except ConnectionResetError:
            return data
        if not chunk:
            return data
        data += chunk


def unframe(data):
    """The reply body, or None when the server closed without one."""
    if data == b"":
        return None
    if len(data) < 4:
        raise AssertionError("short reply %r" % data)
    (n,) = struct.unpack(">I", data[:4])
    if len(data) != 4 + n:
        raise AssertionError("reply of %d bytes announces %d" % (len(data) - 4, n))
    return data[4:]


def xmllint_ok(text):
    r = subprocess.run(["xmllint", "--noout", "-"], input=text, capture_output=True)
    return r.returncode == 0, r.stderr.decode(errors="replace")


def linted(reply):
    """Every reply the port sends must be well-formed XML."""
    if reply is not None:
        ok, why = xmllint_ok(reply)
        if not ok:
            raise AssertionError("xmllint refuses %r: %s" % (reply, why))
    return reply


def request(body, addr="127.0.0.1", timeout=15):
    if isinstance(body, str):
        body = body.encode()
    with socket.create_connection((addr, PORT), timeout=timeout) as s:
        s.sendall(frame(body))
        return linted(unframe(read_to_end(s)))


def doc(ord_, ret):
    """A document reply as Mini-XML writes it: an attribute that would take
    the line past column 72 starts a new line."""
    head = DECL + '<root ord="%s"' % ord_
    ret_attr = 'ret="%s"' % ret
    sep = "\n" if len(head) + len(ret_attr) > 72 else " "
    return (head + sep + ret_attr + " />\n").encode()


def text_reply(ord_, pieces):
    return (DECL + '<root ord="%s" ' % ord_ + "".join('%s="%s" ' % p for p in pieces) +
            'ret="ok" />').encode()


def write_conf(text):
    os.makedirs(APP, exist_ok=True)
    with open(CONF, "w") as f:
        f.write(text)


def read_conf():
    with open(CONF) as f:
        return f.read()


def socket_fds(pid):
    """How many sockets the process holds (its listening one and the clients')."""
    n = 0
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            n += os.readlink("/proc/%d/fd/%s" % (pid, fd)).startswith("socket:")
        except OSError:
            pass
    return n


# ---------------------------------------------------------------- the port host

class Host:
    """gw_port_host in the sandbox, its output in a file."""

    def __init__(self, nofile=None):
        self.out = tempfile.NamedTemporaryFile(prefix="gwport-", suffix=".log", delete=False)
        argv = ARGS.emulator.split() + [ARGS.host]

        def limits():
            if nofile is not None:
                resource.setrlimit(resource.RLIMIT_NOFILE, (nofile, nofile))

        env = dict(os.environ, CMD_PORT_STOP_JOURNAL=STOPS)
        self.proc = subprocess.Popen(argv, stdout=self.out, stderr=subprocess.STDOUT,
                                     preexec_fn=limits, env=env)
        deadline = time.monotonic() + 20
        while "port host ready" not in self.output():
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise AssertionError("port host did not start:\n" + self.output())
            time.sleep(0.02)
        self.idle_sockets = socket_fds(self.proc.pid)

    def output(self):
        with open(self.out.name, errors="replace") as f:
            return f.read()

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            rc = self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError("the server did not stop:\n" + self.output())
        return rc


class HostCase(unittest.TestCase):
    host = None

    @classmethod
    def setUpClass(cls):
        cls.host = Host()

    @classmethod
    def tearDownClass(cls):
        rc = cls.host.stop()
        assert rc == 0, "port host left with %d:\n%s" % (rc, cls.host.output())
        assert "port host stopped" in cls.host.output()

    def assertWellFormed(self, text):
        ok, why = xmllint_ok(text)
        self.assertTrue(ok, "%r: %s" % (text, why))


# ---------------------------------------------------------------- request -> reply table

BASE = "accessip=192.168.1.100\naccessport=1215\nclientid=\n"

FULL = (
    "accessip=192.168.1.100 accessauxip=192.168.1.101\n"
    "devid={0B3E1C2A-1111-2222-3333-444455556666}\ndevname=door1\naccessport=1215\n"
    "talkCapVol=70\nnormalCapVol=0\nnormalPlayVol=65\ncallingPlayVol=0\n"
    "clientid=CID9\nsipurl=sip:1@h\ndbAlarmVol=85\ndbAlarmPeriod=3\nmotionAlarmPeriod=0\n"
    "dbAlarmEna=1\ndbAlarmMP3=/tmp/a.mp3\nserialRate=9600\nio_out1=1\nio_out2=0\nio_out3=-1\n"
    "model=qf_dev\nhasVid=1\nhasTalk=-1\ndeamontime=2024-01-01_10:00:00\nneedLog=1\n"
    "enaReboot=1\nreboottime=04:30:00\nrtspEna=1\nrtspUrl=rtsp://x/y\nftpIp=10.0.0.9\n"
    "ftpPath=/up\nftpPort=21\nftpUser=u\nftpPwd=pw\nIOSnapEna=0\ndenoiseEna=0\n"
    "io3TimerEna=1\nio3TimerVle=30\nthreeLedEna=0\nIOAlarmEna=1\nIOAlarmUrl=h.example\n"
    "IOAlarmPort=80\nIO2FxEna=0\nIO3FxEna=1\nIO2CancelEna=0\nIO3CheckEna=1\n"
    "interval=5\n")

FULL_PIECES = [
    ("accessip", "192.168.1.100"), ("accessauxip", "192.168.1.101"),
    ("devid", "{0B3E1C2A-1111-2222-3333-444455556666}"), ("devname", "door1"),
    ("accessport", "1215"), ("talkCapVol", "70"), ("normalPlayVol", "65"),
    ("callingPlayVol", "0"), ("clientid", "CID9"), ("sipurl", "sip:1@h"), ("dbAlarmVol", "85"),
    ("dbAlarmPeriod", "3"), ("dbAlarmEna", "1"), ("dbAlarmMP3", "/tmp/a.mp3"),
    ("serialRate", "9600"), ("io_out1", "1"), ("io_out2", "0"), ("model", "qf_dev"),
    ("hasVid", "1"), ("deamontime", "2024-01-01_10:00:00"), ("needLog", "1"),
    ("enaReboot", "1"), ("reboottime", "04:30:00"), ("rtspEna", "1"), ("rtspUrl", "rtsp://x/y"),
    ("ftpIp", "10.0.0.9"), ("ftpPath", "/up"), ("ftpPort", "21"), ("ftpUser", "u"),
    ("ftpPwd", "pw"), ("denoiseEna", "0"), ("io3TimerEna", "1"), ("io3TimerVle", "30"),
    ("threeLedEna", "0"), ("IOAlarmEna", "1"), ("IOAlarmUrl", "h.example"),
    ("IOAlarmPort", "80"), ("IO2FxEna", "0"), ("IO3FxEna", "1"), ("IO2CancelEna", "0"),
    ("IO3CheckEna", "1"),
]

# What a zeroed record shows.
ZERO_PIECES = [("callingPlayVol", "0"), ("clientid", ""), ("sipurl", ""), ("io_out1", "0"),
               ("io_out2", "0"), ("io_out3", "0"), ("hasVid", "0"), ("hasTalk", "0"),
               ("deamontime", ""), ("needLog", "0"), ("enaReboot", "0"), ("reboottime", "00:00:00"),
               ("denoiseEna", "0"), ("io3TimerEna", "0"), ("io3TimerVle", "0"), ("threeLedEna", "0"),
               ("IOAlarmEna", "0"), ("IOAlarmPort", "0"), ("IO2FxEna", "0"), ("IO3FxEna", "0"),
               ("IO2CancelEna", "0"), ("IO3CheckEna", "0")]

NO_ALARM = FULL.replace("IOAlarmEna=1", "IOAlarmEna=-1")
NO_ALARM_PIECES = [p for p in FULL_PIECES if p[0] not in ("IOAlarmEna", "IOAlarmUrl", "IOAlarmPort")]


def req(ord_, attrs=""):
    return '<root ord="%s" %s/>' % (ord_, attrs)


def plat(attrs):
    return req("modifyPlatform", attrs)


SAME = object()  # platform.conf unchanged

# (what, platform.conf before, request, reply bytes or None, platform.conf after)
CASES = [
    ("modifyPlatform without ip and sn, one key appended",
     BASE, plat('talkCapVol="5"'), doc("modifyPlatform_ret", "ok"), BASE + "talkCapVol=5\n"),
    ("modifyPlatform mode 1 keys go to the top, in table order",
     BASE, plat('accessip="10.1.1.1" io_out1="0" devname="d2"'), doc("modifyPlatform_ret", "ok"),
     "accessip=10.1.1.1\ndevname=d2\nio_out1=0\naccessport=1215\nclientid=\n"),
    ("modifyPlatform with no key of the table",
     BASE, plat('ip="1" sn="2" nokey="3"'), doc("modifyPlatform_ret", "fail"), SAME),
    ("clientid written while none is stored",
     BASE, plat('clientid="c-1"'), doc("modifyPlatform_ret", "ok"),
     "accessip=192.168.1.100\naccessport=1215\nclientid=c-1\n"),
    ("clientid kept once stored, and then not given",
     "clientid=old\n", plat('clientid="c-2"'), doc("modifyPlatform_ret", "fail"), SAME),
    ("hasVid -1 is not written but counts as given",
     BASE, plat('hasVid="-1"'), doc("modifyPlatform_ret", "ok"), SAME),
    ("sipurl, the periods and the supervisor's own keys",
     BASE, plat('sipurl="sip:9@x" dbAlarmPeriod="4" motionAlarmPeriod="5" threeLedEna="1" '
                'IO2CancelEna="1" IO3CheckEna="0" accessport="1300"'),
     doc("modifyPlatform_ret", "ok"),
     "accessip=192.168.1.100\naccessport=1300\nclientid=\nsipurl=sip:9@x\ndbAlarmPeriod=4\n"
     "motionAlarmPeriod=5\nthreeLedEna=1\nIO2CancelEna=1\nIO3CheckEna=0\n"),
    ("a devname holding quote, less-than and ampersand",
     BASE, plat('devname="a&quot;b&lt;c&amp;d"'), doc("modifyPlatform_ret", "ok"),
     'devname=a"b<c&d\naccessip=192.168.1.100\naccessport=1215\nclientid=\n'),
    ("a value with a space is refused, nothing written",
     BASE, plat('talkCapVol="5" devname="a b"'), doc("modifyPlatform_ret", "fail"), SAME),
    ("a value with a tab is refused",
     BASE, plat('talkCapVol="5" model="a\tb"'), doc("modifyPlatform_ret", "fail"), SAME),
    ("a value with a newline is refused",
     BASE, plat('talkCapVol="5" ftpUser="a\nb"'), doc("modifyPlatform_ret", "fail"), SAME),
    ("a value with # is refused",
     BASE, plat('talkCapVol="5" ftpPath="/a#b"'), doc("modifyPlatform_ret", "fail"), SAME),
    ("a value longer than its field is refused",
     BASE, plat('talkCapVol="5" ftpPwd="%s"' % ("p" * 48)), doc("modifyPlatform_ret", "fail"), SAME),
    ("a value that fills its field is taken",
     BASE, plat('ftpPwd="%s"' % ("p" * 47)), doc("modifyPlatform_ret", "ok"),
     BASE + "ftpPwd=" + "p" * 47 + "\n"),
    ("a failed write answers fail",
     None, plat('talkCapVol="5"'), doc("modifyPlatform_ret", "fail"), None),
    ("modifyIOCtrl io_out2=0 goes to the first line",
     BASE, req("modifyIOCtrl", 'io_out2="0"'), doc("modifyIOCtrl_ret", "ok"), "io_out2=0\n" + BASE),
    ("modifyIOCtrl writes io_out6 first, so io_out1 ends on top",
     BASE, req("modifyIOCtrl", 'io_out1="1" io_out6="0" io_out4="1"'), doc("modifyIOCtrl_ret", "ok"),
     "io_out1=1\nio_out4=1\nio_out6=0\n" + BASE),
    ("modifyIOCtrl without an output",
     BASE, req("modifyIOCtrl", 'io_out7="1"'), doc("modifyIOCtrl_ret", "fail"), SAME),
    ("requestIOCtrl on a file without io_out5 sends 0 for it",
     "io_out1=1 io_out2=0 io_out3=-1 io_out4=1 io_out6=1\n", req("requestIOCtrl", 'ip="" sn=""'),
     text_reply("requestIOCtrl_ret", [("io_out1", "1"), ("io_out2", "0"), ("io_out4", "1"),
                                      ("io_out5", "0"), ("io_out6", "1")]), SAME),
    ("requestIOCtrl without ip", BASE, req("requestIOCtrl", 'sn=""'), None, SAME),
    ("requestPlatform, every piece rule",
     FULL, req("requestPlatform", 'ip="1" sn="2"'), text_reply("requestPlatform_ret", FULL_PIECES), SAME),
    ("requestPlatform without IOAlarmEna leaves out its two pieces",
     NO_ALARM, req("requestPlatform", 'ip="1" sn="2"'), text_reply("requestPlatform_ret", NO_ALARM_PIECES),
     SAME),
    ("requestPlatform on an empty file: the zeroed record",
     "", req("requestPlatform", 'ip="1" sn="2"'), text_reply("requestPlatform_ret", ZERO_PIECES), SAME),
    ("requestPlatform escapes the five entities",
     "devname=a\"b<c>d&e'f\n", req("requestPlatform", 'ip="1" sn="2"'),
     text_reply("requestPlatform_ret", [("devname", "a&quot;b&lt;c&gt;d&amp;e&apos;f")] + ZERO_PIECES), SAME),
    ("requestPlatform without sn", FULL, req("requestPlatform", 'ip="1"'), None, SAME),
    ("requestPlatform without ip", FULL, req("requestPlatform", 'sn="1"'), None, SAME),
    ("requestKeyParam",
     FULL, req("requestKeyParam", 'ip="" sn=""'),
     text_reply("requestKeyParam_ret", [("devname", "door1"), ("model", "qf_dev"),
                                        ("deamontime", "2024-01-01_10:00:00")]), SAME),
    ("requestKeyParam on a file without them", BASE, req("requestKeyParam", 'ip="" sn=""'),
     text_reply("requestKeyParam_ret", []), SAME),
    ("an unknown command", BASE, req("setEverything", 'ip="" sn=""'), None, SAME),
    ("a 32-character command name", BASE, req("modifyPlatform" + "x" * 18, 'talkCapVol="5"'), None, SAME),
    ("no ord", BASE, '<root talkCapVol="5"/>', None, SAME),
    ("no root element", BASE, '<other ord="modifyPlatform" talkCapVol="5"/>', None, SAME),
    ("not XML", BASE, "modifyPlatform talkCapVol=5", None, SAME),
]


class RequestTable(HostCase):
    def test_requests(self):
        for what, before, body, reply, after in CASES:
            with self.subTest(what):
                if before is None:
                    if os.path.exists(CONF):
                        os.unlink(CONF)
                else:
                    write_conf(before)
                got = request(body)
                self.assertEqual(got, reply)
                if got is not None:
                    self.assertWellFormed(got)
                if before is not None:
                    self.assertEqual(read_conf(), before if after is SAME else after)
                else:
                    self.assertFalse(os.path.exists(CONF))

    def test_needlog_zero_deletes_bug_log(self):
        for value, kept in (("0", False), ("1", True)):
            with self.subTest(needLog=value):
                write_conf(BASE)
                with open(BUGLOG, "w") as f:
                    f.write("old lines\n")
                self.assertEqual(request(plat('needLog="%s"' % value)), doc("modifyPlatform_ret", "ok"))
                self.assertEqual(os.path.exists(BUGLOG), kept)
                self.assertEqual(read_conf(), BASE + "needLog=%s\n" % value)

    def test_reboot_alarm_app_ends_the_service_before_the_reply(self):
        if os.path.exists(STOPS):
            os.unlink(STOPS)
        write_conf(BASE)
        self.assertEqual(request(req("rebootAlarmApp", 'ip="" sn=""')), doc("rebootAlarmApp_ret", "ok"))
        with open(STOPS) as f:
            self.assertEqual(f.read(), "rebootAlarmApp\n")
        self.assertIsNone(request(req("rebootAlarmApp", 'ip=""')))
        with open(STOPS) as f:
            self.assertEqual(f.read(), "rebootAlarmApp\n")

    def test_add_exec_app_makes_it_executable_not_world_writable(self):
        os.makedirs(APP, exist_ok=True)
        with open(ALARM_APP, "w") as f:
            f.write("#!/bin/sh\n")
        os.chmod(ALARM_APP, 0o600)
        self.assertEqual(request(req("AddExecApp", 'ip="" sn=""')), doc("AddExecApp_ret", "ok"))
        self.assertEqual(stat.S_IMODE(os.stat(ALARM_APP).st_mode), 0o755)
        os.unlink(ALARM_APP)
        self.assertEqual(request(req("AddExecApp", 'ip="" sn=""')), doc("AddExecApp_ret", "fail"))

    def test_a_record_longer_than_the_reply_area_once_escaped(self):
        amp = "&" * 127
        write_conf("devname=%s\nrtspUrl=%s\nftpPath=%s\ndbAlarmMP3=%s\nclientid=%s\nsipurl=%s\n"
                   "ftpPwd=%s\nmodel=qf_dev\n" % (amp, amp, amp, amp, amp, amp, "&" * 47))
        got = request(req("requestPlatform", 'ip="" sn=""'))
        self.assertLess(len(got), 4096)
        self.assertTrue(got.endswith(b'ret="ok" />'), got[-40:])
        self.assertWellFormed(got)
        names = [n.decode() for n in re.findall(rb' ([A-Za-z0-9_]+)="', got[len(DECL):])]
        # Whole pieces in table order; it stops before the first that would
        # not leave room for the closing (ftpPath), and adds nothing after.
        self.assertEqual(names, ["ord", "devname", "callingPlayVol", "clientid", "sipurl", "dbAlarmMP3",
                                 "io_out1", "io_out2", "io_out3", "model", "hasVid", "hasTalk",
                                 "deamontime", "needLog", "enaReboot", "reboottime", "rtspUrl", "ret"])
        self.assertIn(b'rtspUrl="' + b"&amp;" * 127 + b'" ', got)


# ---------------------------------------------------------------- input

def timed_close(payload_steps, timeout=20):
    """Sends (delay, bytes) steps; the time until the server closed, the reply,
    and when the last piece was out (a loaded machine stretches the delays)."""
    s = socket.create_connection(("127.0.0.1", PORT), timeout=timeout)
    start = time.monotonic()
    last_out = 0.0
    try:
        for delay, data in payload_steps:
            # Waiting for the next piece, a close by the server shows at once.
            readable, _, _ = select.select([s], [], [], delay)
            if readable:
                break
            try:
                s.sendall(data)
            except OSError:
                break
            last_out = time.monotonic() - start
        data = read_to_end(s)
    finally:
        s.close()
    return time.monotonic() - start, linted(unframe(data)), last_out


class Input(HostCase):
    def setUp(self):
        write_conf(BASE)

    def test_lengths(self):
        body = plat('talkCapVol="7"').encode()
        full = body[:-2] + b" " * (4092 - len(body)) + b"/>"
        cases = [
            ("n = 4092 served", frame(full), doc("modifyPlatform_ret", "ok")),
            ("n = 1 with a NUL body", struct.pack(">I", 1) + b"\0", None),
            ("n = 0", struct.pack(">I", 0), None),
            ("n = 4093", struct.pack(">I", 4093) + full + b" ", None),
            ("n = 0xFFFFFFFF", struct.pack(">I", 0xFFFFFFFF) + full, None),
            ("closed after half the length", b"\0\0", None),
            ("closed inside the body", struct.pack(">I", 100) + b"<root", None),
        ]
        for what, data, reply in cases:
            with self.subTest(what):
                with socket.create_connection(("127.0.0.1", PORT), timeout=10) as s:
                    s.sendall(data)
                    if what.startswith("closed"):
                        s.shutdown(socket.SHUT_WR)
                    start = time.monotonic()
                    got = linted(unframe(read_to_end(s)))
                    self.assertLess(time.monotonic() - start, 3, "closed at once")
                self.assertEqual(got, reply)
        self.assertIn("talkCapVol=7\n", read_conf())

    def test_eight_at_a_time_each_within_its_budget(self):
        # Six silent clients, one sending 1-byte pieces 100 ms apart and one
        # sending a byte a second hold all eight places at once; they run
        # side by side so the whole case takes one budget.
        body = frame(req("requestIOCtrl", 'ip="" sn=""').encode())
        steps = {
            "pieces": [(0.1, body[i:i + 1]) for i in range(len(body))],
            "per_second": [(1.0, body[i:i + 1]) for i in range(len(body))],
        }
        for i in range(6):
            steps["silent%d" % i] = [(20, b"")]
        results = {}
        done_at = {}

        def run(name):
            results[name] = timed_close(steps[name])
            done_at[name] = time.monotonic()

        pid = self.host.proc.pid
        # Clients of the cases before may still be held on a loaded machine.
        before = self.host.idle_sockets
        deadline = time.monotonic() + 10
        while socket_fds(pid) > before and time.monotonic() < deadline:
            time.sleep(0.05)
        threads = [threading.Thread(target=run, args=(name,)) for name in steps]
        started_at = time.monotonic()
        for t in threads:
            t.start()
        # The ninth is judged only while the eight hold their places: from the
        # server's holding eight more sockets (a loaded emulator takes its time
        # to accept them) until the pieces client has its reply and frees one.
        deadline = time.monotonic() + 15
        while socket_fds(pid) < before + 8 and time.monotonic() < deadline:
            time.sleep(0.02)
        full_at = time.monotonic() if socket_fds(pid) >= before + 8 else None
        # A client's budget runs from its accept: what the server took to
        # hold all eight (a loaded machine) comes on top of it.
        accept_lag = full_at - started_at if full_at is not None else 0.0
        tries = []  # (started, ended, closed without a reply)
        while full_at is not None and "pieces" not in done_at and len(tries) < 20:
            start = time.monotonic()
            closed = False
            # A served client is held until its budget ends: a close with
            # nothing sent well within it is the refusal.
            with socket.create_connection(("127.0.0.1", PORT), timeout=3) as ninth:
                try:
                    closed = read_to_end(ninth) == b""
                except TimeoutError:
                    pass
            tries.append((start, time.monotonic(), closed))
            if closed:
                break
            time.sleep(0.2)
        pieces_free = done_at.get("pieces", float("inf"))
        judged = [closed for _, end, closed in tries if end < pieces_free]
        if judged:
            self.assertTrue(any(judged), "the ninth is closed at once: %s" %
                            ["%.2f-%.2f %s" % (a - full_at, b - full_at, c) for a, b, c in tries])
        # The pieces client is served after about 4.5 s; its place takes the next client.
        threads[0].join()
        elapsed, reply, last_out = results["pieces"]
        # How far this case's own 100-ms waits fell behind: a loaded machine
        # is as late in starting the server's threads and in closing on time.
        host_late = max(0.0, last_out - sum(d for d, _ in steps["pieces"]))
        # Judged only when its last piece was out with room to spare inside
        # the budget: on a loaded machine 100-ms waits can add up past it.
        pieces_kept_pace = last_out < BUDGET - 0.5
        if pieces_kept_pace:
            self.assertIsNotNone(reply, "1-byte pieces 100 ms apart are served")
            self.assertTrue(reply.startswith(DECL.encode() + b'<root ord="requestIOCtrl_ret" '), reply)
            self.assertLess(elapsed, BUDGET)
        self.assertEqual(request(plat('talkCapVol="8"')), doc("modifyPlatform_ret", "ok"))
        for t in threads:
            t.join()
        for name, (elapsed, reply, _) in results.items():
            if name == "pieces":
                continue
            with self.subTest(name):
                self.assertIsNone(reply)
                self.assertGreater(elapsed, BUDGET - 0.3)
                self.assertLess(elapsed, BUDGET + 1.0 + accept_lag + host_late)
        out = self.host.output()
        self.assertIn("select time out", out)
        if any(judged):
            self.assertIn("8 clients are being served, connection closed", out)
        if not judged:
            self.skipTest("no ninth was tried while the eight held their places (eight held %s, "
                          "tries %s, pieces served at %.2f s)" %
                          ("never" if full_at is None else "from its start",
                           ["%.2f" % (b - a) for a, b, _ in tries], results["pieces"][0]))
        if not pieces_kept_pace:
            self.skipTest("the 1-byte pieces were not out until %.2f s" % last_out)

    def test_a_client_that_leaves_before_the_reply(self):
        for _ in range(5):
            s = socket.create_connection(("127.0.0.1", PORT), timeout=5)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            s.sendall(frame(req("requestPlatform", 'ip="" sn=""').encode()))
            s.close()
        self.assertIsNotNone(request(req("requestKeyParam", 'ip="" sn=""')))
        self.assertIsNone(self.host.proc.poll())


class Concurrency(HostCase):
    KEYS = ["talkCapVol", "normalCapVol", "normalPlayVol", "callingPlayVol", "dbAlarmVol",
            "dbAlarmPeriod", "motionAlarmPeriod", "dbAlarmEna", "serialRate", "enaReboot",
            "ftpPort", "IOSnapEna", "rtspEna", "denoiseEna", "io3TimerEna", "io3TimerVle"]

    def test_sixteen_writers_and_the_alarm_services_writer(self):
        write_conf(BASE)
        rounds = 200
        writer = subprocess.Popen(ARGS.emulator.split() + [ARGS.writer, "alarmKey", str(rounds)])
        errors = []

        def client(i, key):
            for r in range(1, 4):
                body = plat('%s="%d"' % (key, i * 10 + r))
                deadline = time.monotonic() + 30
                while True:
                    try:
                        got = request(body)
                    except OSError:
                        got = None
                    if got is not None:
                        break
                    if time.monotonic() > deadline:
                        errors.append("%s never served" % key)
                        return
                    time.sleep(0.05)  # all slots busy: closed at once, try again
                if got != doc("modifyPlatform_ret", "ok"):
                    errors.append("%s: %r" % (key, got))

        threads = [threading.Thread(target=client, args=(i, k)) for i, k in enumerate(self.KEYS)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(writer.wait(timeout=120), 0)
        self.assertEqual(errors, [])
        text = read_conf()
        for i, key in enumerate(self.KEYS):
            self.assertIn("\n%s=%d\n" % (key, i * 10 + 3), text)
        self.assertIn("\nalarmKey=%d\n" % rounds, text)
        self.assertTrue(text.startswith(BASE))


class Secrets(HostCase):
    def test_ftp_pwd_reaches_the_reply_but_no_log(self):
        listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        listener.bind(("0.0.0.0", 9999))
        listener.settimeout(0.2)
        write_conf(BASE)
        forms = [
            ("quoted", 'ftpPwd="Qu0tedSecret"', "Qu0tedSecret"),
            ("single quotes", "ftpPwd='S1ngleSecret'", "S1ngleSecret"),
            ("spaced", 'ftpPwd = "Sp4cedSecret"', "Sp4cedSecret"),
            ("unquoted", "ftpPwd=Unqu0tedSecret ", "Unqu0tedSecret"),
        ]
        secrets = [f[2] for f in forms]
        for what, attr, secret in forms:
            with self.subTest(what):
                got = request('<root ord="modifyPlatform" %s/>' % attr)
                self.assertEqual(got, doc("modifyPlatform_ret", "ok"))
                self.assertIn("ftpPwd=%s\n" % secret, read_conf())
                reply = request(req("requestPlatform", 'ip="" sn=""'))
                self.assertIn(('ftpPwd="%s" ' % secret).encode(), reply)
        out = self.host.output()
        self.assertIn("recv xml_buf=", out)
        self.assertIn("read xml=", out)
        for secret in secrets:
            self.assertNotIn(secret, out)
        datagrams = b""
        try:
            while True:
                datagrams += listener.recv(65536)
        except socket.timeout:
            pass
        listener.close()
        for secret in secrets:
            self.assertNotIn(secret.encode(), datagrams)


class Limits(unittest.TestCase):
    def test_out_of_descriptors_then_still_serving(self):
        write_conf(BASE)
        host = Host(nofile=20)
        try:
            served = []
            body = frame(req("requestKeyParam", 'ip="" sn=""').encode())

            def client():
                try:
                    with socket.create_connection(("127.0.0.1", PORT), timeout=20) as s:
                        s.sendall(body)
                        served.append(linted(unframe(read_to_end(s))) is not None)
                except OSError:
                    served.append(False)

            threads = [threading.Thread(target=client) for _ in range(30)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            self.assertTrue(any(served))
            self.assertIsNone(host.proc.poll(), host.output())
            deadline = time.monotonic() + 10
            while True:
                got = request(req("requestKeyParam", 'ip="" sn=""'))
                if got is not None or time.monotonic() > deadline:
                    break
                time.sleep(0.1)
            self.assertEqual(got, text_reply("requestKeyParam_ret", []))
        finally:
            self.assertEqual(host.stop(), 0, host.output())


class Stop(unittest.TestCase):
    def test_stop_wakes_a_client_being_served(self):
        host = Host()
        silent = socket.create_connection(("127.0.0.1", PORT), timeout=20)
        time.sleep(0.3)
        start = time.monotonic()
        rc = host.stop()
        self.assertEqual(rc, 0, host.output())
        self.assertLess(time.monotonic() - start, 3, "the served client is woken, not waited out")
        self.assertEqual(read_to_end(silent), b"")
        silent.close()
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.1", PORT), timeout=2).close()


class Reach(HostCase):
    def test_answers_on_eth0s_address_from_the_peer_side(self):
        out = subprocess.run(["ip", "-4", "-o", "addr", "show", "eth0"], capture_output=True, text=True).stdout
        m = re.search(r"inet (\d+\.\d+\.\d+\.\d+)/", out)
        self.assertIsNotNone(m, out)
        write_conf(FULL)
        r = subprocess.run([ARGS.sandbox, "--peer", "--", sys.executable, os.path.abspath(__file__),
                            "--client", m.group(1)], capture_output=True, timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(bytes.fromhex(r.stdout.decode().strip()), text_reply(
            "requestKeyParam_ret", [("devname", "door1"), ("model", "qf_dev"),
                                    ("deamontime", "2024-01-01_10:00:00")]))


def main():
    global ARGS
    p = argparse.ArgumentParser()
    p.add_argument("--host")
    p.add_argument("--writer")
    p.add_argument("--sandbox")
    p.add_argument("--emulator", default="")
    p.add_argument("--client", help="(network side) one requestKeyParam to this address")
    ARGS, rest = p.parse_known_args()
    if ARGS.client:
        print(request(req("requestKeyParam", 'ip="" sn=""'), addr=ARGS.client).hex())
        return 0
    if not inside_sandbox():
        print("%s: refusing to run outside the device sandbox" % sys.argv[0], file=sys.stderr)
        return 77
    prog = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if prog.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
