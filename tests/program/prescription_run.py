#!/usr/bin/python3
"""A prescription entered on the real program under Xvfb, with the keyboard as a clerk would.

In a fresh folder it
  1. lets the program create its pharmacy file and adds pharmacy 1 with the sqlite3 shell;
  2. starts the program again under a window manager and, with keystrokes only, opens
     "&Recetarios" -> "&Carga de Recetarios", presses "&Agregar", answers the entry month (3, 2024,
     "&Confirmar"), fills the prescription form, adds two medicine lines through the line form,
     saves the prescription with "Aceptar", closes the browse with "&Salir" and the program with
     "&Archivos" -> "&Salir";
  3. checks the exit code and reads expfarmacia2.tps and Id_farmacia.TPS with the sqlite3 shell:
     one prescription of month 3/2024 for pharmacy 1, billed the sum of its two lines, and two
     lines carrying its CONTROL, N_RECETA and REGIO.

The machinery (process, keystrokes, bounded waits, screenshot, xvfb-run) is xvfb_program.py's.

Exit codes: 0 passed, 1 failed (a screenshot of the display goes to the artifacts folder),
77 skipped (xvfb-run, xdotool, xprop, openbox or the sqlite3 shell missing).
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_program import (run_case, Failure, Program, describe_windows, key, main, prepare_pharmacy,  # noqa: E402
                          screenshot, settle, sql_file, type_text, visible_windows, wait_for, wait_frame_alone,
                          windows_named, with_window_manager)

SCREENSHOT = "program_prescription_failure.png"
HEADERS = "expfarmacia2.tps"
LINES = "Id_farmacia.TPS"
MONTH_CAPTION = "^Cargar Mes y A"          # "Cargar Mes y Año a Facturar"
INSERT_CAPTION = "^Agregando un Registro"  # the prescription form and the line form alike

BRANCH = 7
NUMBER = 4711
# Troquel, quantity, unit price; the product prices are 3 x 0.15 = 0.45 and 1 x 40.50.
MEDICINES = [("111", "3", "0.15"), ("222", "1", "40.50")]
BILLED_CENTS = 4095


def count_rows(folder, name, table):
    path = os.path.join(folder, name)
    if not os.path.exists(path):
        return None
    return int(sql_file(path, f'SELECT count(*) FROM "{table}"') or 0)


def drive(binary, folder, log, shot):
    prog = Program(binary, folder, log)
    try:
        pid = prog.proc.pid
        frame = wait_frame_alone(prog)

        # "&Recetarios" -> "&Carga de Recetarios", the menu's only item; the browse opens its
        # files, creating them in a fresh folder.
        key("alt+r")
        settle()
        key("Return")
        wait_for(f"the browse to create {HEADERS}", lambda: count_rows(folder, HEADERS, "Cabecera") == 0, 15)
        settle()

        # "&Agregar": the entry month is asked first.
        key("alt+a")
        wait_for("the entry-month window", lambda: windows_named(pid, MONTH_CAPTION), 15)
        settle()
        type_text("3")
        key("Return")
        type_text("2024")
        key("alt+c")  # "&Confirmar"
        wait_for("the entry-month window to close", lambda: not windows_named(pid, MONTH_CAPTION), 15)
        form = wait_for("the prescription form", lambda: windows_named(pid, INSERT_CAPTION), 15)
        if len(form) != 1:
            raise Failure(f"{len(form)} windows titled like the prescription form")
        settle()

        # The form: branch (a spin), number, category, dates, doctor, diagnoses; Enter moves on
        # as Tab does, and after the sale date the focus rests on "Aceptar", not yet pressed.
        for text in (str(BRANCH), str(NUMBER), "A", "12/03/2024", "1234.5", "Gripe", "", "13/03/2024"):
            if text:
                type_text(text)
            key("Return")
        settle()

        for n, (troquel, quantity, price) in enumerate(MEDICINES, start=1):
            key("alt+a")  # "&Agregar" of the line list
            wait_for(f"line form {n}", lambda: len(windows_named(pid, INSERT_CAPTION)) == 2, 15)
            settle()
            # Troquel, bar code (left empty), quantity (a spin), unit price; Enter on "Aceptar"
            # presses it. The line form writes its line at once.
            for text in (troquel, "", quantity, price, ""):
                if text:
                    type_text(text)
                key("Return")
            wait_for(f"line {n} in {LINES}", lambda: count_rows(folder, LINES, "Detalle") == n, 15)
            wait_for(f"line form {n} to close", lambda: len(windows_named(pid, INSERT_CAPTION)) == 1, 15)
            settle()

        # Back from the line form the focus is on the line list; before it come "Cancelar" and
        # "Aceptar" (month and year are disabled), and "Aceptar" has no mnemonic.
        key("shift+Tab", "shift+Tab", "Return")
        wait_for("the prescription form to close", lambda: not windows_named(pid, INSERT_CAPTION), 15)
        wait_for(f"the prescription in {HEADERS}",
                 lambda: sql_file(os.path.join(folder, HEADERS), "SELECT N_RECETA FROM Cabecera") == str(NUMBER), 15)
        settle()

        # The browse's "&Salir" (its mnemonic comes before the frame's menu), then "&Archivos" ->
        # "&Salir" in the frame.
        key("alt+s")
        settle()
        if visible_windows(pid) != [frame]:
            raise Failure("a window other than the frame is open after the browse's Salir")
        key("alt+a")
        settle()
        key("s")
        code = prog.wait_exit(30)
        if code != 0:
            raise Failure(f"the program ended with exit code {code}")
    except Failure as e:
        e.args = (f"{e.args[0]}; windows: {describe_windows(prog.proc.pid)}",)
        e.shot = screenshot(shot)  # while the program's windows still show
        raise
    finally:
        prog.kill()


def check(folder):
    headers = os.path.join(folder, HEADERS)
    lines = os.path.join(folder, LINES)
    rows = sql_file(headers, "SELECT CONTROL, N_RECETA, REGIO, trim(MES), trim(ANO), FARMACIA, "
                             "CAST(round(IMPORT_FACTURADO * 100) AS INTEGER), CANTIDAD_REMEDIOS FROM Cabecera")
    found = [r.split("|") for r in rows.splitlines()]
    if len(found) != 1:
        raise Failure(f"{HEADERS} holds {len(found)} prescriptions: {rows!r}")
    control, number, branch, month, year, pharmacy, cents, count = found[0]
    expected = [str(NUMBER), str(BRANCH), "3", "2024", "1", str(BILLED_CENTS), str(len(MEDICINES))]
    if [number, branch, month, year, pharmacy, cents, count] != expected:
        raise Failure(f"the prescription is {found[0]}, expected CONTROL and {expected}")

    rows = sql_file(lines, "SELECT CONTROL, N_RECETA, REGIO, trim(MES), trim(ANO), TROQUEL, CANTIDAD, "
                           "PRECIO_PRODUCTO FROM Detalle ORDER BY TROQUEL")
    found = [r.split("|") for r in rows.splitlines()]
    expected = [[control, str(NUMBER), str(BRANCH), "3", "2024", t, q] for t, q, _ in MEDICINES]
    if [r[:7] for r in found] != expected:
        raise Failure(f"{LINES} holds {rows!r}, expected the lines {expected}")
    # The billed amount is the sum of the stored product prices, rounded to cents.
    line_cents = round(sum(float(r[7]) for r in found) * 100)
    if line_cents != int(cents):
        raise Failure(f"IMPORT_FACTURADO is {int(cents) / 100:.2f}, the lines' PRECIO_PRODUCTO add up to "
                      f"{line_cents / 100:.2f}")

    for path in (headers, lines):
        if sql_file(path, "PRAGMA integrity_check") != "ok":
            raise Failure(f"{os.path.basename(path)} fails its integrity check")
    leftovers = [n for n in os.listdir(folder) if n.startswith(".brulvek-")]
    if leftovers:
        raise Failure(f"session files left behind: {leftovers}")


def inner(args):
    def steps(folder, log, shot):
        prepare_pharmacy(args.program, folder, log, shot)
        drive(args.program, folder, log, shot)
        check(folder)

    return run_case(args, "prescription", SCREENSHOT, steps,
                    "a prescription with two lines was entered through the keyboard and the program ended with 0")


if __name__ == "__main__":
    sys.exit(main(__file__, inner, SCREENSHOT))
