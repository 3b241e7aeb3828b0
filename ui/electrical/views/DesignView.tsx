// The viewer views: the Design view (a schematic or board, with Before and After for a routed
// board), the Gerbers view (a ZIP, or a layer with the rest of its set) and a board in 3D with
// its linked models. Reads the files with ee_read, hands them to the viewer, hides the back
// silkscreen of a board, offers the layer list of a board or fabrication set (the person's
// choices kept for the next file of that kind), names a schematic's sub-sheet with the way back
// up, locates the session's focus, and keeps the footer's search, status line and chat action.

import "./designViews.css";
import { ArrowUp, Layers, X } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type FormEvent, type KeyboardEvent } from "react";
import { useDismiss } from "../../shell/frame/dismiss";
import { IconButton, Spinner } from "../../shell/frame/elements";
import { errorText } from "../../shell/native/ipc";
import { insertIntoComposer } from "../../shell/actions/layoutActions";
import { directCommands } from "../../shell/native/native";
import { baseName } from "../../shell/paths";
import { routedComparison } from "../panel/builds";
import { isBoard, stemOf } from "../panel/files";
import { LazyViewerElement, loadViewer } from "../lazyViews";
import { standardModelRefs } from "../model/models";
import { useEeTools } from "../toolsStore";
import { keepChoices, keptChanges, pickedAnew, type LayerChange, type LayerKind } from "../review/layers";
import type { KiCadViewer, RenderStats, SheetLevel, ViewerCamera, ViewerFile, ViewerLayer } from "../viewer";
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
import { KicadText } from "./KicadText";
import { LayerList } from "./LayerList";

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
const OPENING: Status = { state: "opening" };

const NO_ASSETS: string[] = [];
const NO_STATS = { loadedModelCount: 0, componentCount: 0, pendingModelCount: 0, peak: 0 };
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
  // The state of the load of one key: while the next file's load has not begun, the last one's
  // "ready" is no longer this view's.
  const [statusOf, setStatusOf] = useState<{ key: string; status: Status }>({ key: "", status: OPENING });
  const [viewer, setViewer] = useState<KiCadViewer | undefined>();
  const [selection, setSelection] = useState<Selected | null>(null);
  // With the most models this load had still to link: the share of them done so far.
  const [stats, setStats] = useState<RenderStats & { peak: number }>(NO_STATS);
  const followStats = (next: RenderStats, fresh = false) => setStats((previous) => ({ ...next, peak: Math.max(fresh ? 0 : previous.peak, next.pendingModelCount) }));
  const [query, setQuery] = useState("");
  const [result, setResult] = useState<string | undefined>();
  const [layers, setLayers] = useState<ViewerLayer[]>([]);
  const [layersOpen, setLayersOpen] = useState(false);
  // The list is a popover: Escape or a press outside it closes it, and while it is open Escape
  // is its own (the panel stays expanded, a running thread keeps running).
  const layersBox = useRef<HTMLSpanElement>(null);
  useDismiss(layersOpen, setLayersOpen, layersBox);
  const [sheets, setSheets] = useState<SheetLevel[]>([]);
  // Set by the comparison buttons: the next load keeps the camera.
  const keepView = useRef<{ camera?: ViewerCamera } | undefined>(undefined);
  // Boards and fabrication sets have layers to show and hide, each kind its own.
  const layerKind: LayerKind | undefined = mode === "gerbers" ? "gerbers" : mode === "design" && isBoard(shownPath) ? "board" : undefined;

  const key = `${root}\u0000${shownPath}\u0000${mode}\u0000${session.rev}\u0000${library ?? ""}`;
  const status = statusOf.key === key ? statusOf.status : OPENING;
  const filesKey = useMemo(() => session.files.map((entry) => `${entry.path}\u0000${entry.size}`).join("\u0001"), [session.files]);

  // Read what the viewer needs.
  useEffect(() => {
    const stop = new AbortController();
    const setStatus = (next: Status) => setStatusOf({ key, status: next });
    setStatus(OPENING);
    setSelection(null);
    setResult(undefined);
    setLayers([]);
    setSheets([]);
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
    const setStatus = (next: Status) => setStatusOf({ key: current.key, status: next });
    const kept = keepView.current;
    keepView.current = undefined;
    void (async () => {
      try {
        await viewer.loadFiles(current.files, { signal: stop.signal, file: current.file, view: current.view });
        if (stop.signal.aborted) return;
        if (layerKind) {
          if (layerKind === "board") {
            const back = viewer.getLayers().find((layer) => BACK_SILK.includes(layer.name) || BACK_SILK.includes(layer.label));
            if (back) viewer.setLayers([{ name: back.name, visible: false }]);
          }
          // A fabrication file picked anew shows, whatever was chosen for its kind of layer; a
          // rescan or a return to the view loads the same file again and keeps what was chosen.
          if (layerKind === "gerbers" && current.file && pickedAnew(root, current.file)) {
            keepChoices(root, layerKind, viewer.getLayers(), [{ name: current.file, visible: true }]);
          }
          // What the person chose on the last file of this kind (the other side of a routing
          // comparison, the same file after a rescan) overrides what a fresh file shows.
          const chosen = keptChanges(root, layerKind, viewer.getLayers());
          if (chosen.length) viewer.setLayers(chosen);
          if (kept?.camera) viewer.setCamera(kept.camera);
          else viewer.fit();
          setLayers(viewer.getLayers());
        }
        setSheets(viewer.getSheetPath());
        followStats(viewer.getRenderStats(), true);
        setStatus({ state: "ready" });
      } catch (failure) {
        if (!stop.signal.aborted && !isAbort(failure)) setStatus({ state: "failed", text: errorText(failure) });
      }
    })();
    return () => stop.abort();
  }, [viewer, current, root, layerKind]);

  // Follow the viewer: selections and camera or model changes.
  useEffect(() => {
    if (!viewer) return;
    const onSelect = (event: Event) => setSelection(((event as CustomEvent).detail?.item as Selected | null) ?? null);
    const onChange = () => {
      followStats(viewer.getRenderStats());
      const path = viewer.getSheetPath();
      setSheets((previous) => (JSON.stringify(previous) === JSON.stringify(path) ? previous : path));
    };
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
      followStats(now);
      if (now.pendingModelCount === 0 || ++round >= POLLS) return;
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
  // Escape with text clears the search and nothing else: while there is text the field is
  // marked as being edited, which keeps the window's Escape (collapsing the panel) for a
  // further press. An open layer list takes the key first.
  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Escape" && query && !event.defaultPrevented) {
      event.preventDefault();
      event.stopPropagation();
      clear();
    }
  };

  const switchSide = (next: "before" | "after") => {
    if (next === side || !viewer) return;
    keepView.current = { camera: viewer.getCamera() };
    setSide(next);
  };

  const changeLayers = (changes: LayerChange[]) => {
    if (!viewer || !layerKind || !changes.length) return;
    keepChoices(root, layerKind, viewer.getLayers(), changes);
    viewer.setLayers(changes);
    setLayers(viewer.getLayers());
  };

  // The model statistics are the shown file's only once it has loaded: until then the viewer
  // still holds the last one's scene.
  const shownStats = status.state === "ready" ? stats : NO_STATS;
  const line = statusLine(mode, result, selection, shownStats);
  const linking = mode === "3d" && shownStats.pendingModelCount > 0 ? { done: shownStats.peak - shownStats.pendingModelCount, total: shownStats.peak } : undefined;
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
      {sheets.length > 1 && status.state === "ready" ? <SheetBar sheets={sheets} onLevel={(level) => viewer?.showSheetLevel(level)} /> : null}
      <div className="ee-canvas">
        <LazyViewerElement theme={theme} assetPaths={current?.assetPaths ?? NO_ASSETS} loadAsset={current?.loadAsset} onViewer={setViewer} />
        {layerKind && layers.length && status.state === "ready" ? (
          <span ref={layersBox}>
            <button type="button" className={["ee-layers-toggle", layersOpen && "open"].filter(Boolean).join(" ")} aria-expanded={layersOpen} onClick={() => setLayersOpen(!layersOpen)}>
              <Layers size={14} aria-hidden />
              Layers
            </button>
            {layersOpen ? <LayerList layers={layers} names={layerKind === "board"} onChange={changeLayers} /> : null}
          </span>
        ) : null}
        {linking ? <progress className="ee-model-progress" max={linking.total} value={linking.done} aria-label="Linking 3D models" /> : null}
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
            <input
              value={query}
              placeholder="Find part or net"
              aria-label="Find part or net"
              data-editing={query ? "" : undefined}
              onChange={(event) => setQuery(event.target.value)}
              onKeyDown={onKey}
            />
            <IconButton icon={X} label="Clear search and fit design" onClick={clear} />
          </form>
        ) : null}
        <span className="ee-design-status" title={line.tip} dir="auto">
          {linking ? <Spinner size={10} /> : null}
          {line.kicad ? <KicadText text={line.text} /> : line.text}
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

