// Browser flows over a library shaped like real material: a set saved by
// Live 8, a set stored as plain XML that the scan refuses, AIFF samples that
// browsers cannot play themselves, a sample whose file is gone and an AIFF-C
// file that no decoder here reads. The files are generated here.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import { addRoot, ipc, openOn, openSection, projectRow, rescan, shot, shotsDir, until } from "./flows.mjs";
import { liveSetXml, writeLiveSets } from "./livesets.mjs";

/** Big-endian helpers for the AIFF chunks. */
const be16 = (v) => Buffer.from([(v >> 8) & 0xff, v & 0xff]);
const be32 = (v) => {
  const b = Buffer.alloc(4);
  b.writeUInt32BE(v >>> 0);
  return b;
};
/** A sample rate as the 80-bit extended float AIFF keeps it. */
function extended(rate) {
  let e = 0;
  while (2 ** (e + 1) <= rate) e++;
  const b = Buffer.alloc(10);
  b.writeUInt16BE(16383 + e, 0);
  b.writeBigUInt64BE(BigInt(rate) << BigInt(63 - e), 2);
  return b;
}
const chunk = (id, body) => Buffer.concat([Buffer.from(id, "latin1"), be32(body.length), body, body.length % 2 ? Buffer.alloc(1) : Buffer.alloc(0)]);

/** A 16-bit mono AIFF file of a sine tone: a format Live reads and most browsers do not. */
export function writeAiff(file, { hz = 220, seconds = 1, rate = 22050 } = {}) {
  const frames = Math.round(seconds * rate);
  const pcm = Buffer.alloc(frames * 2);
  for (let i = 0; i < frames; i++) pcm.writeInt16BE(Math.round(12000 * Math.sin((2 * Math.PI * hz * i) / rate)), i * 2);
  const comm = Buffer.concat([be16(1), be32(frames), be16(16), extended(rate)]);
  const body = Buffer.concat([Buffer.from("AIFF"), chunk("COMM", comm), chunk("SSND", Buffer.concat([Buffer.alloc(8), pcm]))]);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, Buffer.concat([Buffer.from("FORM"), be32(body.length), body]));
  return { path: file, frames, rate };
}

/** An AIFF-C file whose compression type no decoder knows. */
export function writeOddAifc(file) {
  const comm = Buffer.concat([be16(1), be32(1000), be16(16), extended(44100), Buffer.from("QZV9"), Buffer.from([4]), Buffer.from("odd "), Buffer.alloc(1)]);
  const body = Buffer.concat([Buffer.from("AIFC"), chunk("FVER", be32(0xa2805140)), chunk("COMM", comm), chunk("SSND", Buffer.alloc(8 + 2000, 7))]);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, Buffer.concat([Buffer.from("FORM"), be32(body.length), body]));
}

/**
 * A set as Live 8 saves it: the main track is "MasterTrack", its chain
 * "MasterChain", and its tempo and time signature are the first events of
 * arrangement lanes, with no "Manual" values.
 */
export function live8SetXml({ tempo, timeSignature = 201 }) {
  return `<?xml version="1.0" encoding="UTF-8"?>
<Ableton MajorVersion="4" MinorVersion="8.1_226" Creator="Ableton Live 8.2.2">
	<LiveSet>
		<Tracks>
			<MidiTrack Id="1">
				<LomId Value="0" />
				<Name>
					<EffectiveName Value="Keys" />
					<UserName Value="" />
				</Name>
				<Color Value="3" />
				<TrackGroupId Value="-1" />
				<DeviceChain>
					<Mixer>
						<Volume>
							<LomId Value="0" />
							<ArrangerAutomation>
								<Events>
									<FloatEvent Time="-63072000" Value="1" />
								</Events>
							</ArrangerAutomation>
						</Volume>
					</Mixer>
				</DeviceChain>
			</MidiTrack>
		</Tracks>
		<MasterTrack>
			<LomId Value="0" />
			<Name>
				<EffectiveName Value="Master" />
				<UserName Value="" />
			</Name>
			<MasterChain>
				<Mixer>
					<Tempo>
						<LomId Value="0" />
						<ArrangerAutomation>
							<Events>
								<FloatEvent Time="-63072000" Value="${tempo}" />
							</Events>
						</ArrangerAutomation>
						<AutomationTarget Id="8">
							<LockEnvelope Value="0" />
						</AutomationTarget>
					</Tempo>
					<TimeSignature>
						<LomId Value="0" />
						<ArrangerAutomation>
							<Events>
								<EnumEvent Time="-63072000" Value="${timeSignature}" />
							</Events>
						</ArrangerAutomation>
					</TimeSignature>
				</Mixer>
			</MasterChain>
		</MasterTrack>
	</LiveSet>
</Ableton>
`;
}

