// The pieces every list page shares: header cells, resize handles, skeleton
// rows, list states, row buttons, the row menu and row keyboard handling.

import { AlertCircle, ArrowDown, ArrowUp, Eye, EyeOff, Star, StickyNote } from "lucide-react";
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type KeyboardEvent as ReactKeyboardEvent,
  type ReactElement,
  type ReactNode,
} from "react";
import { errorSentence } from "../../core/errors";
import { useUiStore } from "../../state/ui";
import { Tooltip } from "../ui/Tooltip";
import { resizeColumn, resizeLimits, sharesOf, type Weights, type Widths } from "./layout";
import { rowKeyTarget, shortcutAria, shortcutGlyphs, type RowMenu } from "./menus";
import { PlaylistSubmenu } from "./PlaylistMenus";

const zoom = () => {
  const v = Number(getComputedStyle(document.documentElement).getPropertyValue("--ui-zoom"));
  return Number.isFinite(v) && v > 0 ? v : 1;
};

export type SortState = "ascending" | "descending" | "none";

export function SortableHeaderCell({
  label,
  sorted,
  onSort,
  sortOn = "button",
  hiddenLabel = false,
  align = "start",
  divider = false,
  style,
  children,
  ...rest
}: {
  label: string;
  sorted?: SortState;
  onSort?: () => void;
  sortOn?: "button" | "cell";
  hiddenLabel?: boolean;
  align?: "start" | "end";
  divider?: boolean;
  style?: CSSProperties;
  children?: ReactNode;
} & Record<`data-${string}` | `aria-${string}`, string | undefined> & {
    draggable?: boolean;
    tabIndex?: number;
    onKeyDown?: (e: ReactKeyboardEvent) => void;
    onPointerDown?: (e: React.PointerEvent) => void;
  }) {
  const sortable = sorted !== undefined;
  const arrow = sorted === "ascending" ? <ArrowUp data-sort-icon aria-hidden="true" /> : sorted === "descending" ? <ArrowDown data-sort-icon aria-hidden="true" /> : null;
  const text = hiddenLabel ? <span className="sr-only">{label}</span> : <span className="truncate">{label}</span>;
  return (
    <div
      role="columnheader"
      aria-label={label}
      aria-sort={sortable ? sorted : undefined}
      className={`nd-sort relative flex h-full min-w-0 items-center px-3 text-body text-ink-muted select-none ${align === "end" ? "justify-end" : ""} ${
        divider ? "border-r border-hairline" : ""
      } ${sortable && sortOn === "cell" ? "cursor-pointer hover:text-ink" : ""}`}
      style={style}
      onClick={sortable && sortOn === "cell" ? onSort : undefined}
      {...rest}
    >
      {/* The label elides in a narrow column; its tooltip (the table's list tooltip) reads it whole. */}
      {sortable && sortOn === "button" && !hiddenLabel ? (
        <button type="button" data-tip={label} className="flex min-w-0 items-center gap-1 hover:text-ink" onClick={onSort}>
          {text}
          {arrow}
        </button>
      ) : (
        <span className="flex min-w-0 items-center gap-1" data-tip={hiddenLabel ? undefined : label}>
          {text}
          {arrow}
        </span>
      )}
      {children}
    </div>
  );
}

export function ColumnResizeHandle({
  label,
  width,
  min,
  max,
  onDragStart,
  onDragEnd,
  onResizeBy,
  onReset,
}: {
  label: string;
  width: number;
  min: number;
  max: number;
  onDragStart: () => void;
  onDragEnd: () => void;
  onResizeBy: (delta: number, dragging: boolean) => void;
  onReset: () => void;
}) {
  const [dragging, setDragging] = useState(false);
  const onMouseDown = (e: React.MouseEvent) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    const z = zoom();
    let last = e.clientX;
    setDragging(true);
    onDragStart();
    const move = (m: MouseEvent) => {
      const d = (m.clientX - last) / z;
      last = m.clientX;
      if (d !== 0) onResizeBy(d, true);
    };
    const up = () => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
      setDragging(false);
      onDragEnd();
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
  };
  return (
    <div
      role="separator"
      aria-orientation="vertical"
      aria-label={`Resize ${label} column`}
      aria-valuenow={Math.round(width)}
      aria-valuemin={Math.round(min)}
      aria-valuemax={Math.round(max)}
      tabIndex={0}
      data-dragging={dragging ? "true" : undefined}
      className="group/rh absolute top-0 -right-[5px] z-[2] flex h-full w-[9px] cursor-col-resize justify-center outline-none"
      onMouseDown={onMouseDown}
      onClick={(e) => e.stopPropagation()}
      onDoubleClick={(e) => {
        e.stopPropagation();
        onReset();
      }}
      onKeyDown={(e) => {
        if (e.key === "ArrowRight" || e.key === "ArrowLeft") {
          e.preventDefault();
          e.stopPropagation();
          onResizeBy(e.key === "ArrowRight" ? 8 : -8, false);
        }
      }}
    >
      <span className="h-full w-px bg-primary opacity-0 transition-opacity group-hover/rh:opacity-100 group-focus-visible/rh:opacity-100 group-data-[dragging]/rh:opacity-100" />
    </div>
  );
}

