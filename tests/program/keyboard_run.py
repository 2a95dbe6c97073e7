#!/usr/bin/python3
"""The real program under Xvfb, driven with the keyboard as a clerk would.

In a fresh folder it
  1. lets the program create its pharmacy file (an empty folder: the program opens "datafarm.TPS",
     creating it, and then asks for the pharmacy data); the process is ended there and pharmacy 1
     is added with the sqlite3 shell, key column included, as the README says another tool must;
  2. starts the program again under a window manager and, with keystrokes only, waits past the
     welcome window, opens "Exportación" -> "Modificar Datos Farmacia", changes the pharmacy's name
     through "&Cargar Datos " and the form "Datos de la Farmacia", presses "Aceptar" once more on an
     unchanged form, closes "Farmacias" with "Salir" and the program with "&Salir";
  3. checks the exit code, the record as the sqlite3 shell reads it and the window sections of
     brulvek.INI.

The MDI windows are not X windows of their own, so between keystrokes the script waits for what
it can see (X windows of the process, the data file, the process's end) and otherwise lets the
program settle for a fixed, bounded time (BRULVEK_KEY_SETTLE seconds, 1.0 by default).

Exit codes: 0 passed, 1 failed (a screenshot of the display goes to the artifacts folder),
77 skipped (xvfb-run, xdotool, xprop, openbox or the sqlite3 shell missing).
"""

import argparse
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
OLD_NAME = "Farmacia Uno"
NEW_NAME = "Farmacia Central 24"
NAME_SIZE = 30  # DAT:NOMBRE keeps 30 characters
SCREENSHOT = "program_keyboard_failure.png"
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


def sql(folder, statement):
    r = run(["sqlite3", "-batch", "-cmd", ".timeout 5000", os.path.join(folder, "datafarm.TPS"), statement])
    return r.stdout.strip()


def key(*keys):
    for k in keys:
        run(["xdotool", "key", "--clearmodifiers", k])
        time.sleep(0.25)


def visible_windows(pid):
    r = run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], check=False)
    return [w for w in r.stdout.split()]


def frame_window(pid):
    r = run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", f"^{FRAME_CAPTION}$"], check=False)
    found = r.stdout.split()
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


def screenshot(artifacts):
    target = os.path.join(artifacts, SCREENSHOT)
    if not shutil.which("xwd"):
        return "no screenshot: xwd (Debian's x11-apps) is not installed"
    try:
        dump = subprocess.run(["xwd", "-root", "-silent"], capture_output=True, timeout=20).stdout
        with open(target, "wb") as f:
            f.write(xwd_to_png(dump))
        return f"screenshot of the display: {target}"
    except Exception as e:  # the screenshot only helps the report; its own failure must not hide it
        return f"no screenshot: {e}"


# ---- The test itself (runs inside xvfb-run) -----------------------------------------------------

def prepare_pharmacy(binary, folder, log, artifacts):
    prog = Program(binary, folder, log)
    try:
        # The file is created and committed before the program asks for the pharmacy data.
        wait_for("the message of the empty folder", lambda: len(visible_windows(prog.proc.pid)) >= 2, 30)
        if not os.path.exists(os.path.join(folder, "datafarm.TPS")):
            raise Failure("the program asked for the pharmacy data without creating datafarm.TPS")
    except Failure as e:
        e.shot = screenshot(artifacts)  # while the program's windows still show
        raise
    finally:
        prog.kill()
    padded = OLD_NAME.upper().ljust(NAME_SIZE)
    sql(folder, "INSERT INTO datafarm (brulvek_rev, NUMERO, NOMBRE, brulvek_key_NOMBRE) "
                f"VALUES (1, 1, '{OLD_NAME}', CAST('{padded}' AS BLOB))")
    if sql(folder, "SELECT NUMERO, NOMBRE FROM datafarm") != f"1|{OLD_NAME}":
        raise Failure("the pharmacy row could not be added")