type StatusLine = { text: string; tip?: string; kicad?: boolean };

function statusLine(mode: DesignMode, result: string | undefined, selection: Selected | null, stats: RenderStats): StatusLine {
  if (result) return { text: result };
  // The selection names KiCad's nets and pins: shown as KiCad shows them.
  if (selection) return { text: selectionText(selection), kicad: true };
  if (stats.componentCount > 0) return { text: modelStatus(stats), tip: MODEL_STATUS_TIP };
  if (mode === "gerbers") return { text: "Check alignment and units before release" };
  if (mode === "3d") return { text: "Board preview · verify against mechanical CAD" };
  return { text: "" };
}

/** The sub-sheet shown: the way down from the root as buttons back up, and Up. */
function SheetBar({ sheets, onLevel }: { sheets: SheetLevel[]; onLevel: (level: number) => void }) {
  const names = sheets.map((level, index) => (index === 0 || !level.name ? stemOf(baseName(level.file)) : level.name));
  const path = `/${sheets
    .slice(1)
    .map((level) => level.name)
    .join("/")}/`;
  return (
    <div className="ee-sheet-bar">
      <button type="button" className="button small" title={`Back to ${names[names.length - 2]}`} onClick={() => onLevel(sheets.length - 2)}>
        <ArrowUp size={12} aria-hidden />
        Up
      </button>
      <nav className="ee-sheet-path" aria-label="Sheet path" title={`${path} · ${baseName(sheets[sheets.length - 1].file)}`}>
        {names.map((name, index) =>
          index < names.length - 1 ? (
            <span key={index}>
              <button type="button" className="link-button" onClick={() => onLevel(index)}>
                {name}
              </button>
              <span className="ee-sheet-separator">/</span>
            </span>
          ) : (
            <span key={index} className="ee-sheet-current" aria-current="page">
              {name}
            </span>
          ),
        )}
      </nav>
      <span className="ee-sheet-file">{baseName(sheets[sheets.length - 1].file)}</span>
    </div>
  );
}
