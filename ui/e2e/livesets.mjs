// Writes small Live Sets for the browser flows: gzip-compressed XML with a
// tempo on the main track, a scale, and one MIDI track.
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";

const ROOTS = { C: 0, "C#": 1, Db: 1, D: 2, Eb: 3, E: 4, F: 5, "F#": 6, G: 7, Ab: 8, A: 9, Bb: 10, B: 11 };
const esc = (s) => String(s).replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;");

export function liveSetXml({ tempo, key }) {
  const [note, mode] = key.split(" ");
  return `<?xml version="1.0" encoding="UTF-8"?>
<Ableton MajorVersion="5" MinorVersion="12.0_12049" SchemaChangeCount="3" Creator="Ableton Live 12.0.5" Revision="e2e">
	<LiveSet>
		<Tracks>
			<MidiTrack Id="1">
				<LomId Value="0" />
				<Name>
					<EffectiveName Value="Bass" />
					<UserName Value="" />
					<Annotation Value="" />
				</Name>
				<Color Value="3" />
				<TrackGroupId Value="-1" />
			</MidiTrack>
		</Tracks>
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
					</Tempo>
					<TimeSignature>
						<Manual Value="201" />
					</TimeSignature>
				</Mixer>
			</DeviceChain>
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

/** One project folder per set, each holding "<name>.als". */
export function writeLiveSets(dir, sets) {
  for (const s of sets) {
    const folder = path.join(dir, `${s.name} Project`);
    fs.mkdirSync(folder, { recursive: true });
    fs.writeFileSync(path.join(folder, `${s.name}.als`), zlib.gzipSync(liveSetXml(s)));
  }
}
