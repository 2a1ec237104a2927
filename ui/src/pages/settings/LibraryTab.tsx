// The Library tab: how the library keeps itself up to date, bounces, hidden
// projects, Crate Dig, online-only projects, sample analysis, installed
// chains and the library database. Each panel's polls run only while it is
// drawn, and the tab draws its panels only while it is shown.

import { useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { toast } from "sonner";
import { writeStyle } from "../../components/crateDig/parts";
import { crateDigSounds } from "../../components/crateDig/sounds";
import { useBounceDialogs } from "../../components/bounces/actions";
import { SorterSummaryCard } from "../../components/filing/SorterSummaryCard";
import { useStartScan } from "../../components/folders/useStartScan";
import { ConfirmDialog } from "../../components/ui/ConfirmDialog";
import { ProgressMeter } from "../../components/ui/ProgressMeter";
import { ReasonButton } from "../../components/ui/ReasonButton";
import { Tooltip } from "../../components/ui/Tooltip";
import { useDownloadStore } from "../../components/downloads/model";
import { api } from "../../core/api";
import { refreshBounceViews, refreshLibraryViews } from "../../core/cache";
import type { AnalysisStatusDto, BounceMatchEvent, BounceMatchLastRunDto, BounceMatchStatusDto, CoverageDto, SettingsDto } from "../../core/dto";
import { errorSentence, showError } from "../../core/errors";
import { formatAgo, formatBytes, formatDay } from "../../core/format";
import { useAnalysisStatus, useBackgroundStatus, useBounceWatchStatus, useStats } from "../../core/hooks";
import { useBounceMatchStatus, useCatalogueInstalled, useCoverage, useDoctor, useIncludeRenders, useSettings, useUnanalysable } from "../../core/queries";
import { queryKeys } from "../../core/queryKeys";
import { runWrite } from "../../core/writes";
import { useProjectsTableStore } from "../projects/store";
import { useUiStore } from "../../state/ui";
import { runMatchPass } from "./FolderPanels";
import {
  analysisButtons,
  analysisErrorLine,
  analysisOwed,
  analysisState,
  backgroundBusy,
  backgroundWords,
  gateLine,
  legacyText,
  onlineOnlyText,
  unanalysableReason,
  unanalysableText,
} from "./libraryWords";
import { SHOWN_DEFAULTS } from "./model";
import { ActionRow, ChoiceGroup, Field, SettingsPanel, SwitchRow, Well } from "./parts";
import { onOff, writeSetting } from "./write";
import { REVEAL, WORDS } from "../../core/platform";

const n = (v: number) => v.toLocaleString();

/** The cached settings, or the defaults while they have not arrived. */
function useShownSettings(): SettingsDto {
  return useSettings().data ?? SHOWN_DEFAULTS;
}

// ---- Scanning ----------------------------------------------------------------------

function ScanningPanel() {
  const qc = useQueryClient();
  const settings = useShownSettings();
  const stats = useStats();
  const background = useBackgroundStatus();
  const startScan = useStartScan();
  const write = async (key: string, value: string) => {
    if (await writeSetting(qc, key, value, true)) await qc.invalidateQueries({ queryKey: queryKeys.background });
  };
  const words = backgroundWords(background.data);
  const off = !settings.background_scan;
  return (
    <SettingsPanel title="Scanning" headingId="scanning-h">
      <SwitchRow
        label="Keep the library up to date automatically"
        hint="Re-reads a set a few seconds after you save it."
        checked={settings.background_scan}
        onChange={(on) => void write("background_scan", onOff(on))}
      >
        <p className="text-label text-ink-muted" data-testid="background-line">
          {words && <span className={`nd-status ${backgroundBusy(background.data) ? "nd-status--progress" : ""}`}>{words}</span>}
          {" · Last scan "}
          {formatAgo(stats.data?.last_scan_finished_at ?? null)}
        </p>
      </SwitchRow>
      <div className={off ? "opacity-50" : undefined} aria-disabled={off ? "true" : undefined} data-testid="scan-intensity">
        <ChoiceGroup
          caption="Scan intensity"
          name="scan-intensity-setting"
          value={settings.scan_intensity}
          onChange={(v) => void write("scan_intensity", v)}
          choices={[
            { value: "low", label: "Low", hint: "One project at a time.", disabled: off },
            { value: "normal", label: "Normal", hint: "A few projects at a time.", disabled: off },
          ]}
        />
      </div>
      <div>
        <button type="button" className="nd-btn nd-btn--sm" onClick={() => startScan(null, true)}>
          Rebuild (re-read every project)
        </button>
      </div>
    </SettingsPanel>
  );
}

// ---- Bounces -------------------------------------------------------------------------

/** What the bounces panel does: the watch switch, a match pass started or stopped, and the learning reset. */
function useBouncesActions(m: BounceMatchStatusDto | undefined) {
  const qc = useQueryClient();
  const [message, setMessage] = useState<string | null>(null);
  const [askReset, setAskReset] = useState(false);

  const setWatch = async (on: boolean) => {
    try {
      await api.setSetting("bounce_watch", onOff(on));
    } catch (e) {
      showError(e);
    }
    await Promise.all([qc.invalidateQueries({ queryKey: queryKeys.settings }), refreshBounceViews(qc)]);
  };
  const pressMatch = () => {
    if (m?.running) {
      api.bounceMatchStop().catch((e: unknown) => showError(e));
      return;
    }
    setMessage(null);
    void runMatchPass(qc, "all", (byScan) => setMessage(byScan ? "Stopped for the scan. Match again to carry on." : "Stopped. Match again to carry on."));
  };
  const resetLearning = async () => {
    setAskReset(false);
    try {
      await runWrite(qc, "bounceMatchResetLearning");
      toast.success("Matching starts fresh from your next answer.");
    } catch (e) {
      showError(e);
    }
  };
  return { message, askReset, setAskReset, setWatch, pressMatch, resetLearning };
}

function MatchProgress({ progress }: { progress: Extract<BounceMatchEvent, { type: "checking" }> | null }) {
  return (
    <div className="flex flex-col gap-1.5">
      <ProgressMeter label="Match my old bounces" value={progress?.files_done ?? 0} max={Math.max(1, progress?.files_estimate ?? 1)} wide />
      <p className="text-label text-ink-muted">
        {progress
          ? `Checked ${n(progress.files_done)} of about ${n(progress.files_estimate)} files · ${n(progress.linked)} linked · ${n(progress.suggested)} to confirm`
          : "Looking through your folders…"}
      </p>
    </div>
  );
}

function MatchLine({ message, last, suggested, openTray }: { message: string | null; last: BounceMatchLastRunDto | null | undefined; suggested: number; openTray: () => void }) {
  return (
    <div className="flex items-center gap-4">
      <p className="min-w-0 flex-1 text-ink-muted" data-testid="match-line">
        {message ?? (last ? `Last matched ${formatDay(last.at)}. ${n(last.linked)} linked, ${n(last.suggested)} to confirm, ${n(last.no_match)} with no match.` : "")}
      </p>
      {suggested > 0 && (
        <button type="button" className="nd-btn nd-btn--sm shrink-0" onClick={openTray}>
          Review suggestions
        </button>
      )}
    </div>
  );
}

function BouncesPanel() {
  const settings = useShownSettings();
  const watch = useBounceWatchStatus();
  const match = useBounceMatchStatus();
  const watching = settings.bounce_watch;
  const openTray = () => useBounceDialogs.getState().openTray(null);
  const m = match.data;
  const w = watch.data;

  const { message, askReset, setAskReset, setWatch, pressMatch, resetLearning } = useBouncesActions(m);

  const logOff = watching && w && (w.live_log === "unrecognised" || w.live_log === "drifting");
  const progress = m?.progress?.type === "checking" ? m.progress : null;
  const buttonText = m?.running ? "Stop" : m?.last_run ? "Match again" : "Match…";
  const last = m?.last_run;
  return (
    <SettingsPanel title="Bounces" headingId="bounces-h">
      <SwitchRow
        label="Watch for bounces"
        hint={`Quorvelle reads Live's own log to tell which set was open when you export. Nothing leaves your ${WORDS.computer}.`}
        checked={watching}
        onChange={(on) => void setWatch(on)}
      >
        {logOff && (
          <p className="text-label text-caution">
            {`Live's log isn't one Quorvelle recognizes${w.live_folder ? ` (${w.live_folder})` : ""}. Bounces are kept in Unlinked bounces.`}
          </p>
        )}
      </SwitchRow>
      {w && w.unlinked > 0 && (
        <ActionRow
          label={
            <span className="flex items-center gap-2">
              Unlinked bounces <span className="nd-count num">{n(w.unlinked)}</span>
            </span>
          }
        >
          <button type="button" className="nd-btn nd-btn--sm" onClick={openTray}>
            Review…
          </button>
        </ActionRow>
      )}
      <ActionRow
        label="Match my old bounces"
        hint={
          <>
            Looks through your bounce folders and the folders inside your projects for bounces made before Quorvelle was watching. Sure ones are linked. The rest are suggested for
            you to confirm. Nothing is moved or changed.
            {!watching && <span className="block">Turn on Watch for bounces to match bounces.</span>}
          </>
        }
      >
        <button type="button" className="nd-btn nd-btn--sm" disabled={!m?.running && !watching} onClick={pressMatch}>
          {buttonText}
        </button>
      </ActionRow>
      {m?.running && <MatchProgress progress={progress} />}
      {!m?.running && (message || last) && <MatchLine message={message} last={last} suggested={m?.suggested ?? 0} openTray={openTray} />}
      {m && m.learned_from > 0 && (
        <ActionRow label="What matching learned" hint={m.learned_from === 1 ? "From 1 of your answers." : `From ${n(m.learned_from)} of your answers.`}>
          <button type="button" className="nd-btn nd-btn--sm" onClick={() => setAskReset(true)}>
            Reset
          </button>
        </ActionRow>
      )}
      <ConfirmDialog
        open={askReset}
        title="Reset what matching learned?"
        text="The links you made stay, and a No stays a no."
        confirm="Reset"
        onCancel={() => setAskReset(false)}
        onConfirm={() => void resetLearning()}
      />
    </SettingsPanel>
  );
}

// ---- Hidden projects and Crate Dig --------------------------------------------------

function HiddenProjectsPanel() {
  const qc = useQueryClient();
  const settings = useShownSettings();
  return (
    <SettingsPanel title="Hidden projects" headingId="hidden-projects-h">
      <SwitchRow
        label="Show hidden projects"
        hint="Hidden projects stay in your library and come back here."
        checked={settings.show_hidden_projects}
        onChange={(on) => void writeSetting(qc, "show_hidden_projects", onOff(on), "always")}
      />
    </SettingsPanel>
  );
}

function CrateDigPanel() {
  const qc = useQueryClient();
  const settings = useShownSettings();
  const style = settings.crate_dig_style === "basic" ? "basic" : "cinematic";
  const write = (key: string, value: string) => void writeSetting(qc, key, value, "always");
  return (
    <SettingsPanel title="Crate Dig" headingId="crate-dig-h">
      <ChoiceGroup
        caption="Style"
        name="crate-dig-style-setting"
        value={style}
        onChange={(v) => void writeStyle(qc, v)}
        choices={[
          { value: "basic", label: "Basic", hint: "The reel of projects that slides to a stop." },
          {
            value: "cinematic",
            label: "Cinematic",
            hint: "A stage fills the window. The curtains part, the crates spin up, and one lands with your project inside. Made for recording.",
          },
        ]}
      />
      {style === "cinematic" && (
        <ChoiceGroup
          caption="Cinematic quality"
          name="crate-dig-quality-setting"
          value={settings.crate_dig_quality}
          onChange={(v) => write("crate_dig_quality", v)}
          choices={[
            { value: "auto", label: "Automatic", hint: `Starts at High and steps down if this ${WORDS.computer} can't keep up.` },
            { value: "high", label: "High", hint: "Every crate, shadows and the full dust." },
            { value: "low", label: "Low", hint: `Fewer crates, no shadows and less dust, for older ${WORDS.computer}s.` },
          ]}
        />
      )}
      <SwitchRow
        label="Include finished projects"
        hint="Off, a dig skips finished projects. Those are the ones you marked finished and the ones a render shows are probably done."
        checked={settings.crate_dig_include_finished}
        onChange={(on) => write("crate_dig_include_finished", onOff(on))}
      />
      <SwitchRow
        label="Favor forgotten projects"
        hint="Projects you have not saved in a long time come up more often."
        checked={settings.crate_dig_favor_forgotten}
        onChange={(on) => write("crate_dig_favor_forgotten", onOff(on))}
      />
      <SwitchRow
        label="Crate Dig sounds"
        hint="A soft tick as each project passes and a thump when it lands."
        checked={settings.crate_dig_sounds}
        onChange={(on) => {
          crateDigSounds.setEnabled(on);
          write("crate_dig_sounds", onOff(on));
        }}
      />
    </SettingsPanel>
  );
}

// ---- Online-only projects -------------------------------------------------------------

function OnlineOnlyPanel() {
  const qc = useQueryClient();
  const stats = useStats();
  const settings = useShownSettings();
  const s = stats.data;
  const online = s?.projects_online_only ?? 0;
  const downloadable = s?.online_only_downloadable ?? 0;
  const showThem = () => {
    useProjectsTableStore.getState().setFilter({ statuses: ["cloud_only"] });
    useUiStore.getState().setPage("projects");
  };
  return (
    <SettingsPanel title="Online-only projects" headingId="online-only-h" actions={online > 0 ? <span className="nd-status text-body">{n(online)} online only</span> : undefined}>
      {s && <p className="text-ink">{onlineOnlyText(online, s.projects)}</p>}
      {online > 0 && (
        <div className="flex flex-wrap gap-2">
          <button
            type="button"
            className="nd-btn nd-btn--sm"
            aria-disabled={downloadable === 0 ? "true" : undefined}
            onClick={() => downloadable > 0 && useDownloadStore.getState().openConfirm({ kind: "all" })}
          >
            Download online-only projects ({n(downloadable)})…
          </button>
          <button type="button" className="nd-btn nd-btn--sm" onClick={showThem}>
            Show them
          </button>
        </div>
      )}
      <ChoiceGroup
        caption="What Download fetches"
        name="download-fetches-setting"
        value={settings.download_fetches}
        onChange={(v) => void writeSetting(qc, "download_fetches", v, true)}
        choices={[
          { value: "sets", label: "Just the sets", hint: "Small and quick, and enough for every count in Quorvelle. Live fetches the rest when you open a set." },
          { value: "folders", label: "Whole project folders", hint: "Sets, samples and everything else in each folder. Can be large." },
        ]}
      />
      <SwitchRow
        label="Ask before a download bigger than 10 GB"
        hint="Shows the size and your free space first."
        checked={settings.download_ask_before_big}
        onChange={(on) => void writeSetting(qc, "download_ask_before_big", onOff(on), true)}
      />
      <ul className="flex list-disc flex-col gap-1 pl-5 text-ink-muted">
        <li>Quorvelle downloads only when you press Download.</li>
        {s && s.online_only_legacy > 0 && <li>{legacyText(s.online_only_legacy)}</li>}
      </ul>
    </SettingsPanel>
  );
}

// ---- Sample analysis --------------------------------------------------------------------

const NO_ACCESS_TIP =
  `${WORDS.system} isn't letting Quorvelle read these files. ${WORDS.allowRead}. They are read again on the next pass.`;
const WAITING_TIP = WORDS.waitingWhy;

/** Which sounds could not be analysed, and why, by file name. */
function UnanalysableList() {
  const list = useUnanalysable(true);
  if (list.isError) return <p className="text-ink-muted">{errorSentence(list.error).sentence}</p>;
  if (!list.data) return <p className="text-ink-muted" aria-busy="true">Looking them up…</p>;
  const more = list.data.total - list.data.rows.length;
  return (
    <ul className="mt-1 flex max-h-64 flex-col gap-1 overflow-y-auto" aria-label="Sounds that couldn't be analyzed" data-testid="unanalysable">
      {list.data.rows.map((r) => (
        <li key={r.sample_id} className="min-w-0">
          <span className="block truncate text-ink" data-tip={r.resolved_path ?? undefined}>
            {r.file_name}
          </span>
          <span className="block truncate text-label text-ink-muted">{unanalysableReason(r.reason)}</span>
        </li>
      ))}
      {more > 0 && <li className="text-ink-muted">and {n(more)} more</li>}
    </ul>
  );
}

/** The analysis under way: its count of sounds, or what it waits for. */
function AnalysisRunning({ s }: { s: AnalysisStatusDto | undefined }) {
  if (!s?.running) return null;
  if (s.phase === "analysing") {
    // A pass that found nothing to analyse counts "0 of 0" until it ends: nothing is under way.
    if (s.total === 0) return null;
    return (
      <div className="flex items-center gap-3">
        <span className="text-ink-muted">
          Analyzing… {n(s.done)} of {n(s.total)}
        </span>
        <ProgressMeter label="Analysis progress" value={s.done} max={s.total} />
      </div>
    );
  } else {
    const line = <span className="text-ink-muted">{s.waiting_for_macos ? WORDS.waitingLine : "Preparing…"}</span>;
    return s.waiting_for_macos ? <Tooltip label={WAITING_TIP}>{line}</Tooltip> : line;
  }
}

function CoverageLines({ c, showUnanalysable, setShowUnanalysable }: { c: CoverageDto; showUnanalysable: boolean; setShowUnanalysable: (f: (v: boolean) => boolean) => void }) {
  return (
    <div className="flex flex-col gap-0.5" data-testid="coverage">
      <p className="text-ink">
        {n(c.samples)} {c.samples === 1 ? "sound" : "sounds"} · {n(c.filed)} filed · {n(c.not_sure)} not sure yet
      </p>
      <p className="text-ink-muted">
        {n(c.analysed_ok)} analyzed · {n(c.cloud_skipped)} online only · {n(c.not_analysed)} to go
        {c.no_access > 0 && (
          <Tooltip label={NO_ACCESS_TIP}>
            <span tabIndex={0}> · {n(c.no_access)} can't be read</span>
          </Tooltip>
        )}
        {c.undecodable + c.missing > 0 && (
          <>
            {" · "}
            <button type="button" className="text-caution underline hover:text-ink" aria-expanded={showUnanalysable} onClick={() => setShowUnanalysable((v) => !v)}>
              {unanalysableText(c.undecodable + c.missing)}
            </button>
          </>
        )}
      </p>
      {showUnanalysable && c.undecodable + c.missing > 0 && <UnanalysableList />}
    </div>
  );
}

function SampleAnalysisPanel() {
  const qc = useQueryClient();
  const [showUnanalysable, setShowUnanalysable] = useState(false);
  const status = useAnalysisStatus();
  const coverage = useCoverage();
  const renders = useIncludeRenders();
  const s = status.data;
  const c = coverage.data;
  const state = analysisState(s);
  const buttons = analysisButtons(s);
  const gate = gateLine(state);
  const call = (run: () => Promise<unknown>) =>
    void run()
      .catch(() => {})
      .finally(() => void qc.invalidateQueries({ queryKey: queryKeys.analysisStatus }));
  const setRenders = async (on: boolean) => {
    try {
      await api.setCurationsIncludeRenders(on);
      await refreshLibraryViews(qc);
    } catch {
      // The switch shows the stored value again on the next read.
    }
  };


  const sorter = s?.sorter;
  return (
    <SettingsPanel title="Sample analysis" headingId="samples-h">
      {c && <CoverageLines c={c} showUnanalysable={showUnanalysable} setShowUnanalysable={setShowUnanalysable} />}
      <AnalysisRunning s={s} />
      {s && analysisOwed(s) && !s.running && <p className="text-ink-muted">{s.scan_running ? "Waiting for the scan to finish." : "Paused for a moment. It resumes on its own."}</p>}
      {s?.stopped && <p className="text-ink-muted">Stopped until you press Analyze now.</p>}
      <div className="flex flex-wrap gap-2">
        <ReasonButton reason={buttons.analyse} onClick={() => call(api.analyseNow)}>
          Analyze now
        </ReasonButton>
        <ReasonButton reason={buttons.stop} onClick={() => call(api.analysisStop)}>
          Stop
        </ReasonButton>
      </div>
      {gate && <p className="text-ink-muted">{gate}</p>}
      {s?.last_error && <p className="text-loss">{analysisErrorLine(s.last_error)}</p>}
      <p className="text-ink-muted">Online-only files are analyzed once downloaded.</p>
      {sorter?.state === "on" && s && <SorterSummaryCard progress={`${s.last_pass_at ?? ""}:${s.done ?? 0}:${s.running ? 1 : 0}`} />}
      {(sorter?.state === "not_this_mac" || sorter?.state === "unavailable") && (
        <SorterLine reason={sorter.reason}>
          {sorter.state === "not_this_mac"
            ? `Listening is off on this ${WORDS.computer}. ${WORDS.listeningNeeds} Quorvelle still sorts by file name here.`
            : "Sorting unavailable. This copy of Quorvelle is missing its sound model."}
        </SorterLine>
      )}
      <SwitchRow
        label="Include Ableton’s own renders in Curations"
        hint={
          <>
            Freezes, bounces, consolidated clips and recorded takes.
            {c && c.renders_excluded > 0 && <span className="block">{n(c.renders_excluded)} hidden from Curations</span>}
          </>
        }
        checked={renders.data === true}
        onChange={(on) => void setRenders(on)}
      />
    </SettingsPanel>
  );
}

function SorterLine({ reason, children }: { reason: string | null; children: string }) {
  const line = (
    <p className="text-ink-muted" tabIndex={reason ? 0 : undefined}>
      {children}
    </p>
  );
  return reason ? <Tooltip label={reason}>{line}</Tooltip> : line;
}

// ---- Installed chains and the database -----------------------------------------------------

function InstalledChainsPanel() {
  const qc = useQueryClient();
  const installed = useCatalogueInstalled();
  const [removing, setRemoving] = useState<string | null>(null);
  const remove = async (itemId: string) => {
    if (removing !== null) return;
    setRemoving(itemId);
    try {
      await api.catalogueRemove(itemId);
    } catch (e) {
      showError(e);
    } finally {
      await qc.invalidateQueries({ queryKey: queryKeys.catalogueInstalled });
      setRemoving(null);
    }
  };
  const list = installed.data;
  return (
    <SettingsPanel title="Installed chains" headingId="installed-chains-h">
      <p className="text-ink-muted">Chains Collections put on this {WORDS.computer}. Remove takes one off.</p>
      {list && list.length === 0 && <p className="text-ink-muted">Nothing from Collections is on this {WORDS.computer}.</p>}
      {list && list.length > 0 && (
        <ul className="-mx-4 border-y border-hairline" aria-label="Installed chains">
          {list.map((chain) => (
            <li key={chain.item_id} className="flex items-center gap-3 border-b border-hairline px-4 py-2 last:border-b-0">
              <Tooltip label={chain.path}>
                <span className="min-w-0 flex-1 truncate text-ink">{chain.title}</span>
              </Tooltip>
              <button
                type="button"
                className="nd-btn nd-btn--sm ndx-btn--destructive"
                aria-label={`Remove ${chain.title}`}
                disabled={removing !== null}
                onClick={() => void remove(chain.item_id)}
              >
                Remove
              </button>
            </li>
          ))}
        </ul>
      )}
    </SettingsPanel>
  );
}

function LibraryDatabasePanel() {
  const doctor = useDoctor();
  const d = doctor.data;
  const scanNotes = d?.catalog_notes.filter((line) => line.includes("plugin bundles in")) ?? [];
  const reveal = (path: string) => void api.revealPath(path).catch((e: unknown) => showError(e));
  const library = d?.user_library ?? null;
  return (
    <SettingsPanel title="Library database" headingId="db-h">
      <Field caption="Database file">
        <Well text={d ? `${d.db_path} · ${formatBytes(d.db_size_bytes)}` : "—"}>
          <button type="button" className="nd-btn nd-btn--sm" disabled={!d} onClick={() => d && reveal(d.db_path)}>
            Reveal
          </button>
        </Well>
      </Field>
      {d && (
        <Field caption="Ableton User Library">
          <Well text={library ? `${library}${d.user_library_exists ? "" : " · not found on disk"}` : "Not found"}>
            <button type="button" className="nd-btn nd-btn--sm" disabled={!library || !d.user_library_exists} onClick={() => library && reveal(library)}>
              {REVEAL}
            </button>
          </Well>
        </Field>
      )}
      {scanNotes.length > 0 && (
        <Field caption="Plugin scan">
          <ul className="flex flex-col gap-1 text-ink-muted">
            {scanNotes.map((line) => (
              <li key={line}>{line}</li>
            ))}
          </ul>
        </Field>
      )}
    </SettingsPanel>
  );
}

export function LibraryTab() {
  return (
    <>
      <ScanningPanel />
      <BouncesPanel />
      <HiddenProjectsPanel />
      <CrateDigPanel />
      <OnlineOnlyPanel />
      <SampleAnalysisPanel />
      <InstalledChainsPanel />
      <LibraryDatabasePanel />
    </>
  );
}
