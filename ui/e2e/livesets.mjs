// Writes small Live Sets for the browser flows: gzip-compressed XML with a
// tempo on the main track (optionally automated), a scale, MIDI tracks with
// their plug-ins, and backups in the project's Backup folder.
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";

const ROOTS = { C: 0, "C#": 1, Db: 1, D: 2, Eb: 3, E: 4, F: 5, "F#": 6, G: 7, Ab: 8, A: 9, Bb: 10, B: 11 };
const esc = (s) => String(s).replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;");

/** A stable VST id for a plug-in name, so the same name is the same plug-in in every set. */
const uniqueId = (name) => [...name].reduce((h, c) => (h * 31 + c.charCodeAt(0)) >>> 0, 7) % 2_000_000_000;

/** A plug-in is its name (a VST), or { name, format } with the format "vst3" or "au". */
function pluginInfoXml(plugin) {
  const { name, format = "vst" } = typeof plugin === "string" ? { name: plugin } : plugin;
  const id = uniqueId(name);
  if (format === "vst3")
    return `<Vst3PluginInfo Id="0">
									<Name Value="${esc(name)}" />
									<Uid><Fields.0 Value="${id}" /><Fields.1 Value="1" /><Fields.2 Value="2" /><Fields.3 Value="3" /></Uid>
								</Vst3PluginInfo>`;
  if (format === "au")
    return `<AuPluginInfo Id="0">
									<Name Value="${esc(name)}" />
									<Manufacturer Value="Quorvelle Tests" />
									<ComponentType Value="1635083896" />
									<ComponentSubType Value="${id}" />
									<ComponentManufacturer Value="1366586994" />
								</AuPluginInfo>`;
  return `<VstPluginInfo Id="0">
									<PlugName Value="${esc(name)}" />
									<UniqueId Value="${id}" />
								</VstPluginInfo>`;
}

function pluginXml(plugin, id) {
  return `
						<PluginDevice Id="${id}">
							<On><Manual Value="true" /></On>
							<PluginDesc>
								${pluginInfoXml(plugin)}
							</PluginDesc>
						</PluginDevice>`;
}

function presetDeviceXml(path, id) {
  return `
						<Operator Id="${id}">
							<On><Manual Value="true" /></On>
							<LastPresetRef>
								<Value>
									<FilePresetRef Id="0">
										<FileRef>
											<RelativePathType Value="0" />
											<RelativePath Value="" />
											<Path Value="${esc(path)}" />
											<Type Value="2" />
										</FileRef>
									</FilePresetRef>
								</Value>
							</LastPresetRef>
						</Operator>`;
}

function trackXml(name, id, plugins, presets = []) {
  return `
			<MidiTrack Id="${id}">
				<LomId Value="0" />
				<Name>
					<EffectiveName Value="${esc(name)}" />
					<UserName Value="" />
					<Annotation Value="" />
				</Name>
				<Color Value="3" />
				<TrackGroupId Value="-1" />
				<DeviceChain>
					<DeviceChain>
						<Devices>${plugins.map((p, i) => pluginXml(p, i)).join("")}${presets.map((p, i) => presetDeviceXml(p, plugins.length + i)).join("")}
						</Devices>
					</DeviceChain>
				</DeviceChain>
			</MidiTrack>`;
}

/**
 * One set: `tracks` names its MIDI tracks (one "Bass" track by default),
 * `plugins` lists the plug-ins on each track, `presets` the device preset
 * files loaded on each track, `tempoEvents` automates the tempo as
 * [beat, bpm] pairs.
 */
