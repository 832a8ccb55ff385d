#!/usr/bin/python3
"""Reads the program's accessibility tree over AT-SPI, as a screen reader does.

accessibility.py main|browser|chosen NAME|enlarged NAME|named-buttons TITLE
Checks one window's tree, prints what it saw, and exits 1 with the reason if
something is missing. The browser check also chooses the third face through
its press action. Every check retries for a while: the tree follows the
windows a moment later.
"""
import sys
import time

import pyatspi


class Missing(Exception):
    pass


def app():
    for a in pyatspi.Registry.getDesktop(0):
        if a is not None and a.name == "velora":
            return a
    raise Missing("the program is not on the accessibility bus")


def walk(node, depth=0):
    yield node, depth
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def window(role, name_start):
    for w in app():
        if w is not None and w.getRole() == role and w.name.startswith(name_start):
            return w
    raise Missing(f"no {role} window '{name_start}'")


def find(root, role, name=None, description=None):
    found = [n for n, _ in walk(root) if n.getRole() == role and (name is None or n.name == name)
             and (description is None or n.description == description)]
    if not found:
        raise Missing(f"no {role} named {name!r} described {description!r}")
    return found


def relation_targets(node, kind):
    targets = []
    for r in node.getRelationSet():
        if r.getRelationType() == kind:
            targets += [r.getTarget(i) for i in range(r.getNTargets())]
    return targets


def action_index(node, name):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return -1
    for i in range(action.nActions):
        if action.getName(i).lower() == name:
            return i
    return -1


def show(root, limit=40):
    for n, depth in [(n, d) for n, d in walk(root) if n.getRole() != pyatspi.ROLE_LIST_ITEM][:limit]:
        extra = ""
        if n.description:
            extra += f" description={n.description!r}"
        for kind, word in ((pyatspi.RELATION_LABELLED_BY, "labelled-by"), (pyatspi.RELATION_LABEL_FOR, "label-for")):
            names = [t.name for t in relation_targets(n, kind)]
            if names:
                extra += f" {word}={names!r}"
        if action_index(n, "press") >= 0:
            extra += " [press]"
        print(f"{'  ' * depth}{n.getRoleName()} {n.name!r}{extra}")


def check_headings(frame):
    for heading in ("キャラクタ名", "出身(代表)ソフト名"):
        label = find(frame, pyatspi.ROLE_LABEL, heading)[0]
        values = relation_targets(label, pyatspi.RELATION_LABEL_FOR)
        if len(values) != 1 or values[0].getRole() != pyatspi.ROLE_LABEL:
            raise Missing(f"'{heading}' heads no value label")
        back = [t.name for t in relation_targets(values[0], pyatspi.RELATION_LABELLED_BY)]
        if back != [heading]:
            raise Missing(f"the value under '{heading}' is labelled by {back}")
    find(frame, pyatspi.ROLE_LABEL, description="登場年")
    find(frame, pyatspi.ROLE_LABEL, description="説明")


def main_window():
    frame = window(pyatspi.ROLE_FRAME, "Velora/X")
    find(frame, pyatspi.ROLE_PUSH_BUTTON, "Face Search")
    find(frame, pyatspi.ROLE_COMBO_BOX, "Name Search")
    find(frame, pyatspi.ROLE_IMAGE, "キャラクタの絵")
    check_headings(frame)
    return frame


def browser():
    dialog = window(pyatspi.ROLE_DIALOG, "サムネイル検索 (1/2)")
    if not dialog.getState().contains(pyatspi.STATE_MODAL):
        raise Missing("the browser is not modal")
    find(dialog, pyatspi.ROLE_PUSH_BUTTON, "次のページ")
    find(dialog, pyatspi.ROLE_PUSH_BUTTON, "前のページ")
    faces = [find(dialog, pyatspi.ROLE_PUSH_BUTTON, "キャラ%02d" % i)[0] for i in range(1, 21)]
    for face in faces:
        if action_index(face, "press") < 0:
            raise Missing(f"face {face.name} has no press action")
    return dialog, faces


def chosen(name):
    frame = window(pyatspi.ROLE_FRAME, "Velora/X")
    find(frame, pyatspi.ROLE_IMAGE, name)
    heading = find(frame, pyatspi.ROLE_LABEL, "キャラクタ名")[0]
    values = [t.name for t in relation_targets(heading, pyatspi.RELATION_LABEL_FOR)]
    if values != [name]:
        raise Missing(f"the name under 'キャラクタ名' reads {values}")
    return frame


def enlarged(name):
    dialog = window(pyatspi.ROLE_DIALOG, name)
    if not dialog.getState().contains(pyatspi.STATE_MODAL):
        raise Missing("the enlarged picture is not modal")
    find(dialog, pyatspi.ROLE_IMAGE, name)
    return dialog


def named_buttons(title):
    dialog = window(pyatspi.ROLE_DIALOG, title)
    unnamed = [n for n, _ in walk(dialog) if n.getRole() == pyatspi.ROLE_PUSH_BUTTON and not n.name]
    if unnamed:
        raise Missing(f"{len(unnamed)} unnamed buttons in '{title}'")
    return dialog


def retry(check, seconds=20):
    deadline = time.monotonic() + seconds
    while True:
        try:
            return check()
        except (Missing, LookupError, RuntimeError) as reason:
            if time.monotonic() > deadline:
                print(f"FAIL: {reason}", file=sys.stderr)
                try:
                    for w in app():
                        show(w, 80)
                except Missing:
                    pass
                sys.exit(1)
            time.sleep(0.3)


def run(mode, args):
    if mode == "main":
        show(retry(main_window))
    elif mode == "browser":
        dialog, faces = retry(browser)
        show(dialog, 8)
        face = faces[2]
        face.queryAction().doAction(action_index(face, "press"))
        print(f"pressed {face.name}")
    elif mode == "chosen":
        show(retry(lambda: chosen(args[0])))
    elif mode == "enlarged":
        show(retry(lambda: enlarged(args[0])))
    elif mode == "named-buttons":
        show(retry(lambda: named_buttons(args[0])), 30)
    else:
        sys.exit(f"unknown check {mode}")


if __name__ == "__main__":
    run(sys.argv[1], sys.argv[2:])
