#!/usr/bin/python3
"""Fits the free weights of the form and family classifier on labelled audio.

Every clip is labelled by how it is made, so the labels are true by
construction: drum one-shots are the files of Hydrogen's drum kits, and
everything else is rendered from General MIDI soundfonts with fluidsynth,
the family from the General MIDI program and the form from how the clip is
cut. The clips are then measured by the project's own program
(`sample_verdicts`), so training sees exactly the bytes the library stores
and the classifier reads.

  train.py render  WORK           render and collect the clips (CPU heavy)
  train.py measure WORK PROGRAM   run sample_verdicts over them
  train.py fit     WORK           fit, write the weights table, print the measure
  train.py check   WORK [TABLE]   fit twice, the clips in two orders: the tables must
                                  agree digit for digit (and with TABLE when given)
  train.py report  WORK PROGRAM   re-measure the held-out clips with a built table
  train.py fixtures OUT           render the test clips

WORK is a scratch folder (under /tmp); nothing in it belongs in the
repository. See README.md beside this script for the packages, the seed and
the figures of the table that is checked in.
"""

import json
import math
import os
import random
import shutil
import subprocess
import sys
import wave
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

# One thread for every BLAS numpy may load, set before numpy is imported: a
# threaded BLAS splits its sums by the machine's core count, and the fit's
# last digits would follow.
for _threads in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS", "BLIS_NUM_THREADS"):
    os.environ[_threads] = "1"

SEED = 15106
RATE = 44100
PROCESSES = 4

PACKAGES = ["hydrogen-drumkits", "hydrogen-drumkits-effects", "fluid-soundfont-gm", "fluidsynth",
            "timgm6mb-soundfont", "musescore-general-soundfont-small", "python3-numpy", "python3-scipy",
            "python3-mido"]
DRUMKITS = Path("/usr/share/hydrogen/data/drumkits")
# Sources, each a soundfont or a drum kit; the held-out ones are never trained on.
SOUNDFONTS = {
    "fluid": Path("/usr/share/sounds/sf2/FluidR3_GM.sf2"),
    "timgm": Path("/usr/share/sounds/sf2/TimGM6mb.sf2"),
    "musescore": Path("/usr/share/sounds/sf3/MuseScore_General.sf3"),
}
HELD_OUT = {"sf:musescore", "kit:The Black Pearl 1.0"}
# Chosen the regularisation on these, then trained on them too.
VALIDATION = {"sf:timgm", "kit:ColomboAcousticDrumkit"}
# The guitar strums "kit" plays chords, not drums.
MELODIC_KITS = {"belofilms_GuitarStrums"}

FORMS = ["one_shot", "loop", "phrase", "stem_bounce"]
FAMILIES = ["drums", "bass", "melodic", "vocal", "fx", "texture", "other"]
FORM_TEMPERATURE = 1.4357251
FAMILY_TEMPERATURE = 1.2509124
FORM_FLOORS = [0.42643827, 0.6837693, math.inf, math.inf]
FAMILY_FLOORS = [0.34340975, 0.7855759, 0.33950427, math.inf, math.inf, math.inf, math.inf]
MIN_PROBABILITY = 0.7
MIN_MARGIN = 0.25

# The given rows of the table, as text, so that the written table keeps them
# digit for digit: input 0, 18, 30 and the bias; columns the four forms, then
# the seven families.
FIXED_ROWS = {
    0: "-0.63980526 1.0709878 1.4765146 -1.9078209 -2.2936 1.3890402 1.1802958 -0.115909494 0.09117634 1.4087529 -1.659766",
    18: "0.26765475 -1.1638583 0.9904685 -0.09426516 -0.81461865 -0.7779294 1.0469096 0.4495589 -0.79459476 0.876066 0.014597074",
    30: "-1.0014131 0.5569628 -0.07347216 0.51791185 -1.1824197 0.07446067 -0.07536714 -0.19444244 -0.14375082 1.0324081 0.48908496",
    32: "3.698313 -0.33137852 -2.1360254 -1.2308797 1.9485159 0.7634812 0.9616385 -0.9898539 -0.41115716 -1.327534 -0.9450258",
}
FIXED_INPUTS = [0, 18, 30]
FREE_INPUTS = [i for i in range(32) if i not in FIXED_INPUTS]

