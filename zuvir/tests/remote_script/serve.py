# Runs the script's engine against the fake Live on a loopback port, for the
# wheel program's own tests: prints the port, then serves until killed.
#   python3 serve.py SUPPORT_DIR

import sys
import time

import fake_live
from fake_live import engine


def main():
    live = fake_live.FakeLive(tracks=[fake_live.Track("midi", ["Drift"], selected=0)])
    e = engine.Engine(live, support_dir=sys.argv[1], port=0)
    sys.stdout.write("%d\n" % e.port)
    sys.stdout.flush()
    while True:
        e.tick()
        time.sleep(0.005)


if __name__ == "__main__":
    main()
