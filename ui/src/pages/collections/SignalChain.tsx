// The "Signal chain" section of a chain's view: the wiring diagram laid out
// for the section's width, or the same devices as a table.

import { AudioLines, Flame, Funnel, Gauge, Repeat, SlidersHorizontal, WavesHorizontal } from "lucide-react";
import { useLayoutEffect, useMemo, useRef, useState, type ComponentType } from "react";
import type { CatalogueItemDto } from "../../core/dto";
import { layoutChainDiagram, rackTitle, tileLabel, type TileView, type Wire } from "./diagram";
import { Badge } from "./parts";
import { useCollectionsStore } from "./store";
import { WORDS } from "../../core/platform";

const ICON: Record<string, ComponentType<{ className?: string; "aria-hidden"?: boolean }>> = {
  "audio-lines": AudioLines,
  gauge: Gauge,
  flame: Flame,
  funnel: Funnel,
  repeat: Repeat,
  "sliders-horizontal": SlidersHorizontal,
  "waves-horizontal": WavesHorizontal,
};

export const FLAT_NOTE = "A rack inside a rack is drawn flat, with its devices in a row in Live's order.";

function Availability({ v }: { v: TileView }) {
  if (v.availability === "installed") return <Badge tone="gain">Installed</Badge>;
  if (v.availability === "other_format") return <Badge tone="neutral">You have it as {v.otherFormats.join(" or ")}</Badge>;
  if (v.availability === "missing") return <Badge tone="caution">Missing</Badge>;
  if (v.availability === "live") return <span className="text-label text-ink-muted">Live device</span>;
  return null;
}

const shift = (w: Wire) => w.points.map(([x, y]) => `${x + 0.5},${y + 0.5}`).join(" ");

function Diagram({ item, width }: { item: CatalogueItemDto; width: number }) {
  const layout = useMemo(() => layoutChainDiagram(item.diagram!, item.title, item.plugins, width), [item, width]);
  return (
    <>
      <figure aria-label={`Signal chain of ${item.title}`} className="relative m-0 overflow-x-auto" style={{ height: layout.height }}>
        <div className="relative" style={{ width: layout.width, height: layout.height }}>
          <svg className="absolute inset-0 text-ink-muted" width={layout.width} height={layout.height} aria-hidden="true">
            <defs>
              <marker id="chain-arrow" viewBox="0 0 6 6" refX="6" refY="3" markerWidth="6" markerHeight="6" orient="auto">
                <path d="M0,0 L6,3 L0,6 z" fill="currentColor" />
              </marker>
            </defs>
            {layout.racks.map((r, i) => (
              <rect key={i} x={r.x + 0.5} y={r.y + 0.5} width={r.w} height={r.h} rx="8" className="fill-transparent stroke-[var(--nd-hairline-strong)]" />
            ))}
            {layout.wires.map((w, i) => (
              <polyline key={i} points={shift(w)} fill="none" stroke="currentColor" strokeWidth="1" markerEnd={w.arrow ? "url(#chain-arrow)" : undefined} />
            ))}
          </svg>
          {layout.racks.map((r, i) => (
            <div key={i}>
              <span className="absolute truncate text-label text-ink" style={{ left: r.x + 12, top: r.y + 8, maxWidth: r.w - 24 }}>
                {rackTitle(r.name, r.lanes)}
              </span>
              {r.labels.map((l, k) => (
                <span key={k} className="absolute -translate-y-full truncate text-label text-ink-muted" style={{ left: l.x, top: l.y, maxWidth: 120 }}>
                  {l.text}
                </span>
              ))}
            </div>
          ))}
          {layout.pills.map((p) => (
            <span key={p.text} className="absolute flex items-center justify-center rounded-full border border-hairline text-label text-ink-muted" style={{ left: p.x, top: p.y, width: p.w, height: p.h }}>
              {p.text}
            </span>
          ))}
          <ul aria-label="Devices" className="m-0 list-none p-0">
            {layout.tiles.map((t) => {
              const Icon = t.view.icon ? (ICON[t.view.icon] ?? AudioLines) : null;
              const own = t.view.availability === "live" || t.view.availability === null;
              const missing = t.view.availability === "missing";
              return (
                <li
                  key={t.n}
                  aria-label={tileLabel(t.n, t.view)}
                  className={`ndx-chain-tile absolute flex flex-col gap-0.5 rounded-md p-1.5 text-label ${own ? "ndx-chain-tile--live" : missing ? "ndx-chain-tile--missing" : ""}`}
                  style={{ left: t.x, top: t.y, width: t.w, height: t.h }}
                  data-flat={t.flat ? "true" : undefined}
                >
                  <span className="flex items-center gap-1.5 text-ink-muted">
                    <span className="tabular-nums">{t.n}</span>
                    {Icon ? <Icon className="size-3.5" aria-hidden={true} /> : <span className="font-medium">{t.view.initials}</span>}
                  </span>
                  <span className={`line-clamp-2 ${own ? "" : "text-ink"}`}>{t.view.name}</span>
                  {t.view.maker && <span className="truncate text-ink-muted">{t.view.maker}</span>}
                  <span className="mt-auto flex items-center justify-between gap-1">
                    <Availability v={t.view} />
                    {t.view.format && <span className="text-ink-muted">{t.view.format}</span>}
                  </span>
                </li>
              );
            })}
          </ul>
        </div>
      </figure>
      {layout.flattened && <p className="text-label text-ink-muted">{FLAT_NOTE}</p>}
    </>
  );
}