/** Drag state of a table's column widths; commits shares at the end of a drag. */
export function useColumnResize(widths: Widths, order: readonly string[], mins: Widths, fixedIds: readonly string[], commit: (weights: Weights) => void) {
  const [draft, setDraft] = useState<Widths | null>(null);
  const draftRef = useRef<Widths | null>(null);
  const start = useCallback(() => {
    draftRef.current = { ...widths };
    setDraft(draftRef.current);
  }, [widths]);
  const resizeBy = useCallback(
    (id: string, delta: number, dragging: boolean) => {
      if (dragging && draftRef.current) {
        draftRef.current = resizeColumn(draftRef.current, order, id, delta, mins, fixedIds);
        setDraft(draftRef.current);
      } else if (!dragging) {
        commit(sharesOf(resizeColumn(widths, order, id, delta, mins, fixedIds), fixedIds));
      }
    },
    [widths, order, mins, fixedIds, commit],
  );
  const end = useCallback(() => {
    if (draftRef.current) commit(sharesOf(draftRef.current, fixedIds));
    draftRef.current = null;
    setDraft(null);
  }, [commit, fixedIds]);
  const reset = useCallback(
    (id: string) => {
      commit(sharesOf(widths, [...fixedIds, id]));
    },
    [widths, fixedIds, commit],
  );
  // One object while nothing changes, so a header drawn from it is not drawn again with the rows.
  const shown = draft ?? widths;
  const dragging = draft !== null;
  return useMemo(() => ({ widths: shown, dragging, start, resizeBy, end, reset }), [shown, dragging, start, resizeBy, end, reset]);
}

/** A header cell's resize edge: its width and the room its neighbours leave it, driven by the table's resize state. */
export function ColumnEdge({
  id,
  label,
  widths,
  order,
  mins,
  fixedIds,
  resize,
}: {
  id: string;
  label: string;
  widths: Widths;
  order: readonly string[];
  mins: Widths;
  fixedIds: readonly string[];
  resize: ReturnType<typeof useColumnResize>;
}) {
  const lim = resizeLimits(widths, order, id, mins, fixedIds);
  return (
    <ColumnResizeHandle
      label={label}
      width={widths[id] ?? 0}
      min={(widths[id] ?? 0) - lim.shrink}
      max={(widths[id] ?? 0) + lim.grow}
      onDragStart={resize.start}
      onDragEnd={resize.end}
      onResizeBy={(d, dragging) => resize.resizeBy(id, d, dragging)}
      onReset={() => resize.reset(id)}
    />
  );
}

const BAR_WIDTHS = [72, 46, 60, 38, 66, 52];

export function ListSkeleton({
  template,
  columns,
  blank = ["actions"],
  rows = 8,
  rowHeight,
}: {
  template: string;
  columns: string[];
  blank?: string[];
  rows?: number;
  rowHeight?: number;
}) {
  return (
    <div aria-hidden="true">
      {Array.from({ length: rows }, (_, r) => (
        <div key={r} className="grid items-center border-b border-hairline" style={{ gridTemplateColumns: template, height: rowHeight ?? "var(--nd-row-h)" }}>
          {columns.map((c, ci) => (
            <div key={c} className="px-3">
              {!blank.includes(c) && <div className="h-3 animate-pulse rounded-sm bg-raised" style={{ width: `${BAR_WIDTHS[(r + ci) % 6]}%` }} />}
            </div>
          ))}
        </div>
      ))}
    </div>
  );
}

