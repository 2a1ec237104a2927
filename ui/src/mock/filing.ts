// Families and analysis states for tests of filing and review.

import type { AnalysisStatusDto, SampleFamilyDto } from "../core/dto";

/** Eight families, so digits past six have something to pick. */
export const FAMILIES: SampleFamilyDto[] = [
  { slug: "drums", label: "Drums", types: [{ slug: "kick", label: "Kick" }, { slug: "snare", label: "Snare" }] },
  { slug: "bass", label: "Bass", types: [] },
  { slug: "melodic", label: "Melodic", types: [] },
  { slug: "vocal", label: "Vocals", types: [] },
  { slug: "fx", label: "FX", types: [] },
  { slug: "texture", label: "Textures", types: [] },
  { slug: "keys", label: "Keys", types: [] },
  { slug: "pads", label: "Pads", types: [] },
];

export const analysisWith = (patch: Partial<AnalysisStatusDto> = {}): AnalysisStatusDto => ({
  running: false,
  phase: "preparing",
  done: 0,
  total: 0,
  last_pass_at: null,
  scan_running: false,
  pending: false,
  stopped: false,
  ready: true,
  last_error: null,
  sorter: { state: "not_this_mac", reason: null },
  waiting_for_macos: false,
  ...patch,
});

export const sorterIn = (state: "on" | "not_this_mac") => analysisWith({ sorter: { state, reason: null } });
