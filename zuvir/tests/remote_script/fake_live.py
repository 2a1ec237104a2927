# A stand-in for the parts of Live the script's adapter reaches: a browser
# tree, tracks with devices, a selection, and Live's way of loading after
# the selected device.

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Resources", "RemoteScript",
                                "QuorvelleZuvir"))

import engine  # noqa: E402


class Item(object):
    def __init__(self, name, children=(), loadable=None):
        self.name = name
        self.children = list(children)
        self.loadable = (not self.children) if loadable is None else loadable


def device(name, *presets):
    return Item(name, presets, loadable=True)


def folder(name, *children):
    return Item(name, children, loadable=False)


def standard_browser():
    return {
        "instruments": folder("Instruments", device("Operator", folder("Pads", Item("Warm.adv"))),
                              device("Drift")),
        "audio_effects": folder("Audio Effects", device("Reverb", Item("Hall.adv")),
                                folder("Racks", Item("Glue Chain.adg"))),
        "midi_effects": folder("MIDI Effects", device("Arpeggiator")),
        "max_for_live": folder("Max for Live", folder("Max Audio Effect", Item("LFO.amxd"))),
        "plugins": folder("Plugins", folder("VST3", folder("Acme", Item("Big/Synth")))),
        "user_library": folder("User Library", Item("Mine.adg")),
    }


class Track(object):
    def __init__(self, kind, devices=(), selected=None):
        self.kind = kind
        self.devices = list(devices)
        self.selected = selected


class FakeLive(object):
    def __init__(self, browser=None, tracks=None, selected=0):
        self.browser = standard_browser() if browser is None else browser
        self.tracks = [Track("midi")] if tracks is None else tracks
        self.selected = selected
        self.refuse = None  # an exception load_item raises

    @property
    def track(self):
        return self.tracks[self.selected] if self.selected is not None else None

    # The adapter's interface.
    def roots(self):
        return dict(self.browser)

    def children(self, handle):
        return [engine.Node(c.name, c, c.loadable, bool(c.children)) for c in handle.children]

    def selected_track_kind(self):
        return self.track.kind if self.track else None

    def selected_device_index(self):
        return self.track.selected if self.track else None

    def device_count(self):
        return len(self.track.devices) if self.track else 0

    def select_device(self, index):
        self.track.selected = index

    def create_track(self, kind):
        self.tracks.append(Track(kind))
        self.selected = len(self.tracks) - 1

    def load_item(self, handle):
        if self.refuse:
            raise self.refuse
        t = self.track
        at = len(t.devices) if t.selected is None else t.selected + 1
        t.devices.insert(at, handle.name)
        t.selected = at

    def move_device(self, source, target):
        t = self.track
        t.devices.insert(target, t.devices.pop(source))
        t.selected = target

    def delete_device(self, index):
        t = self.track
        del t.devices[index]
        if t.selected is not None and t.selected > index:
            t.selected -= 1