export function listState(error: unknown, emptyText: string): { error: boolean; text: string } {
  if (error !== null && error !== undefined) return { error: true, text: `Couldn't load this list. ${errorSentence(error).sentence}` };
  return { error: false, text: emptyText };
}

export function ListState({ error, emptyText }: { error: unknown; emptyText: string }) {
  const s = listState(error, emptyText);
  return (
    <div className={`flex items-center justify-center gap-2 p-8 text-body ${s.error ? "text-loss" : "text-ink-muted"}`} role={s.error ? "alert" : undefined}>
      {s.error && <AlertCircle className="size-4" aria-hidden="true" />}
      <span>{s.text}</span>
    </div>
  );
}

export function EmptyState({
  title,
  body,
  action,
  hint,
  footer,
  dragOver,
}: {
  title: ReactNode;
  body?: ReactNode;
  action?: ReactNode;
  hint?: ReactNode;
  footer?: ReactNode;
  dragOver?: boolean;
}) {
  return (
    <div
      className={`nd-empty ${dragOver !== undefined ? "ndx-empty--drop" : ""} mx-auto w-full max-w-2xl`}
      data-drag-over={dragOver ? "true" : undefined}
    >
      <h2 className="nd-title text-ink">{title}</h2>
      {body && <div className="max-w-[420px] text-body">{body}</div>}
      {(action || hint) && (
        <div className="flex flex-wrap items-center justify-center gap-3">
          {action}
          {hint}
        </div>
      )}
      {footer && <div className="flex flex-wrap items-center justify-center gap-2 text-body">{footer}</div>}
    </div>
  );
}

/**
 * The size of a row's small button, or of a trigger that takes its place:
 * the one asked for, else extra small at compact density and small otherwise.
 */
export function useRowButtonSize(size?: "xs" | "sm"): "xs" | "sm" {
  const density = useUiStore((s) => s.density);
  return size ?? (density === "compact" ? "xs" : "sm");
}

export const rowButtonClass = (size: "xs" | "sm") => (size === "xs" ? "ndx-btn--icon-xs" : "ndx-btn--icon-sm");

export function RowActionButton({
  label,
  icon,
  disabledReason,
  onClick,
  size,
  pressed,
  trigger,
  tooltip,
}: {
  label: string;
  icon: ReactNode;
  disabledReason?: string | null;
  onClick?: () => void;
  size?: "xs" | "sm";
  pressed?: boolean;
  trigger?: ReactElement<Record<string, unknown>>;
  tooltip?: string;
}) {
  const sz = useRowButtonSize(size);
  const disabled = disabledReason !== undefined && disabledReason !== null;
  const tip = disabled ? disabledReason : (tooltip ?? label);
  if (trigger) return <Tooltip label={tip}>{trigger}</Tooltip>;
  return (
    <button
      type="button"
      data-tip={tip}
      aria-label={label}
      aria-pressed={pressed}
      aria-disabled={disabled ? "true" : undefined}
      className={`nd-btn nd-btn--ghost shrink-0 ${rowButtonClass(sz)} ${pressed ? "ndx-btn--active" : ""}`}
      onClick={(e) => {
        e.stopPropagation();
        if (!disabled) onClick?.();
      }}
      onDoubleClick={(e) => e.stopPropagation()}
    >
      {icon}
    </button>
  );
}

/** The width of an element, followed as it resizes. */
export function useMeasuredWidth(ref: React.RefObject<HTMLElement | null>) {
  const [w, setW] = useState(0);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    setW(el.clientWidth);
    const ro = new ResizeObserver(() => setW(el.clientWidth));
    ro.observe(el);
    return () => ro.disconnect();
  }, [ref]);
  return w;
}

