// Pure layout of list tables and filter bars: column widths from the measured
// width, the columns on show and the user's saved shares; one column resized
// against its neighbours; and how a filter bar folds to fit one line.

export type ColumnRole = "flex" | "sized" | "pinned-end";

export interface ColumnDef {
  id: string;
  minWidth: number;
  defaultWidth: number;
  role: ColumnRole;
  /** 0: never dropped; higher numbers are dropped first. */
  priority: number;
}

export type Widths = Record<string, number>;
export type Weights = Record<string, number>;

export interface LayoutResult {
  widths: Widths;
  order: string[];
  dropped: string[];
  overflowing: boolean;
}

const TOL = 1e-9;
const positive = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v) && v > 0;

export function layoutColumns(
  width: number,
  defs: readonly ColumnDef[],
  opts: { visible: readonly string[]; order?: readonly string[]; weights?: Weights },
): LayoutResult {
  const byId = new Map(defs.map((d) => [d.id, d]));
  const pinned = defs.find((d) => d.role === "pinned-end");
  const room = (positive(width) ? width : 0) - (pinned ? pinned.defaultWidth : 0);

  const visibleSet = new Set(opts.visible);
  const seq = opts.order ? [...opts.order.filter((id) => visibleSet.has(id)), ...opts.visible] : [...opts.visible];
  const seen = new Set<string>();
  let cands: ColumnDef[] = [];
  for (const id of seq) {
    const d = byId.get(id);
    if (!d || seen.has(id) || d.role === "pinned-end") continue;
    seen.add(id);
    cands.push(d);
  }
  const pinnedOn = pinned !== undefined && visibleSet.has(pinned.id);
  const finish = (widths: Widths, dropped: string[], overflowing: boolean): LayoutResult => {
    const order = cands.map((c) => c.id);
    if (pinned && pinnedOn) {
      widths[pinned.id] = pinned.defaultWidth;
      order.push(pinned.id);
    }
    return { widths, order, dropped, overflowing };
  };

  const dropped: string[] = [];
  const minSum = () => cands.reduce((s, c) => s + c.minWidth, 0);
  while (minSum() > room + TOL) {
    let victim: ColumnDef | null = null;
    for (const c of cands) if (c.priority > 0 && (victim === null || c.priority >= victim.priority)) victim = c;
    if (victim === null) {
      const widths: Widths = {};
      for (const c of cands) widths[c.id] = c.minWidth;
      return finish(widths, dropped, true);
    }
    dropped.push(victim.id);
    cands = cands.filter((c) => c !== victim);
  }
  if (cands.length === 0) return finish({}, dropped, false);

  // Targets: default widths, or saved shares with unsaved columns scaled to match.
  const w = opts.weights ?? {};
  const weighted = cands.filter((c) => positive(w[c.id]));
  let targets: number[];
  if (weighted.length === 0) targets = cands.map((c) => c.defaultWidth);
  else {
    const wSum = weighted.reduce((s, c) => s + w[c.id]!, 0);
    const dSum = weighted.reduce((s, c) => s + c.defaultWidth, 0);
    const scale = dSum === 0 ? 1 : wSum / dSum;
    targets = cands.map((c) => (positive(w[c.id]) ? w[c.id]! : c.defaultWidth * scale));
  }
  const tSum = targets.reduce((s, t) => s + t, 0);
  const shares = targets.map((t) => (tSum === 0 ? 1 / cands.length : t / tSum));

  // Columns whose part falls below their minimum take the minimum and leave the pool.
  const exact = new Array<number>(cands.length).fill(0);
  const fixed = new Array<boolean>(cands.length).fill(false);
  let remaining = room;
  for (let pass = 0; pass <= cands.length; pass++) {
    const pool = cands.map((_, i) => i).filter((i) => !fixed[i]);
    const poolShare = pool.reduce((s, i) => s + shares[i]!, 0);
    const low = pool.filter((i) => (poolShare > 0 ? (remaining * shares[i]!) / poolShare : 0) < cands[i]!.minWidth - TOL);
    if (low.length === 0) break;
    for (const i of low) {
      fixed[i] = true;
      exact[i] = cands[i]!.minWidth;
      remaining -= cands[i]!.minWidth;
    }
  }
  const pool = cands.map((_, i) => i).filter((i) => !fixed[i]);
  const poolShare = pool.reduce((s, i) => s + shares[i]!, 0);
  for (const i of pool) exact[i] = poolShare > 0 ? (remaining * shares[i]!) / poolShare : remaining / pool.length;

  // Whole pixels: round down, then hand the missing pixels to the largest fractions.
  const ints = exact.map((x) => Math.floor(x + TOL));
  let missing = Math.round(room) - ints.reduce((s, x) => s + x, 0);
  if (missing > 0) {
    const byFraction = cands
      .map((_, i) => i)
      .sort((a, b) => exact[b]! - Math.floor(exact[b]! + TOL) - (exact[a]! - Math.floor(exact[a]! + TOL)) || a - b);
    for (let k = 0; missing > 0; k = (k + 1) % byFraction.length, missing--) ints[byFraction[k]!]! += 1;
  }
  const widths: Widths = {};
  cands.forEach((c, i) => (widths[c.id] = Math.max(ints[i]!, c.minWidth)));
  return finish(widths, dropped, false);
}

