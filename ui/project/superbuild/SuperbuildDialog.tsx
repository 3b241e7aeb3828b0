// The "superbuild" dialog: the output view of the project's run, the script editor (list,
// editing, drafting, review and run) and the deployment planner, one at a time. The dialog
// records which one shows and the script being edited; the rules live in superbuilds.ts and
// superbuildEditor.ts.

import { ChevronRight, Plus, ScanSearch, Trash2 } from "lucide-react";
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { buildsFor, detectPlatform } from "../../agents/superbuild/superbuild";
import type { BuildRunRecord } from "../../agents/superbuild/superbuildRun";
import { closeDialog } from "../../shell/frame/DialogHost";
import { LightweightModelChooser } from "../../shell/frame/LightweightModelChooser";
import { ModalFrame } from "../../shell/frame/ModalFrame";
import { errorText } from "../../shell/native/ipc";
import { lightweightModel } from "../../shell/lightweightModel";
import { native } from "../../shell/native/native";
import { confirmDialog } from "../../shell/overlays";
import { tildePath } from "../../shell/paths";
import { updateProject } from "../../shell/actions/projectActions";
import type { Dialog, Project, Superbuild, Thread } from "../../shell/workspace/records";
import { activeThread, isBuildActive, projectById } from "../../shell/workspace/selectors";
import { getWorkspace, useWorkspace } from "../../shell/workspace/store";
import { DeployPlanDialog } from "../deploy/DeployPlanDialog";
import type { PlanHandOver } from "../deploy/planner";
import { PlatformIcon } from "./PlatformIcon";
import {
  afterDelete,
  buildOf,
  changedSince,
  draftOf,
  EDITOR_TEXTS,
  footerNote,
  isUnsaved,
  mainButtonLabel,
  newDraft,
  savedBuild,
  titleScope,
  typedScript,
  withSaved,
  type EditorDraft,
} from "./superbuildEditor";
import { runStatusLabel } from "../overview/overview";
import { draftSuperbuild, GOAL_LIMIT, NAME_LIMIT, runFolder, startSuperbuild, stopSuperbuild, validateSuperbuild } from "./superbuilds";
import "./superbuild.css";

type View = "output" | "editor" | "planner";

interface Review {
  from: "plan" | "editor";
  /** The saved build as it was when the review opened. */
  snapshot?: Superbuild;
}

const ask = (message: string, okLabel: string, cancelLabel: string) => confirmDialog(message, { title: "Superbuild", kind: "warning", okLabel, cancelLabel });

export function SuperbuildDialog({ dialog }: { dialog: Dialog }) {
  const spec = dialog as Extract<Dialog, { kind: "superbuild" }>;
  const project = useWorkspace((state) => projectById(state, spec.projectId));
  const thread = useWorkspace(activeThread);
  const usable = project !== undefined && (!thread || thread.projectId === project.id);
  useEffect(() => {
    if (!usable) closeDialog();
  }, [usable]);
  if (!usable) return null;
  return <SuperbuildFlow project={project} thread={thread} reviewBuildId={spec.reviewBuildId} />;
}

function SuperbuildFlow({ project, thread, reviewBuildId }: { project: Project; thread: Thread | undefined; reviewBuildId?: string }) {
  const run = useWorkspace((state) => state.buildRuns[project.id]) as BuildRunRecord | undefined;
  const all = project.superbuilds ?? [];
  const threadFolder = thread?.folder;
  const reviewed = reviewBuildId ? (thread ? buildsFor(all, threadFolder) : all).find((build) => build.id === reviewBuildId) : undefined;
  const startFolder = thread ? threadFolder : reviewed?.folder;
  const startList = buildsFor(all, startFolder);

  const [view, setView] = useState<View>(() => (reviewed ? "editor" : run ? "output" : startList.length === 0 ? "planner" : "editor"));
  const [draft, setDraft] = useState<EditorDraft>(() => (reviewed ? draftOf(reviewed) : startList[0] ? draftOf(startList[0]) : newDraft(startList, startFolder)));
  const [review, setReview] = useState<Review | undefined>(() => (reviewed ? { from: "editor", snapshot: reviewed } : undefined));
  const [handOver, setHandOver] = useState<PlanHandOver | undefined>();

  if (view === "output" && run) {
    return <SuperbuildOutput project={project} run={run} onScripts={() => setView("editor")} />;
  }
  if (view === "planner") {
    return (
      <DeployPlanDialog
        project={project}
        thread={thread}
        handOver={handOver}
        onEditor={() => {
          setHandOver(undefined);
          setView("editor");
        }}
        onReview={(build, kept) => {
          setHandOver(kept);
          setDraft({ ...draftOf(build), startName: build.name });
          setReview({ from: "plan" });
          setView("editor");
        }}
      />
    );
  }
  return (
    <SuperbuildEditor
      project={project}
      thread={thread}
      draft={draft}
      setDraft={setDraft}
      review={review}
      setReview={setReview}
      fromPlan={handOver !== undefined}
      onPlan={() => {
        setHandOver(undefined);
        setReview(undefined);
        setView("planner");
      }}
      onBackToPlan={() => {
        setReview(undefined);
        setView("planner");
      }}
      onLeavePlan={() => setHandOver(undefined)}
      onRan={() => setView("output")}
    />
  );
}

