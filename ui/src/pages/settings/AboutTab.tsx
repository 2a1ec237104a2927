import { useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { api } from "../../core/api";
import type { UpdateStatusDto } from "../../core/dto";
import { errorText, showError, useBugReportStore } from "../../core/errors";
import { formatAgo } from "../../core/format";
import { useAppInfo, useVersionLine } from "../../core/hooks";
import { useHelpLinks, useOpenSourceLicenses, useSettings, useThirdPartyNotices, useUpdateStatus } from "../../core/queries";
import { queryKeys } from "../../core/queryKeys";
import { manualUpdateCheck, UPDATE_FAILURE_WORDS, useUpdateStore } from "../../state/updates";
import { platformLine, SHOWN_DEFAULTS } from "./model";
import { ActionRow, Expander, SettingsPanel, SwitchRow } from "./parts";
import { onOff, writeSetting } from "./write";

function shop(link: "support" | "discord" | "website") {
  void api.shopOpen(link).catch(showError);
}

function NoticeText({ query }: { query: { data?: string; isError: boolean; error: unknown } }) {
  if (query.isError) return <p className="text-loss-text">{errorText(query.error)}</p>;
  if (query.data === undefined) return <p className="text-ink-muted">Loading…</p>;
  return (
    <pre tabIndex={0} className="ndx-well ndx-well--block overflow-auto font-mono text-label whitespace-pre-wrap" style={{ maxHeight: "calc(var(--spacing) * 64)" }}>
      {query.data}
    </pre>
  );
}

function ThirdParty() {
  return <NoticeText query={useThirdPartyNotices()} />;
}
function Licenses() {
  return <NoticeText query={useOpenSourceLicenses()} />;
}

function AboutPanel() {
  const info = useAppInfo();
  const version = useVersionLine();
  const links = useHelpLinks();
  const openReport = useBugReportStore((s) => s.openReport);
  return (
    <SettingsPanel title="About" headingId="about-h">
      <div>
        <p className="text-ink">
          {info.data?.name ?? "Quorvelle"} <span className="text-ink-muted">{version}</span>
        </p>
        {info.isError ? (
          <p className="text-loss-text">{errorText(info.error)}</p>
        ) : (
          info.data && <p className="text-label text-ink-muted">{platformLine(info.data.os, info.data.arch)}</p>
        )}
      </div>
      <ActionRow label="Found something wrong? You see the whole report before it goes.">
        {links.data?.support && (
          <button type="button" className="nd-btn nd-btn--sm" onClick={() => shop("support")}>
            Contact support
          </button>
        )}
        <button type="button" className="nd-btn nd-btn--sm" onClick={() => openReport()}>
          Report a bug
        </button>
      </ActionRow>
      {links.data?.discord_invite && (
        <ActionRow label="Join the Quorvelle Discord for news, help and ideas.">
          <button type="button" className="nd-btn nd-btn--sm" onClick={() => shop("discord")}>
            Join the Discord
          </button>
        </ActionRow>
      )}
      {links.data?.website && (
        <ActionRow label="Guides, news and downloads on the Quorvelle website.">
          <button type="button" className="nd-btn nd-btn--sm" onClick={() => shop("website")}>
            Quorvelle website
          </button>
        </ActionRow>
      )}
      <Expander label="Third-party credits">{() => <ThirdParty />}</Expander>
      <Expander label="Open-source licenses">{() => <Licenses />}</Expander>
    </SettingsPanel>
  );
}

/** A build that names no update server says so, and offers no check that cannot work. */
export const NO_UPDATE_SERVER = "This copy of Quorvelle has no update server set up, so it doesn't check for updates.";

type CheckAnswer = { text: string; tone: "plain" | "muted" | "loss" } | null;

function UpdatesPanel() {
  const qc = useQueryClient();
  const settings = useSettings();
  const status = useUpdateStatus();
  const found = useUpdateStore((s) => s.found);
  const reopen = useUpdateStore((s) => s.reopen);
  const [checking, setChecking] = useState(false);
  const [answer, setAnswer] = useState<CheckAnswer>(null);
  const auto = (settings.data ?? SHOWN_DEFAULTS).app_updates;
  const unconfigured = status.data !== undefined && !status.data.configured;
  const check = async () => {
    setChecking(true);
    setAnswer(null);
    const r = await manualUpdateCheck(qc);
    setChecking(false);
    if ("error" in r) return setAnswer({ text: r.error, tone: "loss" });
    if (r.state === "available") return;
    if (r.state === "up_to_date" || r.state === "not_asked") setAnswer({ text: "You're on the latest version.", tone: "plain" });
    else if (r.state === "not_configured") setAnswer({ text: NO_UPDATE_SERVER, tone: "muted" });
    else setAnswer({ text: UPDATE_FAILURE_WORDS[r.failure ?? "server"], tone: "loss" });
  };
  return (
    <SettingsPanel title="Updates" headingId="updates-h">
      {unconfigured ? (
        <p className="text-ink-muted">
          Quorvelle {status.data.current} · {NO_UPDATE_SERVER}
        </p>
      ) : (
        <UpdateControls auto={auto} status={status.data} found={found} reopen={reopen} checking={checking} check={check} answer={answer} />
      )}
    </SettingsPanel>
  );
}

/** The switch, the last check, an offered update and the check button: only where an update server is named. */
function UpdateControls({
  auto,
  status,
  found,
  reopen,
  checking,
  check,
  answer,
}: {
  auto: boolean;
  status: UpdateStatusDto | undefined;
  found: ReturnType<typeof useUpdateStore.getState>["found"];
  reopen: () => void;
  checking: boolean;
  check: () => Promise<void>;
  answer: CheckAnswer;
}) {
  const qc = useQueryClient();
  return (
    <>
      <SwitchRow
        label="Check for updates automatically"
        checked={auto}
        onChange={(on) =>
          void writeSetting(qc, "app_updates", onOff(on)).finally(() => void qc.invalidateQueries({ queryKey: queryKeys.settings }))
        }
      />
      {status && (
        <p className="text-ink-muted">
          Quorvelle {status.current} · {status.last_checked_at === null ? "Not checked yet" : `Last checked ${formatAgo(status.last_checked_at)}`}
        </p>
      )}
      {status?.needs_macos && <p className="text-ink-muted">A newer Quorvelle needs macOS {status.needs_macos} or later.</p>}
      {found && (
        <ActionRow label={`Quorvelle ${found.version ?? ""} is available.`}>
          <button type="button" className="nd-btn nd-btn--primary nd-btn--sm" onClick={reopen}>
            Update now
          </button>
        </ActionRow>
      )}
      <div className="flex flex-col gap-2">
        <div>
          <button type="button" className="nd-btn nd-btn--sm" disabled={checking} onClick={() => void check()}>
            {checking ? "Checking…" : "Check for updates"}
          </button>
        </div>
        {answer && (
          <p role="status" className={answer.tone === "loss" ? "text-loss-text" : answer.tone === "muted" ? "text-ink-muted" : "text-ink"}>
            {answer.text}
          </p>
        )}
      </div>
    </>
  );
}

export function AboutTab() {
  return (
    <>
      <AboutPanel />
      <UpdatesPanel />
    </>
  );
}