/** The star and hide buttons of a row or an inspector. */
export function MarkButtons({
  name,
  starred,
  hidden,
  onMark,
  size,
}: {
  name: string;
  starred: boolean;
  hidden: boolean;
  onMark: (m: { star?: boolean; hidden?: boolean }) => void;
  size?: "xs" | "sm";
}) {
  return (
    <>
      <RowActionButton
        label={`${starred ? "Unstar" : "Star"} ${name}`}
        tooltip={starred ? "Unstar" : "Star"}
        size={size}
        pressed={starred}
        icon={<Star aria-hidden="true" className={starred ? "fill-current" : undefined} />}
        onClick={() => onMark({ star: !starred })}
      />
      <RowActionButton
        label={`${hidden ? "Unhide" : "Hide"} ${name}`}
        tooltip={hidden ? "Unhide" : "Hide"}
        size={size}
        pressed={hidden}
        icon={hidden ? <Eye aria-hidden="true" /> : <EyeOff aria-hidden="true" />}
        onClick={() => onMark({ hidden: !hidden })}
      />
    </>
  );
}

export function NoteIcon() {
  return (
    <span className="inline-flex shrink-0 text-ink-muted" data-tip="Has a note">
      <StickyNote className="size-3.5" aria-hidden="true" />
      <span className="sr-only">Has a note</span>
    </span>
  );
}

const TIP_DELAY_MS = 300;

/** A body cell whose text elides where its column is too narrow (the list's tooltip then reads it whole). */
export const CUT_CELL = "overflow-hidden whitespace-nowrap [&>span]:truncate";

/**
 * The text of a cell or header that its box cuts short: the first element in
 * the cell that holds text wider than itself (text only a screen reader reads
 * is clipped to nothing on purpose and does not count).
 */
function cutTextIn(cell: HTMLElement): { el: HTMLElement; text: string } | null {
  for (const el of [cell, ...cell.querySelectorAll<HTMLElement>("*")]) {
    if (el.clientWidth <= 1 || el.scrollWidth <= el.clientWidth) continue;
    const text = el.textContent?.trim() ?? "";
    if (text !== "") return { el, text };
  }
  return null;
}

/** What a list's tooltip says over an element: its own tip, with the whole of any text its cell cuts short. */
export function listTipAt(target: HTMLElement | null): { el: HTMLElement; text: string } | null {
  const tipped = target?.closest?.<HTMLElement>("[data-tip]") ?? null;
  const tip = tipped?.dataset.tip || null;
  const cell = target?.closest?.<HTMLElement>("[role=gridcell], [role=columnheader]") ?? null;
  const cut = cell ? cutTextIn(cell) : null;
  // The cut text counts where the pointer is on it, on its cell's padding, or on a tip that holds it.
  const over = cut !== null && target !== null && (cut.el.contains(target) || target === cell || (tipped?.contains(cut.el) ?? false));
  if (cut && over && !(tip ?? "").includes(cut.text)) return { el: tipped ?? cut.el, text: tip ? `${cut.text}\n${tip}` : cut.text };
  return tipped && tip ? { el: tipped, text: tip } : null;
}

/**
 * One tooltip for every element of a list marked with data-tip, and for any
 * text a cell or header cuts short: rows mount and unmount while scrolling,
 * so they carry a text instead of a tooltip each.
 */
export function ListTips({ children, className }: { children: ReactNode; className?: string }) {
  const [tip, setTip] = useState<{ text: string; x: number; y: number } | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const shown = useRef<HTMLElement | null>(null);
  const clear = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    shown.current = null;
    setTip(null);
  };
  const arm = (target: EventTarget | null) => {
    const at = listTipAt(target as HTMLElement | null);
    if ((at?.el ?? null) === shown.current) return;
    clear();
    if (!at) return;
    shown.current = at.el;
    timer.current = setTimeout(() => {
      const r = at.el.getBoundingClientRect();
      const z = zoom();
      setTip({ text: at.text, x: (r.left + r.width / 2) / z, y: (r.bottom + 6) / z });
    }, TIP_DELAY_MS);
  };
  useEffect(() => clear, []);
  return (
    <div
      className={className}
      onPointerOver={(e) => arm(e.target)}
      onPointerLeave={clear}
      onFocus={(e) => arm(e.target)}
      onBlur={clear}
      onScroll={clear}
      onPointerDown={clear}
    >
      {children}
      {tip && (
        <div
          role="tooltip"
          className="ndx-floating ndx-tooltip reveal-pop pointer-events-none fixed z-50 max-w-80 -translate-x-1/2 whitespace-pre-line"
          style={{ left: tip.x, top: tip.y }}
        >
          {tip.text}
        </div>
      )}
    </div>
  );
}