# General MIDI programs (0-based) by family.
GM = {
    "bass": list(range(32, 40)),
    "melodic": list(range(0, 8)) + list(range(16, 32)) + list(range(40, 52)) + list(range(56, 72)) + list(range(80, 88)),
    "texture": list(range(88, 96)),
    "fx": list(range(96, 104)) + list(range(120, 128)),
    "vocal": [52, 53, 54],
}
PITCHES = {"bass": (28, 55), "melodic": (45, 84), "texture": (45, 76), "fx": (40, 84), "vocal": (48, 76)}
DRUM_NOTES = list(range(35, 82))
# The General MIDI drum kits: standard, room, power, electronic, analogue, jazz, brush.
DRUM_KITS = [0, 8, 16, 24, 25, 32, 40]
KICKS, SNARES, HATS, TOMS, CYMBALS = [35, 36], [38, 40, 37, 39], [42, 44, 46], [41, 43, 45, 47, 48, 50], [49, 51, 52, 55, 57, 59]
# Clips per family and form for each soundfont, and full mixes per soundfont.
PER_FORM = {"one_shot": 50, "loop": 50, "phrase": 30}
STEMS = 24


def need(modules):
    missing = []
    for m in modules:
        try:
            __import__(m)
        except ImportError:
            missing.append(m)
    if missing:
        sys.exit("train.py needs the Python modules %s; install: apt-get install %s"
                 % (", ".join(missing), " ".join(PACKAGES)))


def check_packages():
    absent = [p for p in PACKAGES
              if subprocess.run(["dpkg-query", "-W", "-f=${Status}", p], capture_output=True, text=True)
              .stdout.strip() != "install ok installed"]
    if absent:
        sys.exit("train.py needs these Debian packages: apt-get install " + " ".join(absent))


def package_versions():
    out = {}
    for p in PACKAGES:
        r = subprocess.run(["dpkg-query", "-W", "-f=${Version}", p], capture_output=True, text=True)
        out[p] = r.stdout.strip()
    return out


# ---- Clips: what to play and where to cut ----

class Clip:
    """One labelled clip: its MIDI events (seconds from the clip's start,
    channel, message) and the stretch of the render to keep."""

    def __init__(self, name, form, family, source):
        self.name, self.form, self.family, self.source = name, form, family, source
        self.events = []  # (time, order, kind, channel, a, b)
        self.cut = (0.0, 0.0)
        self.level_db = 0.0

    def program(self, channel, program):
        self.events.append((0.0, 0, "program", channel, program, 0))

    def note(self, channel, pitch, velocity, at, length):
        self.events.append((at, 2, "on", channel, pitch, velocity))
        self.events.append((at + max(length, 0.02), 1, "off", channel, pitch, 0))

    def end(self):
        return max([t for t, *_ in self.events] + [self.cut[1]])


def bar_seconds(tempo):
    return 4 * 60.0 / tempo


def one_shot(rng, clip, family, channel):
    if family == "drums":
        length = rng.uniform(0.05, 0.4)
        # As a drum sample pack is filled: kicks, snares and hats first.
        group = rng.choices([KICKS, SNARES, HATS, TOMS, CYMBALS, DRUM_NOTES], [25, 20, 20, 10, 10, 15])[0]
        clip.note(channel, rng.choice(group), rng.randint(40, 127), 0.0, length)
        clip.cut = (0.0, length + rng.uniform(0.2, 1.8))
        return
    low, high = PITCHES[family]
    length = rng.uniform(1.0, 5.0) if family in ("texture", "fx") else rng.uniform(0.15, 2.5)
    clip.note(channel, rng.randint(low, high), rng.randint(40, 127), 0.0, length)
    clip.cut = (0.0, length + rng.uniform(0.1, 1.5))


def drum_bar(rng, clip, channel, start, bar, busy, fill=False):
    step = bar / 16
    kick, snare, hat = rng.choice(KICKS), rng.choice(SNARES), rng.choice(HATS)
    for s in range(16):
        t = start + s * step
        if fill:
            if rng.random() < 0.45:
                clip.note(channel, rng.choice(TOMS + SNARES + KICKS + CYMBALS), rng.randint(50, 127), t, step * 0.8)
            continue
        if s % 8 == 0 or (busy and rng.random() < 0.25):
            clip.note(channel, kick, rng.randint(80, 127), t, step * 0.8)
        if s % 8 == 4 or (busy and rng.random() < 0.1):
            clip.note(channel, snare, rng.randint(70, 127), t, step * 0.8)
        if s % 2 == 0 or (busy and rng.random() < 0.5):
            clip.note(channel, hat, rng.randint(40, 110), t, step * 0.5)


