// The inspector of the selected project: its actions, online-only state,
// readout cards, note and five tabs of facts.

import { ProjectBouncesSection } from "../../components/bounces/ProjectBouncesSection";
import { Popover } from "@base-ui/react/popover";
import { AudioLines, ChevronDown, FolderOpen, History, HelpCircle, Info, Plug, Rows3, Star } from "lucide-react";
import { useState, type ReactNode } from "react";
import { api } from "../../core/api";
import type { DownloadPlanDto, ProjectDetailDto, ProjectRowDto } from "../../core/dto";
import { showError } from "../../core/errors";
import { useDownloadPlan, useProject } from "../../core/queries";
import { useStartScan } from "../../components/folders/useStartScan";
import { NotesSection } from "../../components/inspector/NotesSection";
import {
  Bar,
  InspectorHeader,
  InspectorList,
  InspectorListRow,
  InspectorRow,
  InspectorSection,
  InspectorSkeleton,
  ReadoutBand,
  ReadoutCard,
} from "../../components/inspector/parts";
import { changesText, formatStorage, pathTail, tabsShowLabels, tempoChangesLine, versionCardText } from "../../components/inspector/text";
import { RowActionButton } from "../../components/list/ListParts";
import { usePortalHost } from "../../components/ui/portalHost";
import { useUiStore } from "../../state/ui";
import { beatPosition, describeKey, keyHue, statusLabel, statusReason, tempoAutomated, unknownContents } from "./model";
import { OnlineOnlyPanel, providerOf } from "./OnlineOnly";
import { KeyBadge, ProjectActions } from "./ProjectsTable";
import { displayName, formatDay } from "../../core/format";
import { REVEAL } from "../../core/platform";

export const GONE_TEXT = "That project is no longer in the library — scan again to refresh it.";


export function ProjectInspector({ id }: { id: number | null }) {
  const detail = useProject(id);
  if (id === null) return <InspectorEmpty text="Select a project." />;
  if (detail.isPending && detail.fetchStatus !== "idle") return <InspectorSkeleton />;
  if (!detail.data) return <InspectorEmpty text={GONE_TEXT} />;
  return <ProjectDetail detail={detail.data} />;
}

function InspectorEmpty({ text }: { text: string }) {
  return (
    <div className="p-4">
      <div className="nd-empty ndx-empty--compact">{text}</div>
    </div>
  );
}

function ProjectDetail({ detail }: { detail: ProjectDetailDto }) {
  const p = detail.project;
  const start = useStartScan();
  const width = useUiStore((s) => s.inspectorWidth);
  const online = p.status === "cloud_only";
  const plan = useDownloadPlan(online ? { kind: "one", id: p.id } : null, online);
  const narrow = width < 340;
  return (
    <div className="flex flex-col p-4 pb-8" data-testid="project-inspector">
      <InspectorHeader
        title={displayName(p.name)}
        actions={<ProjectActions row={p} startScan={() => start(null)} third={<BackupsButton project={p} />} className="flex flex-wrap items-center justify-center gap-1.5" />}
      />
      {online && <OnlineOnlyPanel project={p} plan={plan.data} />}
      <div className="mt-4">
        <ReadoutBand>
          <BpmCard project={p} narrow={narrow} />
          <KeyCard project={p} narrow={narrow} />
          <ReadoutCard label="Version" size="sm" value={versionCardText(p.live_version)} narrow={narrow} />
          <ReadoutCard label="Modified" size="sm" value={formatDay(p.mtime)} narrow={narrow} />
        </ReadoutBand>
      </div>
      <NotesSection address={{ kind: "project", key: p.root_path }} />
      <ProjectTabs detail={detail} plan={plan.data} width={width} />
    </div>
  );
}

// ---- Cards --------------------------------------------------------------

function BpmCard({ project: p, narrow }: { project: ProjectRowDto; narrow: boolean }) {
  const unknown = unknownContents(p) || p.tempo === null;
  const automated = !unknown && tempoAutomated(p);
  const words = `automated · ${changesText(p.tempo_changes)}`;
  return (
    <ReadoutCard
      label="BPM"
      value={unknown ? "—" : p.tempo!.toFixed(1)}
      narrow={narrow}
      title={automated ? words : undefined}
      sub={automated ? <TempoChanges project={p} words={words} /> : undefined}
    />
  );
}