/** One project folder holding `<name>.als` made of `bytes`. */
function writeProject(dir, name, bytes) {
  const folder = path.join(dir, `${name} Project`);
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, `${name}.als`), bytes);
}

export const flows = [
  {
    name: "real material: a Live 8 set's tempo, a refused set under Attention, AIFF plays in the browser, and the sounds no decoder reads are named",
    long: true,
    realOnly: true,
    needs: ["add_root_cmd", "coverage", "unanalysable_samples", "sorter_review_queue"],
    async run(page, url) {
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvelle-troubles-"));
      try {
        const samples = path.join(dir, "Samples");
        const aiff = writeAiff(path.join(samples, "Warm Pad.aif"), { hz: 220, seconds: 3 });
        writeOddAifc(path.join(samples, "Odd Pad.aifc"));
        const gone = path.join(samples, "Gone Kick.wav"); // never written
        writeLiveSets(dir, [{ name: "Pad Study", tempo: 120, key: "C Major", samples: [aiff, path.join(samples, "Odd Pad.aifc"), gone] }]);
        writeProject(dir, "Old Eight", zlib.gzipSync(live8SetXml({ tempo: 69.7 })));
        // Plain XML where Live writes gzip: the scan refuses it.
        writeProject(dir, "Plain Text", Buffer.from(liveSetXml({ tempo: 100, key: "D Minor" })));

        await addRoot(url, dir);
        await page.goto(url);
        await page.getByRole("grid", { name: "Projects" }).waitFor({ timeout: 20000 });
        await rescan(page);

        // The Live 8 set shows its tempo.
        const old = await projectRow(page, "Old Eight");
        await until("the Live 8 set's tempo", 15000, async () => /69\.7/.test(await old.textContent()));
        await shot(page, "troubles-live8.png");

        // Attention opens the projects that need it, each saying why.
        await page.getByRole("textbox", { name: "Filter projects" }).fill("");
        const attention = page.getByRole("button", { name: "Show the project that needs attention" });
        await attention.waitFor({ timeout: 15000 });
        await attention.click();
        const grid = page.getByRole("grid", { name: "Projects" });
        const refused = grid.locator("[role=row][data-row-id]").filter({ hasText: "Plain Text" });
        await refused.getByText("Not a Live set").waitFor({ timeout: 15000 });
        await until("only the refused set listed", 15000, async () => (await grid.locator("[role=row][data-row-id]").count()) === 1);
        await shot(page, "troubles-attention.png");

        // The AIFF sample plays in the browser, through the program's WAV copy.
        await openSection(page, "Samples");
        const samplesGrid = page.getByRole("grid", { name: "Samples" });
        const row = samplesGrid.locator("[role=row][data-row-id]").filter({ hasText: "Warm Pad" });
        await row.waitFor({ timeout: 30000 });
        await row.getByRole("button", { name: "Play Warm Pad.aif" }).click();
        await row.getByRole("button", { name: "Pause Warm Pad.aif" }).waitFor({ timeout: 15000 });
        if (await page.getByText("Couldn't read this file.").count()) throw new Error("the AIFF preview says it couldn't read the file");
        await shot(page, "troubles-aiff-playing.png");

        // Once the analysis has been through them, the file no decoder reads is counted and named.
        await until("the analysis done", 60000, async () => {
          const c = await ipc(url, "coverage", {});
          return c.not_analysed === 0 && c.undecodable >= 1;
        });
        const list = await ipc(url, "unanalysable_samples", {});
        if (!list.rows.some((r) => r.file_name === "Odd Pad.aifc" && r.reason === "undecodable")) throw new Error(`unanalysable: ${JSON.stringify(list)}`);
        await openOn(page, url, "settings");
        await page.getByRole("tablist", { name: "Settings sections" }).getByRole("tab", { name: "Library" }).click();
        const analysis = page.getByRole("region", { name: "Sample analysis", exact: true });
        await analysis.getByRole("button", { name: `${list.total} couldn't be analyzed` }).click();
        const named = analysis.getByTestId("unanalysable");
        await named.getByText("Odd Pad.aifc").waitFor({ timeout: 15000 });
        await named.getByText("No decoder here reads this file's format.").first().waitFor();
        await analysis.scrollIntoViewIfNeeded();
        fs.mkdirSync(shotsDir, { recursive: true });
        await analysis.screenshot({ path: path.join(shotsDir, "troubles-unanalysable.png") });

        // Review never offers a sound that cannot be heard.
        const queue = await ipc(url, "sorter_review_queue", {});
        const unheard = queue.filter((i) => i.resolved_path === null || i.file_name === "Gone Kick.wav");
        if (unheard.length) throw new Error(`review offers what cannot be heard: ${JSON.stringify(unheard)}`);
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    },
  },
];