def motif(rng, family, bar):
    """One bar of notes (offset, pitch, length, velocity) for a pitched part."""
    low, high = PITCHES[family]
    root = rng.randint(low, min(high, low + 12))
    scale = [0, 2, 3, 5, 7, 8, 10, 12, 14, 15]
    if family == "texture":
        chord = [root + i for i in rng.choice([(0, 3, 7), (0, 4, 7), (0, 5, 7), (0, 3, 7, 10)])]
        return [(0.0, p, bar * rng.uniform(0.9, 1.0), rng.randint(50, 110)) for p in chord]
    steps = rng.choice([4, 8, 16])
    step = bar / steps
    notes = []
    for s in range(steps):
        if rng.random() < 0.3 and s:
            continue
        notes.append((s * step, root + rng.choice(scale), step * rng.uniform(0.4, 1.0), rng.randint(45, 127)))
    return notes


def loop(rng, clip, family, channel, tempo):
    bar = bar_seconds(tempo)
    bars = rng.choice([1, 2, 4])
    cycle = bar * bars
    if family == "drums":
        kinds = [rng.random() < 0.5 for _ in range(min(bars, 2))]
        seeds = [rng.random() for _ in range(min(bars, 2))]
        # Played twice; the second cycle is kept, so the first one's tails
        # run into its start as they do in a loop cut from a longer take.
        for c in range(2):
            for b in range(bars):
                drum_bar(random.Random(seeds[b % len(seeds)]), clip, channel, c * cycle + b * bar, bar,
                         kinds[b % len(kinds)])
    else:
        pattern = [motif(rng, family, bar) for _ in range(min(bars, 2))]
        for c in range(2):
            for b in range(bars):
                for off, p, length, v in pattern[b % len(pattern)]:
                    clip.note(channel, p, v, c * cycle + b * bar + off, length)
    clip.cut = (cycle, 2 * cycle)


def phrase(rng, clip, family, channel, tempo):
    bar = bar_seconds(tempo)
    bars = rng.randint(4, 8)
    for b in range(bars):
        if family == "drums":
            drum_bar(rng, clip, channel, b * bar, bar, rng.random() < 0.5, fill=rng.random() < 0.5)
        else:
            # A new bar every time: no bar repeats.
            for off, p, length, v in motif(rng, family, bar):
                clip.note(channel, p, v, b * bar + off, length)
    clip.cut = (0.0, bars * bar + rng.uniform(0.0, 1.0))


def stem_bounce(rng, clip, tempo):
    bar = bar_seconds(tempo)
    bars = int(rng.uniform(70, 180) / bar)
    parts = [(0, rng.choice(GM["bass"]), "bass"), (1, rng.choice(GM["melodic"]), "melodic"),
             (2, rng.choice(GM["texture"]), "texture"), (3, rng.choice(GM["melodic"]), "melodic")]
    for ch, program, _ in parts:
        clip.program(ch, program)
    for section in range(0, bars, 8):
        motifs = {ch: [motif(rng, fam, bar) for _ in range(2)] for ch, _, fam in parts}
        busy = rng.random() < 0.5
        playing = {ch for ch, *_ in parts if rng.random() < 0.8}
        for b in range(section, min(bars, section + 8)):
            drum_bar(rng, clip, 9, b * bar, bar, busy, fill=(b % 8 == 7))
            for ch in playing:
                for off, p, length, v in motifs[ch][b % 2]:
                    clip.note(ch, p, v, b * bar + off, length)
    clip.cut = (0.0, bars * bar + rng.uniform(0.5, 2.0))


def soundfont_clips(rng, source):
    clips = []
    for family in ["drums", "bass", "melodic", "vocal", "fx", "texture"]:
        for form, count in PER_FORM.items():
            for i in range(count):
                clip = Clip(f"{family}_{form}_{i:03d}", form, family, source)
                channel = 9 if family == "drums" else 0
                clip.program(channel, rng.choice(DRUM_KITS if family == "drums" else GM[family]))
                tempo = rng.uniform(70, 175)
                {"one_shot": lambda: one_shot(rng, clip, family, channel),
                 "loop": lambda: loop(rng, clip, family, channel, tempo),
                 "phrase": lambda: phrase(rng, clip, family, channel, tempo)}[form]()
                clips.append(clip)
    for i in range(STEMS):
        # A whole mix has no one family: "other" teaches the family model to
        # stay silent on it.
        clip = Clip(f"mix_stem_bounce_{i:03d}", "stem_bounce", "other", source)
        stem_bounce(rng, clip, rng.uniform(70, 175))
        clips.append(clip)
    for clip in clips:
        clip.level_db = rng.uniform(-24.0, -0.5)
    return clips