function neighbours(widths: Widths, order: readonly string[], id: string, fixedIds: readonly string[]) {
  const idx = order.indexOf(id);
  const ok = (o: string) => o !== id && o in widths && !fixedIds.includes(o);
  const after = idx < 0 ? [] : order.slice(idx + 1).filter(ok);
  const before = idx < 0 ? [] : order.slice(0, idx).reverse().filter(ok);
  return { after, before };
}

const roomAbove = (widths: Widths, mins: Widths, id: string) => Math.max(0, (widths[id] ?? 0) - (mins[id] ?? 0));

/** Takes up to `amount` pixels from a group in proportion to width; returns what it got. */
function takeFrom(widths: Widths, group: string[], amount: number, mins: Widths): number {
  let wanted = amount;
  for (let pass = 0; pass < group.length + 2 && wanted > TOL; pass++) {
    const live = group.filter((g) => roomAbove(widths, mins, g) > TOL);
    if (live.length === 0) break;
    const gw = live.reduce((s, g) => s + widths[g]!, 0);
    let passWanted = wanted;
    let moved = 0;
    for (const g of live) {
      if (passWanted <= TOL) break;
      const give = Math.min(gw > 0 ? (wanted * widths[g]!) / gw : wanted / live.length, roomAbove(widths, mins, g), passWanted);
      if (give <= 0) continue;
      widths[g]! -= give;
      passWanted -= give;
      moved += give;
    }
    wanted -= moved;
    if (moved <= TOL) break;
  }
  return amount - wanted;
}

export function resizeColumn(
  widths: Widths,
  order: readonly string[],
  id: string,
  delta: number,
  mins: Widths,
  fixedIds: readonly string[] = [],
): Widths {
  if (!Number.isFinite(delta) || Math.abs(delta) < TOL || !(id in widths)) return widths;
  const { after, before } = neighbours(widths, order, id, fixedIds);
  if (after.length === 0 && before.length === 0) return widths;
  const out = { ...widths };
  if (delta > 0) {
    let got = takeFrom(out, after, delta, mins);
    if (got < delta - TOL) got += takeFrom(out, before, delta - got, mins);
    out[id]! += got;
    return out;
  }
  const shrink = Math.min(-delta, roomAbove(out, mins, id));
  if (shrink <= TOL) return widths;
  out[id]! -= shrink;
  const group = after.length > 0 ? after : before;
  const gw = group.reduce((s, g) => s + out[g]!, 0);
  let given = 0;
  group.forEach((g, i) => {
    const part = i === group.length - 1 ? shrink - given : gw > 0 ? (shrink * out[g]!) / gw : shrink / group.length;
    out[g]! += part;
    given += part;
  });
  return out;
}

export function resizeLimits(
  widths: Widths,
  order: readonly string[],
  id: string,
  mins: Widths,
  fixedIds: readonly string[] = [],
): { grow: number; shrink: number } {
  if (!(id in widths)) return { grow: 0, shrink: 0 };
  const { after, before } = neighbours(widths, order, id, fixedIds);
  const grow = [...after, ...before].reduce((s, g) => s + roomAbove(widths, mins, g), 0);
  const shrink = after.length + before.length > 0 ? roomAbove(widths, mins, id) : 0;
  return { grow, shrink };
}

export function normaliseWeights(weights: unknown, defs: readonly ColumnDef[]): Weights {
  if (weights === null || typeof weights !== "object") return {};
  const known = new Map(defs.map((d) => [d.id, d]));
  const kept: Weights = {};
  for (const [k, v] of Object.entries(weights as Record<string, unknown>)) {
    const d = known.get(k);
    if (d && d.role !== "pinned-end" && positive(v)) kept[k] = v;
  }
  const keys = Object.keys(kept);
  if (keys.length < 2) return {};
  const sum = keys.reduce((s, k) => s + kept[k]!, 0);
  if (Math.abs(sum - 1) <= 1e-12) return kept;
  const out: Weights = {};
  for (const k of keys) out[k] = kept[k]! / sum;
  return out;
}

