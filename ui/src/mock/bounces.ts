// Bounces for the mock core: linked ones on the first projects, a long list of
// suggestions and some nothing matched, answered the way the core answers.

import type {
  BounceAnswerDto,
  BounceDto,
  BounceSuggestionDto,
  MatchReasonDto,
  MatchSignalDto,
  ProjectBouncesDto,
  ProjectRowDto,
} from "../core/dto";

export interface MockBounces {
  all: BounceDto[];
  /** Pending suggestions: bounce id → project id. */
  suggested: Map<number, number>;
  rejected: Set<string>;
  undo: Map<number, () => void>;
  nextToken: number;
  /** Answers refused with this error, to show the failure toast. */
  failAnswers: unknown;
}

const args = (a: Partial<MatchReasonDto["args"]> = {}): MatchReasonDto["args"] => ({
  minutes: null,
  before: null,
  hours: null,
  words: null,
  count: null,
  bpm: null,
  length_seconds: null,
  place: null,
  same: null,
  ...a,
});
export const reason = (signal: MatchSignalDto, points: number, a: Partial<MatchReasonDto["args"]> = {}): MatchReasonDto => ({ signal, points, args: args(a) });

export function bounce(id: number, over: Partial<BounceDto> = {}): BounceDto {
  return {
    id,
    file_name: `Bounce ${id}.wav`,
    format: "wav",
    duration_seconds: 180 + (id % 90),
    exported_at: 1765000000 - id * 3600,
    session_id: id,
    project_id: null,
    link_kind: null,
    link_route: null,
    confidence: 1,
    pending: false,
    set_moved: false,
    project_gone: false,
    state: "linked",
    on_disk_status: "ready",
    drive_away: false,
    reasons: [],
    confirmed: false,
    asks_confirm: false,
    version: null,
    ...over,
  };
}

/** Bounces for a library: a few per project on the first projects, `suggestions` suggested and a dozen unmatched. */
export function generateBounces(projects: readonly ProjectRowDto[], suggestions = 0): MockBounces {
  const all: BounceDto[] = [];
  const suggested = new Map<number, number>();
  let id = 1;
  // The newest projects carry bounces, so the list's first rows show them.
  const newest = [...projects].sort((a, b) => (b.mtime ?? 0) - (a.mtime ?? 0));
  for (const p of newest.slice(0, 6)) {
    const session = id;
    for (let v = 1; v <= 3; v++)
      all.push(bounce(id++, { file_name: `${p.name} v${v}.wav`, project_id: p.id, link_kind: "live", link_route: "save_as", session_id: session + v, version: v, exported_at: 1765000000 - v * 86400 }));
    for (const stem of ["Drums", "Bass", "Keys", "Vox"])
      all.push(bounce(id++, { file_name: `${p.name} ${stem}.wav`, project_id: p.id, session_id: session, exported_at: 1764000000 + all.length }));
    p.bounce_count = 7;
    p.newest_bounce_id = all.at(-7)!.id;
  }
  const names = projects.length;
  for (let i = 0; i < suggestions && names > 0; i++) {
    const p = newest[i % Math.min(names, 12)]!;
    all.push(bounce(id, { file_name: `${p.name} idea ${i + 1}.wav`, state: "unlinked", confidence: 0.6, reasons: [reason("save_near", 2, { minutes: 3, before: true }), reason("name", 1, { words: p.name.split(" ").slice(0, 1) })] }));
    suggested.set(id++, p.id);
  }
  for (let i = 0; i < 12; i++)
    all.push(bounce(id++, { file_name: `Untitled ${i + 1}.wav`, state: "unlinked", link_route: i % 3 === 0 ? "no_live" : null, confidence: 0 }));
  return { all, suggested, rejected: new Set(), undo: new Map(), nextToken: 1, failAnswers: null };
}