# ---- Rendering ----

GAP = 5.0  # seconds of silence between clips, so no tail reaches the next one
TICKS = 480  # per beat, at 120 bpm: 960 ticks a second


def write_midi(clips, path):
    import mido
    timeline, starts, cursor = [], [], 1.0
    for clip in clips:
        starts.append(cursor)
        for t, order, kind, ch, a, b in clip.events:
            timeline.append((cursor + t, order, kind, ch, a, b))
        for ch in range(16):  # every clip starts from silence
            timeline.append((cursor + clip.end() + 0.5, 3, "cc", ch, 123, 0))
        cursor += clip.end() + GAP
    timeline.append((cursor, 4, "cc", 0, 7, 100))  # keeps the render going past the last tail
    timeline.sort(key=lambda e: (e[0], e[1]))
    mid = mido.MidiFile(ticks_per_beat=TICKS)
    track = mido.MidiTrack()
    mid.tracks.append(track)
    track.append(mido.MetaMessage("set_tempo", tempo=500000, time=0))
    last = 0
    for t, _, kind, ch, a, b in timeline:
        tick = round(t * 960)
        delta, last = tick - last, tick
        if kind == "program":
            msg = mido.Message("program_change", channel=ch, program=a, time=delta)
        elif kind == "on":
            msg = mido.Message("note_on", channel=ch, note=a, velocity=b, time=delta)
        elif kind == "off":
            msg = mido.Message("note_off", channel=ch, note=a, velocity=0, time=delta)
        else:
            msg = mido.Message("control_change", channel=ch, control=a, value=b, time=delta)
        track.append(msg)
    mid.save(path)
    return starts


def read_wav(path):
    import numpy as np
    with wave.open(str(path)) as w:
        frames = np.frombuffer(w.readframes(w.getnframes()), dtype=np.int16)
        data = frames.reshape(-1, w.getnchannels()).astype(np.float32) / 32768.0
        return data.mean(axis=1), w.getframerate()


def write_wav(path, samples, rate):
    import numpy as np
    pcm = np.clip(np.round(samples * 32767.0), -32767, 32767).astype(np.int16)
    path.parent.mkdir(parents=True, exist_ok=True)
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())


def render_batch(soundfont, clips, folder, name, reverb, rate=RATE):
    import numpy as np
    midi, rendered = folder / f"{name}.mid", folder / f"{name}.render.wav"
    starts = write_midi(clips, midi)
    env = dict(os.environ, OMP_NUM_THREADS="1")
    subprocess.run(["fluidsynth", "-ni", "-q", "-F", str(rendered), "-r", str(rate), "-T", "wav", "-O", "s16",
                    "-g", "0.6", "-o", f"synth.reverb.active={reverb}", "-o", "synth.chorus.active=0",
                    "-o", "synth.cpu-cores=1", "-o", "synth.polyphony=512", str(soundfont), str(midi)],
                   check=True, env=env, stdout=subprocess.DEVNULL)
    audio, got_rate = read_wav(rendered)
    kept = []
    for clip, start in zip(clips, starts):
        a, b = (round((start + clip.cut[0]) * got_rate), round((start + clip.cut[1]) * got_rate))
        piece = audio[a:b].copy()
        peak = float(np.max(np.abs(piece))) if piece.size else 0.0
        if peak < 1e-3:
            continue  # a program this soundfont leaves silent at that pitch
        piece *= (10 ** (clip.level_db / 20)) / peak
        write_wav(folder / clip.form / clip.family / f"{name}_{clip.name}.wav", piece, got_rate)
        kept.append(clip)
    midi.unlink()
    rendered.unlink()
    return kept


