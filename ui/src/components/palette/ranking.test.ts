import { describe, expect, it } from "vitest";
import type { TagVocabEntryDto } from "../../core/dto";
import { paletteCommands } from "./actions";
import { normaliseSettingsQuery, rankCommands, scoreCommand, searchSettings, suggestTags, tagForm, tagSubtitle } from "./ranking";

const commands = paletteCommands({ showMiniGame: false, discord: false });
const byLabel = (label: string) => commands.find((c) => c.label === label)!;

describe("command ranking", () => {
  it.each([
    ["go sam", "Go to Samples", 687],
    ["ins", "Toggle inspector", 584],
    ["scan now", "Scan now", (800 + 600) / 2 - 8],
    ["rail", "Toggle sidebar", 200 - 14],
  ])("%s scores %s at %i", (q, label, score) => {
    expect(scoreCommand(q, byLabel(label))).toBe(score);
  });

  it("puts the best match first, drops misses and keeps list order for an empty query", () => {
    expect(rankCommands("go sam", commands)[0]!.label).toBe("Go to Samples");
    const ins = rankCommands("ins", commands).map((c) => c.label);
    expect(ins[0]).toBe("Toggle inspector");
    expect(rankCommands("zzz", commands)).toEqual([]);
    expect(rankCommands("  ", commands)).toEqual(commands);
    expect(rankCommands("o", commands).length).toBe(5);
  });

  it("lists the mini game only while it is shown, and the Discord and support entries only with their links", () => {
    expect(commands.map((c) => c.id)).not.toContain("play_game");
    expect(commands.map((c) => c.id)).not.toContain("join_discord");
    expect(commands.map((c) => c.id)).not.toContain("contact_support");
    const all = paletteCommands({ showMiniGame: true, discord: true, support: true }).map((c) => c.id);
    expect(all.at(-1)).toBe("play_game");
    expect(all).toContain("join_discord");
    expect(all).toContain("contact_support");
  });
});

describe("settings search", () => {
  it("shows the six tabs for an empty query", () => {
    expect(searchSettings("").map((e) => e.title)).toEqual(["General", "Folders", "Library", "Collections", "Advanced", "About"]);
  });

  it.each([
    ["colour", "Appearance", "General"],
    ["  Plug-ins  ", "Zuvir", "General"],
    ["analyse", "Analyze now", "Library ▸ Sample analysis"],
    ["density", "Density", "General ▸ Appearance"],
    ["about", "About", "About"],
  ])("%s finds %s (%s) first", (q, title, subtitle) => {
    const [first] = searchSettings(q);
    expect(first!.title).toBe(title);
    expect(first!.subtitle).toBe(subtitle);
  });

  it("respells words, never finds the About tab entry and shows at most five", () => {
    expect(normaliseSettingsQuery("  Colour   Catalogue ")).toBe("color catalog");
    expect(searchSettings("about").some((e) => e.kind === "tab")).toBe(false);
    expect(searchSettings("folder").length).toBe(5);
    expect(searchSettings("qqqq")).toEqual([]);
  });
});

const tag = (slug: string, samples: number, detached = 0): TagVocabEntryDto => ({
  slug,
  samples,
  detached,
  tier: "user",
  renameable: true,
  user_count: samples,
  engine_count: 0,
});

describe("tag suggestions", () => {
  it("orders prefix matches first, then by count, then by slug, and counts every match", () => {
    const vocab = [tag("dark-kick", 50), tag("kick", 3), tag("kick-808", 3), tag("kicks", 9), tag("snare", 99), tag("big-kick", 1), tag("sub-kick", 2)];
    const r = suggestTags("Kick", vocab);
    expect(r.shown.map((t) => t.slug)).toEqual(["kicks", "kick", "kick-808", "dark-kick", "sub-kick"]);
    expect(r.total).toBe(6);
    expect(suggestTags("  ", vocab).shown).toEqual([]);
  });

  it.each([
    ["Lo-Fi  Drums!", "lo-fi-drums"],
    ["--808--", "808"],
  ])("tag form of %s is %s", (q, form) => expect(tagForm(q)).toBe(form));

  it.each([
    [tag("a", 1), "1 sound"],
    [tag("a", 4), "4 sounds"],
    [tag("a", 0, 3), "no sounds now · 3 gone"],
  ])("subtitle %#", (t, text) => expect(tagSubtitle(t)).toBe(text));
});