export function liveSetXml({ tempo, key, tracks = ["Bass"], plugins = [], presets = [], tempoEvents = [], samples = [] }) {
  // "E Harmonic Minor": the root, then the scale's whole name.
  const [note, ...scale] = key.split(" ");
  const mode = scale.join(" ");
  const envelopes =
    tempoEvents.length === 0
      ? ""
      : `
			<AutomationEnvelopes>
				<Envelopes>
					<AutomationEnvelope Id="0">
						<EnvelopeTarget>
							<PointeeId Value="8" />
						</EnvelopeTarget>
						<Automation>
							<Events>${tempoEvents.map(([t, v], i) => `\n\t\t\t\t\t\t\t\t<FloatEvent Id="${i}" Time="${t}" Value="${v}" />`).join("")}
							</Events>
						</Automation>
					</AutomationEnvelope>
				</Envelopes>
			</AutomationEnvelopes>`;
  return `<?xml version="1.0" encoding="UTF-8"?>
<Ableton MajorVersion="5" MinorVersion="12.0_12049" SchemaChangeCount="3" Creator="Ableton Live 12.0.5" Revision="e2e">
	<LiveSet>
		<Tracks>${tracks.map((t, i) => trackXml(t, i + 1, plugins[i] ?? [], presets[i] ?? [])).join("")}
${samples.map((file, i) => audioTrackXml(i, file)).join("")}		</Tracks>
		<MainTrack>
			<LomId Value="0" />
			<Name>
				<EffectiveName Value="Main" />
				<UserName Value="" />
				<Annotation Value="" />
			</Name>
			<DeviceChain>
				<Mixer>
					<Tempo>
						<LomId Value="0" />
						<Manual Value="${esc(tempo)}" />
						<AutomationTarget Id="8">
							<LockEnvelope Value="0" />
						</AutomationTarget>
					</Tempo>
					<TimeSignature>
						<Manual Value="201" />
					</TimeSignature>
				</Mixer>
			</DeviceChain>${envelopes}
		</MainTrack>
		<ScaleInformation>
			<RootNote Value="${ROOTS[note]}" />
			<Name Value="${esc(mode)}" />
		</ScaleInformation>
		<InKey Value="true" />
	</LiveSet>
</Ableton>
`;
}

/**
 * One project folder per set, each holding "<name>.als" and, with `backups`,
 * that many older copies in "Backup", one day apart.
 */
export function writeLiveSets(dir, sets) {
  for (const s of sets) {
    const folder = path.join(dir, `${s.name} Project`);
    fs.mkdirSync(folder, { recursive: true });
    const bytes = zlib.gzipSync(liveSetXml(s));
    fs.writeFileSync(path.join(folder, `${s.name}.als`), bytes);
    if (s.backups) fs.mkdirSync(path.join(folder, "Backup"), { recursive: true });
    for (let i = 0; i < (s.backups ?? 0); i++) {
      const at = new Date(Date.UTC(2025, 0, 28 - i, 12, 30, 15));
      const stamp = `${at.toISOString().slice(0, 10)} ${at.toISOString().slice(11, 19).replace(/:/g, "")}`;
      const file = path.join(folder, "Backup", `${s.name} [${stamp}].als`);
      fs.writeFileSync(file, bytes);
      fs.utimesSync(file, at, at);
    }
  }
}

/**
 * An audio track playing one sample, referred to by its absolute path; a
 * sample given as {path, frames, rate} also records the file's length in
 * frames and its sample rate, as Live does.
 */
function audioTrackXml(i, sample) {
  const file = typeof sample === "string" ? sample : sample.path;
  const facts =
    typeof sample === "string"
      ? ""
      : `
											<DefaultDuration Value="${sample.frames}" />
											<DefaultSampleRate Value="${sample.rate}" />`;
  return `			<AudioTrack Id="${10 + i}">
				<LomId Value="0" />
				<Name>
					<EffectiveName Value="Audio ${i + 1}" />
					<UserName Value="" />
					<Annotation Value="" />
				</Name>
				<Color Value="3" />
				<TrackGroupId Value="-1" />
				<DeviceChain>
					<MainSequencer>
						<Sample>
							<ArrangerAutomation>
								<Events>
									<AudioClip Id="${100 + i}" Time="0">
										<LomId Value="0" />
										<CurrentStart Value="0" />
										<CurrentEnd Value="4" />
										<Name Value="Take ${i + 1}" />
										<Disabled Value="false" />
										<SampleRef>
											<FileRef>
												<Path Value="${esc(file)}" />
												<RefersToFolder Value="false" />
											</FileRef>
											<LastModDate Value="1700000000" />${facts}
										</SampleRef>
									</AudioClip>
								</Events>
							</ArrangerAutomation>
						</Sample>
					</MainSequencer>
				</DeviceChain>
			</AudioTrack>
`;
}

/** Writes a tone WAV and answers the sample reference a set's audio clip makes to it. */
export function toneSample(file, options = {}) {
  const { frames, rate } = writeToneWav(file, options);
  return { path: file, frames, rate };
}

