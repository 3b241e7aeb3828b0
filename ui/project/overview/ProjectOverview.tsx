// The main area of a selected project with no open thread: its header (name, path, quick
// actions) over the panels for recent activity, the repository, Superbuilds, Supabase
// migrations and recent threads. Everything is read from the stores and native commands when
// shown; answers that arrive after the project changed are dropped.

import { Hammer, Plus, RefreshCw, Settings2 } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { threadUsageRecords } from "../../shell/usage/history";
import type { ActivityTurn } from "../../shell/usage/activity";
import { useSlots } from "../../shell/slots";
import { ProviderIcon } from "../../shell/frame/ProviderIcon";
import { openUsage, openWorkspaceDialog } from "../../shell/actions/layoutActions";
import { revealInFileManager } from "../../shell/native/openWith";
import { tildePath } from "../../shell/paths";
import { platformPhrase } from "../../shell/platformWords";
import type { Project, Thread } from "../../shell/workspace/records";
import { isWaiting } from "../../shell/sidebar/sidebarModel";
import { MarkIcon } from "../../shell/sidebar/ProjectMark";
import { useWorkspace } from "../../shell/workspace/store";
import { newThread, openThread } from "../../shell/actions/threadActions";
import { MigrationsPanel } from "./MigrationsPanel";
import {
  activityFigures,
  dayBars,
  PERIODS,
  RECENT_SHOWN,
  recentThreads,
  runStatusLabel,
  superbuildLine,
  threadCountLine,
  threadStatus,
  type Period,
} from "./overview";
import { PlatformIcon } from "../superbuild/PlatformIcon";

const CLOCK_MS = 30_000;

function useClock(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = window.setInterval(() => setNow(Date.now()), CLOCK_MS);
    return () => window.clearInterval(timer);
  }, []);
  return now;
}

/** Thirty wave curves behind the header; decoration only. */
function Waves() {
  const paths = useMemo(
    () =>
      Array.from({ length: 30 }, (_, i) => {
        const y = 6 + i * 3.4;
        const lift = 10 + (i % 7) * 2.5;
        return `M0 ${y} C 180 ${y - lift}, 360 ${y + lift}, 540 ${y} S 900 ${y - lift / 2}, 1080 ${y}`;
      }),
    [],
  );
  return (
    <svg className="overview-waves" viewBox="0 0 1080 110" preserveAspectRatio="none" aria-hidden>
      {paths.map((d, i) => (
        <path key={i} d={d} style={{ opacity: 0.08 + (i % 5) * 0.03 }} />
      ))}
    </svg>
  );
}

function OverviewHeader({ project, onRefresh }: { project: Project; onRefresh: () => void }) {
  const home = useWorkspace((state) => state.home);
  const shown = tildePath(project.path, home);
  return (
    <header className="overview-header">
      <Waves />
      <div className="overview-identity">
        <span className="overview-mark">
          <MarkIcon mark={project.mark} kind={project.folders?.length ? "workspace" : "project"} size={22} />
        </span>
        <div className="overview-title">
          <h1 dir="auto">{project.name}</h1>
          <button type="button" className="overview-path" title={platformPhrase("revealPath", shown)} onClick={() => void revealInFileManager(project.path)}>
            {shown}
          </button>
        </div>
      </div>
      <div className="overview-actions">
        <button type="button" className="button small" onClick={onRefresh}>
          <RefreshCw size={13} aria-hidden /> Refresh project
        </button>
        <button type="button" className="button small" onClick={() => openWorkspaceDialog(project.id)}>
          <Settings2 size={13} aria-hidden /> Project settings
        </button>
        <button type="button" className="button small primary" onClick={() => void newThread(project.id)}>
          <Plus size={13} aria-hidden /> New thread
        </button>
      </div>
    </header>
  );
}

/**
 * The project's turns: loaded ones, else the stored samples of `usage_history`, read once per set
 * of unloaded threads (and again on refresh).
 */
