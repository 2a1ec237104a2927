// The command palette: library search, tags, commands, settings and the
// recent searches in one keyboard-driven dialog.

import { Dialog } from "@base-ui/react/dialog";
import { useDebounced } from "../../core/useDebounced";
import { Command } from "cmdk";
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { api } from "../../core/api";
import type { SearchGroupDto, SearchHitDto, SearchResultsDto, TagVocabEntryDto } from "../../core/dto";
import { showError } from "../../core/errors";
import { useHelpLinks, useSearch, useTagVocabulary } from "../../core/queries";
import { usePluginsTableStore } from "../../pages/plugins/store";
import { usePresetsTableStore } from "../../pages/presets/store";
import { useProjectsTableStore } from "../../pages/projects/store";
import { useSamplesTableStore } from "../../pages/samples/store";
import { useUiStore, type ListKind } from "../../state/ui";
import { keyLabel } from "../../core/platform";
import type { ActionContext } from "../frame/AppShell";
import { portalHost } from "../ui/portalHost";
import { isPaletteToggle, paletteCommands, runAction, type ActionDef } from "./actions";
import { rankCommands, searchSettings, suggestTags, tagSubtitle, type SettingsEntry } from "./ranking";
import { displayName } from "../../core/format";
import { SEARCH_TEXT_MAX } from "../../core/limits";

export const SEARCH_DEBOUNCE_MS = 150;

const GROUP_HEADINGS: Record<string, string> = {
  project: "Projects",
  plugin: "Plugins",
  sample: "Samples",
  preset: "Presets",
  playlist: "Playlists",
};

/** The last successful search answer for a text; a failure keeps what was shown. */
function useShownResults(text: string): SearchResultsDto | null {
  const q = useSearch(text);
  const last = useRef<SearchResultsDto | null>(null);
  if (q.data && !q.isError) last.current = q.data;
  if (text.trim() === "") return null;
  return last.current;
}

/** The text with every occurrence of the query's words marked. */
export function Marked({ text, query }: { text: string; query: string }) {
  const ws = query.trim().toLowerCase().split(/\s+/).filter(Boolean);
  if (ws.length === 0 || !text) return <>{text}</>;
  const re = new RegExp(`(${ws.map((w) => w.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")).join("|")})`, "gi");
  const parts = text.split(re);
  return (
    <>
      {parts.map((p, i) =>
        i % 2 === 1 ? (
          <mark key={i} className="bg-transparent font-semibold text-ink">
            {p}
          </mark>
        ) : (
          p
        ),
      )}
    </>
  );
}

function playlistTab(subtitle: string): ListKind {
  const s = subtitle.trim().toLowerCase();
  if (s === "plugin" || s === "plugins") return "plugins";
  if (s === "sample" || s === "samples") return "samples";
  if (s === "preset" || s === "presets") return "presets";
  return "projects";
}

/** Opens a chosen hit on its page. */
export function openHit(hit: SearchHitDto) {
  const ui = useUiStore.getState();
  switch (hit.kind) {
    case "project":
      useProjectsTableStore.getState().clearFilter();
      useProjectsTableStore.getState().revealProject(hit.id);
      ui.selectProject(hit.id);
      return ui.setPage("projects");
    case "plugin":
      usePluginsTableStore.getState().landOnPlugin(hit.id);
      ui.selectPlugin(hit.id);
      return ui.setPage("plugins");
    case "sample":
      useSamplesTableStore.getState().set({ text: "" });
      ui.selectSample(hit.id);
      return ui.setPage("samples");
    case "preset": {
      const presets = usePresetsTableStore.getState();
      if (presets.landingTarget !== null) presets.widenFilters();
      presets.landOnPreset(hit.id, hit.edited_default);
      ui.selectPreset(hit.id);
      return ui.setPage("presets");
    }
    case "playlist":
      return ui.openPlaylist(hit.id, playlistTab(hit.subtitle));
  }
}

