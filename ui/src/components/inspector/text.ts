// Plain texts and figures the inspectors show: the tab label threshold, the
// tempo-change line, the Version card, bar fractions and the note counter.

import type { TempoEventDto } from "../../core/dto";
import { beatPosition } from "../../pages/projects/model";

/** Chrome around the tabs, the squeeze a segmented control allows, and the five label widths. */
const TAB_CHROME = 49;
const TAB_SQUEEZE = 0.872;
const TAB_LABEL_WIDTHS = [72, 56, 60, 67, 68];

/** The narrowest inspector whose five tabs still show their labels. */
export const TAB_LABEL_MIN_WIDTH = Math.ceil(TAB_CHROME + TAB_SQUEEZE * TAB_LABEL_WIDTHS.reduce((a, b) => a + b, 0));

/** Labels at or above the threshold, or while the width is not known yet. */
export const tabsShowLabels = (width: number | null | undefined) => width === null || width === undefined || width >= TAB_LABEL_MIN_WIDTH;

export const changesText = (n: number) => (n === 1 ? "1 change" : `${n} changes`);

const bpmText = (bpm: number) => bpm.toFixed(1);

/**
 * The "Tempo changes" row: for two events "first → second (n changes)";
 * otherwise the first, second and last events with their positions, the last
 * one set off by " … " when events were left out between them.
 */
export function tempoChangesLine(events: readonly TempoEventDto[], changes: number, sig: string | null): string {
  const count = ` (${changesText(changes)})`;
  if (events.length === 2) return `${bpmText(events[0]!.bpm)} → ${bpmText(events[1]!.bpm)}${count}`;
  const at = (e: TempoEventDto) => `${beatPosition(e.time_beats, sig)} ${bpmText(e.bpm)}`;
  if (events.length <= 3) return events.map(at).join(" → ") + count;
  return `${at(events[0]!)} → ${at(events[1]!)} … ${at(events[events.length - 1]!)}${count}`;
}

/** "Ableton Live 12.1.5" → "Live 12.1"; a text that is no Live version shows as stored. */
export function versionCardText(stored: string | null): string {
  const v = (stored ?? "").trim();
  if (v === "") return "—";
  const m = /^Live\s+(\d+)\.(\d+)/.exec(v.replace(/^Ableton\s+/, ""));
  return m ? `Live ${m[1]}.${m[2]}` : v;
}

/** How full a bar is drawn: the value against the largest, which counts as at least 1. */
export function barFraction(value: number, max: number): number {
  const m = Math.max(1, max);
  return Math.min(1, Math.max(0, value / m));
}

export const NOTE_MAX = 10_000;
const grouped = new Intl.NumberFormat();

/** The counter under a note: shown only once 500 or fewer characters remain. */
export function noteCounter(length: number): string | null {
  if (NOTE_MAX - length > 500) return null;
  return `${grouped.format(length)} / ${grouped.format(NOTE_MAX)}`;
}

/** A note's one-line preview: its whitespace collapsed. */
export const notePreview = (body: string) => body.replace(/\s+/g, " ").trim();

/** A card's tooltip: the given title, else the sub-note's title, else a text value, else a text sub-note. */
export function cardTooltip(title: string | undefined, subTitle: string | undefined, value: unknown, sub: unknown): string | undefined {
  return title ?? subTitle ?? (typeof value === "string" ? value : undefined) ?? (typeof sub === "string" ? sub : undefined);
}

/** "…/" and the last path component. */
export function pathTail(path: string): string {
  const last = path.replace(/\/+$/, "").split("/").pop() ?? path;
  return `…/${last}`;
}

/**
 * Storage sizes in 1000-based units: whole bytes below 1000, whole numbers
 * from 100 units up, else one decimal without a trailing ".0".
 */
export function formatStorage(bytes: number | null | undefined): string {
  if (bytes === null || bytes === undefined || !Number.isFinite(bytes)) return "—";
  if (bytes < 1000) return `${Math.round(bytes)} B`;
  const units = ["KB", "MB", "GB", "TB"];
  let v = bytes / 1000;
  let i = 0;
  while (v >= 1000 && i < units.length - 1) {
    v /= 1000;
    i++;
  }
  const shown = v >= 100 ? String(Math.round(v)) : v.toFixed(1).replace(/\.0$/, "");
  return `${shown} ${units[i]}`;
}
