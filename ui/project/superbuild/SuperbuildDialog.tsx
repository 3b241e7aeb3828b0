// The "superbuild" dialog: the output view of the project's run, the script editor (list,
// editing, drafting, review and run) and the deployment planner, one at a time. The dialog
// records which one shows and the script being edited; the editor's state and actions are in
// useSuperbuildEditor.ts and its views in EditorParts.tsx, the rules in superbuilds.ts and
// superbuildEditor.ts.

import { ChevronRight } from "lucide-react";
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { buildsFor } from "../../shell/superbuild/superbuild";
import type { BuildRunRecord } from "../../shell/superbuild/superbuildRun";
import { closeDialog } from "../../shell/frame/DialogHost";
import { ModalFrame } from "../../shell/frame/ModalFrame";
import { tildePath } from "../../shell/paths";
import type { Dialog, Project, Thread } from "../../shell/workspace/records";
import { activeThread, isBuildActive, projectById } from "../../shell/workspace/selectors";
import { useWorkspace } from "../../shell/workspace/store";
import { DeployPlanDialog } from "../deploy/DeployPlanDialog";
import type { PlanHandOver } from "../deploy/planner";
import { runStatusLabel } from "../overview/overview";
import { EditorFooter, ScriptColumn, ScriptList } from "./EditorParts";
import { draftOf, newDraft, titleScope, type EditorDraft, type Review } from "./superbuildEditor";
import { stopSuperbuild } from "./superbuilds";
import { useSuperbuildEditor, type EditorProps } from "./useSuperbuildEditor";
import "./superbuild.css";

type View = "output" | "editor" | "planner";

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

function SuperbuildEditor(props: EditorProps) {
  const e = useSuperbuildEditor(props);
  const title = (
    <span className="superbuild-title">
      Superbuild <ChevronRight size={13} aria-hidden /> <span dir="auto">{props.project.name + titleScope(props.draft)}</span>
    </span>
  );
  return (
    <ModalFrame title={title} label="Superbuild" width={724} onClose={() => void e.close()} footer={<EditorFooter e={e} />} className="superbuild-dialog">
      <div className={e.inReview ? "superbuild-editor review" : "superbuild-editor"}>
        {!e.inReview && <ScriptList e={e} />}
        <ScriptColumn e={e} />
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
