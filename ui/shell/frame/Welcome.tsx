// The welcome screen of an empty workspace: open or clone a first project, and see which agent
// command-line tools were found.

import { FolderOpen, GitBranch } from "lucide-react";
import { chooseProjectFolder, openDialog } from "../palette/actions";
import { openSettings } from "../actions/layoutActions";
import { PROVIDERS } from "../providers";
import type { ToolProbe } from "../native/nativeTypes";
import { useSlots } from "../slots";
import { useWorkspace } from "../workspace/store";
import { BrandMark, KeyChip } from "./elements";
import { ProviderIcon } from "./ProviderIcon";

/** The version number in a tool's version text ("2.1.4 (Claude Code)" → "2.1.4"). */
export function versionNumber(text: string | null | undefined): string | undefined {
  return text ? /\d+(?:\.\d+)+/.exec(text)?.[0] : undefined;
}

export function toolStatus(tool: ToolProbe | undefined, probing: boolean): string {
  const version = versionNumber(tool?.version);
  if (version) return version;
  if (tool?.path) return "Installed";
  return probing ? "Checking…" : "Set up";
}

export function Welcome() {
  const tools = useWorkspace((state) => state.tools);
  const probing = useWorkspace((state) => state.probing);
  const canClone = useSlots((state) => state.dialogs.clone !== undefined);
  const canSetUp = useSlots((state) => state.dialogs.settings !== undefined);
  return (
    <div className="welcome">
      <div className="welcome-art" aria-hidden>
        <span className="orbit orbit-1" />
        <span className="orbit orbit-2" />
        <span className="orbit orbit-3" />
        <BrandMark size={56} />
      </div>
      <h1>Brindlex</h1>
      <p className="welcome-line">Open a project or drop a folder here.</p>
      <div className="welcome-actions">
        <button type="button" className="button primary" onClick={() => void chooseProjectFolder()}>
          <FolderOpen size={15} aria-hidden />
          Open folder
          <KeyChip shortcut="⌘O" />
        </button>
        {canClone ? (
          <button type="button" className="button" onClick={() => openDialog({ kind: "clone" })}>
            <GitBranch size={15} aria-hidden />
            Clone repository
          </button>
        ) : null}
      </div>
      <ul className="welcome-tools">
        {PROVIDERS.map((provider) => {
          const status = toolStatus(
            tools.find((tool) => tool.name === provider.bin),
            probing,
          );
          const content = (
            <>
              <ProviderIcon provider={provider.id} />
              <span className="tool-label">{provider.label}</span>
              <span className="tool-status">{status}</span>
            </>
          );
          return (
            <li key={provider.id}>
              {canSetUp ? (
                <button type="button" className="tool-row" onClick={() => openSettings("agents", provider.id)}>
                  {content}
                </button>
              ) : (
                <div className="tool-row">{content}</div>
              )}
            </li>
          );
        })}
      </ul>
    </div>
  );
}
