#!/usr/bin/python3
"""Reads a running program's windows over the accessibility bus as a screen
reader would, and reports what a user of one would stumble on.

    atspi_walk.py --pid N [--press WINDOW/BUTTON ...] [--timeout S]

Waits until the program with that process id is on the bus, presses the
named buttons in order (through their accessible action, as a screen reader
user does; "Pegelwart/Optionen" is the button "Optionen" of the window
"Pegelwart", "Pegelwart/menu:&Prognose und Warnungen…" the item of that
window's context menu, "@X,Y/menu:…" the item of the menu a right click at
that point of the screen opens), then walks every showing window and prints one JSON object:
{"windows": [...], "problems": [...]}. A problem is a control without a
name, a label whose text is wider than the room it is shown in, or two
controls of one window that overlap. Needs python3-gi and gir1.2-atspi-2.0.
"""

import argparse
import json
import re
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# Roles a user operates; each must have a name a screen reader can speak.
CONTROLS = {
    "push button", "check box", "radio button", "toggle button", "text", "entry",
    "password text", "spin button", "combo box", "table", "tree table", "page tab",
    "slider", "date editor", "list", "column header", "scroll bar", "menu item",
    "check menu item", "spin box", "tree",
}
# Roles whose parts are drawn inside them and may overlap each other.
COMPOSITE = {"combo box", "table", "tree table", "list", "tree", "scroll pane", "canvas",
             "chart", "image", "menu", "menu bar", "scroll bar", "spin box", "spin button"}
# Roles that only group others; they cover their children by nature.
GROUPS = {"filler", "panel", "page tab list", "frame", "dialog", "window", "grouping",
          "page tab", "scroll pane", "viewport", "unknown", "status bar", "tool bar",
          "application", "layered pane", "split pane", "internal frame"}


def role(acc):
    try:
        return acc.get_role_name()
    except Exception:
        return "?"


def name(acc):
    try:
        return acc.get_name() or ""
    except Exception:
        return ""


def showing(acc):
    try:
        states = acc.get_state_set()
        return states.contains(Atspi.StateType.SHOWING) and states.contains(Atspi.StateType.VISIBLE)
    except Exception:
        return False


def extents(acc):
    try:
        r = acc.get_extents(Atspi.CoordType.SCREEN)
        return (r.x, r.y, r.width, r.height)
    except Exception:
        return None


def children(acc):
    try:
        n = acc.get_child_count()
    except Exception:
        return []
    out = []
    for i in range(n):
        try:
            c = acc.get_child_at_index(i)
        except Exception:
            c = None
        if c is not None:
            out.append(c)
    return out


def find_app(pid, timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        desktop = Atspi.get_desktop(0)
        for app in children(desktop):
            try:
                if app.get_process_id() == pid:
                    return app
            except Exception:
                continue
        time.sleep(0.2)
    return None


def windows(app):
    return [w for w in children(app) if showing(w)]


def find_named(acc, wanted_role, wanted_name):
    for c in children(acc):
        if role(c) == wanted_role and name(c) == wanted_name and showing(c):
            return c
        found = find_named(c, wanted_role, wanted_name)
        if found is not None:
            return found
    return None


def pointer(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)


def press_menu_item(app, window_name, item, timeout):
    """Opens a context menu with a right click (xdotool) near the top-left
    corner of the window named so, or at "@X,Y" on the screen (an icon in the tray),
    and picks `item` by its mnemonic, as a keyboard user does: Qt keeps open
    menus out of the application's tree on the bus. Done once a window more
    shows than before."""
    before = len(windows(app))
    mnemonic = item[item.index("&") + 1].lower() if "&" in item else item[0].lower()
    if window_name.startswith("@"):
        x, y = (int(v) for v in window_name[1:].split(","))
        pointer("mousemove", x, y, "click", "3")
    else:
        # By the X window, not the bus's extents: those are in the scaled
        # program's own units, the pointer's are the screen's pixels.
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + re.escape(window_name) + "$"],
                               check=False, capture_output=True, text=True, timeout=20).stdout.split()
        if not found:
            return False
        pointer("mousemove", "--window", found[0], 4, 4, "click", "3")
    time.sleep(1.0)
    pointer("key", mnemonic)
    deadline = time.time() + timeout
    while time.time() < deadline:
        if len(windows(app)) > before:
            return True
        time.sleep(0.2)
    return False


def seen(app):
    """What a failed press saw: the showing windows and the menu items in them."""
    out = []
    for w in windows(app):
        items = []

        def collect(acc):
            for c in children(acc):
                if role(c) == "menu item":
                    items.append(name(c))
                collect(c)
        collect(w)
        out.append("%s (%s) at %s%s" % (name(w), role(w), extents(w), (": " + ", ".join(items)) if items else ""))
    hidden = ["%s (%s)" % (name(w), role(w)) for w in children(app) if not showing(w)]
    return "; ".join(out) + ("; not shown: " + ", ".join(hidden) if hidden else "")