export function bounceHandlers(b: MockBounces, projects: () => ProjectRowDto[]) {
  const find = (id: unknown) => {
    const x = b.all.find((e) => e.id === Number(id));
    if (!x) throw { kind: "invalid", message: `no bounce with id ${String(id)}` };
    return x;
  };
  const projectName = (id: number) => projects().find((p) => p.id === id)?.name ?? "A project";
  const suggestionOf = (x: BounceDto, projectId: number): BounceSuggestionDto => ({
    bounce: x,
    group_size: 1,
    project_id: projectId,
    project_name: projectName(projectId),
    confidence: x.confidence,
    reasons: x.reasons,
  });
  const suggestions = (projectId: number | null) =>
    [...b.suggested]
      .filter(([id, p]) => (projectId === null || p === projectId) && b.all.some((x) => x.id === id))
      .sort(([x], [y]) => x - y)
      .map(([id, p]) => suggestionOf(find(id), p));
  const answer = (x: BounceDto, undo: () => void): BounceAnswerDto => {
    const token = b.nextToken++;
    b.undo.set(token, undo);
    return { bounce: x, next: null, undo_token: token };
  };
  const link = (x: BounceDto, projectId: number | null, kind = "manual") => {
    x.project_id = projectId;
    x.link_kind = kind;
    x.state = projectId === null ? "unlinked" : "linked";
    b.suggested.delete(x.id);
  };
  return {
    bounces_for_project: (a: Record<string, unknown>): ProjectBouncesDto => {
      const id = Number(a.projectId);
      const mine = b.all.filter((x) => x.project_id === id).sort((p, q) => q.exported_at - p.exported_at);
      const sugg = suggestions(id);
      return { bounces: mine, newest_at: mine[0]?.exported_at ?? null, needs_rebounce: false, set_saved_at: null, suggested: sugg.slice(0, 3), suggested_more: Math.max(0, sugg.length - 3) };
    },
    bounce_suggestions: (a: Record<string, unknown>) => {
      const all = suggestions(a.projectId === null || a.projectId === undefined ? null : Number(a.projectId));
      return { entries: all.slice(Number(a.offset ?? 0), Number(a.offset ?? 0) + Number(a.limit ?? 50)), total: all.length };
    },
    bounces_unlinked: (a: Record<string, unknown>) => {
      const none = b.all.filter((x) => x.project_id === null && !b.suggested.has(x.id));
      return { no_match: none.slice(Number(a.offset ?? 0), Number(a.offset ?? 0) + Number(a.limit ?? 50)), no_match_count: none.length, suggested_count: b.suggested.size };
    },
    bounce_suggestion_answer: (a: Record<string, unknown>) => {
      if (b.failAnswers) throw b.failAnswers;
      const x = find(a.bounceId);
      const projectId = Number(a.projectId);
      if (a.answer === "yes") link(x, projectId, "matched_later");
      else {
        b.suggested.delete(x.id);
        b.rejected.add(`${x.id}:${projectId}`);
      }
      return answer(x, () => {
        x.project_id = null;
        x.state = "unlinked";
        b.rejected.delete(`${x.id}:${projectId}`);
        b.suggested.set(x.id, projectId);
      });
    },
    bounce_answer_undo: (a: Record<string, unknown>) => {
      b.undo.get(Number(a.token))?.();
      b.undo.delete(Number(a.token));
      return null;
    },
    bounce_unlink_match: (a: Record<string, unknown>) => {
      const x = find(a.bounceId);
      const was = x.project_id;
      link(x, null);
      return answer(x, () => link(x, was, "matched_later"));
    },
    bounce_link_confirm: (a: Record<string, unknown>) => {
      const x = find(a.bounceId);
      x.asks_confirm = false;
      x.confirmed = true;
      return x;
    },
    bounce_link: (a: Record<string, unknown>) => {
      const x = find(a.bounceId);
      link(x, a.projectId === null ? null : Number(a.projectId));
      return x;
    },
    bounce_link_file: (a: Record<string, unknown>) => {
      const path = String(a.path);
      const x = bounce(b.all.length + 1000, { file_name: path.split("/").pop() ?? path, project_id: Number(a.projectId), link_kind: "manual", exported_at: Math.floor(Date.now() / 1000) });
      b.all.push(x);
      return x;
    },
    bounce_link_candidates: (a: Record<string, unknown>) => {
      find(a.bounceId);
      return projects()
        .slice(0, 3)
        .map((p, i) => ({ project_id: p.id, project_name: p.name, confidence: 0.7 - i * 0.2, reasons: [reason("identity", 3), reason("name", 1, { same: true }), reason("created_after", -2)].slice(i) }));
    },
    bounce_forget: (a: Record<string, unknown>) => {
      const x = find(a.bounceId);
      b.all = b.all.filter((e) => e !== x);
      b.suggested.delete(x.id);
      return null;
    },
    bounce_preview: (a: Record<string, unknown>) => {
      const x = find(a.bounceId);
      return { bounce_id: x.id, status: x.on_disk_status, drive_away: x.drive_away };
    },
    bounce_reveal: () => null,
    bounce_match_stop: () => null,
    bounce_match_offer_seen: () => null,
    bounce_match_start: () => null,
  };
}
