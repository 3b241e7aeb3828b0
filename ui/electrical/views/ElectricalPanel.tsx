// The electrical tab of the right panel, mounted for one root (the project folder or the
// thread's worktree): the head (EE mode, the design picker, the board and schematic pair,
// rescan, the design actions), the seven views' navigation, the scan's notices, the view of the
// chosen file or its placeholder, and the status bar. Everything shown comes from the root's
// session and profile, so leaving the tab and coming back shows the same state.

import "./panel.css";
import { Box, ChevronDown, CircuitBoard, Cpu, Layers, ListChecks, MoreHorizontal, RefreshCw } from "lucide-react";
import { useEffect } from "react";
import { EmptyState, IconButton, Spinner } from "../../shell/frame/elements";
import { openMenuUnder } from "../../shell/frame/menuStore";
import { revealInFileManager } from "../../shell/native/openWith";
import { chooseFolder } from "../../shell/overlays";
import { platformWord } from "../../shell/platformWords";
import { previewFile } from "../../shell/actions/repositoryActions";
import { toast, toastError } from "../../shell/toasts";
import { insertIntoComposer } from "../../shell/actions/layoutActions";
import { skillPrompt } from "../agent/skills";
import { LazyModelView } from "../lazyViews";
import { chooseSource, openElectricalFile, scanRoot } from "../panel/design";
import { isBoard, isDrawing, isModelFile, isProjectFile, viewOfFile, type PanelView } from "../panel/files";
import { kicadFileOf, openInKicad } from "../panel/kicad";
import { mountElectricalPanel } from "../panel/runtime";
import { isRunning, updateProfile, updateSession } from "../panel/store";
import { useEeTools } from "../toolsStore";
import {
  CHOOSE_TITLE,
  SELECT_DESIGN,
  chosenDesignFile,
  designPick,
  eeButton,
  filesForView,
  isNetlist,
  jobButtonText,
  partnerOf,
  pickerLabel,
  pinsPick,
  placeholderOf,
  shownFile,
  toolButton,
} from "../review/frame";
import { BomView } from "./BomView";
import { DesignView } from "./DesignView";
import { absolutePath, useIsProject, useProfile, useSession } from "./hooks";
import { PinsView } from "./PinsView";
import { SkillsView } from "./SkillsView";
import { ToolsView } from "./ToolsView";

const NAVIGATION: readonly { view: PanelView; label: string }[] = [
  { view: "design", label: "Design" },
  { view: "bom", label: "BOM" },
  { view: "pins", label: "Pins" },
  { view: "gerbers", label: "Gerbers" },
  { view: "model", label: "3D" },
  { view: "tools", label: "Tools" },
  { view: "skills", label: "Skills" },
];

const CHOOSE_ANOTHER = "Choose another file…";

const PLACEHOLDER_ICONS: Partial<Record<PanelView, typeof Box>> = { model: Box, gerbers: Layers, pins: Cpu, bom: ListChecks };

/** Asks for a design file of the root and opens it in the panel. */
export async function chooseDesignFile(root: string): Promise<void> {
  try {
    const chosen = await chooseFolder({ title: CHOOSE_TITLE, defaultPath: root, directory: false, multiple: false });
    if (typeof chosen !== "string") return;
    const path = chosenDesignFile(root, chosen);
    if (typeof path !== "string") {
      toast(path.error, "error");
      return;
    }
    openElectricalFile(root, path);
  } catch (failure) {
    toastError("Open design", failure);
  }
}

export function ElectricalPanel({ root }: { root: string | undefined }) {
  if (!root) return null;
  // A new root is a fresh panel.
  return <PanelForRoot key={root} root={root} />;
}

export default ElectricalPanel;

