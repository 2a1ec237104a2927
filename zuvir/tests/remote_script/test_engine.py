import json
import os
import py_compile
import shutil
import stat
import tempfile
import unittest

import fake_live
from fake_live import FakeLive, Track, engine

KEY = "0123456789abcdef" * 4


def request(command, key=KEY, nonce="ab" * 16, stamp=1000):
    text = "%s\t%d\t%s\t%s" % (nonce, stamp, engine.mac(key, engine.REQUEST_LABEL, nonce, str(stamp), command), command)
    return text.encode("utf-8")


# What the standard fake browser lists, by id: name, kind, role, format and
# target device. The presets of built-in devices only with core presets.
BROWSER_ITEMS = {
    "instruments/Operator": ("Operator", "device", "instrument", None, None),
    "instruments/Operator/Pads/Warm.adv": ("Warm", "preset", "instrument", None, "Operator"),
    "instruments/Drift": ("Drift", "device", "instrument", None, None),
    "audio_effects/Reverb": ("Reverb", "device", "effect", None, None),
    "audio_effects/Reverb/Hall.adv": ("Hall", "preset", "effect", None, "Reverb"),
    "audio_effects/Racks/Glue Chain.adg": ("Glue Chain", "rack", "effect", None, None),
    "midi_effects/Arpeggiator": ("Arpeggiator", "device", "midi", None, None),
    "max_for_live/Max Audio Effect/LFO.amxd": ("LFO", "max", "effect", None, None),
    "plugins/VST3/Acme/Big-Synth": ("Big/Synth", "plugin", None, "VST3", None),
}
CORE_PRESETS = {"instruments/Operator/Pads/Warm.adv", "audio_effects/Reverb/Hall.adv"}


def browser_items(core_presets):
    return {k: v for k, v in BROWSER_ITEMS.items() if core_presets or k not in CORE_PRESETS}


class Clock(object):
    def __init__(self, now=1000.0):
        self.now = now

    def __call__(self):
        return self.now


class EngineCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)
        with open(os.path.join(self.dir, "live-token"), "w") as f:
            f.write(KEY + "\n")
        self.clock = Clock()
        self.live = FakeLive()
        self.engine = self.make()

    def make(self):
        return engine.Engine(self.live, support_dir=self.dir, port=None, clock=self.clock)

    def body(self, reply, nonce="ab" * 16):
        mac, _, body = reply.decode("utf-8").partition("\t")
        self.assertEqual(mac, engine.mac(KEY, engine.REPLY_LABEL, nonce, body))
        return body

    def send(self, command, nonce=None):
        self.nonce = (nonce or os.urandom(16).hex())
        return self.body(self.engine.handle(request(command, nonce=self.nonce, stamp=int(self.clock.now))),
                         self.nonce)

    def write_settings(self, core_presets):
        with open(os.path.join(self.dir, "script-settings.json"), "w") as f:
            json.dump({"core_presets": core_presets, "packs": False, "places": False, "user_library": False}, f)

    def scan(self, core_presets):
        self.write_settings(core_presets)
        self.assertEqual(self.send("scan"), "ok")
        self.settle()

    # Ticks until the script has listed the browser, as Live's ticks do.
    def settle(self):
        self.engine.tick()
        while self.engine.scan:
            self.engine.tick()

    def index(self):
        with open(os.path.join(self.dir, "index.json"), "rb") as f:
            return json.loads(f.read().decode("utf-8"))


class WireTest(EngineCase):
    def test_only_fresh_requests_signed_with_the_key_are_answered(self):
        good = request("ping")
        cases = [
            ("signed", good, True),
            ("another key", request("ping", key="f" * 64), False),
            ("MAC in upper case", good[:50] + good[50:114].upper() + good[114:], False),
            ("three fields", b"\t".join(good.split(b"\t")[:3]), False),
            ("not UTF-8", request("ping") + b"\xff", False),
            ("leading zero in the time", request("ping").replace(b"\t1000\t", b"\t01000\t"), False),
            ("over 4096 bytes", request("x" * 4000), False),
            ("61 s old", request("ping", nonce="01" * 16, stamp=939), False),
            ("61 s ahead", request("ping", nonce="02" * 16, stamp=1061), False),
            ("59 s old", request("ping", nonce="03" * 16, stamp=941), True),
        ]
        for what, data, answered in cases:
            with self.subTest(what):
                reply = self.engine.handle(data)
                if answered:
                    self.assertTrue(self.body(reply, data.split(b"\t")[0].decode()).startswith("pong\t"))
                else:
                    self.assertEqual(reply, b"denied")

    def test_a_replayed_datagram_is_refused(self):
        data = request("ping")
        self.assertNotEqual(self.engine.handle(data), b"denied")
        self.assertEqual(self.engine.handle(data), b"denied")
        # Still refused once the nonce has been forgotten: by then its time
        # is too old.
        self.clock.now += 3 * engine.REPLAY_WINDOW
        self.engine.handle(request("ping", nonce="cd" * 16, stamp=int(self.clock.now)))
        self.assertEqual(self.engine.handle(data), b"denied")

    def test_without_a_valid_key_everything_is_denied(self):
        for content in ["", KEY.upper(), KEY[:63]]:
            with self.subTest(content=content):
                with open(os.path.join(self.dir, "live-token"), "w") as f:
                    f.write(content)
                self.assertEqual(self.make().handle(request("ping")), b"denied")

    def test_the_socket_serves_from_the_tick(self):
        import socket
        e = engine.Engine(self.live, support_dir=self.dir, port=0, clock=self.clock)
        self.addCleanup(e.close)
        client = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(client.close)
        client.settimeout(5)
        client.sendto(request("ping"), ("127.0.0.1", e.port))
        e.tick()  # nothing yet is fine too: a tick never blocks
        for _ in range(200):
            e.tick()
            client.setblocking(False)
            try:
                reply = client.recv(65536)
                break
            except BlockingIOError:
                import time
                time.sleep(0.01)
        # The first tick listed the browser Live started the script with.
        self.assertTrue(self.body(reply).startswith("pong\t7\tidle\t5\t"))


