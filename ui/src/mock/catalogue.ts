// A catalogue of chains for the mock core: genres of generated chains, their
// installs, and the status, settings and target the Collections page reads.

import type {
  CatalogueCategoryDto,
  CatalogueItemDto,
  CatalogueItemsDto,
  CatalogueSettingsDto,
  CatalogueStatusDto,
  CatalogueTargetDto,
} from "../core/dto";

export interface MockCatalogue {
  status: CatalogueStatusDto;
  categories: CatalogueCategoryDto[];
  items: CatalogueItemDto[];
  settings: CatalogueSettingsDto;
  target: CatalogueTargetDto;
  featured: CatalogueItemsDto["featured"];
  /** Set: every status read fails with it. */
  statusError: unknown;
  /** Set: the next refresh answers it instead of working. */
  refreshReply: unknown;
  /** Install failures by item id. */
  installErrors: Map<string, unknown>;
}

const GENRES = [
  ["vocals", "Vocals", "Chains that put a voice in front: tuning, space and grit."],
  ["drums", "Drums", "Punch, glue and room for every kit."],
  ["bass", "Bass", "Weight under the mix without the mud."],
] as const;

const ADJ = ["Velvet", "Glass", "Dust", "Neon", "Hollow", "Amber", "Static", "Tide"];
const NOUN = ["Verb", "Crush", "Bloom", "Drive", "Echo", "Formant", "Pulse", "Orbit"];

const live = (cls: string, name: string) => ({ device: "live" as const, class: cls, name });

/** Chains of a few shapes: a straight row, one rack of two lanes, and racks nested two deep. */
function diagramFor(i: number): CatalogueItemDto["diagram"] {
  const verb = { device: "plugin" as const, key: "vst3:glassverb" };
  if (i % 3 === 0) return { chains: [{ name: null, devices: [live("Eq8", "EQ Eight"), live("Compressor2", "Compressor"), live("Saturator", "Saturator"), verb, live("Limiter", "Limiter")] }] };
  if (i % 3 === 1)
    return { chains: [{ name: "Dry", devices: [live("Eq8", "EQ Eight")] }, { name: "Wet", devices: [live("Echo", "Echo"), verb] }] };
  const inner = { device: "rack" as const, kind: "audio-effect-rack", name: "Formant", chains: [{ name: null, devices: [live("AutoFilter2", "Auto Filter")] }, { name: null, devices: [{ device: "rack" as const, kind: "audio-effect-rack", name: "Deep", chains: [{ name: null, devices: [live("Chorus2", "Chorus-Ensemble")] }] }] }] };
  return { chains: [{ name: null, devices: [live("Eq8", "EQ Eight"), { device: "rack", kind: "audio-effect-rack", name: "Alien", chains: [{ name: "Low", devices: [live("Roar", "Roar"), inner] }, { name: "High", devices: [] }] }, live("Limiter", "Limiter")] }] };
}

export function chainItem(id: string, category: string, categoryTitle: string, i: number, over: Partial<CatalogueItemDto> = {}): CatalogueItemDto {
  return {
    id,
    version: 1 + (i % 3),
    title: `${ADJ[i % ADJ.length]} ${NOUN[Math.floor(i / ADJ.length) % NOUN.length]}${i >= 64 ? ` ${i}` : ""}`,
    description: "A warm chain that sits well on a lead, with a wide tail and a gentle top end.",
    category,
    category_title: categoryTitle,
    tags: ["warm", i % 2 ? "wide" : "tight"],
    kind: "audio-effect-rack",
    changelog: "Smoother tail, less hiss.",
    published_at: "2026-09-01T10:00:00Z",
    updated_at: "2026-11-20T10:00:00Z",
    is_new: i % 5 === 0,
    plugins: i % 4 === 1 ? [{ key: "vst3:glassverb", name: "Glass Verb", vendor: "Lumen Audio", format: "VST3", have: "missing", other_formats: [], has_page: true }] : [],
    plugins_missing: i % 4 === 1 ? 1 : 0,
    plugins_other_format: 0,
    live: { needs: i % 7 === 3 ? "12.2" : null, newest_here: "12.1", fit: i % 7 === 3 ? "needs_newer" : "fits" },
    max_for_live: false,
    has_cover: false,
    previews: [
      { label: "Dry", seconds: 12.4 },
      { label: "Wet", seconds: 12.4 },
    ],
    size: 48_200 + i * 100,
    devices: 3 + (i % 4),
    chains: 1 + (i % 2),
    diagram: diagramFor(i),
    license: "standard",
    license_text: "Use it in any music you make, sold or free.",
    installed: null,
    ...over,
  };
}