/** Opens a group's page with the query as its text. */
export function showAll(group: SearchGroupDto, text: string) {
  const ui = useUiStore.getState();
  switch (group.kind) {
    case "project": {
      const projects = useProjectsTableStore.getState();
      projects.clearFilter();
      projects.setText(text);
      projects.setFilter({ text });
      return ui.setPage("projects");
    }
    case "plugin": {
      const plugins = usePluginsTableStore.getState();
      plugins.settleLanding({ kind: "all", source: "all", format: "all", installed: "all" });
      plugins.setText(text);
      return ui.setPage("plugins");
    }
    case "sample": {
      const samples = useSamplesTableStore.getState();
      if (Object.keys(samples.landing).length > 0) samples.set({ missingOnly: false, minProjects: 1, tags: [] });
      samples.widenForSession({ scope: "all" });
      samples.set({ text });
      return ui.setPage("samples");
    }
    case "preset": {
      const presets = usePresetsTableStore.getState();
      presets.widenFilters();
      if (group.hits.some((h) => h.edited_default)) presets.showEditedDefaultsForSession();
      presets.settleLanding();
      presets.setText(text);
      return ui.setPage("presets");
    }
  }
}

/** Opens the samples page filtered by exactly one tag. */
export function openTag(slug: string) {
  useSamplesTableStore.getState().set({ missingOnly: false, minProjects: 1, tags: [slug], tagMode: "all", text: "" });
  useUiStore.getState().setPage("samples");
}

export function openSettingsEntry(e: SettingsEntry) {
  const ui = useUiStore.getState();
  if (e.panel) ui.openSettings(e.panel);
  else ui.openSettingsTab(e.tab);
}

function Kbd({ children }: { children: ReactNode }) {
  return <kbd className="nd-kbd">{children}</kbd>;
}

const itemClass =
  "flex cursor-default items-center gap-3 rounded-md px-3 py-1.5 text-body text-ink data-[selected=true]:bg-raised aria-selected:bg-raised";
const headingClass =
  "[&_[cmdk-group-heading]]:px-3 [&_[cmdk-group-heading]]:pt-3 [&_[cmdk-group-heading]]:pb-1 [&_[cmdk-group-heading]]:text-caption [&_[cmdk-group-heading]]:text-ink-muted";

type Item =
  | { value: string; kind: "recent"; text: string }
  | { value: string; kind: "clear-recent" }
  | { value: string; kind: "hit"; hit: SearchHitDto }
  | { value: string; kind: "show-all"; group: SearchGroupDto }
  | { value: string; kind: "tag"; tag: TagVocabEntryDto }
  | { value: string; kind: "command"; cmd: ActionDef }
  | { value: string; kind: "settings"; entry: SettingsEntry };

interface Section {
  key: string;
  heading: string;
  items: Item[];
}

export function paletteSections(args: {
  query: string;
  recent: readonly string[];
  results: SearchResultsDto | null;
  vocab: readonly TagVocabEntryDto[];
  commands: readonly ActionDef[];
}): Section[] {
  const { query, recent, results, vocab, commands } = args;
  const blank = query.trim() === "";
  const out: Section[] = [];
  if (blank && recent.length > 0) {
    out.push({
      key: "recent",
      heading: "Recent",
      items: [
        ...recent.map((text): Item => ({ value: `recent:${text}`, kind: "recent", text })),
        { value: "recent:clear", kind: "clear-recent" },
      ],
    });
  }
  if (!blank && results) {
    for (const g of results.groups) {
      const heading = GROUP_HEADINGS[g.kind];
      if (!heading || g.hits.length === 0) continue;
      const items: Item[] = g.hits.map((hit) => ({ value: `${g.kind}:${hit.id}`, kind: "hit", hit }));
      if (g.total > g.hits.length && g.kind !== "playlist") items.push({ value: `all:${g.kind}`, kind: "show-all", group: g });
      out.push({ key: g.kind, heading: `${heading} ${g.total.toLocaleString()}`, items });
    }
  }
  const tags = suggestTags(query, vocab);
  if (tags.shown.length > 0) {
    out.push({ key: "tags", heading: `Tags ${tags.total}`, items: tags.shown.map((tag) => ({ value: `tag:${tag.slug}`, kind: "tag", tag })) });
  }
  const cmds = rankCommands(query, commands);
  if (cmds.length > 0) out.push({ key: "commands", heading: "Commands", items: cmds.map((cmd) => ({ value: `cmd:${cmd.id}`, kind: "command", cmd })) });
  const settings = searchSettings(query);
  if (settings.length > 0) {
    out.push({ key: "settings", heading: "Settings", items: settings.map((entry) => ({ value: `set:${entry.key}`, kind: "settings", entry })) });
  }
  return out;
}