export function sharesOf(widths: Widths, excluded: readonly string[] = []): Weights {
  const entries = Object.entries(widths).filter(([k, v]) => !excluded.includes(k) && positive(v));
  const sum = entries.reduce((s, [, v]) => s + v, 0);
  if (!(sum > 0)) return {};
  return Object.fromEntries(entries.map(([k, v]) => [k, v / sum]));
}

/** Shares from an older record of pixel widths. */
export function weightsFromPixelSizes(pixels: unknown, defs: readonly ColumnDef[]): Weights {
  if (pixels === null || typeof pixels !== "object") return {};
  const known = new Map(defs.map((d) => [d.id, d]));
  const kept: Widths = {};
  for (const [k, v] of Object.entries(pixels as Record<string, unknown>)) {
    const d = known.get(k);
    if (d && d.role !== "pinned-end" && positive(v)) kept[k] = v;
  }
  return normaliseWeights(sharesOf(kept), defs);
}

export function normaliseColumnOrder(order: unknown, defs: readonly ColumnDef[]): string[] {
  const known = new Set(defs.map((d) => d.id));
  const out: string[] = [];
  if (Array.isArray(order)) for (const id of order) if (typeof id === "string" && known.has(id) && !out.includes(id)) out.push(id);
  for (const d of defs) if (!out.includes(d.id)) out.push(d.id);
  const flex = defs.find((d) => d.role === "flex");
  const pinned = defs.find((d) => d.role === "pinned-end");
  const middle = out.filter((id) => id !== flex?.id && id !== pinned?.id);
  return [...(flex ? [flex.id] : []), ...middle, ...(pinned ? [pinned.id] : [])];
}

export function moveInColumnOrder(order: readonly string[], from: number, to: number, defs: readonly ColumnDef[]): string[] {
  const norm = normaliseColumnOrder(order, defs);
  if (from === to || from < 0 || to < 0 || from >= norm.length || to >= norm.length) return norm;
  const next = [...norm];
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved!);
  return normaliseColumnOrder(next, defs);
}

/** Width of the count badge drawn on a chip. */
export function countBadgeWidth(n: number): number {
  if (!(n > 0)) return 0;
  return Math.ceil(20 + 6.8 * String(Math.floor(n)).length);
}

/** Width of a row's actions column for n buttons. */
export function actionsColumnWidth(n: number, density: "compact" | "default" | "comfortable", margin: number): number {
  if (n <= 0) return margin;
  const b = density === "compact" ? 24 : 28;
  return n * b + (n - 1) * 6 + margin;
}

// ---- Toolbar fitting ------------------------------------------------------

export interface ToolbarItem {
  id: string;
  kind: "chip" | "toggleGroup";
  priority: number;
  fullWidth: number;
  compactWidth?: number;
  floorWidth?: number;
}

export interface ToolbarOptions {
  gap?: number;
  fixedWidth?: number;
  fixedSlots?: number;
  menuWidth?: number;
  hasSearch?: boolean;
  searchFullWidth?: number;
  searchFloor?: number;
  searchMax?: number;
  fixedSlack?: number;
  fixedIcon?: { full: number; icon: number };
}

export interface ToolbarResult {
  searchWidth: number;
  compact: Set<string>;
  collapsed: string[];
  overflowing: boolean;
  fixedIconForm: boolean;
  widths: Record<string, number>;
}

export const itemFloor = (it: ToolbarItem) => Math.min(it.floorWidth ?? it.compactWidth ?? it.fullWidth, it.fullWidth);

/** Flex style of a toolbar item. */
export function itemStyle(it: ToolbarItem, compact: boolean) {
  const basis = compact && it.compactWidth !== undefined ? it.compactWidth : it.fullWidth;
  return { flexBasis: basis, minWidth: Math.min(itemFloor(it), basis), maxWidth: basis };
}

export function collapseOrder(items: readonly ToolbarItem[]): ToolbarItem[] {
  return items
    .map((it, i) => ({ it, i }))
    .sort((a, b) => {
      if (a.it.kind !== b.it.kind) return a.it.kind === "chip" ? -1 : 1;
      if (a.it.priority !== b.it.priority) return b.it.priority - a.it.priority;
      return b.i - a.i;
    })
    .map((x) => x.it);
}

const SEARCH = "\u0000search";