interface EditorProps {
  project: Project;
  thread: Thread | undefined;
  draft: EditorDraft;
  setDraft: (draft: EditorDraft) => void;
  review: Review | undefined;
  setReview: (review: Review | undefined) => void;
  fromPlan: boolean;
  onPlan: () => void;
  onBackToPlan: () => void;
  onLeavePlan: () => void;
  onRan: () => void;
}

function SuperbuildEditor({ project, thread, draft, setDraft, review, setReview, fromPlan, onPlan, onBackToPlan, onLeavePlan, onRan }: EditorProps) {
  const home = useWorkspace((state) => state.home);
  const helperReady = useWorkspace((state) => lightweightModel(state) !== undefined);
  const running = useWorkspace((state) => isBuildActive(state.buildRuns[project.id]));
  const [error, setError] = useState<string>();
  const [drafting, setDrafting] = useState(false);
  const [folderGone, setFolderGone] = useState(false);
  const all = project.superbuilds ?? [];
  const folder = thread ? thread.folder : draft.folder;
  const list = buildsFor(all, folder);
  const saved = savedBuild(project, draft.id);
  const unsaved = isUnsaved(draft, saved);
  const build = buildOf(draft);
  const invalid = validateSuperbuild(build, all);
  const cwd = runFolder(project, thread, build, thread ? undefined : draft.folder);
  const platform = detectPlatform(draft.script);
  const inReview = review !== undefined;

  // A run folder that is gone from the disk cannot be run in.
  useEffect(() => {
    let live = true;
    setFolderGone(false);
    if (cwd) native.fsExists(cwd).then(([exists, isDir]) => live && setFolderGone(!exists || !isDir), () => undefined);
    return () => {
      live = false;
    };
  }, [cwd]);
  const runnable = cwd !== undefined && !folderGone;

  const edit = (patch: Partial<EditorDraft>) => {
    setError(undefined);
    setDraft({ ...draft, ...patch });
  };

  const leaveIfAllowed = async (message: string, okLabel: string) => !unsaved || (await ask(message, okLabel, "Keep editing"));

  const switchTo = async (next: EditorDraft) => {
    if (!(await leaveIfAllowed(EDITOR_TEXTS.discardScript, "Discard"))) return;
    setError(undefined);
    onLeavePlan();
    setDraft(next);
  };

  const save = (): Superbuild => {
    const stored = buildOf(draft);
    updateProject(project.id, { superbuilds: withSaved(getWorkspace().projects.find((p) => p.id === project.id)?.superbuilds ?? [], stored) });
    setDraft({ ...draft, name: stored.name, startName: stored.name, goal: "" });
    return stored;
  };

  const remove = async () => {
    if (!saved) return;
    const place = saved.folder || project.name;
    if (!(await ask(`Delete “${saved.name}” from ${place}?`, "Delete", "Cancel"))) return;
    const rest = all.filter((entry) => entry.id !== saved.id);
    const next = afterDelete(all, folder, saved.id);
    updateProject(project.id, { superbuilds: rest });
    setError(undefined);
    setDraft(next ? draftOf(next) : newDraft([], folder));
  };

  const draftScript = async () => {
    if (!cwd) return;
    if (draft.script.trim() !== "" && !(await ask(EDITOR_TEXTS.replaceDraft, "Draft", "Cancel"))) return;
    setDrafting(true);
    setError(undefined);
    const started = draft;
    try {
      const script = await draftSuperbuild(cwd, draft.goal.trim(), draft.name.trim());
      setDraft({ ...started, script, targets: undefined });
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setDrafting(false);
    }
  };

  const runNow = () => {
    if (review?.snapshot && changedSince(review.snapshot, getWorkspace().projects.find((p) => p.id === project.id) ?? project)) {
      setError(EDITOR_TEXTS.changedElsewhere);
      return;
    }
    const now = getWorkspace().projects.find((p) => p.id === project.id) ?? project;
    const failure = startSuperbuild(now, thread, buildOf(draft), thread ? undefined : draft.folder);
    if (failure) {
      setError(failure);
      return;
    }
    if (unsaved) save();
    setReview(undefined);
    onLeavePlan();
    onRan();
  };

  const main = () => {
    if (!inReview && (unsaved || !saved)) {
      setError(undefined);
      setReview({ from: "editor", snapshot: saved });
      return;
    }
    runNow();
  };

  const close = async () => {
    if (inReview) {
      setError(undefined);
      if (review.from === "plan" && fromPlan) onBackToPlan();
      else setReview(undefined);
      return;
    }
    if (await leaveIfAllowed(EDITOR_TEXTS.discardScript, "Discard")) closeDialog();
  };

  const message = error ?? (draft.script !== "" ? invalid : undefined);
  const note = message ? undefined : inReview ? EDITOR_TEXTS.reviewNote : EDITOR_TEXTS.footNote;
  const label = mainButtonLabel(inReview, unsaved, saved !== undefined, draft.name);
  const title = (
    <span className="superbuild-title">
      Superbuild <ChevronRight size={13} aria-hidden /> <span dir="auto">{project.name + titleScope(draft)}</span>
    </span>
  );

  const footer = (
    <>
      {inReview ? (
        <>
          <button type="button" className="button" onClick={() => void close()}>
            {review.from === "plan" && fromPlan ? "Back to plan" : "Back to editor"}
          </button>
          {review.from === "plan" && fromPlan && (
            <button type="button" className="button" onClick={() => setReview(undefined)}>
              Edit script
            </button>
          )}
        </>
      ) : saved ? (
        <button type="button" className="button" onClick={() => void remove()}>
          <Trash2 size={13} aria-hidden /> Delete script
        </button>
      ) : null}
      <span className="superbuild-note">{footerNote(running, inReview, unsaved, saved !== undefined)}</span>
      <span className="spacer" />
      {!inReview && (
        <button type="button" className="button" disabled={invalid !== undefined || drafting || !unsaved} onClick={() => save()}>
          Save
        </button>
      )}
      <button
        type="button"
        className="button primary superbuild-main"
        disabled={!runnable || invalid !== undefined || drafting || running}
        onClick={(event) => {
          if (inReview && event.detail > 1) return;
          main();
        }}
      >
        <span>{label}</span>
      </button>
    </>
  );

  return (
    <ModalFrame title={title} label="Superbuild" width={724} onClose={() => void close()} footer={footer} className="superbuild-dialog">
      <div className={inReview ? "superbuild-editor review" : "superbuild-editor"}>
        {!inReview && (
          <nav className="superbuild-scripts" aria-label="Scripts">
            <button type="button" className="button small" onClick={() => void (async () => (await leaveIfAllowed(EDITOR_TEXTS.discardForPlan, "Scan")) && onPlan())()}>
              <ScanSearch size={13} aria-hidden /> Plan deployment
            </button>
            <h3>Scripts</h3>
            {list.map((entry) => (
              <button
                key={entry.id}
                type="button"
                className={entry.id === draft.id ? "superbuild-script current" : "superbuild-script"}
                aria-current={entry.id === draft.id ? "true" : undefined}
                onClick={() => entry.id !== draft.id && void switchTo(draftOf(entry))}
              >
                <PlatformIcon platform={detectPlatform(entry.script)} />
                <span dir="auto">{entry.name}</span>
              </button>
            ))}
            {!saved && (
              <button type="button" className="superbuild-script current" aria-current="true">
                <PlatformIcon platform={platform} />
                <span dir="auto">{draft.name.trim() || "Untitled"}</span>
              </button>
            )}
            <button type="button" className="button small" disabled={drafting || !saved || unsaved} onClick={() => void switchTo(newDraft(list, folder))}>
              <Plus size={13} aria-hidden /> New script
            </button>
          </nav>
        )}
        <div className="superbuild-main-column">
          <div className="superbuild-name-row">
            <PlatformIcon platform={platform} size={18} />
            {inReview ? (
              <strong dir="auto">{draft.name.trim()}</strong>
            ) : (
              <input aria-label="Script name" value={draft.name} maxLength={NAME_LIMIT} dir="auto" onChange={(event) => edit({ name: event.target.value })} />
            )}
          </div>
          <p className="superbuild-folder mono" title={cwd}>
            {runnable && cwd ? tildePath(cwd, home) : EDITOR_TEXTS.folderMissing}
          </p>
          {!inReview && (
            <div className="superbuild-goal">
              <textarea
                aria-label="Describe the pipeline"
                placeholder={EDITOR_TEXTS.goalPlaceholder}
                maxLength={GOAL_LIMIT}
                rows={2}
                value={draft.goal}
                onChange={(event) => edit({ goal: event.target.value })}
              />
              <div className="superbuild-goal-row">
                <LightweightModelChooser />
                <button type="button" className="button small" disabled={!runnable || drafting || !helperReady || draft.goal.trim() === ""} onClick={() => void draftScript()}>
                  {drafting ? "Drafting…" : "Draft script"}
                </button>
              </div>
            </div>
          )}
          <div className="superbuild-caption">
            <span>Bash</span>
            {platform && <span className="badge">{platform}</span>}
          </div>
          <textarea
            className="superbuild-script-text mono"
            aria-label="Bash script"
            placeholder={EDITOR_TEXTS.scriptPlaceholder}
            spellCheck={false}
            rows={12}
            readOnly={inReview}
            value={draft.script}
            onChange={(event) => edit({ script: typedScript(event.target.value) })}
          />
          {message ? (
            <p className="superbuild-error" role="alert">
              {message}
            </p>
          ) : (
            <p className="superbuild-foot">{note}</p>
          )}
        </div>
      </div>
    </ModalFrame>
  );
}

