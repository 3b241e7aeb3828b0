// The Local tools section of the electrical panel's Tools view: each tool with its version or what
// to choose, the compact setup box, and the install, download and choose buttons.

import { Download, FolderOpen, RefreshCw } from "lucide-react";
import { IconButton } from "../shell/frame/elements";
import { openInUserBrowser } from "../shell/native/openWith";
import { useWorkspace } from "../shell/workspace/store";
import { EeSetupBox, EeToolInstallButton } from "./EeSetupBox";
import { kicadMajor } from "./readiness";
import { chooseEeTool, refreshEeTools } from "./setup";
import { useEeTools } from "./toolsStore";
import { EE_TOOL_ROWS, foundPath, installBlocker, savedPath, toolVersion, toolWarning, type EeToolRow } from "./tools";

function LocalToolRow({ row }: { row: EeToolRow }) {
  const tools = useEeTools((state) => state.tools);
  const running = useEeTools((state) => state.setup !== undefined);
  const saved = useWorkspace((state) => savedPath(row.tool, state.settings.eeTools));
  const found = foundPath(row.tool, tools);
  const version = toolVersion(row.tool, tools);
  const where = !tools ? "Checking…" : found || `${saved ? "Check path · " : "Not found · "}${saved || row.placeholder}`;
  const warning = toolWarning(row.tool, tools);
  // A missing tool no setup can install says why, and offers to choose one in place of Install.
  const blocker = tools && !found && !saved ? installBlocker(row.tool, tools) : undefined;
  return (
    <div className="ee-local-tool">
      <div className="ee-local-tool-text">
        <div>
          <strong>{row.label}</strong>
          {version ? <span className="ee-local-tool-version">{` ${version}`}</span> : null}
        </div>
        <div className="ee-tool-path" title={where}>
          {where}
        </div>
        {warning ? <div className="ee-tool-warning">{warning}</div> : null}
        {blocker ? <div className="ee-tool-warning">{blocker}</div> : null}
      </div>
      <div className="ee-local-tool-controls">
        {blocker && !running ? (
          <button type="button" className="button small" aria-label={`Choose ${row.label}`} onClick={() => void chooseEeTool(row.tool, false)}>
            Choose…
          </button>
        ) : tools && !found && !saved ? (
          <EeToolInstallButton tool={row.tool} />
        ) : null}
        <IconButton icon={Download} label={`${row.label} downloads`} onClick={() => void openInUserBrowser(row.page)} />
        {!running && !blocker ? <IconButton icon={FolderOpen} label={`Choose ${row.placeholder}`} onClick={() => void chooseEeTool(row.tool, false)} /> : null}
        {!running && saved ? (
          <button type="button" className="button small" onClick={() => void chooseEeTool(row.tool, true)}>
            Use detected path
          </button>
        ) : null}
      </div>
    </div>
  );
}

export function LocalTools() {
  const toolsError = useEeTools((state) => state.toolsError);
  const tools = useEeTools((state) => state.tools);
  const major = kicadMajor(tools?.version);
  return (
    <section className="ee-local-tools">
      <div className="ee-local-tools-head">
        <h3>Local tools</h3>
        <IconButton icon={RefreshCw} label="Check tools again" onClick={() => void refreshEeTools()} />
      </div>
      {toolsError ? (
        <div className="ee-notice" role="alert">
          {toolsError}
        </div>
      ) : null}
      <EeSetupBox compact />
      {EE_TOOL_ROWS.map((row) => (
        <LocalToolRow key={row.tool} row={row} />
      ))}
      {tools && foundPath("kicad", tools) && (major === undefined || major < 10) ? (
        <div className="ee-notice">Refill zones and save in KiCad before checking or plotting this board.</div>
      ) : null}
    </section>
  );
}
