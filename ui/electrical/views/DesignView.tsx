// The viewer views: the Design view (a schematic or board, with Before and After for a routed
// board), the Gerbers view (a ZIP, or a layer with the rest of its set) and a board in 3D with
// its linked models. Reads the files with ee_read, hands them to the viewer, hides the back
// silkscreen of a board, locates the session's focus, and keeps the footer's search, status
// line and chat action.

import { X } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type FormEvent, type KeyboardEvent } from "react";
import { IconButton, Spinner } from "../../shell/frame/elements";
import { errorText } from "../../shell/native/ipc";
import { insertIntoComposer } from "../../shell/actions/layoutActions";
import { directCommands } from "../../shell/native/native";
import { baseName } from "../../shell/paths";
import { routedComparison } from "../panel/builds";
import { isBoard } from "../panel/files";
import { LazyViewerElement, loadViewer } from "../lazyViews";
import { standardModelRefs } from "../model/models";
import { useEeTools } from "../toolsStore";
import type { KiCadViewer, ViewerCamera, ViewerFile, ViewerLayer } from "../viewer";
import {
  MODEL_STATUS_TIP,
  assetLoader,
  gerberMembers,
  modelStatus,
  planLoad,
  projectModelPaths,
  routingCounts,
  searchDesign,
  selectionText,
  type DesignMode,
  type Selected,
} from "../review/designLoad";
import { useSession, useViewerTheme } from "./hooks";

type Prepared = {
  key: string;
  files: ViewerFile[];
  file?: string;
  view?: "manufacturing" | "3d";
  assetPaths: string[];
  loadAsset?: (path: string) => Promise<{ base64: string } | undefined>;
  routing?: string;
};

type Status = { state: "opening" } | { state: "failed"; text: string } | { state: "ready" };

const NO_ASSETS: string[] = [];
const BACK_SILK = ["B.SilkS", "B.Silkscreen"];
// The status poll while linked models arrive: five quick looks, then slower ones.
const POLLS = 30;
const pollDelay = (round: number) => (round < 5 ? 500 : 3400);

const isAbort = (error: unknown) => error instanceof DOMException && error.name === "AbortError";