// ---- Row context menu -----------------------------------------------------

interface OpenMenu {
  rowId: string;
  x: number;
  y: number;
  menu: RowMenu;
}

export function RowContextMenu({
  label,
  build,
  children,
  className,
}: {
  label: string;
  build: (rowId: string) => RowMenu | null;
  children: ReactNode;
  className?: string;
}) {
  const [open, setOpen] = useState<OpenMenu | null>(null);
  const openFor = (row: HTMLElement, x: number, y: number) => {
    const id = row.dataset.rowId;
    if (!id) return false;
    const menu = build(id);
    if (!menu || menu.entries.length === 0) return false;
    setOpen({ rowId: id, x, y, menu });
    return true;
  };
  const close = () => {
    const id = open?.rowId;
    setOpen(null);
    requestAnimationFrame(() => {
      const row = id ? document.querySelector<HTMLElement>(`[data-row-id="${CSS.escape(id)}"]`) : null;
      if (row?.isConnected) row.focus();
    });
  };
  return (
    <div
      className={className}
      onContextMenu={(e) => {
        const row = (e.target as HTMLElement).closest<HTMLElement>("[data-row-id]");
        if (!row) return;
        e.preventDefault();
        openFor(row, e.clientX, e.clientY);
      }}
      onKeyDown={(e) => {
        if (e.key !== "ContextMenu" && !(e.key === "F10" && e.shiftKey)) return;
        const row = (e.target as HTMLElement).closest<HTMLElement>("[data-row-id]");
        if (!row) return;
        const r = row.getBoundingClientRect();
        if (openFor(row, r.left + 24, r.bottom)) e.preventDefault();
      }}
    >
      {children}
      {open && <MenuPopup label={label} at={open} onClose={close} />}
    </div>
  );
}

function MenuPopup({ label, at, onClose }: { label: string; at: OpenMenu; onClose: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState({ x: at.x, y: at.y });
  const [sub, setSub] = useState(false);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const z = zoom();
    const r = el.getBoundingClientRect();
    const x = Math.min(at.x, window.innerWidth - r.width - 8) / z;
    const y = Math.min(at.y, window.innerHeight - r.height - 8) / z;
    setPos({ x, y });
    el.querySelector<HTMLElement>("[role=menuitem]:not([aria-disabled=true])")?.focus();
  }, [at.x, at.y]);
  useEffect(() => {
    const down = (e: MouseEvent) => {
      if (!ref.current?.contains(e.target as Node)) onClose();
    };
    window.addEventListener("mousedown", down, true);
    return () => window.removeEventListener("mousedown", down, true);
  }, [onClose]);
  const onKey = (e: ReactKeyboardEvent) => {
    const items = [...(ref.current?.querySelectorAll<HTMLElement>(":scope > [role=menuitem]") ?? [])];
    const i = items.indexOf(document.activeElement as HTMLElement);
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      onClose();
    } else if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      e.stopPropagation();
      const n = items.length;
      const next = items[(i + (e.key === "ArrowDown" ? 1 : n - 1) + n) % n];
      next?.focus();
    } else if (e.key === "Tab") {
      e.preventDefault();
    }
  };
  return (
    <div
      ref={ref}
      role="menu"
      aria-label={label}
      className="ndx-floating reveal-pop fixed z-50 min-w-52 p-1 text-body"
      style={{ left: pos.x, top: pos.y }}
      onKeyDown={onKey}
      onContextMenu={(e) => e.preventDefault()}
    >
      {at.menu.entries.map((en, i) => {
        if (en.type === "separator") return <div key={i} role="separator" className="my-1 h-px bg-hairline" />;
        if (en.type === "playlist") {
          if (!at.menu.playlist) return null;
          return (
            <div key={i} className="relative" onMouseEnter={() => setSub(true)} onMouseLeave={() => setSub(false)}>
              <button
                type="button"
                role="menuitem"
                aria-haspopup="menu"
                aria-expanded={sub}
                className="flex w-full items-center justify-between rounded-sm px-2 py-1.5 text-left hover:bg-raised focus:bg-raised focus:outline-none"
                onClick={() => setSub(true)}
                onKeyDown={(e) => e.key === "ArrowRight" && setSub(true)}
              >
                {en.label}
                <span aria-hidden="true">›</span>
              </button>
              {sub && <PlaylistSubmenu target={at.menu.playlist} onDone={onClose} />}
            </div>
          );
        }
        return (
          <button
            key={en.id}
            type="button"
            role="menuitem"
            aria-disabled={en.disabled ? "true" : undefined}
            aria-keyshortcuts={en.shortcut ? shortcutAria(en.shortcut) : undefined}
            className={`flex w-full items-center justify-between gap-6 rounded-sm px-2 py-1.5 text-left hover:bg-raised focus:bg-raised focus:outline-none aria-disabled:opacity-40 ${
              en.destructive ? "text-loss" : ""
            }`}
            onClick={() => {
              if (en.disabled) return;
              onClose();
              at.menu.onAction(en.id);
            }}
          >
            <span>{en.label}</span>
            {en.shortcut && <span className="text-ink-muted">{shortcutGlyphs(en.shortcut)}</span>}
          </button>
        );
      })}
    </div>
  );
}

