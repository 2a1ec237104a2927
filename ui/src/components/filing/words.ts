// The words of sample filing: family nouns and names, the sorter's sentence
// about a sample, and the sentences of the review walk and the sorter card
// that change with a count or with whether the sorter is on.

import type { RankedSampleDto } from "../../core/dto";

const FAMILY_NOUNS: Readonly<Record<string, string>> = {
  vocal: "vocals",
  fx: "FX",
  drums: "drums",
  bass: "bass sounds",
  melodic: "melodic sounds",
  texture: "textures",
};

/** The family as a plural noun inside a sentence ("of your drums"). */
export const familyNoun = (family: string | null | undefined) => FAMILY_NOUNS[family ?? ""] ?? "sounds";

/** The families the sorter card names, in the order it names them. */
const FAMILY_NAMES: readonly (readonly [string, string])[] = [
  ["drums", "Drums"],
  ["bass", "Bass"],
  ["melodic", "Melodic"],
  ["vocal", "Vocals"],
  ["fx", "FX"],
  ["texture", "Textures"],
];

/** The names of the given families in the card's fixed order; families it has no name for are left out. */
export function familyNames(families: readonly string[]): string {
  return FAMILY_NAMES.filter(([slug]) => families.includes(slug))
    .map(([, name]) => name)
    .join(", ");
}

/** What the sorter thought: "{label} · sounds like {n} of your {noun}" (or "your {noun}" without a count). */
export function sorterText(r: Pick<RankedSampleDto, "sorter_family" | "sorter_family_label" | "sorter_neighbours">): string {
  const label = r.sorter_family_label ?? r.sorter_family ?? "";
  const noun = familyNoun(r.sorter_family);
  const n = r.sorter_neighbours;
  return n !== null ? `${label} · sounds like ${n.toLocaleString()} of your ${noun}` : `${label} · sounds like your ${noun}`;
}

export const NOT_SURE = "Not sure yet";

export const filingNote = (sorterOn: boolean) =>
  sorterOn
    ? "Filing a sound moves it between the Curations and teaches the sound sorter. Your file is never renamed or moved."
    : "Filing a sound moves it between the Curations. Your file is never renamed or moved.";

export const filedToast = (sorterOn: boolean) => (sorterOn ? "Filed. The sound sorter learns from it." : "Filed. Quorvelle will keep it there.");

export const USE_OWN_ANSWER = "Use Quorvelle’s answer";
export const BACK_TO_OWN_ANSWER = "Back to Quorvelle’s own answer";

export const REVIEW_TITLE = "Review “Not sure yet”";

export const reviewTip = (sorterOn: boolean) =>
  sorterOn ? "One sound at a time. Each one you file teaches the sound sorter." : "One sound at a time. File each one where it goes, or skip it.";

/** The sentences under "Done": how many were filed, and what the sorter does with them. */
export function doneLines(total: number, filed: number, sorterOn: boolean): string[] {
  const n = total.toLocaleString();
  const lines: string[] = [];
  if (filed >= total) lines.push(`You went through all ${n} and filed every one.`);
  else {
    const rest = total - filed;
    lines.push(`You went through all ${n}. You filed ${filed.toLocaleString()}. The other ${rest.toLocaleString()} ${rest === 1 ? "stays" : "stay"} in “Not sure yet”.`);
  }
  if (filed > 0 && sorterOn) lines.push("The sound sorter learns from each one you filed — its new answers come with the next sample analysis.");
  return lines;
}

/** The sentence after "No guess.", by what the sorter knows of the sample. */
export function noGuessText(sorterOn: boolean, heard: boolean): string {
  if (!sorterOn) return "Pick where it goes, or skip it.";
  return heard
    ? "It doesn’t sound enough like any sound with a known family — pick where it goes, or skip it."
    : "The sound sorter hasn’t listened to it yet — pick where it goes, or skip it.";
}

export const usedIn = (projects: number) => `used in ${projects.toLocaleString()} ${projects === 1 ? "project" : "projects"}`;

export const resetQuestion = (taught: number) =>
  `It forgets the ${taught.toLocaleString()} ${taught === 1 ? "correction" : "corrections"} you taught it with and goes back to learning from your sound names alone. Every sound you filed stays where you filed it.`;