function useProjectTurns(project: Project, refresh: number): { turns: ActivityTurn[]; loading: boolean; failed: boolean } {
  const threads = useWorkspace((state) => state.threads);
  const loaded = useWorkspace((state) => state.turns);
  const own = useMemo(() => threads.filter((thread) => thread.projectId === project.id), [threads, project.id]);
  const unloadedKey = own
    .filter((thread) => !loaded[thread.id])
    .map((thread) => thread.id)
    .join(" ");
  const [history, setHistory] = useState<{ key: string; samples: Map<string, ActivityTurn[]>; failed: boolean } | undefined>();
  const readAt = useRef(refresh);
  useEffect(() => {
    let live = true;
    const reread = readAt.current !== refresh;
    readAt.current = refresh;
    threadUsageRecords({ projectId: project.id, reread }).then(
      (samples) => live && setHistory({ key: unloadedKey, samples: samples as Map<string, ActivityTurn[]>, failed: false }),
      () => live && setHistory({ key: unloadedKey, samples: new Map(), failed: true }),
    );
    return () => {
      live = false;
    };
  }, [unloadedKey, refresh, project.id]);
  const ready = history?.key === unloadedKey;
  const turns = useMemo(
    () => own.flatMap((thread) => ((loaded[thread.id] as ActivityTurn[] | undefined) ?? (ready ? history?.samples.get(thread.id) : undefined) ?? [])),
    [own, loaded, history, ready],
  );
  return { turns, loading: !ready, failed: ready && !!history?.failed };
}

function ActivityPanel({ project, refresh }: { project: Project; refresh: number }) {
  const [period, setPeriod] = useState<Period>("week");
  const [hovered, setHovered] = useState<number | undefined>(undefined);
  const now = useClock();
  const { turns, loading, failed } = useProjectTurns(project, refresh);
  const figures = useMemo(() => activityFigures(turns, period, now), [turns, period, now]);
  const bars = useMemo(() => dayBars(turns, period, now), [turns, period, now]);
  const value = (text: string) => (loading ? "…" : text);
  const hoveredBar = hovered !== undefined ? bars[hovered] : undefined;
  const foot = figures.count === 0 ? "No saved turns in this period" : `Daily tokens${figures.partial ? " · * Partial totals" : ""}`;
  return (
    <section className="overview-panel activity-panel">
      <h3>
        <span className="overview-heading">Activity</span>
        <span className="overview-controls">
          <span className="overview-period" role="group" aria-label="Period">
            {PERIODS.map((entry) => (
              <button key={entry.id} type="button" aria-pressed={period === entry.id} className={period === entry.id ? "active" : undefined} onClick={() => setPeriod(entry.id)}>
                {entry.label}
              </button>
            ))}
          </span>
          <button type="button" className="link-button" onClick={() => openUsage(project.id)}>
            View usage
          </button>
        </span>
      </h3>
      <dl className="activity-figures">
        <div>
          <dt>Tokens</dt>
          <dd>{value(figures.tokens)}</dd>
        </div>
        <div>
          <dt>Turns</dt>
          <dd>{value(figures.turns)}</dd>
        </div>
        <div>
          <dt>Agent time</dt>
          <dd>{value(figures.time)}</dd>
        </div>
        <div>
          <dt>Est. cost</dt>
          <dd>{value(figures.cost)}</dd>
        </div>
      </dl>
      {loading ? null : (
        <>
          <div className={`overview-bars ${period}`} onMouseLeave={() => setHovered(undefined)}>
            {bars.map((bar, index) => (
              <button
                key={bar.start}
                type="button"
                className="overview-day"
                title={bar.line}
                aria-label={`${bar.line} · Open usage`}
                onMouseEnter={() => setHovered(index)}
                onFocus={() => setHovered(index)}
                onBlur={() => setHovered(undefined)}
                onClick={() => openUsage(project.id)}
              >
                <span className={`overview-bar${bar.filled ? " filled" : ""}`} style={{ height: `${bar.height}px` }} />
                <span className="overview-day-label">{bar.label}</span>
              </button>
            ))}
          </div>
          <div className="overview-note activity-foot">{hoveredBar ? hoveredBar.line : foot}</div>
        </>
      )}
      {failed ? <div className="overview-status">History unavailable · Showing open threads only</div> : null}
    </section>
  );
}

const openSuperbuild = (projectId: string, reviewBuildId?: string) =>
  useWorkspace.setState({ dialog: reviewBuildId ? { kind: "superbuild", projectId, reviewBuildId } : { kind: "superbuild", projectId } });