// ---- Row keyboard ---------------------------------------------------------

/** Tab reaches one row of a list: focusables of the other rows leave the tab order. */
export function useRovingRowFocus(container: React.RefObject<HTMLElement | null>, rowSelector: string) {
  useLayoutEffect(() => {
    const root = container.current;
    if (!root) return;
    for (const row of root.querySelectorAll<HTMLElement>(rowSelector)) {
      const active = row.tabIndex === 0;
      // Rows already in the right state are left alone: this runs on every scroll frame.
      const state = active ? "on" : "off";
      if (row.dataset.roving === state) continue;
      row.dataset.roving = state;
      for (const el of row.querySelectorAll<HTMLElement>("button, a[href], input, select, textarea, [tabindex]")) {
        if (el === row) continue;
        if (active) {
          if (el.dataset.rovingOff !== undefined) {
            const v = el.dataset.rovingOff;
            if (v === "") el.removeAttribute("tabindex");
            else el.setAttribute("tabindex", v);
            delete el.dataset.rovingOff;
          }
        } else if (el.dataset.rovingOff === undefined) {
          el.dataset.rovingOff = el.getAttribute("tabindex") ?? "";
          el.tabIndex = -1;
        }
      }
    }
  });
}

const TEXT_FIELD = "input:not([type=checkbox]):not([type=radio]):not([type=button]), textarea, select, [contenteditable='true'], [contenteditable='']";
const OUTSIDE_LISTS = "[role=dialog], [role=alertdialog], [role=menu], [role=listbox], [role=tooltip], [role=application], nav[aria-label='Sections'], [aria-label='Sections']";

type ListHandler = (e: KeyboardEvent) => void;
const listHandlers: ListHandler[] = [];
let docListener: ((e: KeyboardEvent) => void) | null = null;

function registerList(h: ListHandler) {
  listHandlers.push(h);
  if (!docListener) {
    docListener = (e) => listHandlers.at(-1)?.(e);
    document.addEventListener("keydown", docListener);
  }
  return () => {
    const i = listHandlers.lastIndexOf(h);
    if (i >= 0) listHandlers.splice(i, 1);
    if (listHandlers.length === 0 && docListener) {
      document.removeEventListener("keydown", docListener);
      docListener = null;
    }
  };
}

function focusSidebarCurrent() {
  const nav = document.querySelector<HTMLElement>("[aria-label='Sections']");
  const el = nav?.querySelector<HTMLElement>("[data-sidebar-current='true']") ?? nav?.querySelector<HTMLElement>("[aria-current='page']");
  el?.focus();
}

const inspectorRegion = () => document.querySelector<HTMLElement>("[role=complementary][aria-label='Inspector']");