const ANSI = /\u001b\[[0-9;?]*[ -/]*[@-~]|\u001b\][^\u0007]*(\u0007|\u001b\\)/g;

const BACK_KEYS = new Set(["ArrowUp", "PageUp", "Home"]);

/** Keeps the output at its end while the reader leaves it there. New text can arrive between a
 * scroll of the reader's and its scroll event, and a wheel's smooth scroll starts with steps of
 * a few pixels, so the reader's intent is taken from the wheel and keys too, and a place that
 * moved back since the view last put it counts as the reader's. */
function useOutputFollowing(box: React.RefObject<HTMLElement | null>) {
  const state = useRef({ follow: true, placed: 0, seen: 0 });
  return useMemo(() => {
    const atEnd = (element: HTMLElement) => element.scrollHeight - element.scrollTop - element.clientHeight <= 16;
    return {
      onText() {
        const element = box.current;
        if (!element) return;
        const now = state.current;
        if (element.scrollTop < now.placed - 16) now.follow = false;
        if (now.follow) element.scrollTop = element.scrollHeight;
        now.placed = now.seen = element.scrollTop;
      },
      onScroll(event: React.UIEvent<HTMLElement>) {
        const element = event.currentTarget;
        const now = state.current;
        const down = element.scrollTop > now.seen;
        now.seen = element.scrollTop;
        if (atEnd(element) && (down || element.scrollTop === now.placed)) now.follow = true;
        else if (element.scrollTop < now.placed - 16) now.follow = false;
      },
      onWheel(event: React.WheelEvent<HTMLElement>) {
        if (event.deltaY < 0) state.current.follow = false;
      },
      onKeyDown(event: React.KeyboardEvent<HTMLElement>) {
        if (BACK_KEYS.has(event.key)) state.current.follow = false;
      },
    };
  }, [box]);
}