class StatusTest(EngineCase):
    def test_status_line(self):
        self.settle()
        cases = [
            ("midi track, device selected", [Track("midi", ["Drift"], 0)], 0, "midi\t1"),
            ("audio track, nothing selected", [Track("audio", ["Reverb"])], 0, "audio\t0"),
            ("return track", [Track("return")], 0, "return\t0"),
            ("master", [Track("master")], 0, "master\t0"),
            ("no track", [], None, "\t0"),
        ]
        for what, tracks, selected, tail in cases:
            with self.subTest(what):
                self.live.tracks, self.live.selected = tracks, selected
                self.assertEqual(self.send("ping"), "pong\t7\tidle\t5\t%s\t%s" % (engine.SCRIPT_VERSION, tail))

    def test_scanning_then_count(self):
        self.engine.scan_budget = 1
        self.send("scan")
        self.engine.tick()
        self.assertRegex(self.send("ping"), r"^pong\t0\tscanning:\d+\t5\t")
        while self.engine.scan:
            self.engine.tick()
        self.assertRegex(self.send("ping"), r"^pong\t7\tidle\t5\t")

    def test_unknown_commands_get_a_signed_error(self):
        self.assertTrue(self.send("dance").startswith("err\t"))


class ScanTest(EngineCase):
    def test_index_of_the_browser(self):
        for core_presets in (False, True):
            with self.subTest(core_presets=core_presets):
                self.scan(core_presets)
                doc = self.index()
                self.assertEqual((doc["version"], doc["complete"]), (3, True))
                got = {i["id"]: (i["name"], i["kind"], i.get("role"), i.get("format"), i.get("target"))
                       for i in doc["items"]}
                want = browser_items(core_presets)
                self.assertEqual(got, want)
                self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.dir, "index.json")).st_mode), 0o600)
                self.assertEqual([n for n in os.listdir(self.dir) if n.endswith(".tmp")], [])
                self.assertEqual(self.send("ping").split("\t")[1], str(len(want)))

    def test_unreadable_settings_mean_no_core_presets(self):
        with open(os.path.join(self.dir, "script-settings.json"), "w") as f:
            f.write("[not")
        self.send("scan")
        while self.engine.scan:
            self.engine.tick()
        self.assertNotIn("instruments/Operator/Pads/Warm.adv", [i["id"] for i in self.index()["items"]])


class StartTest(EngineCase):
    """Live starts the script when it opens, and again each time it restarts;
    each start lists the browser with no `scan` from the wheel program."""

    def items(self):
        return {i["id"]: (i["name"], i["kind"], i.get("role"), i.get("format"), i.get("target"))
                for i in self.index()["items"]}

    def statuses_until_idle(self):
        """The count and state of each status, from before Live's first tick
        to the first idle one, a ping after each tick."""
        seen = [tuple(self.send("ping").split("\t")[1:3])]
        while seen[-1][1] != "idle":
            self.engine.tick()
            seen.append(tuple(self.send("ping").split("\t")[1:3]))
        return seen

    def test_a_started_script_lists_the_browser_in_steps_unasked(self):
        for core_presets in (False, True):
            with self.subTest(core_presets=core_presets):
                self.write_settings(core_presets)
                self.engine = self.make()  # Live starts the script
                self.engine.scan_budget = 1
                seen = self.statuses_until_idle()
                want = browser_items(core_presets)
                self.assertEqual(seen[0], ("0", "scanning:0"), "indexing from the start")
                self.assertEqual(seen[-1], (str(len(want)), "idle"))
                listed = [int(state.split(":")[1]) for _, state in seen[:-1]]
                self.assertEqual(listed, sorted(listed), "the count never goes back")
                self.assertGreater(len(set(listed)), 2, "the count moves while the walk goes on")
                self.assertTrue(all(count == "0" for count, _ in seen[:-1]))
                self.assertEqual(self.items(), want)
                self.assertTrue(self.index()["complete"])
                # Loads find their items in the new index.
                self.assertIn("instruments/Drift", self.engine.handles)

    def test_a_restarted_live_is_listed_anew(self):
        self.settle()
        self.assertIn("instruments/Drift", self.items())
        # Live restarts, its instruments changed meanwhile.
        browser = fake_live.standard_browser()
        browser["instruments"] = fake_live.folder("Instruments", fake_live.device("Meld"))
        self.live = FakeLive(browser)
        self.clock.now += 600
        self.engine = self.make()
        self.assertEqual(self.send("ping").split("\t")[1:3], ["0", "scanning:0"])
        self.settle()
        ids = set(self.items())
        self.assertIn("instruments/Meld", ids)
        self.assertFalse({"instruments/Drift", "instruments/Operator"} & ids)
        self.assertEqual(self.index()["updated"], self.clock.now)

    def test_a_scan_while_the_first_index_is_built_starts_it_again_with_the_new_settings(self):
        self.write_settings(False)
        self.engine.scan_budget = 1
        self.engine.tick()
        self.assertTrue(self.engine.scan)
        self.write_settings(True)
        self.assertEqual(self.send("scan"), "ok")
        self.settle()
        self.assertEqual(self.items(), browser_items(True))


