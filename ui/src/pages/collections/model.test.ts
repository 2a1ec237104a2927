import { describe, expect, it } from "vitest";
import { chainItem } from "../../mock/catalogue";
import type { CatalogueInstallStateDto } from "../../core/dto";
import {
  catalogueAge,
  countText,
  destinationName,
  featuredPlate,
  inLiveLine,
  installedDestinationName,
  installStateOf,
  kindName,
  listedName,
  matchesGenre,
  pluginHeading,
  rowBadge,
  type InstallContext,
} from "./model";
import { readCollectionsRecord } from "./store";
import { WORDS } from "../../core/platform";

const installed = (over: Partial<CatalogueInstallStateDto> = {}): CatalogueInstallStateDto => ({
  item_id: "a",
  version: 1,
  path: "/x/A.adg",
  destination: "collections",
  changed: false,
  gone: false,
  update_available: false,
  in_live: null,
  not_in_live_yet: false,
  ...over,
});
const item = (over = {}) => chainItem("a", "vocals", "Vocals", 0, over);
const newer = { live: { needs: "12.2", newest_here: "12.1", fit: "needs_newer" as const } };

describe("install state", () => {
  it.each<[string, object, InstallContext, string]>([
    ["busy wins over everything", { installed: installed({ update_available: true }) }, { busy: true }, "adding"],
    ["an update", { installed: installed({ update_available: true, not_in_live_yet: true }) }, {}, "update"],
    ["not in Live yet", { installed: installed({ not_in_live_yet: true }) }, {}, "not_in_live"],
    ["added", { installed: installed() }, { target: { missing: true } }, "added"],
    ["a gone copy counts as not installed", { installed: installed({ gone: true }) }, {}, "ready"],
    ["folder missing", newer, { target: { missing: true }, onInstall: "add" }, "folder_missing"],
    ["a missing folder blocks nothing for downloads", {}, { target: { missing: true }, onInstall: "download" }, "ready"],
    ["needs a newer Live", newer, { offline: true }, "needs_newer_live"],
    ["offline", {}, { offline: true, saved: true }, "offline"],
    ["saved", {}, { saved: true }, "saved"],
    ["ready", {}, {}, "ready"],
  ])("%s", (_, over, ctx, state) => expect(installStateOf(item(over), ctx)).toBe(state));
});

describe("texts", () => {
  it("names destinations", () => {
    expect(destinationName("user_library", null)).toBe("Live's User Library");
    expect(destinationName("folder", "/home/p/Racks/Mine/")).toBe("Mine");
    expect(destinationName("folder", null)).toBe("your chosen folder");
    expect(destinationName("collections", null)).toBe("Quorvelle Collections");
    expect(installedDestinationName("downloads", null)).toBe("Downloads");
    expect(installedDestinationName("folder", { folder: "/a/Chains" })).toBe("Chains");
    expect(installedDestinationName("elsewhere", null)).toBe("Collections");
    expect(inLiveLine(["Quorvelle Collections", "Vocals"])).toBe("In Live: Places ▸ Quorvelle Collections ▸ Vocals");
    expect(inLiveLine([])).toBeNull();
  });

  it("counts chains and new ones, and words the badges and headings", () => {
    expect(countText([{ is_new: false }])).toBe("1 chain");
    expect(countText([{ is_new: true }, { is_new: false }, { is_new: true }])).toBe("3 chains · 2 new");
    expect(rowBadge(item({ ...newer, plugins_missing: 2 }))).toEqual({ tone: "loss", text: "Needs Live 12.2 or later" });
    expect(rowBadge(item({ live: { needs: null, newest_here: null, fit: "needs_newer" } })).text).toBe("Needs a newer Live");
    expect(rowBadge(item({ plugins_missing: 1 }))).toEqual({ tone: "caution", text: "Needs 1 plugin" });
    expect(rowBadge(item({ plugins_other_format: 2 }))).toEqual({ tone: "neutral", text: "2 in another format" });
    expect(rowBadge(item()).text).toBe("Ready");
    expect(pluginHeading(2)).toBe("Needs 2 plugins you don't have");
    expect(pluginHeading(0)).toBe(`Every plugin it needs is on this ${WORDS.computer}`);
    expect(kindName("audio-effect-rack")).toBe("Audio Effect Rack");
    expect(listedName("/x/Old Chain.ADG")).toBe("Old Chain");
  });

  it("dates the catalogue only from a full date-time, and calls it stale after 60 days", () => {
    const at = Date.parse("2026-01-01T00:00:00Z");
    expect(catalogueAge("2026-01-01", at)).toBeNull();
    expect(catalogueAge("2026-01-01T00:00:00Z", at + 59 * 86_400_000)?.stale).toBe(false);
    expect(catalogueAge("2026-01-01T00:00:00+01:00", at + 61 * 86_400_000)?.stale).toBe(true);
  });

  it("filters a genre by installs, plug-ins and text over title, description, genre and tags", () => {
    const a = item({ tags: ["Shimmer"] });
    const f = { text: "", installedOnly: false, worksWithMine: false };
    expect(matchesGenre(a, "drums", f)).toBe(false);
    expect(matchesGenre(a, "vocals", { ...f, text: "  shimmer " })).toBe(true);
    expect(matchesGenre(a, "vocals", { ...f, text: "vocals" })).toBe(true);
    expect(matchesGenre(a, "vocals", { ...f, installedOnly: true })).toBe(false);
    expect(matchesGenre(item({ plugins_missing: 1 }), "vocals", { ...f, worksWithMine: true })).toBe(false);
  });

  it("sums up the featured plate", () => {
    const items = [chainItem("a", "v", "V", 0), chainItem("b", "v", "V", 1, { installed: installed() }), chainItem("c", "v", "V", 2, newer)];
    const featured = { title: "F", subtitle: "", items: ["a", "b", "c", "gone"] };
    expect(featuredPlate(featured, items, { offline: false, installing: null })).toMatchObject({ button: "Install all 1", disabled: false, missing: 2 });
    expect(featuredPlate(featured, items, { offline: false, installing: { i: 1, n: 1 } }).button).toBe("Adding 1 of 1…");
    const none = featuredPlate(featured, items, { offline: true, installing: null });
    expect(none).toMatchObject({ button: "Install all 2", disabled: true, note: "You're offline." });
    const all = featuredPlate({ ...featured, items: ["b"] }, items, { offline: false, installing: null });
    expect(all.button).toBe("All 1 added");
  });
});

it("reads the stored record strictly", () => {
  expect(readCollectionsRecord({ chainView: "list", worksWithMine: true })).toEqual({ chainView: "list", worksWithMine: true });
  expect(readCollectionsRecord({ chainView: "List", worksWithMine: "true" })).toEqual({ chainView: "diagram", worksWithMine: false });
  expect(readCollectionsRecord(null)).toEqual({ chainView: "diagram", worksWithMine: false });
});