export function generateCatalogue(perGenre = 8, big = 0): MockCatalogue {
  const categories: CatalogueCategoryDto[] = GENRES.map(([id, title, description], order) => ({ id, title, order, description, has_cover: false }));
  const items: CatalogueItemDto[] = [];
  for (const [id, title] of GENRES) {
    const n = id === "vocals" && big > 0 ? big : perGenre;
    for (let i = 0; i < n; i++) items.push(chainItem(`${id}-${i + 1}`, id, title, i));
  }
  return {
    status: { state: "ready", channel: "stable", testing: false, sequence: 4, generated_at: "2026-11-30T09:00:00Z", checked_at: 1765000000, items: items.length, installed: 0, updates: 0 },
    categories,
    items,
    settings: {
      install_to: "collections",
      folder: null,
      sort_by_category: true,
      downloads_folder: null,
      connect: true,
      collections_folder: "/home/producer/.local/share/Quorvelle/Collections",
      on_install: "add",
      reveal_after_download: false,
      auto_update: true,
    },
    target: {
      install_to: "collections",
      folder: "/home/producer/.local/share/Quorvelle/Collections",
      exists: true,
      missing: false,
      chains: 0,
      category_folders: 0,
      in_live: { state: "listed", live_version: "12.1", crumbs: ["Quorvelle Collections"] },
      guide: "done",
    },
    featured: { title: "Fresh this month", subtitle: "Three chains for vocals, chosen by the team.", items: items.slice(0, 3).map((i) => i.id) },
    statusError: null,
    refreshReply: null,
    installErrors: new Map(),
  };
}

export function catalogueHandlers(c: MockCatalogue) {
  const find = (id: unknown) => {
    const it = c.items.find((i) => i.id === id);
    if (!it) throw { kind: "invalid", message: `no chain with id ${String(id)}` };
    return it;
  };
  return {
    catalogue_status: () => {
      if (c.statusError) throw c.statusError;
      return c.status;
    },
    catalogue_refresh: () => {
      if (c.statusError) throw c.statusError;
      return c.refreshReply ?? { outcome: "unchanged", message: null, offline: false, status: c.status };
    },
    catalogue_connect: (a: Record<string, unknown>) => {
      c.settings = { ...c.settings, connect: a.on === true };
      return (c.status = { ...c.status, state: a.on === true ? "ready" : "not_connected" });
    },
    catalogue_items: (): CatalogueItemsDto => ({ categories: c.categories, items: c.items, featured: c.featured, has_banner: false, no_longer_listed: [] }),
    catalogue_settings: () => c.settings,
    set_catalogue_settings: (a: Record<string, unknown>) => (c.settings = { ...c.settings, ...(a.settings as object) }),
    catalogue_target: () => ({ ...c.target, install_to: c.settings.install_to, folder: c.settings.install_to === "folder" ? c.settings.folder : c.target.folder }),
    catalogue_make_folder: () => (c.target = { ...c.target, exists: true, missing: false }),
    catalogue_guide_answer: (a: Record<string, unknown>) => (c.target.guide = a.answer as CatalogueTargetDto["guide"]),
    catalogue_media: (a: Record<string, unknown>) => ({ file: `${String(a.itemId)}-${String(a.what)}.mp3` }),
    catalogue_covers: (a: Record<string, unknown>) => (a.itemIds as string[]).map((id) => ({ item_id: id, file: null })),
    catalogue_open_maker: () => null,
    catalogue_auto_update: () => ({ updated: [], kept_yours: [] }),
    catalogue_install: (a: Record<string, unknown>) => {
      const it = find(a.itemId);
      const err = c.installErrors.get(it.id);
      if (err) throw err;
      const download = a.download === true;
      const path = download ? `/home/producer/Downloads/${it.title}.adg` : `${c.target.folder}/${it.category_title}/${it.title}.adg`;
      if (!download)
        it.installed = { item_id: it.id, version: it.version, path, destination: c.settings.install_to, changed: false, gone: false, update_available: false, in_live: ["Quorvelle Collections", it.category_title], not_in_live_yet: false };
      return { item_id: it.id, path, file_name: `${it.title}.adg`, renamed: false, destination: download ? "downloads" : c.settings.install_to, in_live: it.installed?.in_live ?? null, show_guide: false };
    },
    catalogue_update: (a: Record<string, unknown>) => {
      const it = find(a.itemId);
      if (it.installed) it.installed = { ...it.installed, update_available: false, version: it.version };
      return { kind: it.installed?.changed ? "beside_yours" : "replaced", path: it.installed?.path ?? "", yours: null };
    },
    catalogue_remove: (a: Record<string, unknown>) => {
      const it = find(a.itemId);
      const path = it.installed?.path ?? null;
      it.installed = null;
      return { path };
    },
  };
}