export function useRowKeyboardNavigation({
  ids,
  selectedId,
  onSelect,
  scrollToIndex,
  focusRetryKey,
  onSpace,
  onKeyMove,
}: {
  ids: readonly string[];
  selectedId: string | null;
  onSelect: (id: string) => void;
  scrollToIndex: (index: number) => void;
  focusRetryKey?: unknown;
  onSpace?: (index: number) => void;
  /** A list key moved the selection to this index (after it is selected); `waited` is how long the key waited for the page, in ms. */
  onKeyMove?: (index: number, waited: number) => void;
}) {
  const tabbableId = selectedId !== null && ids.includes(selectedId) ? selectedId : (ids[0] ?? null);
  const pending = useRef<{ id: string; focus: boolean } | null>(null);
  const setInspectorOpen = useUiStore((s) => s.setInspectorOpen);
  const requestInspectorFocus = useUiStore((s) => s.requestInspectorFocus);
  const state = useRef({ ids, selectedId, onSelect, scrollToIndex, onSpace, onKeyMove, tabbableId });
  state.current = { ids, selectedId, onSelect, scrollToIndex, onSpace, onKeyMove, tabbableId };

  const moveTo = useCallback((index: number, focus: boolean) => {
    const s = state.current;
    const id = s.ids[index];
    if (id === undefined) return;
    s.scrollToIndex(index);
    s.onSelect(id);
    pending.current = { id, focus };
  }, []);
  // Only a key that lands on another row tells the owner: Home on the first row moves nothing.
  const keyMove = useCallback(
    (from: number, to: number, focus: boolean, e: { timeStamp: number }) => {
      moveTo(to, focus);
      if (to !== from) state.current.onKeyMove?.(to, Math.max(0, performance.now() - e.timeStamp));
    },
    [moveTo],
  );

  useEffect(() => {
    const p = pending.current;
    if (!p) return;
    const row = document.querySelector<HTMLElement>(`[data-row-id="${CSS.escape(p.id)}"]`);
    if (!row) return;
    row.scrollIntoView({ block: "nearest" });
    if (p.focus) row.focus({ preventScroll: true });
    pending.current = null;
  });
  // The virtualiser may render the row only after a scroll: the retry key reruns the effect above.
  void focusRetryKey;

  const openInspector = useCallback(() => {
    setInspectorOpen(true);
    requestInspectorFocus();
  }, [setInspectorOpen, requestInspectorFocus]);

  const onRowKeyDown = useCallback(
    (e: ReactKeyboardEvent<HTMLElement>) => {
      if (e.target !== e.currentTarget) return;
      const s = state.current;
      const id = e.currentTarget.dataset.rowId ?? null;
      const index = id === null ? -1 : s.ids.indexOf(id);
      if (e.key === "ArrowRight") {
        e.preventDefault();
        openInspector();
        return;
      }
      if (e.key === "ArrowLeft") {
        e.preventDefault();
        focusSidebarCurrent();
        return;
      }
      if (e.key === " " && s.onSpace) {
        e.preventDefault();
        s.onSpace(index);
        return;
      }
      const to = rowKeyTarget(e.key, index, s.ids.length);
      if (to !== null) {
        e.preventDefault();
        keyMove(index, to, true, e);
      }
    },
    [keyMove, openInspector],
  );

  useEffect(
    () =>
      registerList((e) => {
        const s = state.current;
        const t = e.target as HTMLElement | null;
        if (e.defaultPrevented && !t?.closest?.("[aria-disabled='true']")) return;
        if (e.metaKey || e.ctrlKey || e.altKey || s.ids.length === 0) return;
        if (t?.closest?.(TEXT_FIELD) || t?.closest?.(OUTSIDE_LISTS)) return;
        const inInspector = !!t?.closest?.("[role=complementary][aria-label='Inspector']");
        const inRow = !!t?.closest?.("[data-row-id]");
        if (e.key === "ArrowLeft" && inInspector) {
          e.preventDefault();
          if (s.tabbableId) document.querySelector<HTMLElement>(`[data-row-id="${CSS.escape(s.tabbableId)}"]`)?.focus();
          return;
        }
        if (e.key === "ArrowRight" && !inRow && !inInspector) {
          e.preventDefault();
          openInspector();
          return;
        }
        const index = s.selectedId === null ? -1 : s.ids.indexOf(s.selectedId);
        const to = rowKeyTarget(e.key, index, s.ids.length);
        if (to === null) return;
        e.preventDefault();
        keyMove(index, to, inRow, e);
        if (inInspector) requestAnimationFrame(() => inspectorRegion()?.focus());
      }),
    [keyMove, openInspector],
  );

  return { tabbableId, onRowKeyDown, moveTo };
}
