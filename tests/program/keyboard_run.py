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

The machinery (process, keystrokes, bounded waits, screenshot, xvfb-run) is xvfb_program.py's.

Exit codes: 0 passed, 1 failed (a screenshot of the display goes to the artifacts folder),
77 skipped (xvfb-run, xdotool, xprop, openbox or the sqlite3 shell missing).
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_program import (run_case, NAME_SIZE, Failure, Program, key, main, prepare_pharmacy, screenshot,  # noqa: E402
                          settle, sql, type_text, wait_for, wait_frame_alone, with_window_manager)

NEW_NAME = "Farmacia Central 24"
SCREENSHOT = "program_keyboard_failure.png"


def drive(binary, folder, log, artifacts):
    prog = Program(binary, folder, log)
    try:
        wait_frame_alone(prog)

        # Exportación -> Modificar Datos Farmacia: the last item of the menu.
        key("alt+e")
        settle()
        key("Up", "Return")
        settle()
        # "Farmacias": the highlighted pharmacy to the form.
        key("alt+c")
        settle()
        # "Datos de la Farmacia": the name entry has the focus with its text selected.
        type_text(NEW_NAME)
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
        e.shot = screenshot(os.path.join(artifacts, SCREENSHOT))  # while the program's windows still show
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
    def steps(folder, log, shot):
        prepare_pharmacy(args.program, folder, log, shot)
        drive(args.program, folder, log, args.artifacts)
        check(folder)

    return run_case(args, "keyboard", SCREENSHOT, steps,
                    "the pharmacy was renamed through the keyboard and the program ended with 0")


if __name__ == "__main__":
    sys.exit(main(__file__, inner, SCREENSHOT))