function PanelForRoot({ root }: { root: string }) {
  const session = useSession(root);
  const profile = useProfile(root);
  const isProject = useIsProject(root);
  const tools = useEeTools((state) => state.tools);
  const setup = useEeTools((state) => state.setup);

  useEffect(() => mountElectricalPanel(root), [root]);

  const view = session.view;
  const shown = shownFile(view, session, profile);
  const listed = filesForView(view, session.files);
  const busy = isRunning(session.job) || setup !== undefined;

  /** A file picked in the picker or by the PCB and SCH pair. */
  const pick = (path: string) => {
    if (view === "model" || view === "gerbers") {
      updateSession(root, { asset: path });
      return;
    }
    chooseSource(root, path);
    const next = view === "design" || view === "skills" ? viewOfFile(path) ?? view : view;
    updateSession(root, { focus: undefined, asset: undefined, view: next });
  };

  const navigate = (next: PanelView) => {
    const choice = next === "design" ? designPick(session, profile) : next === "pins" ? pinsPick(session, profile) : undefined;
    if (choice && choice !== profile.source) chooseSource(root, choice);
    updateSession(root, { view: next });
  };

  const openPicker = (element: Element) => {
    const items = [
      ...(shown ? [] : [{ label: "Select a file", disabled: true }]),
      ...(shown && !listed.includes(shown) ? [{ label: pickerLabel(shown, session.files), hint: shown, checked: true, onClick: () => undefined }] : []),
      ...listed.map((path) => ({ label: pickerLabel(path, session.files), hint: pickerLabel(path, session.files) === path ? undefined : path, checked: path === shown, onClick: () => pick(path) })),
      { separator: true as const },
      { label: CHOOSE_ANOTHER, onClick: () => void chooseDesignFile(root) },
    ];
    openMenuUnder(element, items);
  };

  const partner = view === "design" ? partnerOf(shown, session.files) : undefined;
  const canOpenKicad = (shown !== undefined && isDrawing(shown)) || session.files.some((file) => isProjectFile(file.path));
  const actions = (element: Element) =>
    openMenuUnder(
      element,
      [
        { label: "Choose file…", onClick: () => void chooseDesignFile(root) },
        { label: "Open in KiCad", disabled: !canOpenKicad || kicadFileOf(session, profile) === undefined, onClick: () => void openInKicad(root) },
        { label: "View source", disabled: !shown, onClick: () => shown && void previewFile(root, { path: shown }) },
        { label: platformWord("revealInFileManager"), disabled: !shown, onClick: () => shown && void revealInFileManager(absolutePath(root, shown)) },
        { separator: true },
        { label: "KiCad and routers", onClick: () => updateSession(root, { view: "tools" }) },
        { label: "Skills and references", onClick: () => updateSession(root, { view: "skills" }) },
      ],
      true,
    );

  const ee = eeButton(profile.enabled);
  const firstScan = session.loading && session.rev === 0;
  const toolText = toolButton(tools, setup);

  return (
    <div className="ee-panel" data-view={view}>
      <div className="ee-head">
        <button type="button" className={["ee-mode", profile.enabled && "on"].filter(Boolean).join(" ")} title={ee.title} aria-pressed={profile.enabled} onClick={() => updateProfile(root, { enabled: !profile.enabled })}>
          {ee.text}
        </button>
        <button type="button" className="ee-picker" title={shown ?? SELECT_DESIGN} aria-label="Design file" onClick={(event) => openPicker(event.currentTarget)}>
          <span className="ee-picker-name" dir="auto">{shown ? pickerLabel(shown, session.files) : SELECT_DESIGN}</span>
          <ChevronDown size={12} aria-hidden />
        </button>
        {partner && shown ? (
          <div className="ee-pair" role="group" aria-label="Board and schematic">
            {[isBoard(shown) ? shown : partner, isBoard(shown) ? partner : shown].map((path, index) => (
              <button key={path} type="button" className={path === shown ? "current" : undefined} aria-pressed={path === shown} onClick={() => path !== shown && pick(path)}>
                {index === 0 ? "PCB" : "SCH"}
              </button>
            ))}
          </div>
        ) : null}
        <span className="ee-head-space" />
        <IconButton icon={RefreshCw} label="Rescan design files" disabled={session.loading} onClick={() => void scanRoot(root)} />
        <IconButton icon={MoreHorizontal} label="Design actions" onClick={(event) => actions(event.currentTarget)} />
      </div>
      <nav className="ee-nav" aria-label="Electrical views">
        {NAVIGATION.map((entry) => (
          <button key={entry.view} type="button" className={entry.view === view ? "current" : undefined} aria-current={entry.view === view ? "page" : undefined} onClick={() => navigate(entry.view)}>
            {entry.label}
            {entry.view === "tools" && busy ? <Spinner size={10} /> : null}
          </button>
        ))}
      </nav>
      {session.error ? <div className="ee-notice" role="alert">{session.error}</div> : null}
      {session.truncated ? <div className="ee-notice">Scan limit reached. Use Choose file for other designs.</div> : null}
      <div className="ee-body">
        <PanelBody root={root} view={view} shown={shown} firstScan={firstScan} kicadFound={!!tools?.paths.kicad} />
      </div>
      {view !== "tools" ? (
        <div className="ee-status">
          <button type="button" className="ee-status-button" title={toolText.title} onClick={() => updateSession(root, { view: "tools" })}>
            {setup ? <Spinner size={10} /> : null}
            {toolText.text}
          </button>
          <span className="ee-head-space" />
          <button type="button" className="ee-status-button" onClick={() => updateSession(root, { view: "tools" })}>
            {isRunning(session.job) ? <Spinner size={10} /> : null}
            {jobButtonText(session.job, isProject, profile.enabled)}
          </button>
        </div>
      ) : null}
    </div>
  );
}

function PanelBody({ root, view, shown, firstScan, kicadFound }: { root: string; view: PanelView; shown: string | undefined; firstScan: boolean; kicadFound: boolean }) {
  const session = useSession(root);
  if (view === "tools") return <ToolsView root={root} />;
  if (view === "skills") return <SkillsView root={root} />;
  if (firstScan && !shown) return <div className="ee-wait"><Spinner size={14} /> Finding design files…</div>;
  if (shown) {
    if (view === "design" && isDrawing(shown)) return <DesignView root={root} file={shown} mode="design" />;
    if (view === "gerbers") return <DesignView root={root} file={shown} mode="gerbers" />;
    if (view === "model" && isBoard(shown)) return <DesignView root={root} file={shown} mode="3d" />;
    if (view === "model" && isModelFile(shown)) return <LazyModelView root={root} path={shown} rev={session.rev} />;
    if (view === "bom") return <BomView root={root} file={shown} />;
    if (view === "pins" && (isBoard(shown) || isNetlist(shown))) return <PinsView root={root} file={shown} />;
  }
  return <Placeholder root={root} view={view} design={shown} kicadFound={kicadFound} />;
}

function Placeholder({ root, view, design, kicadFound }: { root: string; view: PanelView; design: string | undefined; kicadFound: boolean }) {
  const text = placeholderOf(view, design, kicadFound);
  return (
    <div className="ee-placeholder">
      <EmptyState icon={PLACEHOLDER_ICONS[view] ?? CircuitBoard} title={text.title}>
        <p>{text.hint}</p>
        <div className="ee-placeholder-actions">
          <button type="button" className="button small primary" onClick={() => void chooseDesignFile(root)}>
            Choose file
          </button>
          <button type="button" className="button small" onClick={() => insertIntoComposer(skillPrompt(text.skill, design))}>
            Draft with agent
          </button>
        </div>
        <button type="button" className="link-button" onClick={() => updateSession(root, { view: "tools" })}>
          {text.link}
        </button>
      </EmptyState>
    </div>
  );
}
