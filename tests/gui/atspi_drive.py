"""Drives one running application through the accessibility tree alone, as a screen reader would.

    atspi_drive.py [--timeout SECONDS] PID STEP...

Each step waits (up to the timeout) until the tree allows it, then does it:

    bus                        the accessibility registry answers
    showing ROLE NAME          a control of that role and name is on screen
    gone ROLE NAME             no such control is on screen any more
    state ROLE NAME STATE      it has that state ("checked", "focused", ...; "!STATE": it lacks it)
    do ROLE NAME ACTION        it is on screen and enabled; its action of that name is done
    text ROLE NAME PART        its text holds PART
    description ROLE NAME PART its description holds PART
    value ROLE NAME AT-LEAST   its current value has reached AT-LEAST

ROLE is the role's name as the tree gives it ("push button", "check box", "label"); NAME is the
accessible name, compared whole. A line per step goes to standard output. Exit status: 0 when every
step was done, 1 when one was not (what the application shows then goes to standard error), 2 for
bad arguments, 77 when pyatspi cannot be imported.
"""

import sys
import time

try:
    import pyatspi
    from gi.repository import Atspi
except ImportError as error:
    print(f"atspi_drive: pyatspi is missing: {error}", file=sys.stderr)
    sys.exit(77)

ARITY = {"bus": 0, "showing": 2, "gone": 2, "state": 3, "do": 3, "text": 3, "description": 3, "value": 3}
POLL_SECONDS = 0.1


class StepFailed(Exception):
    pass


class Ambiguous(Exception):
    """More than one control matches; a tree read while a panel is being swapped can show this
    for a moment, so the step waits."""


def has_state(node, name):
    state = getattr(pyatspi, "STATE_" + name.upper().replace(" ", "_"), None)
    if state is None:
        raise StepFailed(f"no state is called {name!r}")
    return node.getState().contains(state)


def on_screen(node):
    states = node.getState()
    return states.contains(pyatspi.STATE_VISIBLE) and states.contains(pyatspi.STATE_SHOWING)


def walk(node, depth=0):
    """The nodes on screen under `node`, itself included; hidden subtrees are left out."""
    if node is None or depth > 60:
        return
    try:
        if depth > 0 and not on_screen(node):
            return
        yield node
        children = [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:  # a node that went away while it was read
        return
    for child in children:
        yield from walk(child, depth + 1)


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                # Read afresh each time: a stale cached state would make a wait pass or hang.
                app.set_cache_mask(Atspi.Cache.NONE)
                return app
        except Exception:
            continue
    return None


def find(pid, role, name):
    app = application(pid)
    if app is None:
        return []
    found = []
    for node in walk(app):
        try:
            if node.getRoleName() == role and node.name == name:
                found.append(node)
        except Exception:
            continue
    return found


def the_one(pid, role, name):
    nodes = find(pid, role, name)
    if len(nodes) > 1:
        raise Ambiguous(f"{len(nodes)} controls on screen are a {role} named {name!r}")
    return nodes[0] if nodes else None


def do_action(node, action):
    iface = node.queryAction()
    names = [iface.getName(i) for i in range(iface.nActions)]
    if action not in names:
        return f"it offers {names}, not {action!r}"
    if not iface.doAction(names.index(action)):
        return f"its {action!r} action reported failure"
    return None


def attempt(pid, verb, args):
    """True once the step is done; False while it must wait. StepFailed when it never can be."""
    if verb == "bus":
        pyatspi.Registry.getDesktop(0).childCount
        return True
    role, name = args[0], args[1]
    if verb == "gone":
        return not find(pid, role, name)
    node = the_one(pid, role, name)
    if node is None:
        return False
    if verb == "showing":
        return True
    if verb == "state":
        wanted = args[2]
        if wanted.startswith("!"):
            return not has_state(node, wanted[1:])
        return has_state(node, wanted)
    if verb == "do":
        if not has_state(node, "enabled") or not has_state(node, "sensitive"):
            return False
        problem = do_action(node, args[2])
        if problem:
            raise StepFailed(f"the {role} {name!r}: {problem}")
        return True
    if verb == "text":
        text = node.queryText()
        return args[2] in text.getText(0, text.characterCount)
    if verb == "description":
        return args[2] in node.description
    if verb == "value":
        return node.queryValue().currentValue >= float(args[2])
    raise StepFailed(f"unknown step {verb}")


def dump(pid):
    app = application(pid)
    if app is None:
        return f"no application with process id {pid} in the registry"
    lines = []
    for node in walk(app):
        try:
            depth, parent = 0, node
            while parent is not None and parent != app and depth < 60:
                parent, depth = parent.parent, depth + 1
            states = [pyatspi.stateToString(s) for s in node.getState().getStates()]
            lines.append(f"{'  ' * depth}{node.getRoleName()} {node.name!r} {' '.join(states)}")
        except Exception as error:
            lines.append(f"(unreadable node: {error})")
    return "\n".join(lines)


def parse(argv):
    timeout = 30.0
    if len(argv) >= 2 and argv[0] == "--timeout":
        timeout = float(argv[1])
        argv = argv[2:]
    if not argv:
        raise ValueError("no process id")
    pid = int(argv[0])
    steps, rest = [], argv[1:]
    while rest:
        verb = rest[0]
        if verb not in ARITY or len(rest) < 1 + ARITY[verb]:
            raise ValueError(f"bad step at {rest[:4]}")
        steps.append((verb, rest[1 : 1 + ARITY[verb]]))
        rest = rest[1 + ARITY[verb] :]
    return timeout, pid, steps


def main(argv):
    try:
        timeout, pid, steps = parse(argv)
    except ValueError as error:
        print(f"atspi_drive: {error}\n{__doc__}", file=sys.stderr)
        return 2
    for verb, args in steps:
        described = " ".join([verb] + [repr(a) for a in args])
        deadline = time.monotonic() + timeout
        last_error = None
        while True:
            try:
                if attempt(pid, verb, args):
                    break
            except StepFailed as error:
                print(f"atspi_drive: failed: {described}: {error}", file=sys.stderr)
                print(dump(pid), file=sys.stderr)
                return 1
            except Exception as error:  # the bus or the application not answering yet, or Ambiguous
                last_error = error
            if time.monotonic() > deadline:
                reason = f" (last error: {last_error})" if last_error else ""
                print(f"atspi_drive: timed out: {described}{reason}", file=sys.stderr)
                try:
                    print(dump(pid), file=sys.stderr)
                except Exception as error:
                    print(f"(the tree could not be read: {error})", file=sys.stderr)
                return 1
            time.sleep(POLL_SECONDS)
        print(f"done: {described}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