def render(work):
    check_packages()
    need(["numpy", "mido"])
    work = Path(work)
    clips_root = work / "clips"
    if clips_root.exists():
        shutil.rmtree(clips_root)
    rng = random.Random(SEED)
    jobs = []
    for key, soundfont in SOUNDFONTS.items():
        clips = soundfont_clips(rng, f"sf:{key}")
        rng.shuffle(clips)
        folder = clips_root / f"sf_{key}"
        folder.mkdir(parents=True)
        batches = 12
        for b in range(batches):
            jobs.append((soundfont, clips[b::batches], folder, f"b{b:02d}", b % 2))
    with ThreadPoolExecutor(PROCESSES) as pool:
        done = list(pool.map(lambda j: render_batch(*j), jobs))
    labels = {}
    for (soundfont, _, folder, name, _), kept in zip(jobs, done):
        for clip in kept:
            path = folder / clip.form / clip.family / f"{name}_{clip.name}.wav"
            labels[str(path)] = {"form": clip.form, "family": clip.family, "source": clip.source}
    # Drum kits: their files as they are, one-shots by construction.
    for kit in sorted(DRUMKITS.iterdir()):
        if not kit.is_dir():
            continue
        family = "melodic" if kit.name in MELODIC_KITS else "drums"
        for f in sorted(kit.iterdir()):
            if f.suffix.lower() in (".wav", ".flac", ".aiff", ".aif"):
                labels[str(f)] = {"form": "one_shot", "family": family, "source": f"kit:{kit.name}"}
    (work / "labels.json").write_text(json.dumps(labels, indent=0, sort_keys=True))
    print(f"{len(labels)} clips labelled in {work / 'labels.json'}")


# ---- Measuring through the program ----

def run_program(program, paths, out):
    """sample_verdicts over `paths`, four processes at a time, into `out`."""
    paths = sorted(paths)
    chunks = [paths[i::PROCESSES] for i in range(PROCESSES)]

    def one(chunk):
        lines = []
        for i in range(0, len(chunk), 200):
            r = subprocess.run([str(program)] + chunk[i:i + 200], check=True, capture_output=True, text=True)
            lines += r.stdout.splitlines()
        return lines

    with ThreadPoolExecutor(PROCESSES) as pool:
        lines = [line for part in pool.map(one, chunks) for line in part]
    Path(out).write_text("\n".join(lines) + "\n")
    return [json.loads(line) for line in lines]


def measure(work, program):
    work = Path(work)
    labels = json.loads((work / "labels.json").read_text())
    rows = run_program(program, list(labels), work / "measured.jsonl")
    bad = [r for r in rows if "error" in r]
    print(f"{len(rows) - len(bad)} clips measured, {len(bad)} did not decode")


def load(work, name="measured.jsonl"):
    import numpy as np
    work = Path(work)
    labels = json.loads((work / "labels.json").read_text())
    rows = [json.loads(line) for line in (work / name).read_text().splitlines() if line.strip()]
    rows = [r for r in rows if "error" not in r and r["path"] in labels]
    stored = np.array([r["stored"] for r in rows], dtype=np.float32)
    # What dequantising gives: the byte over 127, times 6, in 32-bit floats.
    z = (stored / np.float32(127)) * np.float32(6)
    meta = [labels[r["path"]] for r in rows]
    return rows, z, meta


# ---- Fitting ----

def fixed_table():
    import numpy as np
    table = np.zeros((33, 11), dtype=np.float64)
    for row, text in FIXED_ROWS.items():
        table[row] = [float(np.float32(v)) for v in text.split()]
    return table


def model_logits(table, columns, z):
    import numpy as np
    w = table[:32, columns]
    return z.astype(np.float64) @ w + table[32, columns]