function TempoChanges({ project: p, words }: { project: ProjectRowDto; words: string }) {
  const host = usePortalHost();
  const total = Math.max(p.tempo_events_total, p.tempo_events.length);
  return (
    <Popover.Root>
      <Popover.Trigger className="ndx-link inline-flex items-center gap-0.5 text-[12px]" aria-label={words}>
        {words}
        <ChevronDown className="size-3" aria-hidden="true" />
      </Popover.Trigger>
      <Popover.Portal container={host}>
        <Popover.Positioner side="bottom" align="start" sideOffset={6}>
          <Popover.Popup aria-label="Tempo changes" className="ndx-floating reveal-pop ui-zoom-popup w-64 p-2 text-body">
            <ul className="max-h-64 overflow-y-auto tabular-nums">
              {p.tempo_events.map((e, i) => (
                <li key={i} className="flex justify-between px-1 py-0.5">
                  <span className="text-ink-muted">{beatPosition(e.time_beats, p.time_signature)}</span>
                  <span>→ {e.bpm.toFixed(1)}</span>
                </li>
              ))}
            </ul>
            {p.tempo_events_truncated && (
              <p className="mt-1 px-1 text-[12px] text-ink-muted">
                Showing the first {p.tempo_events.length.toLocaleString()} of {total.toLocaleString()}
              </p>
            )}
          </Popover.Popup>
        </Popover.Positioner>
      </Popover.Portal>
    </Popover.Root>
  );
}

const SWATCH_STATES = new Set(["set", "disagree", "detected"]);
const WHY_STATES = new Set(["disagree", "uncertain", "unknown"]);

function KeyCard({ project: p, narrow }: { project: ProjectRowDto; narrow: boolean }) {
  const showConfidence = useUiStore((s) => s.showKeyConfidence);
  const host = usePortalHost();
  const d = describeKey(p, showConfidence);
  const hue = SWATCH_STATES.has(d.state) ? keyHue(d.shown) : null;
  const why = WHY_STATES.has(d.state);
  return (
    <ReadoutCard
      label="Key"
      value={d.shown ?? "—"}
      narrow={narrow}
      tabular={false}
      sub={d.note}
      title={why ? undefined : d.explanation}
      adornment={hue ? <span className="size-2.5 shrink-0 rounded-full" style={{ background: `var(--key-${hue}-bg)` }} aria-hidden="true" /> : undefined}
      corner={
        why ? (
          <Popover.Root>
            <Popover.Trigger className="nd-btn nd-btn--ghost ndx-btn--icon-xs" aria-label="Why?">
              <HelpCircle aria-hidden="true" />
            </Popover.Trigger>
            <Popover.Portal container={host}>
              <Popover.Positioner side="bottom" align="end" sideOffset={6}>
                <Popover.Popup className="ndx-floating reveal-pop ui-zoom-popup max-w-64 p-3 text-body">{d.explanation}</Popover.Popup>
              </Popover.Positioner>
            </Popover.Portal>
          </Popover.Root>
        ) : undefined
      }
    />
  );
}

// ---- Backups ------------------------------------------------------------

export const backupsLabel = (n: number) => `Backups (${n})`;

function BackupsButton({ project: p }: { project: ProjectRowDto }) {
  const host = usePortalHost();
  const [open, setOpen] = useState(false);
  const label = backupsLabel(p.backups);
  if (p.backups === 0) return <RowActionButton label={label} icon={<History aria-hidden="true" />} disabledReason="No backups" size="sm" />;
  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <Popover.Trigger className="nd-btn nd-btn--ghost ndx-btn--icon-sm" aria-label={label} data-tip={label}>
        <History aria-hidden="true" />
      </Popover.Trigger>
      <Popover.Portal container={host}>
        <Popover.Positioner side="bottom" align="center" sideOffset={6}>
          <Popover.Popup className="ndx-floating reveal-pop ui-zoom-popup w-72 p-1 text-body">
            {open && <BackupsMenu projectId={p.id} onDone={() => setOpen(false)} />}
          </Popover.Popup>
        </Popover.Positioner>
      </Popover.Portal>
    </Popover.Root>
  );
}

