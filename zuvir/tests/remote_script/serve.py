# Runs the script's engine against the fake Live on a loopback port, for the
# wheel program's own tests: prints the port, then serves until killed. Like
# the script in Live, the engine lists the browser as soon as it runs.
#   python3 serve.py SUPPORT_DIR [PORT] [--report-loads] [--user-library=FOLDER]
#                    [--instruments=NAME,...]
# PORT: the port to serve on (Live's own, for the real program); any free one
# without it. --report-loads: each item Live loads is reported on its own
# line, "loaded NAME". --user-library=FOLDER: Live's User Library holds what
# that folder holds, as Live would show it. --instruments: Live's
# Instruments are these devices, in place of the standard ones (a Live
# restarted after its devices changed).

import os
import sys
import time

import fake_live
from fake_live import engine


def mirrored(path, name):
    """A browser folder holding what the folder at `path` holds."""
    children = []
    for entry in sorted(os.listdir(path)):
        inner = os.path.join(path, entry)
        children.append(mirrored(inner, entry) if os.path.isdir(inner) else fake_live.Item(entry))
    return fake_live.folder(name, *children)


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    reporting = "--report-loads" in sys.argv[1:]
    browser = fake_live.standard_browser()
    for a in sys.argv[1:]:
        if a.startswith("--user-library="):
            browser["user_library"] = mirrored(a.split("=", 1)[1], "User Library")
        elif a.startswith("--instruments="):
            names = [n for n in a.split("=", 1)[1].split(",") if n]
            browser["instruments"] = fake_live.folder("Instruments", *[fake_live.device(n) for n in names])
    live = fake_live.FakeLive(browser, tracks=[fake_live.Track("midi", ["Drift"], selected=0)])
    if reporting:
        load = live.load_item

        def reported(handle):
            load(handle)
            sys.stdout.write("loaded %s\n" % handle.name)
            sys.stdout.flush()

        live.load_item = reported
    e = engine.Engine(live, support_dir=args[0], port=int(args[1]) if len(args) > 1 else 0)
    sys.stdout.write("%d\n" % e.port)
    sys.stdout.flush()
    while True:
        e.tick()
        time.sleep(0.005)


if __name__ == "__main__":
    main()