def fit_model(z, y, columns, temperature, lam, class_weight):
    """L2-regularised softmax fit of the free inputs of one model; the given
    rows and the temperature stay as they are."""
    import numpy as np
    from scipy.optimize import minimize
    fixed = fixed_table()
    k = len(columns)
    offset = model_logits(fixed, columns, z)  # the given rows' part of every logit
    zf = z[:, FREE_INPUTS].astype(np.float64)
    onehot = np.eye(k)[y]
    sw = class_weight[y]
    sw = sw / sw.sum()

    def probabilities(w):
        s = (offset + zf @ w) / temperature
        s -= s.max(axis=1, keepdims=True)
        logp = s - np.log(np.exp(s).sum(axis=1, keepdims=True))
        return logp, np.exp(logp)

    def loss(flat):
        w = flat.reshape(len(FREE_INPUTS), k)
        logp, p = probabilities(w)
        value = -(sw * (onehot * logp).sum(axis=1)).sum() + lam * (w ** 2).sum()
        grad = zf.T @ ((p - onehot) * sw[:, None]) / temperature + 2 * lam * w
        return value, grad.ravel()

    def hessian(flat):
        _, p = probabilities(flat.reshape(len(FREE_INPUTS), k))
        h = np.zeros((len(FREE_INPUTS), k, len(FREE_INPUTS), k))
        for a in range(k):
            for b in range(k):
                c = sw * p[:, a] * ((a == b) - p[:, b]) / temperature ** 2
                h[:, a, :, b] = zf.T @ (zf * c[:, None])
        h = h.reshape(len(FREE_INPUTS) * k, -1)
        return h + 2 * lam * np.eye(len(h))

    result = minimize(loss, np.zeros(len(FREE_INPUTS) * k), jac=True, method="L-BFGS-B",
                      options={"maxiter": 2000})
    # Then Newton's steps to the minimum itself. With little regularisation
    # the loss is nearly flat along some weights, and the search above stops
    # wherever the last digits of its sums led it, which the order of the
    # clips, a BLAS's threads or the processor change. The loss is strictly
    # convex, so its minimum is one table, and Newton's steps reach it to far
    # below the single-precision digits that are written.
    flat = result.x
    for _ in range(20):
        step = np.linalg.solve(hessian(flat), loss(flat)[1])
        flat = flat - step
        if np.max(np.abs(step)) <= 1e-13 * max(1.0, np.max(np.abs(flat))):
            break
    else:
        sys.exit(f"the fit did not reach its minimum (lambda {lam})")
    table = fixed.copy()
    table[np.ix_(FREE_INPUTS, columns)] = flat.reshape(len(FREE_INPUTS), k)
    return table


def verdicts(table, columns, temperature, floors, z):
    """The classifier's acceptance rules, in 32-bit floats as it computes them."""
    import numpy as np
    t32 = table.astype(np.float32)
    logits = (z.astype(np.float32) @ t32[:32, columns]) + t32[32, columns]
    s = logits / np.float32(temperature)
    s = s - s.max(axis=1, keepdims=True)
    p = np.exp(s)
    p = p / p.sum(axis=1, keepdims=True)
    best = p.argmax(axis=1)
    top = np.sort(p, axis=1)
    margin = top[:, -1] - top[:, -2]
    bestp = p[np.arange(len(p)), best]
    floor = np.array(floors)[best]
    ok = (bestp >= MIN_PROBABILITY) & (margin >= MIN_MARGIN) & (bestp >= floor)
    return np.where(ok, best, -1)


def tally(given, truth, names):
    """Per class: clips, verdicts given on them, right ones; per verdict
    class: given and right."""
    out = {}
    for c, name in enumerate(names):
        mine = truth == c
        said = given == c
        out[name] = {"clips": int(mine.sum()), "given_on": int((mine & (given >= 0)).sum()),
                     "said": int(said.sum()), "right": int((said & mine).sum())}
    return out


def score(t):
    # Right verdicts minus twice the wrong ones: a wrong label costs a
    # producer more than a missing one.
    return sum(v["right"] - 2 * (v["said"] - v["right"]) for v in t.values())


def accepted(floors):
    return [i for i, f in enumerate(floors) if math.isfinite(f)]


def fails_honesty(t, names, floors):
    """The classes it can accept for which it says more wrong than right."""
    return [names[i] for i in accepted(floors) if t[names[i]]["said"] - t[names[i]]["right"] > t[names[i]]["right"]]


MODELS = {
    "form": (list(range(0, 4)), FORM_TEMPERATURE, FORM_FLOORS, FORMS, "form"),
    "family": (list(range(4, 11)), FAMILY_TEMPERATURE, FAMILY_FLOORS, FAMILIES, "family"),
}
LAMBDAS = [0.00001, 0.00003, 0.0001, 0.0003, 0.001, 0.003, 0.01]