/** The backups of a project, newest first; choosing one opens it in Live. */
export function BackupsMenu({ projectId, onDone }: { projectId: number; onDone?: () => void }) {
  const detail = useProject(projectId);
  const backups = (detail.data?.set_files ?? []).filter((f) => f.is_backup);
  return (
    <div role="menu" aria-label="Backups (newest first)" className="flex flex-col">
      <div className="px-2 py-1.5 text-[12px] font-medium text-ink-muted">Backups (newest first)</div>
      <div className="max-h-80 overflow-y-auto">
        {detail.isPending ? (
          <div className="px-2 py-1.5 text-ink-muted">Loading…</div>
        ) : backups.length === 0 ? (
          <div className="px-2 py-1.5 text-ink-muted">No backups</div>
        ) : (
          backups.map((f) => (
            <button
              key={f.path}
              type="button"
              role="menuitem"
              title={f.path}
              className="flex w-full items-center justify-between gap-3 rounded-sm px-2 py-1.5 text-left hover:bg-raised focus:bg-raised focus:outline-none"
              onClick={() => {
                onDone?.();
                api.openInLive(f.path, null).catch((e: unknown) => showError(e));
              }}
            >
              <span className="truncate tabular-nums">{f.backup_stamp ?? displayName(f.file_name)}</span>
              <span className="shrink-0 text-[12px] text-ink-muted">
                {formatDay(f.mtime)} · {formatStorage(f.size)}
              </span>
            </button>
          ))
        )}
      </div>
    </div>
  );
}

// ---- Tabs ---------------------------------------------------------------

const TABS = [
  { id: "overview", label: "Overview", icon: Info },
  { id: "tracks", label: "Tracks", icon: Rows3 },
  { id: "plugins", label: "Plugins", icon: Plug },
  { id: "samples", label: "Samples", icon: AudioLines },
  { id: "backups", label: "Backups", icon: History },
] as const;
type TabId = (typeof TABS)[number]["id"];

function ProjectTabs({ detail, plan, width }: { detail: ProjectDetailDto; plan: DownloadPlanDto | undefined; width: number | null }) {
  const [tab, setTab] = useState<TabId>("overview");
  const labels = tabsShowLabels(width);
  return (
    <div className="mt-6">
      <div role="tablist" aria-label="Project details" className="nd-segmented flex w-full">
        {TABS.map((t) => {
          const Icon = t.icon;
          return (
            <button
              key={t.id}
              type="button"
              role="tab"
              id={`project-tab-${t.id}`}
              aria-selected={tab === t.id}
              aria-controls={`project-panel-${t.id}`}
              aria-label={labels ? undefined : t.label}
              data-tip={labels ? undefined : t.label}
              className="flex min-w-0 flex-1 items-center justify-center !px-1"
              onClick={() => setTab(t.id)}
            >
              {labels ? <span className="truncate">{t.label}</span> : <Icon className="size-4" aria-hidden="true" />}
            </button>
          );
        })}
      </div>
      <div role="tabpanel" id={`project-panel-${tab}`} aria-labelledby={`project-tab-${tab}`}>
        {tab === "overview" && <OverviewTab detail={detail} plan={plan} />}
        {tab === "tracks" && <TracksTab detail={detail} />}
        {tab === "plugins" && <PluginsTab detail={detail} />}
        {tab === "samples" && <SamplesTab detail={detail} />}
        {tab === "backups" && <SetFilesTab detail={detail} />}
      </div>
    </div>
  );
}

function Badge({ tone, children }: { tone: "neutral" | "caution"; children: ReactNode }) {
  return <span className={`nd-status text-[12px] ${tone === "caution" ? "nd-status--caution text-caution" : "text-ink-muted"}`}>{children}</span>;
}

export const finishedText = (p: Pick<ProjectRowDto, "finished" | "finished_hint">) =>
  p.finished ? "Yes" : p.finished_hint ? "Probably (render found)" : "No";