function SuperbuildsPanel({ project }: { project: Project }) {
  const run = useWorkspace((state) => state.buildRuns[project.id]);
  const builds = project.superbuilds ?? [];
  const active = run?.status === "Running" || run?.status === "Stopping";
  return (
    <section className="overview-panel superbuilds-panel">
      <h3>
        <span className="overview-heading">
          Superbuilds <span className="overview-count">{builds.length}</span>
        </span>
        <button type="button" className="link-button" onClick={() => openSuperbuild(project.id)}>
          {run ? "View output" : "Manage"}
        </button>
      </h3>
      {run ? (
        <button type="button" className="overview-run" onClick={() => openSuperbuild(project.id)}>
          {`${String(run.name ?? "")} · ${runStatusLabel(run.status)}`}
        </button>
      ) : null}
      {builds.length === 0 ? (
        <div className="overview-empty">
          <div className="overview-note">Save build, test and deployment scripts for this project.</div>
          <button type="button" className="button small" onClick={() => openSuperbuild(project.id)}>
            <Hammer size={13} aria-hidden /> Set up Superbuild
          </button>
        </div>
      ) : (
        <div className="superbuild-list">
          {builds.map((build) => {
            const entry = superbuildLine(project, build);
            return (
              <button
                key={build.id}
                type="button"
                className="superbuild-entry"
                title={`Review ${build.name}`}
                disabled={entry.unavailable || active}
                onClick={() => openSuperbuild(project.id, build.id)}
              >
                <PlatformIcon platform={entry.platform} />
                <span className="superbuild-text">
                  <span className="superbuild-name" dir="auto">
                    {build.name}
                  </span>
                  <span className={`superbuild-line${entry.unavailable ? " unavailable" : ""}`}>{entry.line}</span>
                </span>
              </button>
            );
          })}
        </div>
      )}
    </section>
  );
}

function RecentThreads({ project }: { project: Project }) {
  const threads = useWorkspace((state) => state.threads);
  const requests = useWorkspace((state) => state.requests);
  const [expanded, setExpanded] = useState(false);
  const now = useClock();
  const recent = useMemo(() => recentThreads(threads, project.id), [threads, project.id]);
  const shown: Thread[] = expanded ? recent : recent.slice(0, RECENT_SHOWN);
  return (
    <section className="overview-panel threads-panel">
      <h3>
        <span className="overview-heading">Recent threads</span>
        {recent.length > 0 ? <span className="overview-count-line">{threadCountLine(recent)}</span> : null}
      </h3>
      {recent.length === 0 ? (
        <div className="overview-note">{`Start a new thread to work in ${project.name}.`}</div>
      ) : (
        <div className="recent-list">
          {shown.map((thread) => (
            <button key={thread.id} type="button" className="recent-thread" onClick={() => openThread(thread.id)}>
              <ProviderIcon provider={thread.provider} size={13} />
              <span className="recent-title" dir="auto">
                {thread.title}
              </span>
              <span className="recent-status">{threadStatus(thread, isWaiting(thread, requests), now)}</span>
            </button>
          ))}
        </div>
      )}
      {recent.length > RECENT_SHOWN ? (
        <button type="button" className="link-button" onClick={() => setExpanded(!expanded)}>
          {expanded ? "Show less" : "Show all threads"}
        </button>
      ) : null}
    </section>
  );
}

function Overview({ project }: { project: Project }) {
  const [refresh, setRefresh] = useState(0);
  // The repository panel is the git area's.
  const RepositoryPanel = useSlots((state) => state.services.RepositoryPanel);
  return (
    <div className="project-overview">
      <OverviewHeader project={project} onRefresh={() => setRefresh(refresh + 1)} />
      <div className="overview-grid">
        <ActivityPanel project={project} refresh={refresh} />
        {RepositoryPanel && <RepositoryPanel folder={project.path} multiFolder={(project.folders?.length ?? 0) > 0} refresh={refresh} />}
        <SuperbuildsPanel project={project} />
        <MigrationsPanel project={project} refresh={refresh} />
        <RecentThreads project={project} />
      </div>
    </div>
  );
}

export function ProjectOverview({ projectId }: { projectId: string }) {
  const project = useWorkspace((state) => state.projects.find((entry) => entry.id === projectId));
  // Keyed by project: another project's overview starts from nothing.
  return project ? <Overview key={project.id} project={project} /> : null;
}