def press(app, path, timeout):
    window_name, button = path.split("/", 1)
    if button.startswith("menu:"):
        return press_menu_item(app, window_name, button[len("menu:"):], timeout)
    deadline = time.time() + timeout
    while time.time() < deadline:
        for w in windows(app):
            if name(w) != window_name:
                continue
            b = find_named(w, "push button", button)
            if b is not None:
                action = b.get_action_iface()
                for i in range(action.get_n_actions()):
                    if action.get_action_name(i) in ("Press", "press", "click"):
                        return action.do_action(i)
                return action.do_action(0)
        time.sleep(0.2)
    return False


def text_width(acc):
    """The width the label's text needs, from the text's own extents; None
    when the label does not report them."""
    try:
        text = acc.get_text_iface()
        if text is None:
            return None
        count = text.get_character_count()
        if count <= 0:
            return 0
        left = None
        right = None
        for i in range(count):
            r = text.get_character_extents(i, Atspi.CoordType.SCREEN)
            if r.width <= 0 and r.height <= 0:
                continue
            left = r.x if left is None else min(left, r.x)
            right = r.x + r.width if right is None else max(right, r.x + r.width)
        return None if left is None else (left, right)
    except Exception:
        return None


def overlap(a, b):
    ax, ay, aw, ah = a
    bx, by, bw, bh = b
    return ax < bx + bw and bx < ax + aw and ay < by + bh and by < ay + ah


def walk(window, problems, inventory):
    wname = name(window)
    placed = []  # (path, role, extents) of the window's visible leaves and controls

    def visit(acc, path, inside_composite):
        r = role(acc)
        n = name(acc)
        here = path + "/" + (n or r)
        box = extents(acc)
        try:
            ifaces = list(acc.get_interfaces())
        except Exception:
            ifaces = []
        item = {"role": r, "name": n, "extents": box, "interfaces": ifaces, "span": text_width(acc) if r == "label" else None}
        inventory.append(dict(item, window=wname, path=here))
        if r in CONTROLS and not n.strip() and not inside_composite:
            problems.append({"window": wname, "path": here, "problem": "no name", "role": r})
        if r in CONTROLS and not n.strip() and r == "column header":
            problems.append({"window": wname, "path": here, "problem": "no name", "role": r})
        if r == "label" and n and box:
            span = text_width(acc)
            if span is not None and span != 0:
                left, right = span
                if left < box[0] - 1 or right > box[0] + box[2] + 1:
                    problems.append({"window": wname, "path": here, "problem": "text cut",
                                     "text": n, "shown": box, "text_span": [left, right]})
        if not inside_composite and r not in GROUPS and box and box[2] > 0 and box[3] > 0:
            placed.append((here, r, box))
        composite = inside_composite or r in COMPOSITE
        for c in children(acc):
            if showing(c):
                visit(c, here, composite)

    for c in children(window):
        if showing(c):
            visit(c, wname, False)

    # Controls and labels of one window never cover each other.
    for i in range(len(placed)):
        for j in range(i + 1, len(placed)):
            pa, ra, ba = placed[i]
            pb, rb, bb = placed[j]
            if pb.startswith(pa + "/") or pa.startswith(pb + "/"):
                continue
            if overlap(ba, bb):
                problems.append({"window": wname, "problem": "overlap", "a": pa, "b": pb,
                                 "a_extents": ba, "b_extents": bb})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--press", action="append", default=[])
    parser.add_argument("--timeout", type=float, default=20.0)
    args = parser.parse_args()

    app = find_app(args.pid, args.timeout)
    if app is None:
        print(json.dumps({"error": "the program never appeared on the accessibility bus"}))
        return 2
    for path in args.press:
        if not press(app, path, args.timeout):
            print(json.dumps({"error": "could not press " + path + "; shown: " + seen(app)}, ensure_ascii=False))
            return 2
        time.sleep(0.5)
    time.sleep(0.5)
    # A window may still be laying itself out on a busy machine (a text that
    # grew, a font that shrank): a problem counts once it stays.
    deadline = time.monotonic() + args.timeout
    while True:
        problems = []
        inventory = []
        shown = windows(app)
        for w in shown:
            walk(w, problems, inventory)
        if not problems or time.monotonic() > deadline:
            break
        time.sleep(1.0)
    print(json.dumps({"windows": [name(w) for w in shown], "problems": problems,
                      "inventory": inventory}, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