function OverviewTab({ detail, plan }: { detail: ProjectDetailDto; plan: DownloadPlanDto | undefined }) {
  const p = detail.project;
  const online = p.status === "cloud_only";
  const unknown = unknownContents(p);
  const mainSize = detail.set_files.find((f) => f.is_main)?.size ?? null;
  const n = (v: number) => v.toLocaleString();
  return (
    <div>
      <ProjectBouncesSection projectId={p.id} projectName={p.name} />
      <InspectorSection title="Musical">
        <InspectorRow label="Time signature" value={p.time_signature ?? "—"} />
        <InspectorRow label="Key detail" value={<KeyBadge row={p} />} last={!tempoAutomated(p)} />
        {tempoAutomated(p) && <InspectorRow label="Tempo changes" wide last value={tempoChangesLine(p.tempo_events, p.tempo_changes, p.time_signature)} />}
      </InspectorSection>
      <InspectorSection title="Content">
        {unknown ? (
          <InspectorRow label="Tracks, plugins, samples" value="After it's downloaded" last />
        ) : (
          <>
            <InspectorRow label="Tracks" value={n(p.track_count)} />
            <InspectorRow label="Devices" value={n(p.device_count)} />
            <InspectorRow label="Plugins" value={n(p.plugin_count)} />
            <InspectorRow label="Samples" value={n(p.sample_count)} />
            <InspectorRow label="Missing" value={p.missing_count > 0 ? <Badge tone="caution">{n(p.missing_count)}</Badge> : "0"} last />
          </>
        )}
      </InspectorSection>
      <InspectorSection title="File">
        <InspectorRow
          label="Status"
          value={p.status === "ok" ? statusLabel(p.status) : <Badge tone={p.status === "cloud_only" || p.status === "missing" ? "neutral" : "caution"}>{statusLabel(p.status)}</Badge>}
        />
        {statusReason(p.status) && <InspectorRow label="Why" value={statusReason(p.status)} wide />}
        {online && plan && <InspectorRow label="Stored in" value={providerOf(p, plan)} />}
        <InspectorRow label="Finished" value={finishedText(p)} />
        <InspectorRow
          label="Size"
          value={online && plan ? `${formatStorage(plan.sets_bytes)} set · ${formatStorage(plan.folders_bytes)} folder` : formatStorage(mainSize)}
        />
        <InspectorRow
          label="Path"
          wide
          last
          value={
            <span className="flex items-center gap-1">
              <span className="min-w-0 flex-1 truncate select-text" title={p.root_path}>
                {pathTail(p.root_path)}
              </span>
              <RowActionButton label={REVEAL} size="xs" icon={<FolderOpen aria-hidden="true" />} onClick={() => void api.revealPath(p.root_path).catch((e: unknown) => showError(e))} />
            </span>
          }
        />
      </InspectorSection>
    </div>
  );
}

interface BarItem {
  key: string | number;
  primary: ReactNode;
  extra?: ReactNode;
  value: number;
  title: string;
}

/** A list whose rows end in a bar against the largest value of the list. */
function BarList({ items, empty }: { items: BarItem[]; empty: string }) {
  const max = Math.max(1, ...items.map((i) => i.value));
  return (
    <div className="mt-3">
      <InspectorList count={items.length} empty={empty}>
        {items.map((it, i) => (
          <InspectorListRow
            key={it.key}
            last={i === items.length - 1}
            primary={it.primary}
            trailing={
              <>
                {it.extra}
                <Bar value={it.value} max={max} title={it.title} />
              </>
            }
          />
        ))}
      </InspectorList>
    </div>
  );
}

function TracksTab({ detail }: { detail: ProjectDetailDto }) {
  const items = detail.tracks.map((t) => ({
    key: t.idx,
    primary: <span title={t.name}>{t.name}</span>,
    extra: <span className="text-[12px]">{t.kind}</span>,
    value: t.device_count,
    title: `${t.device_count} devices, ${t.clip_count} clips`,
  }));
  return <BarList items={items} empty="No tracks." />;
}

function PluginsTab({ detail }: { detail: ProjectDetailDto }) {
  // A plug-in saved in two formats is two rows of one name: each says its
  // format, in capitals as the Plugins page writes it.
  const items = detail.plugins.map((p) => ({
    key: `${p.name}\u0000${p.format}`,
    primary: <span title={p.name}>{p.name}</span>,
    extra: <span className="text-[12px]">{p.format.toUpperCase()}</span>,
    value: p.instances,
    title: `${p.instances} instances`,
  }));
  return <BarList items={items} empty="No plugins." />;
}

function SamplesTab({ detail }: { detail: ProjectDetailDto }) {
  return (
    <div className="mt-3">
      <InspectorList count={detail.missing_samples.length} empty="No missing samples.">
        {detail.missing_samples.map((path, i) => (
          <InspectorListRow
            key={path}
            last={i === detail.missing_samples.length - 1}
            title={path}
            primary={<span className="text-[12px]">{path}</span>}
            trailing={<Badge tone="caution">Missing</Badge>}
          />
        ))}
      </InspectorList>
    </div>
  );
}

function SetFilesTab({ detail }: { detail: ProjectDetailDto }) {
  return (
    <div className="mt-3">
      <InspectorList count={detail.set_files.length} empty="No set files found.">
        {detail.set_files.map((f, i) => (
          <InspectorListRow
            key={f.path}
            last={i === detail.set_files.length - 1}
            title={f.path}
            primary={
              <span className="flex min-w-0 items-center gap-1.5">
                {f.is_main && <Star className="size-3.5 shrink-0 fill-current text-caution" aria-label="Main set" role="img" />}
                <span className="truncate">{displayName(f.file_name)}</span>
              </span>
            }
            trailing={
              <span className="text-[12px] tabular-nums">
                {formatDay(f.mtime)} · {formatStorage(f.size)}
              </span>
            }
          />
        ))}
      </InspectorList>
    </div>
  );
}