function SuperbuildOutput({ project, run, onScripts }: { project: Project; run: BuildRunRecord; onScripts: () => void }) {
  const home = useWorkspace((state) => state.home);
  const box = useRef<HTMLPreElement>(null);
  const follow = useOutputFollowing(box);
  const active = isBuildActive(run);
  const text = useMemo(() => run.output.replace(ANSI, ""), [run.output]);
  useLayoutEffect(() => follow.onText(), [text, follow]);
  const status = runStatusLabel(run.status);
  const footer = (
    <>
      <span className={`badge superbuild-status status-${run.status.toLowerCase()}`}>{status}</span>
      {typeof run.code === "number" && <span className="superbuild-exit">{`Exit ${run.code}`}</span>}
      <span className="spacer" />
      {!active && (
        <button type="button" className="button" onClick={onScripts}>
          Scripts
        </button>
      )}
      {active && (
        <button type="button" className="button" disabled={run.status === "Stopping"} onClick={() => void stopSuperbuild(project.id)}>
          Stop
        </button>
      )}
      <button type="button" className="button primary" onClick={() => closeDialog()}>
        {active ? "Hide" : "Close"}
      </button>
    </>
  );
  return (
    <ModalFrame title={`Superbuild · ${run.name}`} width={724} onClose={() => closeDialog()} footer={footer} className="superbuild-dialog">
      <p className="superbuild-folder mono" title={run.cwd}>
        {tildePath(run.cwd, home)}
      </p>
      <pre
        ref={box}
        className="superbuild-output mono"
        aria-label="Superbuild output"
        tabIndex={0}
        onScroll={follow.onScroll}
        onWheel={follow.onWheel}
        onKeyDown={follow.onKeyDown}
      >
        {text !== "" ? text : active ? "Waiting for output…" : "No output"}
      </pre>
    </ModalFrame>
  );
}