function ListForm({ item }: { item: CatalogueItemDto }) {
  const layout = useMemo(() => layoutChainDiagram(item.diagram!, item.title, item.plugins, Number.MAX_SAFE_INTEGER), [item]);
  return (
    <>
      <table aria-label={`Signal chain of ${item.title}`} className="w-full text-left text-body">
        <thead className="text-label text-ink-muted">
          <tr>
            <th className="py-1 font-normal">#</th>
            <th className="py-1 font-normal">Device</th>
            <th className="py-1 font-normal">Maker</th>
            <th className="py-1 font-normal">Format</th>
            <th className="py-1 font-normal">On this {WORDS.computer}</th>
          </tr>
        </thead>
        <tbody>
          {layout.tiles.map((t) => (
            <tr key={t.n} className="border-t border-hairline">
              <td className="py-1 tabular-nums">{t.n}</td>
              <td className="py-1 text-ink">{t.view.name}</td>
              <td className="py-1 text-ink-muted">{t.view.maker}</td>
              <td className="py-1 text-ink-muted">{t.view.format ?? "Live"}</td>
              <td className="py-1">{t.view.availability === "live" || t.view.availability === null ? <span className="text-ink-muted">Always there</span> : <Availability v={t.view} />}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {layout.flattened && <p className="text-label text-ink-muted">{FLAT_NOTE}</p>}
    </>
  );
}

const LEGEND: [string, string, string | null][] = [
  ["Plugin", "Plugin", "ndx-chain-swatch"],
  ["Live device", "Live's own device", "ndx-chain-swatch ndx-chain-swatch--live"],
  ["Rack", "Rack (its chains play side by side)", "ndx-chain-swatch bg-transparent"],
  ["Installed", `Installed on this ${WORDS.computer}`, null],
  ["Missing", "Missing (Live opens it switched off)", "ndx-chain-swatch ndx-chain-swatch--missing"],
  ["Other format", "In another format", null],
];

export function SignalChainSection({ item }: { item: CatalogueItemDto }) {
  const view = useCollectionsStore((s) => s.chainView);
  const setView = useCollectionsStore((s) => s.setChainView);
  const ref = useRef<HTMLElement>(null);
  const [width, setWidth] = useState(960);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const measure = () => setWidth(Math.max(320, Math.floor(el.clientWidth || 960)));
    measure();
    const ro = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    ro?.observe(el);
    return () => ro?.disconnect();
  }, []);
  const counts = useMemo(() => {
    if (!item.diagram) return null;
    const l = layoutChainDiagram(item.diagram, item.title, item.plugins, Number.MAX_SAFE_INTEGER);
    return { ready: l.tiles.filter((t) => t.view.availability === "live" || t.view.availability === "installed").length, count: l.count };
  }, [item]);
  return (
    <section ref={ref} aria-label="Signal chain" className="flex flex-col gap-3" data-testid="signal-chain">
      <div className="flex flex-wrap items-center gap-3">
        <h2 className="text-[12px] font-medium text-ink-muted">Signal chain</h2>
        {counts && (
          <span className="text-label text-ink-muted tabular-nums">
            {counts.ready} of {counts.count} ready on this {WORDS.computer}
          </span>
        )}
        <div className="nd-segmented ml-auto flex" role="radiogroup" aria-label="Show the chain as">
          {(["diagram", "list"] as const).map((v) => (
            <button key={v} type="button" role="radio" aria-checked={view === v} aria-pressed={view === v} onClick={() => setView(v)}>
              {v === "diagram" ? "Diagram" : "List"}
            </button>
          ))}
        </div>
      </div>
      {!item.diagram ? <p className="text-body text-ink-muted">This chain has no diagram.</p> : view === "list" ? <ListForm item={item} /> : <Diagram item={item} width={width} />}
      <ul className="flex flex-wrap gap-3 text-label text-ink-muted" aria-label="Legend">
        {LEGEND.map(([word, tip, swatch]) => (
          <li key={word} className={`flex items-center gap-1.5 ${word === "Installed" ? "text-gain" : word === "Missing" ? "text-caution" : ""}`} title={tip}>
            {swatch && <span className={swatch} aria-hidden="true" />}
            {word}
          </li>
        ))}
      </ul>
    </section>
  );
}
