// The settings dialog's Electrical section: the tools with their versions, paths and install and
// choose buttons, the setup box, where the tools live, and the projects' electrical context.

import { Download, RotateCcw } from "lucide-react";
import { useEffect, useState } from "react";
import { closeDialog } from "../shell/frame/DialogHost";
import { IconButton, Spinner } from "../shell/frame/elements";
import { keyPlatform, withShortcut } from "../shell/keys";
import { openInUserBrowser } from "../shell/native/openWith";
import { platformNote } from "../shell/platformWords";
import { updateProject } from "../shell/actions/projectActions";
import { currentProject } from "../shell/workspace/selectors";
import { service } from "../shell/slots";
import { useWorkspace } from "../shell/workspace/store";
import { Heading, Row, Switch } from "../shell/frame/settingsRows";
import { EeSetupBox, EeToolInstallButton } from "./EeSetupBox";
import { chooseEeTool, refreshEeTools } from "./setup";
import { useEeTools } from "./toolsStore";
import { EE_TOOL_ROWS, foundPath, installBlocker, savedPath, toolVersion, toolWarning, type EeToolRow } from "./tools";

function ToolRow({ row }: { row: EeToolRow }) {
  const tools = useEeTools((state) => state.tools);
  const running = useEeTools((state) => state.setup !== undefined);
  const saved = useWorkspace((state) => savedPath(row.tool, state.settings.eeTools));
  const found = foundPath(row.tool, tools);
  const shown = found || saved || row.placeholder;
  const warning = toolWarning(row.tool, tools);
  // A missing tool no setup can install says why; its Choose… is the way on.
  const blocker = tools && !found && !saved ? installBlocker(row.tool, tools) : undefined;
  const hint = (
    <>
      <span className="ee-tool-path" title={shown}>
        {shown}
      </span>
      {warning ? <span className="ee-tool-warning">{warning}</span> : null}
      {blocker ? <span className="ee-tool-warning">{blocker}</span> : null}
    </>
  );
  return (
    <Row label={row.label} hint={hint} name={row.label}>
      {found ? (
        <span className="settings-value">{toolVersion(row.tool, tools) ?? "Found"}</span>
      ) : saved ? (
        <span className="settings-value ee-tool-warning">Check path</span>
      ) : tools ? (
        <>
          <IconButton icon={Download} label={`${row.label} downloads`} onClick={() => void openInUserBrowser(row.page)} />
          {blocker ? null : <EeToolInstallButton tool={row.tool} />}
        </>
      ) : null}
      <button type="button" className="button small" aria-label={`Choose ${row.label}`} disabled={running} onClick={() => void chooseEeTool(row.tool, false)}>
        Choose…
      </button>
      {saved && !running ? <IconButton icon={RotateCcw} label={`Detect ${row.label} automatically`} onClick={() => void chooseEeTool(row.tool, true)} /> : null}
    </Row>
  );
}

function ProjectContext() {
  const projects = useWorkspace((state) => state.projects);
  const active = useWorkspace(currentProject);
  const openElectrical = service("openElectrical");
  const shown = projects.filter((project) => project.electrical || project.id === active?.id);
  return (
    <>
      <Heading
        action={
          active && openElectrical ? (
            <button
              type="button"
              className="button small"
              onClick={() => {
                closeDialog();
                openElectrical();
              }}
            >
              {withShortcut("Open Electrical", "⌘⇧I")}
            </button>
          ) : undefined
        }
      >
        Project context
      </Heading>
      <p className="settings-note">
        Opening Electrical for the first time enables context for that project. Agent messages include the design path, tool paths and mapped pins. Turn it off to keep your mappings local.
      </p>
      {shown.map((project) => {
        const enabled = project.electrical?.enabled === true;
        return (
          <Row key={project.id} label={project.name} hint={project.electrical?.source ?? project.path} name={`EE context ${project.name}`}>
            <Switch
              checked={enabled}
              label={`EE context for ${project.name}`}
              onChange={(next) => updateProject(project.id, { electrical: { ...(project.electrical ?? { enabled: false }), enabled: next } })}
            />
          </Row>
        );
      })}
    </>
  );
}

export function ElectricalSettings() {
  const toolsError = useEeTools((state) => state.toolsError);
  const running = useEeTools((state) => state.setup !== undefined);
  const [refreshing, setRefreshing] = useState(false);
  const refresh = () => {
    setRefreshing(true);
    void refreshEeTools().finally(() => setRefreshing(false));
  };
  useEffect(refresh, []);
  const [before, fixed, after] = platformNote("electricalFolders");
  // On Linux the note names the electrical folder, which follows XDG_DATA_HOME: the one the
  // native side reports it uses, once the tools were looked up.
  const tools = useEeTools((state) => state.tools);
  const folder = keyPlatform() === "linux" ? tools?.electricalFolder ?? undefined : fixed;
  return (
    <div className="settings-section ee-settings">
      <Heading
        action={
          <button type="button" className="button small" disabled={refreshing || running} onClick={refresh}>
            {refreshing ? <Spinner /> : null} Check again
          </button>
        }
      >
        KiCad and routing
      </Heading>
      <p className="settings-note">Previews work without setup. KiCad checks designs and prepares fabrication files. Choose a router for KiCad boards or Specctra files.</p>
      <EeSetupBox />
      {toolsError ? (
        <div className="settings-warning" role="alert">
          {toolsError}
        </div>
      ) : null}
      {EE_TOOL_ROWS.map((row) => (
        <ToolRow key={row.tool} row={row} />
      ))}
      {folder ? (
        <p className="settings-note">
          {before}
          <code>{folder}</code>
          {after}
        </p>
      ) : null}
      <ProjectContext />
    </div>
  );
}