def drive(binary, folder, log, artifacts):
    prog = Program(binary, folder, log)
    try:
        pid = prog.proc.pid
        frame = wait_for("the frame window", lambda: frame_window(pid), 30)
        # The welcome window: seen while it shows, then gone (its timer closes it after 3 s).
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

        # Exportación -> Modificar Datos Farmacia: the last item of the menu.
        key("alt+e")
        settle()
        key("Up", "Return")
        settle()
        # "Farmacias": the highlighted pharmacy to the form.
        key("alt+c")
        settle()
        # "Datos de la Farmacia": the name entry has the focus with its text selected.
        run(["xdotool", "type", "--delay", "40", NEW_NAME])
        time.sleep(0.3)
        key("Return", "Return", "Return", "Return")  # name -> e-mail -> phone -> tax number -> Aceptar
        key("Return")                                 # presses Aceptar
        wait_for("the new name in datafarm.TPS",
                 lambda: sql(folder, "SELECT NOMBRE FROM datafarm WHERE NUMERO=1") == NEW_NAME, 15)
        settle()
        # Back in "Farmacias": Aceptar on an unchanged form writes nothing.
        key("alt+c")
        settle()
        key("Return", "Return", "Return", "Return", "Return")
        settle()
        # Salir: list -> "&Cargar Datos " -> "Salir".
        key("Tab", "Tab", "Return")
        settle()
        # Archivos -> Salir.
        key("alt+a")
        settle()
        key("s")
        code = prog.wait_exit(30)
        if code != 0:
            raise Failure(f"the program ended with exit code {code}")
    except Failure as e:
        e.shot = screenshot(artifacts)  # while the program's windows still show
        raise
    finally:
        prog.kill()


def check(folder):
    rows = sql(folder, "SELECT NUMERO, NOMBRE, brulvek_rev, hex(brulvek_key_NOMBRE) FROM datafarm")
    expected_key = NEW_NAME.upper().ljust(NAME_SIZE).encode("ascii").hex().upper()
    # One change written: the revision rose once, the unchanged second pass wrote nothing.
    if rows != f"1|{NEW_NAME}|2|{expected_key}":
        raise Failure(f"datafarm.TPS holds {rows!r}")
    if sql(folder, "PRAGMA integrity_check") != "ok":
        raise Failure("datafarm.TPS fails its integrity check")
    leftovers = [n for n in os.listdir(folder) if n.startswith(".brulvek-")]
    if leftovers:
        raise Failure(f"session files left behind: {leftovers}")
    with open(os.path.join(folder, "brulvek.INI"), encoding="latin-1") as f:
        ini = f.read()
    windows = ["Principal", "Bienvenido", "update_farmacia", "datafarm:Ficha"]
    missing = [w for w in windows if f"[{w}]" not in ini]
    if missing:
        raise Failure(f"brulvek.INI has no section for {missing}:\n{ini}")
    sectors = next((l.split("=", 1)[1].strip().split(",") for l in ini.splitlines() if l.startswith("Sectors=")), [])
    if sorted(sectors) != sorted(windows):
        raise Failure(f"brulvek.INI lists the sections {sectors}")


def inner(args):
    folder = tempfile.mkdtemp(prefix="brulvek-program-")
    log = os.path.join(args.artifacts, "program_keyboard.log")
    open(log, "wb").close()
    wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for("the window manager", wm_ready, 15)
        prepare_pharmacy(args.program, folder, log, args.artifacts)
        drive(args.program, folder, log, args.artifacts)
        check(folder)
    except Failure as e:
        print(f"FAILED: {e}")
        print(getattr(e, "shot", None) or screenshot(args.artifacts))
        print(f"program output: {log}; data folder kept: {folder}")
        return 1
    finally:
        wm.terminate()
        try:
            wm.wait(timeout=10)
        except subprocess.TimeoutExpired:
            wm.kill()
    shutil.rmtree(folder, ignore_errors=True)
    print("passed: the pharmacy was renamed through the keyboard and the program ended with 0")
    return 0


def outer(args):
    missing = [t for t in TOOLS if not shutil.which(t)]
    if missing:
        print(f"SKIPPED: {', '.join(missing)} not installed (scripts/install-deps installs them)")
        return SKIP
    os.makedirs(args.artifacts, exist_ok=True)
    stale = os.path.join(args.artifacts, SCREENSHOT)
    if os.path.exists(stale):
        os.remove(stale)
    me = [sys.executable, os.path.abspath(__file__), "--inner", "--program", args.program, "--artifacts", args.artifacts]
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


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--program", required=True)
    p.add_argument("--artifacts", required=True)
    p.add_argument("--inner", action="store_true")
    args = p.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    return inner(args) if args.inner else outer(args)


if __name__ == "__main__":
    sys.exit(main())
