"""What the keyboard tests of the real program share: the program's process, keystrokes through
xdotool, bounded waits, the sqlite3 shell on the data files, a screenshot of the display, the
pharmacy record the program needs before it opens its frame, and the run under xvfb-run.

The MDI windows are not X windows of their own, so between keystrokes a test waits for what it can
see (X windows of the process and their titles, the data files, the process's end) and otherwise
lets the program settle for a fixed, bounded time (BRULVEK_KEY_SETTLE seconds, 1.0 by default).
"""

import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SKIP = 77
FRAME_CAPTION = "Sistema de Carga de Recetarios Farmaceuticos B.R.U.L.Ve.K."
PHARMACY_NAME = "Farmacia Uno"
NAME_SIZE = 30  # DAT:NOMBRE keeps 30 characters
TOOLS = ("xvfb-run", "xdotool", "xprop", "openbox", "sqlite3")


class Failure(Exception):
    pass


def settle():
    time.sleep(float(os.environ.get("BRULVEK_KEY_SETTLE", "1.0")))


def wait_for(what, predicate, timeout):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(0.1)


def run(args, timeout=20, check=True):
    try:
        r = subprocess.run(args, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        raise Failure(f"{args[0]} did not answer within {timeout} s: {args}")
    if check and r.returncode != 0:
        raise Failure(f"{args} failed ({r.returncode}): {r.stderr.strip()}")
    return r


def sql_file(path, statement):
    r = run(["sqlite3", "-batch", "-cmd", ".timeout 5000", path, statement])
    return r.stdout.strip()


def sql(folder, statement):
    return sql_file(os.path.join(folder, "datafarm.TPS"), statement)


def key(*keys):
    for k in keys:
        run(["xdotool", "key", "--clearmodifiers", k])
        time.sleep(0.25)


def type_text(text):
    run(["xdotool", "type", "--delay", "40", text])
    time.sleep(0.3)


def visible_windows(pid):
    r = run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], check=False)
    return [w for w in r.stdout.split()]


def windows_named(pid, pattern):
    """The visible X windows of the process whose title matches the regular expression."""
    r = run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid), "--name", pattern], check=False)
    return r.stdout.split()


def describe_windows(pid):
    """The visible X windows of the process with their titles, for a failure's message."""
    out = []
    for w in visible_windows(pid):
        r = run(["xdotool", "getwindowname", w], check=False)
        out.append(f"{w} {r.stdout.strip()!r}")
    return "; ".join(out) or "none"


def frame_window(pid):
    found = windows_named(pid, f"^{FRAME_CAPTION}$")
    return found[0] if found else None


def wm_ready():
    r = run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False)
    return "window id #" in r.stdout


# ---- The program's process -------------------------------------------------------------------

class Program:
    def __init__(self, binary, folder, log):
        env = dict(os.environ, QT_QPA_PLATFORM="xcb")
        self.log = open(log, "ab")
        self.proc = subprocess.Popen([binary], cwd=folder, env=env, stdout=self.log, stderr=self.log,
                                     start_new_session=True)

    def running(self):
        return self.proc.poll() is None

    def wait_exit(self, timeout):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"the program did not end within {timeout} s")

    def kill(self):
        if self.running():
            self.proc.kill()
            self.proc.wait(timeout=10)
        self.log.close()


def wait_frame_alone(prog):
    """The frame window once the welcome window has shown and its timer (3 s) has closed it;
    the frame is activated, so that the keyboard goes to it."""
    pid = prog.proc.pid
    frame = wait_for("the frame window", lambda: frame_window(pid), 30)
    deadline = time.monotonic() + 8
    seen = False
    while time.monotonic() < deadline:
        others = [w for w in visible_windows(pid) if w != frame]
        if others:
            seen = True
        elif seen:
            break
        time.sleep(0.1)
    if [w for w in visible_windows(pid) if w != frame]:
        raise Failure("the welcome window did not close")
    run(["xdotool", "windowactivate", "--sync", frame])
    settle()
    return frame


# ---- Screenshot of the display (xwd's dump turned into a PNG without other tools) --------------

def xwd_to_png(data):
    h = struct.unpack(">25I", data[:100])
    header_size, width, height, byte_order, bpp, bpl, ncolors = h[0], h[4], h[5], h[7], h[11], h[12], h[19]
    if bpp not in (24, 32):
        raise ValueError(f"{bpp} bits per pixel")
    step = bpp // 8
    pixels = data[header_size + ncolors * 12:]
    rows = []
    for y in range(height):
        line = pixels[y * bpl:y * bpl + width * step] + b"\0"
        out = bytearray(b"\0")
        for x in range(width):
            b = line[step * x:step * x + 3]
            out += bytes((b[2], b[1], b[0])) if byte_order == 0 else bytes(b)
        rows.append(bytes(out))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b""))