/** A 16-bit mono WAV file of a sine tone. */
export function writeToneWav(file, { hz = 440, seconds = 1, rate = 22050 } = {}) {
  const frames = Math.round(seconds * rate);
  const b = Buffer.alloc(44 + frames * 2);
  b.write("RIFF", 0);
  b.writeUInt32LE(36 + frames * 2, 4);
  b.write("WAVEfmt ", 8);
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(1, 22);
  b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(rate * 2, 28);
  b.writeUInt16LE(2, 32);
  b.writeUInt16LE(16, 34);
  b.write("data", 36);
  b.writeUInt32LE(frames * 2, 40);
  for (let i = 0; i < frames; i++) b.writeInt16LE(Math.round(16000 * Math.sin((2 * Math.PI * hz * i) / rate)), 44 + i * 2);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, b);
  return { frames, rate };
}

/** 22050 as the 80-bit extended float an AIFF's COMM chunk holds its rate in. */
function extended(rate) {
  const b = Buffer.alloc(10);
  const exp = Math.floor(Math.log2(rate));
  b.writeUInt16BE(16383 + exp, 0);
  const mant = rate / 2 ** exp; // 1 <= mant < 2
  const hi = Math.floor(mant * 2 ** 31);
  b.writeUInt32BE(hi >>> 0, 2);
  b.writeUInt32BE(Math.floor((mant * 2 ** 31 - hi) * 2 ** 32) >>> 0, 6);
  return b;
}

/** A 16-bit mono AIFF file of a sine tone, as a Mac's sample packs hold them. */
export function writeToneAiff(file, { hz = 440, seconds = 1, rate = 22050 } = {}) {
  const frames = Math.round(seconds * rate);
  const comm = Buffer.concat([Buffer.from("COMM"), Buffer.from([0, 0, 0, 18]), Buffer.from([0, 1]), Buffer.alloc(4), Buffer.from([0, 16]), extended(rate)]);
  comm.writeUInt32BE(frames, 10);
  const data = Buffer.alloc(frames * 2);
  for (let i = 0; i < frames; i++) data.writeInt16BE(Math.round(16000 * Math.sin((2 * Math.PI * hz * i) / rate)), i * 2);
  const ssnd = Buffer.concat([Buffer.from("SSND"), Buffer.alloc(4), Buffer.alloc(8), data]);
  ssnd.writeUInt32BE(8 + data.length, 4);
  const body = Buffer.concat([Buffer.from("AIFF"), comm, ssnd]);
  const form = Buffer.concat([Buffer.from("FORM"), Buffer.alloc(4), body]);
  form.writeUInt32BE(body.length, 4);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, form);
  return { frames, rate };
}

/**
 * A set as Live 8 saved it: the master track's chain is "MasterChain", its
 * tempo and time signature are the first events of arrangement lanes, the
 * file says Live 8, and each of `tracks` names its track only as Live 8 does,
 * by a "UserName" with no "EffectiveName".
 */
export function writeLive8Set(dir, { name, tempo, tracks = [] }) {
  const folder = path.join(dir, `${name} Project`);
  fs.mkdirSync(folder, { recursive: true });
  const xml = `<?xml version="1.0" encoding="UTF-8"?>
<Ableton MajorVersion="4" MinorVersion="8.1_226" Creator="Ableton Live 8.2.2">
	<LiveSet>
		<Tracks>${tracks
      .map((t, i) => `\n\t\t\t<AudioTrack Id="${i + 3}">\n\t\t\t\t<Name><UserName Value="${esc(t)}" /><Annotation Value="" /></Name>\n\t\t\t</AudioTrack>`)
      .join("")}
		</Tracks>
		<MasterTrack>
			<LomId Value="0" />
			<Name><EffectiveName Value="Master" /><UserName Value="" /></Name>
			<MasterChain>
				<Devices />
				<Mixer>
					<Tempo><LomId Value="0" /><ArrangerAutomation><Events><FloatEvent Time="-63072000" Value="${esc(tempo)}" /></Events></ArrangerAutomation></Tempo>
					<TimeSignature><LomId Value="0" /><ArrangerAutomation><Events><EnumEvent Time="-63072000" Value="201" /></Events></ArrangerAutomation></TimeSignature>
				</Mixer>
			</MasterChain>
		</MasterTrack>
	</LiveSet>
</Ableton>
`;
  fs.writeFileSync(path.join(folder, `${name}.als`), zlib.gzipSync(xml));
}

/** A set saved as plain, uncompressed XML, which the library refuses to read. */
export function writePlainXmlSet(dir, set) {
  const folder = path.join(dir, `${set.name} Project`);
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, `${set.name}.als`), liveSetXml(set));
}