class LoadTest(EngineCase):
    def load(self, item_id, placement, hint=None, number="42"):
        command = "\t".join(["load", item_id, placement, number] + ([hint] if hint else []))
        return self.send(command)

    def test_placements(self):
        cases = [
            # placement, hint, tracks before, what the selected track then holds
            ("end", None, ["A", "B"], 0, ["A", "B", "Drift"]),
            ("after", None, ["A", "B"], 0, ["A", "Drift", "B"]),
            ("before", None, ["A", "B"], 1, ["A", "Drift", "B"]),
            ("before", None, ["A", "B"], 0, ["Drift", "A", "B"]),
            ("replace", None, ["A", "B"], 1, ["A", "Drift"]),
            ("end", None, [], None, ["Drift"]),
        ]
        for placement, hint, devices, selected, want in cases:
            with self.subTest(placement=placement, devices=devices, selected=selected):
                self.live.tracks = [Track("midi", devices, selected)]
                self.live.selected = 0
                self.assertEqual(self.load("instruments/Drift", placement), "ok\tDrift\t42")
                self.assertEqual(self.live.tracks[0].devices, want)

    def test_new_tracks_follow_the_hint_or_the_section(self):
        cases = [
            ("instruments/Drift", "audio", "audio"),
            ("instruments/Drift", "midi", "midi"),
            ("instruments/Drift", None, "midi"),
            ("audio_effects/Reverb", None, "audio"),
            ("audio_effects/Reverb", "return", "audio"),
        ]
        for item_id, hint, kind in cases:
            with self.subTest(item_id=item_id, hint=hint):
                self.live.tracks, self.live.selected = [Track("midi", ["A"], 0)], 0
                self.assertTrue(self.load(item_id, "newtrack", hint).startswith("ok\t"))
                self.assertEqual([(t.kind, t.devices) for t in self.live.tracks],
                                 [("midi", ["A"]), (kind, [item_id.split("/")[-1]])])

    def test_refusals(self):
        self.scan(True)
        cases = [
            ("instruments/Nothing", "end", None, "err\tLive's browser doesn't have that item any more.\t42"),
            ("instruments/Drift", "sideways", None,
             "err\tThis script doesn't know that placement. Update the script in Settings.\t42"),
            ("instruments/Drift", "after", None,
             "err\tSelect a device in Live first, or load at the end of the chain.\t42"),
            ("instruments/Operator/Pads/Warm.adv", "end", RuntimeError("no"), "err\tLive couldn't load Warm.\t42"),
        ]
        for item_id, placement, refuse, want in cases:
            with self.subTest(item_id=item_id, placement=placement):
                self.live.tracks, self.live.selected = [Track("midi", ["A"])], 0
                self.live.refuse = refuse
                self.assertEqual(self.load(item_id, placement), want)
                self.assertEqual(self.live.tracks[0].devices, ["A"])
        self.assertEqual(self.send("load\tinstruments/Drift"),
                         "err\tThat load request is incomplete. Update the script in Settings.")

    def test_ids_load_with_or_without_an_index(self):
        ids = ["instruments/Operator/Pads/Warm.adv", "plugins/VST3/Acme/Big-Synth", "max_for_live/Max Audio Effect/LFO.amxd"]
        for scanned in (False, True):
            if scanned:
                self.scan(True)
            for item_id in ids:
                with self.subTest(item_id=item_id, scanned=scanned):
                    self.live.tracks, self.live.selected = [Track("midi")], 0
                    self.assertTrue(self.load(item_id, "end").startswith("ok\t"))
        # A folder is no item.
        self.assertTrue(self.load("instruments/Operator/Pads", "end").startswith("err\t"))


class ScriptFilesTest(unittest.TestCase):
    def test_every_file_compiles(self):
        folder = os.path.dirname(engine.__file__)
        for name in ("__init__.py", "surface.py", "engine.py"):
            with self.subTest(name=name):
                py_compile.compile(os.path.join(folder, name), cfile=os.path.join(tempfile.gettempdir(),
                                   "qz-%d-%s.pyc" % (os.getpid(), name)), doraise=True)


if __name__ == "__main__":
    unittest.main()