export function DesignView({ root, file, mode }: { root: string; file: string; mode: DesignMode }) {
  const session = useSession(root);
  const library = useEeTools((state) => state.tools?.modelLibrary ?? null);
  const theme = useViewerTheme();
  const comparison = mode === "design" ? routedComparison(session.files, file) : undefined;
  const [side, setSide] = useState<"before" | "after">("after");
  useEffect(() => setSide("after"), [file]);
  const shownPath = comparison && side === "before" ? comparison.before : file;

  const [prepared, setPrepared] = useState<Prepared | undefined>();
  const [status, setStatus] = useState<Status>({ state: "opening" });
  const [viewer, setViewer] = useState<KiCadViewer | undefined>();
  const [selection, setSelection] = useState<Selected | null>(null);
  const [stats, setStats] = useState<{ loadedModelCount: number; componentCount: number }>({ loadedModelCount: 0, componentCount: 0 });
  const [query, setQuery] = useState("");
  const [result, setResult] = useState<string | undefined>();
  // Set by the comparison buttons: the next load keeps the camera and layers.
  const keepView = useRef<{ camera?: ViewerCamera; layers: ViewerLayer[] } | undefined>(undefined);

  const filesKey = useMemo(() => session.files.map((entry) => `${entry.path}\u0000${entry.size}`).join("\u0001"), [session.files]);
  const key = `${root}\u0000${shownPath}\u0000${mode}\u0000${session.rev}\u0000${library ?? ""}`;

  // Read what the viewer needs.
  useEffect(() => {
    const stop = new AbortController();
    setStatus({ state: "opening" });
    setSelection(null);
    setResult(undefined);
    void (async () => {
      try {
        const plan = planLoad(shownPath, session.files, mode);
        if (plan.kind === "error") throw new Error(plan.text);
        let files: ViewerFile[];
        if (plan.kind === "zip") {
          const bytes = await directCommands.eeRead(root, plan.path);
          const { readZip } = await loadViewer();
          const members = gerberMembers(await readZip(new Uint8Array(bytes), { signal: stop.signal }));
          if ("error" in members) throw new Error(members.error);
          files = members;
        } else {
          files = [];
          for (const path of plan.paths) files.push({ path, bytes: await directCommands.eeRead(root, path) });
        }
        if (stop.signal.aborted) return;
        const next: Prepared = { key, files, assetPaths: NO_ASSETS, ...(plan.kind === "files" ? { file: plan.file, view: plan.view } : { view: "manufacturing" as const }) };
        const board = isBoard(shownPath) ? new TextDecoder().decode(files[0].bytes) : undefined;
        if (board !== undefined && mode === "3d") {
          const models = projectModelPaths(session.files);
          next.assetPaths = library ? [...models, ...standardModelRefs(board, models)] : models;
          next.loadAsset = assetLoader(root, library, next.assetPaths, { read: directCommands.eeRead, model: directCommands.eeModel });
        }
        if (board !== undefined && comparison) next.routing = routingCounts(board);
        setPrepared(next);
      } catch (failure) {
        if (!stop.signal.aborted && !isAbort(failure)) setStatus({ state: "failed", text: errorText(failure) });
      }
    })();
    return () => stop.abort();
    // filesKey stands for the file list.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, filesKey]);

  // Show it.
  const current = prepared?.key === key ? prepared : undefined;
  useEffect(() => {
    if (!viewer || !current) return;
    const stop = new AbortController();
    const kept = keepView.current;
    keepView.current = undefined;
    void (async () => {
      try {
        await viewer.loadFiles(current.files, { signal: stop.signal, file: current.file, view: current.view });
        if (stop.signal.aborted) return;
        if (isBoard(shownPath) && mode === "design") {
          const layers = viewer.getLayers();
          if (kept) {
            // The layers both boards have keep what the person chose; the camera stays put.
            const names = new Set(layers.map((layer) => layer.name));
            viewer.setLayers(kept.layers.filter((layer) => names.has(layer.name)).map((layer) => ({ name: layer.name, visible: layer.visible })));
            if (kept.camera) viewer.setCamera(kept.camera);
          } else {
            const back = layers.find((layer) => BACK_SILK.includes(layer.name) || BACK_SILK.includes(layer.label));
            if (back) viewer.setLayers([{ name: back.name, visible: false }]);
          }
        }
        setStats(viewer.getRenderStats());
        setStatus({ state: "ready" });
      } catch (failure) {
        if (!stop.signal.aborted && !isAbort(failure)) setStatus({ state: "failed", text: errorText(failure) });
      }
    })();
    return () => stop.abort();
  }, [viewer, current, shownPath, mode]);

  // Follow the viewer: selections and camera or model changes.
  useEffect(() => {
    if (!viewer) return;
    const onSelect = (event: Event) => setSelection(((event as CustomEvent).detail?.item as Selected | null) ?? null);
    const onChange = () => setStats(viewer.getRenderStats());
    viewer.addEventListener("select", onSelect);
    viewer.addEventListener("viewchange", onChange);
    return () => {
      viewer.removeEventListener("select", onSelect);
      viewer.removeEventListener("viewchange", onChange);
    };
  }, [viewer]);

  // Linked models arrive after the board: look again a while.
  useEffect(() => {
    if (!viewer || status.state !== "ready" || mode !== "3d" || !current?.assetPaths.length) return;
    let round = 0;
    let timer: ReturnType<typeof setTimeout>;
    const look = () => {
      const now = viewer.getRenderStats();
      setStats(now);
      if (now.loadedModelCount >= now.componentCount || ++round >= POLLS) return;
      timer = setTimeout(look, pollDelay(round));
    };
    timer = setTimeout(look, pollDelay(0));
    return () => clearTimeout(timer);
  }, [viewer, status.state, mode, current]);

  // Locate the session's focus once the drawing is there.
  const focus = session.focus;
  useEffect(() => {
    if (!viewer || status.state !== "ready" || mode !== "design" || !focus) return;
    setQuery(focus.value);
    setResult(searchDesign(viewer, focus.value, focus.kind));
  }, [viewer, status.state, mode, focus]);

  // Only the drawing of the file shown is searched: while another opens, or after it failed,
  // the viewer may still hold the one before.
  const search = (event: FormEvent) => {
    event.preventDefault();
    if (viewer && status.state === "ready") setResult(searchDesign(viewer, query));
  };
  const clear = () => {
    setQuery("");
    setResult(undefined);
    viewer?.clearSelection();
    viewer?.fit();
  };
  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Escape" && query) {
      event.preventDefault();
      clear();
    }
  };

  const switchSide = (next: "before" | "after") => {
    if (next === side || !viewer) return;
    keepView.current = { camera: viewer.getCamera(), layers: viewer.getLayers() };
    setSide(next);
  };

  const line = statusLine(mode, result, selection, stats);
  const searchable = mode === "design";
  const name = baseName(shownPath);

  return (
    <div className="ee-design" data-state={status.state}>
      {comparison ? (
        <div className="ee-compare">
          <span className="ee-compare-label">Compare routing</span>
          <div className="ee-pair" role="group" aria-label="Compare routing">
            {(["before", "after"] as const).map((entry) => (
              <button key={entry} type="button" className={entry === side ? "current" : undefined} aria-pressed={entry === side} onClick={() => switchSide(entry)}>
                {entry === "before" ? "Before" : "After"}
              </button>
            ))}
          </div>
          {current?.routing ? <span className="ee-compare-counts">{current.routing}</span> : null}
        </div>
      ) : null}
      <div className="ee-canvas">
        <LazyViewerElement theme={theme} assetPaths={current?.assetPaths ?? NO_ASSETS} loadAsset={current?.loadAsset} onViewer={setViewer} />
        {status.state === "opening" ? (
          <div className="ee-canvas-cover">
            <Spinner size={14} /> Opening {name}…
          </div>
        ) : status.state === "failed" ? (
          <div className="ee-canvas-cover failed" role="alert">
            {status.text}
          </div>
        ) : null}
      </div>
      <div className="ee-design-foot">
        {searchable ? (
          <form className="ee-search" onSubmit={search} role="search">
            <input value={query} placeholder="Find part or net" aria-label="Find part or net" onChange={(event) => setQuery(event.target.value)} onKeyDown={onKey} />
            <IconButton icon={X} label="Clear search and fit design" onClick={clear} />
          </form>
        ) : null}
        <span className="ee-design-status" title={line.tip} dir="auto">
          {line.text}
        </span>
        <button
          type="button"
          className="button small"
          onClick={() => insertIntoComposer(`Review this design reference ${JSON.stringify({ path: shownPath, selection })}\n`)}
        >
          Attach design selection to chat
        </button>
      </div>
    </div>
  );
}

function statusLine(mode: DesignMode, result: string | undefined, selection: Selected | null, stats: { loadedModelCount: number; componentCount: number }): { text: string; tip?: string } {
  if (result) return { text: result };
  if (selection) return { text: selectionText(selection) };
  if (stats.componentCount > 0) return { text: modelStatus(stats), tip: MODEL_STATUS_TIP };
  if (mode === "gerbers") return { text: "Check alignment and units before release" };
  if (mode === "3d") return { text: "Board preview · verify against mechanical CAD" };
  return { text: "" };
}