export function fitToolbar(measured: number, items: readonly ToolbarItem[], options: ToolbarOptions = {}): ToolbarResult {
  const width = positive(measured) ? measured : 0;
  const gap = options.gap ?? 8;
  const fixedSlots = options.fixedSlots ?? 1;
  const menuWidth = options.menuWidth ?? 0;
  const hasSearch = options.hasSearch ?? false;
  const searchFull = options.searchFullWidth ?? 240;
  const searchFloor = options.searchFloor ?? 140;
  const searchMax = options.searchMax ?? searchFull;
  const slack = options.fixedSlack !== undefined && options.fixedSlack > 0 ? options.fixedSlack : 0;

  const fixedPart = (fixedWidth: number) => (fixedWidth > 0 ? { width: fixedWidth, slots: 1 + Math.max(0, fixedSlots - 1) } : { width: 0, slots: 0 });

  const needed = (kept: readonly ToolbarItem[], anyCollapsed: boolean, fixedWidth: number) => {
    let total = 0;
    let slots = 0;
    if (hasSearch) {
      total += searchFloor;
      slots++;
    }
    for (const it of kept) {
      total += itemFloor(it);
      slots++;
    }
    const f = fixedPart(fixedWidth);
    total += f.width;
    slots += f.slots;
    if (anyCollapsed && menuWidth > 0) {
      total += menuWidth;
      slots++;
    }
    return total + Math.max(0, slots - 1) * gap;
  };
  const fits = (kept: readonly ToolbarItem[], anyCollapsed: boolean, fixedWidth: number) => needed(kept, anyCollapsed, fixedWidth) <= width + 1e-6;

  const order = collapseOrder(items);
  const choose = (fixedWidth: number) => {
    let k = 0;
    if (!fits(items, false, fixedWidth)) {
      for (k = 1; k <= order.length; k++) {
        const gone = new Set(order.slice(0, k).map((x) => x.id));
        if (fits(items.filter((x) => !gone.has(x.id)), true, fixedWidth)) break;
      }
      k = Math.min(k, order.length);
    }
    const gone = new Set(order.slice(0, k).map((x) => x.id));
    const kept = items.filter((x) => !gone.has(x.id));
    return { k, kept, ok: fits(kept, k > 0, fixedWidth) };
  };

  let fixedWidth = options.fixedWidth ?? 0;
  let pick = choose(fixedWidth);
  let fixedIconForm = false;
  if (!pick.ok && options.fixedIcon) {
    const withFull = choose(options.fixedIcon.full);
    if (withFull.ok) {
      fixedWidth = options.fixedIcon.full;
      pick = withFull;
    } else {
      fixedIconForm = true;
      fixedWidth = options.fixedIcon.icon;
      pick = choose(fixedWidth);
    }
  }
  const collapsed = order.slice(0, pick.k).map((x) => x.id);

  // Spread the room over a set of items (the search field counted as one).
  const distribute = (kept: readonly ToolbarItem[], withMenu: boolean, room0: number) => {
    const slots = (hasSearch ? 1 : 0) + kept.length + fixedPart(fixedWidth).slots + (withMenu && menuWidth > 0 ? 1 : 0);
    const room = room0 - fixedPart(fixedWidth).width - (withMenu ? menuWidth : 0) - Math.max(0, slots - 1) * gap;
    const parts = [
      ...(hasSearch ? [{ id: SEARCH, basis: searchFull, floor: Math.min(searchFloor, searchFull) }] : []),
      ...kept.map((it) => ({ id: it.id, basis: it.fullWidth, floor: itemFloor(it) })),
    ];
    const out: Record<string, number> = {};
    const bases = parts.reduce((s, p) => s + p.basis, 0);
    if (bases <= room + 1e-6) {
      for (const p of parts) out[p.id] = p.basis;
      if (hasSearch) out[SEARCH] = Math.min(Math.max(searchMax, searchFull), searchFull + (room - bases));
    } else {
      const shortage = bases - room;
      const give = parts.reduce((s, p) => s + (p.basis - p.floor), 0);
      for (const p of parts) out[p.id] = give > 0 ? Math.max(p.floor, p.basis - (shortage * (p.basis - p.floor)) / give) : p.floor;
    }
    return out;
  };

  const inBar = distribute(pick.kept, collapsed.length > 0, width);
  const all = distribute(items, false, width);
  const searchWidth = hasSearch ? Math.min(inBar[SEARCH]!, all[SEARCH]!) : 0;
  const widths: Record<string, number> = {};
  for (const it of pick.kept) widths[it.id] = inBar[it.id]!;

  const squeezeRun = slack > 0 ? distribute(items, false, width + slack) : all;
  const collapsedSet = new Set(collapsed);
  let end = -1;
  order.forEach((it, i) => {
    if (it.compactWidth === undefined) return;
    if (collapsedSet.has(it.id) || squeezeRun[it.id]! < it.fullWidth - 1e-6) end = i;
  });
  const compact = new Set<string>();
  for (let i = 0; i <= end; i++) if (order[i]!.compactWidth !== undefined) compact.add(order[i]!.id);

  return {
    searchWidth,
    compact,
    collapsed,
    overflowing: !fits(pick.kept, collapsed.length > 0, fixedWidth),
    fixedIconForm,
    widths,
  };
}
