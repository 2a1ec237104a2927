# The control surface Live loads, and the one adapter between the engine and
# Live's API. Live calls update_display about ten times a second on its main
# thread; the engine serves its non-blocking socket and advances an index
# walk from there, so nothing here ever waits.

import Live  # noqa: F401  (only present inside Live)

from . import engine

_SECTIONS = ("instruments", "audio_effects", "midi_effects", "max_for_live", "plugins")


class LiveAdapter(object):
    def __init__(self, c_instance):
        self._c = c_instance

    def _app(self):
        return Live.Application.get_application()

    def _song(self):
        return self._c.song()

    def _track(self):
        return self._song().view.selected_track

    # Browser -------------------------------------------------------------

    def roots(self):
        browser = self._app().browser
        found = {}
        for name in _SECTIONS:
            item = getattr(browser, name, None)
            if item is not None:
                found[name] = item
        return found

    def children(self, handle):
        return [
            engine.Node(child.name, child, bool(child.is_loadable), bool(child.is_folder or len(child.children) > 0))
            for child in handle.children
        ]

    # Selection -----------------------------------------------------------

    def selected_track_kind(self):
        song = self._song()
        track = self._track()
        if track is None:
            return None
        if track == song.master_track:
            return "master"
        if track in list(song.return_tracks):
            return "return"
        if getattr(track, "has_midi_input", False):
            return "midi"
        if getattr(track, "has_audio_input", False):
            return "audio"
        return None

    def selected_device_index(self):
        track = self._track()
        if track is None:
            return None
        device = track.view.selected_device
        if device is None:
            return None
        devices = list(track.devices)
        for i, d in enumerate(devices):
            if d == device:
                return i
        return None

    def device_count(self):
        track = self._track()
        return len(track.devices) if track is not None else 0

    # Changes -------------------------------------------------------------

    def select_device(self, index):
        track = self._track()
        self._song().view.select_device(track.devices[index])

    def create_track(self, kind):
        song = self._song()
        if kind == "audio":
            song.create_audio_track(-1)
        else:
            song.create_midi_track(-1)
        tracks = song.tracks
        song.view.selected_track = tracks[len(tracks) - 1]

    def load_item(self, handle):
        self._app().browser.load_item(handle)

    def move_device(self, source, target):
        track = self._track()
        self._song().move_device(track.devices[source], track, target)

    def delete_device(self, index):
        self._track().delete_device(index)


class QuorvelleZuvirSurface(object):
    def __init__(self, c_instance):
        self._c = c_instance
        self._engine = None
        try:
            self._engine = engine.Engine(LiveAdapter(c_instance), log=self._log)
        except OSError as e:
            # Another copy holds the port; this one stays silent.
            self._log("couldn't listen: %s" % e.strerror)

    def _log(self, message):
        try:
            self._c.log_message("QuorvelleZuvir: " + message)
        except Exception:
            pass

    def update_display(self):
        if self._engine is not None:
            try:
                self._engine.tick()
            except Exception as e:
                self._log("tick failed: %r" % (e,))

    def disconnect(self):
        if self._engine is not None:
            self._engine.close()
            self._engine = None

    # The rest of what Live asks of a control surface: this one has no MIDI.
    def connect_script_instances(self, instanciated_scripts):
        pass

    def can_lock_to_devices(self):
        return False

    def refresh_state(self):
        pass

    def build_midi_map(self, midi_map_handle):
        pass

    def receive_midi(self, midi_bytes):
        pass

    def suggest_input_port(self):
        return ""

    def suggest_output_port(self):
        return ""

    def suggest_map_mode(self, cc_no, channel):
        return -1

    def port_settings_changed(self):
        pass