def screenshot(target):
    if not shutil.which("xwd"):
        return "no screenshot: xwd (Debian's x11-apps) is not installed"
    try:
        dump = subprocess.run(["xwd", "-root", "-silent"], capture_output=True, timeout=20).stdout
        with open(target, "wb") as f:
            f.write(xwd_to_png(dump))
        return f"screenshot of the display: {target}"
    except Exception as e:  # the screenshot only helps the report; its own failure must not hide it
        return f"no screenshot: {e}"


# ---- The pharmacy record ---------------------------------------------------------------------

def prepare_pharmacy(binary, folder, log, shot):
    """Pharmacy 1 in a fresh folder: the program creates "datafarm.TPS" and asks for the pharmacy
    data; the process is ended there and the record is added with the sqlite3 shell, key column
    included, as another tool must."""
    prog = Program(binary, folder, log)
    try:
        # The file is created and committed before the program asks for the pharmacy data.
        wait_for("the message of the empty folder", lambda: len(visible_windows(prog.proc.pid)) >= 2, 30)
        if not os.path.exists(os.path.join(folder, "datafarm.TPS")):
            raise Failure("the program asked for the pharmacy data without creating datafarm.TPS")
    except Failure as e:
        e.shot = screenshot(shot)  # while the program's windows still show
        raise
    finally:
        prog.kill()
    padded = PHARMACY_NAME.upper().ljust(NAME_SIZE)
    sql(folder, "INSERT INTO datafarm (brulvek_rev, NUMERO, NOMBRE, brulvek_key_NOMBRE) "
                f"VALUES (1, 1, '{PHARMACY_NAME}', CAST('{padded}' AS BLOB))")
    if sql(folder, "SELECT NUMERO, NOMBRE FROM datafarm") != f"1|{PHARMACY_NAME}":
        raise Failure("the pharmacy row could not be added")


# ---- The run under xvfb-run ------------------------------------------------------------------

def with_window_manager(body):
    """body() under openbox, which the activation of windows needs; its result is returned."""
    wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for("the window manager", wm_ready, 15)
        return body()
    finally:
        wm.terminate()
        try:
            wm.wait(timeout=10)
        except subprocess.TimeoutExpired:
            wm.kill()


def run_case(args, name, shot_name, steps, passed):
    """One run of a test in a fresh data folder, inside xvfb-run: `steps(folder, log, shot)` drives
    the program and checks its files under a window manager. On failure the screenshot, the
    program's output (program_<name>.log) and the data folder are kept and named."""
    folder = tempfile.mkdtemp(prefix=f"brulvek-{name}-")
    log = os.path.join(args.artifacts, f"program_{name}.log")
    open(log, "wb").close()
    shot = os.path.join(args.artifacts, shot_name)
    try:
        with_window_manager(lambda: steps(folder, log, shot))
    except Failure as e:
        print(f"FAILED: {e}")
        print(getattr(e, "shot", None) or screenshot(shot))
        print(f"program output: {log}; data folder kept: {folder}")
        return 1
    shutil.rmtree(folder, ignore_errors=True)
    print(f"passed: {passed}")
    return 0


def run_under_xvfb(script, args, shot_name):
    """Runs `script --inner ...` under xvfb-run and returns its exit code (SKIP when a tool is
    missing). A screenshot left by an earlier run is removed first."""
    missing = [t for t in TOOLS if not shutil.which(t)]
    if missing:
        print(f"SKIPPED: {', '.join(missing)} not installed (scripts/install-deps installs them)")
        return SKIP
    os.makedirs(args.artifacts, exist_ok=True)
    stale = os.path.join(args.artifacts, shot_name)
    if os.path.exists(stale):
        os.remove(stale)
    me = [sys.executable, os.path.abspath(script), "--inner", "--program", args.program, "--artifacts", args.artifacts]
    # Start the display search away from the other Xvfb test's number (99); xvfb-run -a moves on
    # from a taken number, and a lost race between two of them is tried again.
    for attempt in range(3):
        number = 200 + (os.getpid() * 7 + attempt * 13) % 500
        try:
            r = subprocess.run(["xvfb-run", "-a", "-n", str(number), "-s", "-screen 0 1280x1024x24"] + me,
                               capture_output=True, text=True, timeout=240)
        except subprocess.TimeoutExpired:
            print("FAILED: the run under xvfb-run took longer than 240 s")
            return 1
        sys.stdout.write(r.stdout)
        if "Xvfb failed to start" in r.stderr or "server already running" in r.stderr:
            continue
        sys.stderr.write(r.stderr)
        return r.returncode
    print("FAILED: Xvfb would not start")
    return 1


def main(script, inner, shot_name):
    """The command line both tests take: --program, --artifacts and, inside xvfb-run, --inner."""
    import argparse
    p = argparse.ArgumentParser()
    p.add_argument("--program", required=True)
    p.add_argument("--artifacts", required=True)
    p.add_argument("--inner", action="store_true")
    args = p.parse_args()
    args.program = os.path.abspath(args.program)  # the program runs in a folder of its own
    args.artifacts = os.path.abspath(args.artifacts)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    return inner(args) if args.inner else run_under_xvfb(script, args, shot_name)