def fit(work, table_name="weights.cpp", reverse=False, quiet=False):
    need(["numpy", "scipy"])
    import numpy as np
    work = Path(work)
    rows, z, meta = load(work)
    if reverse:
        # The same clips in the opposite order: every sum of the fit runs
        # the other way.
        z, meta = z[::-1].copy(), meta[::-1]
    say = (lambda *a: None) if quiet else print
    sources = np.array([m["source"] for m in meta])
    held = np.isin(sources, list(HELD_OUT))
    val = np.isin(sources, list(VALIDATION))
    train = ~held
    final = fixed_table()
    report = {"packages": package_versions(), "seed": SEED, "clips": {
        "train": int(train.sum()), "held_out": int(held.sum()),
        "held_out_sources": sorted(HELD_OUT), "validation_sources": sorted(VALIDATION)}, "models": {}}
    for model, (columns, temperature, floors, names, key) in MODELS.items():
        y = np.array([names.index(m[key]) for m in meta])
        counts = np.bincount(y[train], minlength=len(names)).astype(np.float64)
        class_weight = np.where(counts > 0, 1.0 / np.maximum(counts, 1), 0.0)
        # The regularisation is chosen on sources kept out of this fit, then
        # the table is fitted on every training source.
        fit_part = train & ~val
        best = None
        for lam in LAMBDAS:
            table = fit_model(z[fit_part], y[fit_part], columns, temperature, lam, class_weight)
            s = score(tally(verdicts(table, columns, temperature, floors, z[val]), y[val], names))
            say(f"{model}: lambda {lam}: validation score {s}")
            if best is None or s > best[1]:
                best = (lam, s)
        table = fit_model(z[train], y[train], columns, temperature, best[0], class_weight)
        fitted = tally(verdicts(table, columns, temperature, floors, z[held]), y[held], names)
        zero = tally(verdicts(fixed_table(), columns, temperature, floors, z[held]), y[held], names)
        wrong = fails_honesty(fitted, names, floors)
        kept = not wrong
        if kept:
            final[:, columns] = table[:, columns]
        report["models"][model] = {"lambda": best[0], "kept_fitted": kept, "more_wrong_than_right": wrong,
                                   "held_out_fitted": fitted, "held_out_zero": zero,
                                   "held_out_by_source": by_source(table, columns, temperature, floors, z, y,
                                                                   sources, held, names)}
    write_table(final, work / table_name)
    if quiet:
        return work / table_name
    (work / "report.json").write_text(json.dumps(report, indent=1))
    print_report(report)
    print(f"table written to {work / table_name}; copy it to sample-analysis/src/classify/weights.cpp")
    return work / table_name


def check(work, table=None):
    """Fits the table twice, the second time with the clips in reverse order,
    as another thread count or another BLAS would add them up; the two must
    agree digit for digit, and with `table` (the one checked in) when given."""
    first = fit(work, "weights.cpp")
    second = fit(work, "weights.reversed.cpp", reverse=True, quiet=True)
    texts = {"fitted": first.read_text(), "fitted, clips reversed": second.read_text()}
    if table:
        texts[str(table)] = Path(table).read_text()
    differ = [name for name, text in texts.items() if text != texts["fitted"]]
    if differ:
        sys.exit("the tables differ: " + ", ".join(differ) + f" against {first}")
    print(f"the same table, digit for digit: {', '.join(texts)} (identity {table_identity_of(texts['fitted'])})")


def table_identity_of(text):
    import re
    found = re.search(r'kTableIdentity = "([0-9a-f]+)"', text)
    return found.group(1) if found else "none"


def by_source(table, columns, temperature, floors, z, y, sources, held, names):
    out = {}
    for s in sorted(set(sources[held])):
        m = sources == s
        out[s] = tally(verdicts(table, columns, temperature, floors, z[m]), y[m], names)
    return out


def print_report(report):
    for model, r in report["models"].items():
        print(f"\n{model} (lambda {r['lambda']}, fitted table {'kept' if r['kept_fitted'] else 'NOT kept'}"
              + (f": more wrong than right for {', '.join(r['more_wrong_than_right'])}" if r["more_wrong_than_right"] else "")
              + ")")
        print(f"| class | clips | given (fitted) | said (fitted) | right (fitted) | given (zero) | said (zero) | right (zero) |")
        print("|---|---|---|---|---|---|---|---|")
        for name, f in r["held_out_fitted"].items():
            o = r["held_out_zero"][name]
            print(f"| {name} | {f['clips']} | {f['given_on']} | {f['said']} | {f['right']} | {o['given_on']} | {o['said']} | {o['right']} |")


# ---- The table ----

def float_text(v):
    import numpy as np
    t = np.format_float_positional(np.float32(v), unique=True, trim="0")
    return t + "f"


def table_identity(rows):
    """FNV-1a (64 bits) over the table's single-precision values, little-endian,
    row by row; the classifier's test recomputes it from the built table."""
    import struct
    h = 0xcbf29ce484222325
    for cells in rows:
        for cell in cells:
            for b in struct.pack("<f", float(cell.rstrip("f"))):
                h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return f"{h:016x}"


