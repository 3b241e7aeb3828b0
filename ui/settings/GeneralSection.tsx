// General: update checks, what new threads start with (agent, access, remembered allowances,
// context hand-off), conversation behaviour and the applications paths open in.

import { confirmDialog } from "../shell/overlays";
import { setSettings } from "../shell/actions/layoutActions";
import { shortcutText } from "../shell/keys";
import { platformWord } from "../shell/platformWords";
import { ProviderIcon } from "../shell/frame/ProviderIcon";
import { updateProject } from "../shell/actions/projectActions";
import { ACCESS_LEVELS, PROVIDERS, accessLabel, isAccessLevel, isProviderId, providerInfo } from "../shell/providers";
import type { AccessLevel, Project } from "../shell/workspace/records";
import { useWorkspace } from "../shell/workspace/store";
import { checkAppUpdate, useUpdates } from "./updates";
import { Heading, Row, Select, SwitchRow } from "../shell/frame/settingsRows";

/** The label of the "Software update" button for the update status. */
export function updateButtonLabel(state: { installed?: boolean; version?: string }): string {
  if (state.installed) return "Installed";
  return state.version ? "Install update" : "Check now";
}

function SoftwareUpdateRow() {
  const { app, checking, installed, version } = useUpdates();
  return (
    <Row label="Software update" hint={app || undefined}>
      <button type="button" className="button" disabled={checking || !!installed} onClick={() => void checkAppUpdate(version)}>
        {updateButtonLabel({ installed, version })}
      </button>
    </Row>
  );
}

export function allowanceCount(projects: readonly Project[]): number {
  return projects.reduce((sum, project) => sum + (project.allowances?.length ?? 0), 0);
}

function RememberedAllowances() {
  const projects = useWorkspace((state) => state.projects);
  const listed = projects.filter((project) => project.defaultAccess || (project.allowances?.length ?? 0) > 0);
  return (
    <details className="settings-allowances" data-pref="Remembered allowances">
      <summary>{`Remembered allowances ${allowanceCount(projects)}`}</summary>
      <p className="settings-note">
        Choose “Allow &amp; remember” on a command or file read to reuse that exact approval in the same folder, agent and access mode. A command can run different code if its script changes.
      </p>
      {listed.map((project) => (
        <div key={project.id} className="settings-allowance-project">
          <div className="settings-allowance-name" title={project.path}>
            {project.name}
          </div>
          {project.defaultAccess ? (
            <Row label={`Default for new threads · ${accessLabel(project.defaultAccess).label}`}>
              <button type="button" className="button small" onClick={() => updateProject(project.id, { defaultAccess: undefined })}>
                Use app default
              </button>
            </Row>
          ) : null}
          {(project.allowances ?? []).map((allowance) => (
            <Row
              key={allowance.key}
              label={allowance.label}
              name={`allowance:${allowance.key}`}
              hint={[allowance.folder ?? project.name, providerInfo(allowance.provider).label, accessLabel(allowance.access, allowance.provider).label].join(" · ")}
            >
              <button
                type="button"
                className="button small"
                aria-label={`Forget ${allowance.label}`}
                onClick={() => updateProject(project.id, { allowances: (project.allowances ?? []).filter((entry) => entry.key !== allowance.key) })}
              >
                Forget
              </button>
            </Row>
          ))}
        </div>
      ))}
    </details>
  );
}

/** Sets the default access; full access only after the user confirms it. */
export async function chooseDefaultAccess(level: AccessLevel): Promise<void> {
  if (level === "full") {
    const allowed = await confirmDialog("This agent can change files outside the project and run commands without asking. Allow full access?", {
      title: "Full access",
      okLabel: "Allow full access",
      cancelLabel: "Cancel",
      kind: "warning",
    });
    if (!allowed) return;
  }
  setSettings({ access: level });
}

export function GeneralSection() {
  const settings = useWorkspace((state) => state.settings);
  const apps = useWorkspace((state) => state.apps);
  const access = accessLabel(settings.access, settings.provider);
  const editorDefault = `${apps.editors[0]?.name ?? "System default"} (automatic)`;
  const terminalDefault = `${apps.terminals[0]?.name ?? platformWord("fallbackTerminal")} (automatic)`;
  return (
    <div className="settings-section">
      <Heading>Brindlex updates</Heading>
      <SwitchRow setting="autoAppUpdates" label="Check automatically" hint="Check at startup and every six hours. You choose when to install." />
      <SoftwareUpdateRow />

      <Heading>New threads</Heading>
      <Row label="Default agent">
        <span className="settings-with-icon">
          <ProviderIcon provider={settings.provider} />
          <Select
            label="Default agent"
            value={settings.provider}
            choices={PROVIDERS.map((provider) => ({ value: provider.id, label: provider.label }))}
            onChange={(value) => isProviderId(value) && setSettings({ provider: value })}
          />
        </span>
      </Row>
      <Row label="Access" hint={access.hint}>
        <Select
          label="Default access"
          value={settings.access}
          choices={ACCESS_LEVELS.map((level) => ({ value: level, label: accessLabel(level, settings.provider).label }))}
          onChange={(value) => isAccessLevel(value) && void chooseDefaultAccess(value)}
        />
      </Row>
      <RememberedAllowances />
      <SwitchRow
        setting="shareContext"
        label="Hand off context"
        hint="Share recent messages and paths when switching agents or forking. Allow project sessions to exchange notes and Heads to delegate across providers."
      />

      <Heading>Conversation</Heading>
      <Row label="Send when idle" hint={`While an agent works, ${shortcutText("Return")} queues and ${shortcutText("⌘ Return")} sends now.`}>
        <span className="settings-segments" role="group" aria-label="Send when idle">
          {(["enter", "cmdenter"] as const).map((key) => (
            <button key={key} type="button" className="button small" aria-pressed={settings.sendKey === key} onClick={() => setSettings({ sendKey: key })}>
              {shortcutText(key === "enter" ? "Return" : "⌘ Return")}
            </button>
          ))}
        </span>
      </Row>
      <SwitchRow
        setting="promptSuggestions"
        label="Prompt suggestions"
        hint="Press Tab to edit a suggested follow-up. Uses native suggestions when available. Otherwise the lightweight model can receive excerpts of your last prompt and reply."
      />
      <SwitchRow setting="autoTitles" label="Generate thread titles" hint="Update titles after each prompt using the lightweight model selected under Agents. Manual names stay fixed." />
      <SwitchRow setting="expandTools" label="Show every step" hint="Show completed steps individually as the agent works." />
      <SwitchRow setting="notifications" label="Notifications" hint="Notify me when a task finishes or needs my input." />

      <Heading>Open in</Heading>
      <Row label="External editor">
        <Select
          label="External editor"
          value={settings.editor}
          choices={[{ value: "", label: editorDefault }, ...apps.editors.map((app) => ({ value: app.id, label: app.name }))]}
          onChange={(value) => setSettings({ editor: value })}
        />
      </Row>
      <Row label="Terminal app">
        <Select
          label="Terminal app"
          value={settings.terminalApp}
          choices={[{ value: "", label: terminalDefault }, ...apps.terminals.map((app) => ({ value: app.id, label: app.name }))]}
          onChange={(value) => setSettings({ terminalApp: value })}
        />
      </Row>
    </div>
  );
}
