// The setup box (full in the settings, compact in the panel's Tools view), its progress rows and
// the install button of one tool row. What they offer comes from setupBox.ts.

import { Square } from "lucide-react";
import { Spinner } from "../shell/frame/elements";
import { setSettings } from "../shell/actions/layoutActions";
import { platformWord } from "../shell/platformWords";
import { useWorkspace } from "../shell/workspace/store";
import { Switch } from "../shell/frame/settingsRows";
import { byteSize } from "./readiness";
import { runEeSetup, stopEeSetup } from "./setup";
import { allToolsReady, installButton, setupOffer } from "./setupBox";
import { useEeTools } from "./toolsStore";
import { EE_TOOL_NAMES, type EeTool } from "./tools";

export function EeSetupProgress() {
  const setup = useEeTools((state) => state.setup);
  if (!setup) return null;
  const line = setup.stopping ? "Stopping setup…" : `${setup.stage} · ${EE_TOOL_NAMES[setup.tool]}`;
  return (
    <div className="ee-setup-progress" role="status">
      <div className="ee-setup-line">
        <Spinner />
        <span className="ee-setup-stage">{line}</span>
        <button type="button" className="button small" disabled={setup.stopping} onClick={stopEeSetup}>
          <Square size={11} aria-hidden /> Stop
        </button>
      </div>
      {setup.total > 0 ? (
        <div className="ee-setup-download">
          <progress aria-label="Download" value={setup.bytes} max={setup.total} />
          <span className="ee-setup-bytes">{`${byteSize(setup.bytes)} / ${byteSize(setup.total)}`}</span>
        </div>
      ) : null}
    </div>
  );
}

export function EeToolInstallButton({ tool }: { tool: EeTool }) {
  const tools = useEeTools((state) => state.tools);
  const running = useEeTools((state) => state.setup !== undefined);
  const button = installButton(tool, tools, running);
  return (
    <span className="ee-install-button" title={button.tooltip}>
      <button type="button" className="button small" aria-label={button.name} disabled={button.disabled} onClick={() => void runEeSetup([tool], button.allowBrew)}>
        {button.label}
      </button>
    </span>
  );
}

const AUTO_INSTALL = "Install missing tools on first use";

export function EeSetupBox({ compact = false }: { compact?: boolean }) {
  const tools = useEeTools((state) => state.tools);
  const running = useEeTools((state) => state.setup !== undefined);
  const setupError = useEeTools((state) => state.setupError);
  const saved = useWorkspace((state) => state.settings.eeTools);
  const autoInstall = useWorkspace((state) => state.settings.eeAutoInstall !== false);
  if (!tools) return null;
  const offer = setupOffer(tools, saved, setupError);
  return (
    <div className={compact ? "ee-setup-box compact" : "ee-setup-box"} data-pref={AUTO_INSTALL}>
      <div className="ee-setup-head">
        <span className="ee-setup-title">{AUTO_INSTALL}</span>
        <Switch checked={autoInstall} label={AUTO_INSTALL} onChange={() => setSettings({ eeAutoInstall: !autoInstall })} />
      </div>
      {compact ? null : (
        <p className="settings-note">
          {`When a job needs a tool, Brindlex verifies the download and installs it for your ${platformWord("userAccount")}. Your custom paths stay unchanged.`}
        </p>
      )}
      {running ? (
        <EeSetupProgress />
      ) : (
        <>
          {setupError ? (
            <div className="ee-setup-error" role="alert">
              {setupError}
            </div>
          ) : null}
          {offer.warning ? <div className="settings-warning">{offer.warning}</div> : null}
          {offer.button ? (
            <div className="ee-setup-actions">
              <button type="button" className="button primary small" onClick={() => void runEeSetup(offer.installable, offer.allowBrew)}>
                {offer.button}
              </button>
              <span className="ee-setup-size">{offer.size}</span>
            </div>
          ) : null}
          {offer.installable.includes("kicad") ? <p className="settings-note">Allow 7 GB for KiCad, its libraries and the installer.</p> : null}
          {!compact && allToolsReady(tools) ? (
            <div className="ee-setup-ready" role="status">
              KiCad and both routers are available
            </div>
          ) : null}
        </>
      )}
    </div>
  );
}