// The palette toggles itself with the command key and K or F, also in text fields.
function usePaletteToggle(flow: boolean, setOpen: (open: boolean) => void) {
  useEffect(() => {
    if (flow) return;
    const onKey = (e: KeyboardEvent) => {
      if (!isPaletteToggle(e)) return;
      e.preventDefault();
      setOpen(!useUiStore.getState().paletteOpen);
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [flow, setOpen]);
}

/** The highlighted item: back to the top on a new first item (new query or results) or when it vanished. */
function useHighlight(items: Item[]) {
  const first = items[0]?.value ?? "";
  const [highlight, setHighlight] = useState(first);
  const seenFirst = useRef(first);
  if (seenFirst.current !== first || !items.some((i) => i.value === highlight)) {
    seenFirst.current = first;
    if (highlight !== first) setHighlight(first);
  }
  return [highlight, setHighlight] as const;
}

/** Does what a chosen item stands for; a search's text joins the recent ones as it is left. */
function chooseItem(item: Item, { setQuery, close, ctx }: { setQuery: (q: string) => void; close: () => void; ctx: () => ActionContext }) {
  const ui = useUiStore.getState();
  const text = ui.paletteQuery;
  switch (item.kind) {
    case "recent":
      setQuery(item.text);
      return;
    case "clear-recent":
      ui.clearRecentSearches();
      return;
    case "command":
      close();
      void runAction(item.cmd.id, ctx());
      return;
    case "hit":
      ui.pushRecentSearch(text);
      openHit(item.hit);
      break;
    case "show-all":
      ui.pushRecentSearch(text);
      showAll(item.group, text.trim());
      break;
    case "tag":
      ui.pushRecentSearch(text);
      openTag(item.tag.slug);
      break;
    case "settings":
      ui.pushRecentSearch(text);
      openSettingsEntry(item.entry);
      break;
  }
  close();
}

function PaletteList({ sections, empty, choose, query }: { sections: Section[]; empty: boolean; choose: (item: Item) => void; query: string }) {
  return (
    <Command.List className="min-h-0 flex-1 overflow-y-auto p-1.5">
      {empty && <div className="px-3 py-6 text-center text-ink-muted">Nothing found.</div>}
      {sections.map((s) => (
        <Command.Group key={s.key} heading={s.heading} className={headingClass}>
          {s.items.map((item) => (
            <Command.Item key={item.value} value={item.value} onSelect={() => choose(item)} className={itemClass}>
              <ItemBody item={item} query={query} />
            </Command.Item>
          ))}
        </Command.Group>
      ))}
    </Command.List>
  );
}

function PaletteFooter({ revealable }: { revealable: string | null }) {
  return (
    <footer className="flex shrink-0 items-center gap-1.5 border-t border-hairline px-4 py-2 text-caption text-ink-muted">
      <Kbd>↑</Kbd>
      <Kbd>↓</Kbd> to move · <Kbd>⏎</Kbd> to open ·{" "}
      {revealable && (
        <>
          <Kbd>{keyLabel("mod+enter")}</Kbd> to reveal ·{" "}
        </>
      )}
      <Kbd>esc</Kbd> to close
    </footer>
  );
}

export function CommandPalette({ flow, ctx }: { flow: boolean; ctx: () => ActionContext }) {
  const open = useUiStore((s) => s.paletteOpen);
  const query = useUiStore((s) => s.paletteQuery);
  const recent = useUiStore((s) => s.recentSearches);
  const showMiniGame = useUiStore((s) => s.showMiniGame);
  const setOpen = useUiStore((s) => s.setPaletteOpen);
  const setQuery = useUiStore((s) => s.setPaletteQuery);
  const debounced = useDebounced(query, SEARCH_DEBOUNCE_MS);
  const results = useShownResults(debounced);
  const vocab = useTagVocabulary(open && !flow);
  const links = useHelpLinks().data;
  const discord = links?.discord_invite === true;
  const support = links?.support === true;
  const shown = open && !flow;

  usePaletteToggle(flow, setOpen);

  const close = () => {
    setOpen(false);
    setQuery("");
  };

  const sections = useMemo(
    () =>
      paletteSections({
        query,
        recent,
        results,
        vocab: vocab.data ?? [],
        commands: paletteCommands({ showMiniGame, discord, support }),
      }),
    [query, recent, results, vocab.data, showMiniGame, discord, support],
  );
  const items = sections.flatMap((s) => s.items);
  const [highlight, setHighlight] = useHighlight(items);
  const current = items.find((i) => i.value === highlight);
  const revealable = current?.kind === "hit" && current.hit.reveal_path ? current.hit.reveal_path : null;

  const choose = (item: Item) => chooseItem(item, { setQuery, close, ctx });

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key === "Enter" && (e.metaKey || e.ctrlKey) && revealable) {
      e.preventDefault();
      close();
      api.revealPath(revealable).catch((err: unknown) => showError(err));
    }
  };

  return (
    <Dialog.Root open={shown} onOpenChange={(o) => (o ? setOpen(true) : close())}>
      <Dialog.Portal container={portalHost()}>
        <Dialog.Backdrop className="ndx-scrim pointer-events-auto fixed inset-0 z-40" />
        <Dialog.Popup className="ndx-floating ndx-floating--panel reveal-pop ui-zoom-popup fixed top-[14vh] left-1/2 z-50 flex max-h-[70vh] w-[620px] max-w-[92vw] -translate-x-1/2 flex-col overflow-hidden text-body">
          <Dialog.Title className="sr-only">Command palette</Dialog.Title>
          <Dialog.Description className="sr-only">Search or run a command</Dialog.Description>
          <Command shouldFilter={false} loop={false} value={highlight} onValueChange={setHighlight} onKeyDown={onKeyDown} label="Command palette" className="flex min-h-0 flex-col">
            <Command.Input
              autoFocus
              maxLength={SEARCH_TEXT_MAX}
              value={query}
              onValueChange={setQuery}
              placeholder="Search library and settings…"
              className="h-12 w-full shrink-0 border-b border-hairline bg-transparent px-4 text-ink outline-none placeholder:text-ink-muted"
            />
            <PaletteList sections={sections} empty={items.length === 0} choose={choose} query={debounced} />
          </Command>
          <PaletteFooter revealable={revealable} />
        </Dialog.Popup>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

function ItemBody({ item, query }: { item: Item; query: string }) {
  switch (item.kind) {
    case "recent":
      return <span className="truncate">{item.text}</span>;
    case "clear-recent":
      return <span className="text-ink-muted">Clear recent searches</span>;
    case "hit":
      return (
        <span className="flex min-w-0 flex-1 items-baseline gap-2">
          <span className="truncate">
            <Marked text={displayName(item.hit.title)} query={query} />
          </span>
          <span className="truncate text-caption text-ink-muted">
            <Marked text={item.hit.subtitle} query={query} />
          </span>
          {item.hit.detail && (
            <span className="ml-auto truncate text-caption text-ink-muted">
              <Marked text={item.hit.detail} query={query} />
            </span>
          )}
        </span>
      );
    case "show-all":
      return (
        <span className="text-ink-muted">
          Show all {item.group.total.toLocaleString()} in {GROUP_HEADINGS[item.group.kind]}
        </span>
      );
    case "tag":
      return (
        <span className="flex min-w-0 flex-1 items-baseline gap-2">
          <span className="truncate">{item.tag.slug}</span>
          <span className="truncate text-caption text-ink-muted">{tagSubtitle(item.tag)}</span>
        </span>
      );
    case "command":
      return (
        <span className="flex min-w-0 flex-1 items-center gap-2">
          <span className="truncate">{item.cmd.label}</span>
          {item.cmd.hint && <kbd className="nd-kbd ml-auto">{item.cmd.hint}</kbd>}
        </span>
      );
    case "settings":
      return (
        <span className="flex min-w-0 flex-1 items-baseline gap-2">
          <span className="truncate">{item.entry.title}</span>
          <span className="truncate text-caption text-ink-muted">{item.entry.subtitle}</span>
        </span>
      );
  }
}