def write_table(table, path):
    names = "one_shot loop phrase stem_bounce drums bass melodic vocal fx texture other".split()
    rows = []
    for i in range(33):
        if i in FIXED_ROWS:
            rows.append([v + "f" for v in FIXED_ROWS[i].split()])
        else:
            rows.append([float_text(v) for v in table[i]])
    lines = [
        "// The weights of the form and family models. Inputs 0 (log duration), 18",
        "// (active fraction) and 30 (log decay time) and the biases are given; the",
        "// other inputs were fitted by sample-analysis/tools/classifier/train.py on",
        "// labelled renders (its README gives the data, the seed and the held-out",
        "// figures). Generated: edit the script, not this file. Verdicts stored under",
        "// one table are reproduced only by the same table.",
        "",
        '#include "weights.hpp"',
        "",
        "namespace sample_analysis::classify {",
        "",
        "// clang-format off",
        "const std::array<std::array<float, kWeightColumns>, 33> kWeights{{",
        "    // " + " ".join(names),
    ]
    for i, cells in enumerate(rows):
        label = "bias" if i == 32 else str(i)
        lines.append("    {" + ", ".join(cells) + "},  // " + label)
    lines += ["}};", "// clang-format on", "",
              "// Changes with every value of the table; a library keeps it beside the labels",
              "// this table made, and relabels its samples once when it differs.",
              f'const std::string_view kTableIdentity = "{table_identity(rows)}";', "",
              "}  // namespace sample_analysis::classify", ""]
    Path(path).write_text("\n".join(lines))


# ---- After the build: the held-out measure through the program ----

def report_program(work, program):
    need(["numpy"])
    import numpy as np
    work = Path(work)
    labels = json.loads((work / "labels.json").read_text())
    held = [p for p, m in labels.items() if m["source"] in HELD_OUT]
    rows = run_program(program, held, work / "held_out.jsonl")
    for model, (_, _, _, names, key) in MODELS.items():
        truth = np.array([names.index(labels[r["path"]][key]) for r in rows if "error" not in r])
        given = np.array([names.index(r[key]["verdict"]["value"]) if r[key]["verdict"] else -1
                          for r in rows if "error" not in r])
        print(model, json.dumps(tally(given, truth, names)))


# ---- Test clips ----

FIXTURE_RATE = 16000


def fixtures(out):
    """Short clips for the tests, rendered from FluidR3 (MIT) at a low rate:
    between them every class the classifier can accept. Each is made from a
    seed of its own, none of them from the training renders."""
    check_packages()
    need(["numpy", "mido"])
    out = Path(out)

    def hat(clip, rng):
        clip.note(9, 42, 110, 0.0, 0.2)
        clip.cut = (0.0, 0.6)

    def piano(clip, rng):
        clip.program(0, 0)
        one_shot(rng, clip, "melodic", 0)

    def drum_loop(clip, rng):
        loop(rng, clip, "drums", 9, 120.0)

    def bass_loop(clip, rng):
        clip.program(0, 33)
        loop(rng, clip, "bass", 0, 120.0)

    wanted = [("hat_one_shot", "one_shot", "drums", hat, 1), ("piano_one_shot", "one_shot", "melodic", piano, 5),
              ("drum_loop", "loop", "drums", drum_loop, 2), ("bass_loop", "loop", "bass", bass_loop, 3)]
    clips = []
    for name, form, family, build, seed in wanted:
        clip = Clip(name, form, family, "sf:fluid")
        build(clip, random.Random(SEED + seed))
        clip.level_db = -3.0
        clips.append(clip)
    tmp = out / "render"
    tmp.mkdir(parents=True, exist_ok=True)
    kept = render_batch(SOUNDFONTS["fluid"], clips, tmp, "fixture", 0, rate=FIXTURE_RATE)
    for clip in kept:
        shutil.move(tmp / clip.form / clip.family / f"fixture_{clip.name}.wav", out / f"{clip.name}.wav")
    shutil.rmtree(tmp)
    print("\n".join(f"{c.name}.wav: {c.form} {c.family}" for c in kept))


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    command = argv[1]
    if command == "render":
        render(argv[2])
    elif command == "measure" and len(argv) == 4:
        measure(argv[2], argv[3])
    elif command == "fit":
        fit(argv[2])
    elif command == "check" and len(argv) in (3, 4):
        check(argv[2], argv[3] if len(argv) == 4 else None)
    elif command == "report" and len(argv) == 4:
        report_program(argv[2], argv[3])
    elif command == "fixtures":
        fixtures(argv[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
