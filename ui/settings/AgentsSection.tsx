// Agents: the command-line tools (found, version, path), automatic tool updates, one card per
// provider with its executable, default model, effort and custom models, and the draft helpers.

import { ChevronDown, ChevronRight } from "lucide-react";
import { useState } from "react";
import { ProviderIcon } from "../shell/frame/ProviderIcon";
import { Spinner } from "../shell/frame/elements";
import { setSettings } from "../shell/actions/layoutActions";
import { lightweightChoices } from "../shell/lightweightModel";
import { chooseFolder } from "../shell/overlays";
import { tildePath } from "../shell/paths";
import { PROVIDERS, effortLabel, findModel, isProviderId, modelList, providerInfo, providerSetting, settingKey } from "../shell/providers";
import type { ProviderId } from "../shell/workspace/records";
import { getWorkspace, useWorkspace } from "../shell/workspace/store";
import { checkTools } from "../shell/native/toolCheck";
import { harnessStatusText, updateAgentTools, useUpdates } from "./updates";
import { addCustomModel, chooseEffort, chooseModel, customModelAllowed, removeCustomModel } from "./agentModels";
import { Heading, Row, Select, SwitchRow } from "../shell/frame/settingsRows";
import type { OwnBodyProps } from "./sections";

function storePath(provider: ProviderId, text: string) {
  const key = settingKey(provider, "Bin");
  const value = text.trim();
  if (value !== getWorkspace().settings[key]) setSettings({ [key]: value });
}

function PathField({ provider }: { provider: ProviderId }) {
  const stored = useWorkspace((state) => state.settings[settingKey(provider, "Bin")]);
  const [text, setText] = useState(stored);
  const [seen, setSeen] = useState(stored);
  if (stored !== seen) {
    setSeen(stored);
    setText(stored);
  }
  const info = providerInfo(provider);
  return (
    <Row label="CLI path">
      <input
        className="settings-input"
        aria-label="CLI path"
        placeholder={info.bin}
        value={text}
        onChange={(event) => setText(event.target.value)}
        onBlur={() => storePath(provider, text)}
        onKeyDown={(event) => {
          if (event.key === "Enter") storePath(provider, text);
        }}
      />
      <button
        type="button"
        className="button small"
        onClick={() =>
          void chooseFolder({ directory: false, title: "Choose executable" })
            .then((choice) => {
              if (typeof choice === "string") storePath(provider, choice);
            })
            .catch(() => undefined)
        }
      >
        Choose executable
      </button>
    </Row>
  );
}

function ModelRows({ provider }: { provider: ProviderId }) {
  const state = useWorkspace();
  const settings = state.settings;
  const [custom, setCustom] = useState("");
  const models = modelList(state, provider);
  const model = providerSetting(settings, provider, "Model");
  const effort = providerSetting(settings, provider, "Effort");
  const entry = findModel(state, provider, model);
  const customs = settings.customModels[provider] ?? [];
  const error = state.modelErrors[provider];
  const defaultName = entry?.defaultEffort ? `Default (${effortLabel(entry.defaultEffort)})` : "Default";
  return (
    <>
      <Row label="Default model">
        <Select
          label="Default model"
          value={model}
          choices={models.map((option) => ({ value: option.id, label: option.label }))}
          onChange={(value) => setSettings(chooseModel(getWorkspace(), provider, value))}
        />
      </Row>
      {entry && entry.efforts.length > 0 ? (
        <Row label="Reasoning effort">
          <Select
            label="Reasoning effort"
            value={effort}
            choices={[...(provider === "antigravity" ? [] : [{ value: "", label: defaultName }]), ...entry.efforts.map((value) => ({ value, label: effortLabel(value) }))]}
            onChange={(value) => setSettings(chooseEffort(getWorkspace().settings, provider, value))}
          />
        </Row>
      ) : null}
      <Row label="Custom model" hint="Use the exact CLI model ID.">
        <input className="settings-input" aria-label="Custom model" placeholder="Model ID" value={custom} onChange={(event) => setCustom(event.target.value)} />
        <button
          type="button"
          className="button small"
          disabled={!customModelAllowed(state, provider, custom)}
          onClick={() => {
            setSettings(addCustomModel(getWorkspace().settings, provider, custom));
            setCustom("");
          }}
        >
          Add and use model
        </button>
      </Row>
      {customs.map((id) => (
        <Row key={id} label={id} name={`custom:${id}`}>
          <button type="button" className="button small" onClick={() => setSettings(removeCustomModel(getWorkspace().settings, provider, id))}>
            Remove model
          </button>
        </Row>
      ))}
      {error ? <div className="settings-warning" role="alert">{error.slice(-220)}</div> : null}
    </>
  );
}

function ProviderCard({ provider, open, onToggle }: { provider: ProviderId; open: boolean; onToggle: () => void }) {
  const tools = useWorkspace((state) => state.tools);
  const home = useWorkspace((state) => state.home);
  const info = providerInfo(provider);
  const tool = tools.find((probe) => probe.name === info.bin);
  const checked = tools.length > 0;
  const configured = useWorkspace((state) => state.settings[settingKey(provider, "Bin")]);
  // The tool check looked for the configured executable when there is one: that is what is missing.
  const sought = configured.trim() || info.bin;
  const line = !checked ? "Checking…" : tool?.version ?? tool?.path ?? `Couldn’t find ${sought} on PATH`;
  const status = !checked ? "Checking" : tool?.path ? "Installed" : "Not found";
  return (
    <div className={`settings-card${open ? " open" : ""}`} data-pref={info.label}>
      <button type="button" className="settings-card-head" aria-expanded={open} onClick={onToggle}>
        {open ? <ChevronDown size={14} aria-hidden /> : <ChevronRight size={14} aria-hidden />}
        <ProviderIcon provider={provider} size={16} />
        <span className="settings-card-title">
          <span>{info.label}</span>
          <span className="settings-row-hint">{line}</span>
        </span>
        <span className={`settings-card-status ${tool?.path ? "ok" : ""}`}>{status}</span>
      </button>
      {open ? (
        <div className="settings-card-body">
          <p className="settings-note">{tool?.path ? tildePath(tool.path, home) : `Install ${info.label} or choose the executable below.`}</p>
          <PathField provider={provider} />
          <ModelRows provider={provider} />
        </div>
      ) : null}
    </div>
  );
}

function DraftRows() {
  const state = useWorkspace();
  return (
    <>
      <Heading>Drafts</Heading>
      <Row label="Lightweight model" hint="Generate thread titles, suggest subprojects and draft Superbuild scripts.">
        <Select label="Lightweight model" value={state.settings.helper} choices={lightweightChoices(state)} onChange={(value) => isProviderId(value) && setSettings({ helper: value })} />
      </Row>
      <Row label="Git drafts" hint="Choose who writes commit messages and pull requests.">
        <Select
          label="Drafts agent"
          value={state.settings.generator}
          choices={PROVIDERS.map((provider) => ({ value: provider.id, label: provider.label }))}
          onChange={(value) => isProviderId(value) && setSettings({ generator: value })}
        />
      </Row>
    </>
  );
}

export function AgentsSection({ dialog }: OwnBodyProps) {
  const probing = useWorkspace((state) => state.probing);
  const defaultAgent = useWorkspace((state) => state.settings.provider);
  const updates = useUpdates();
  const tools = useWorkspace((state) => state.tools);
  const harnesses = harnessStatusText(updates, tools);
  const updating = updates.updating;
  const [open, setOpen] = useState<ProviderId | undefined>(() => dialog.agent ?? defaultAgent);
  return (
    <div className="settings-section">
      <Heading
        action={
          <button type="button" className="button small" disabled={probing} onClick={() => void checkTools()}>
            {probing ? <Spinner size={11} /> : null}
            Check again
          </button>
        }
      >
        Command-line tools
      </Heading>
      <p className="settings-note">Brindlex uses your CLI sign-ins. Leave paths blank for automatic detection.</p>
      <SwitchRow
        setting="autoHarnessUpdates"
        label="Automatic harness updates"
        hint="Update supported CLI installations daily while threads are idle. Changes apply to other apps using the same tools. Custom paths are skipped."
      />
      <Row label="CLI updates" hint={harnesses || undefined}>
        <button type="button" className="button" disabled={updating} onClick={() => void updateAgentTools(false)}>
          Update now
        </button>
      </Row>
      {PROVIDERS.map((provider) => (
        <ProviderCard key={provider.id} provider={provider.id} open={open === provider.id} onToggle={() => setOpen(open === provider.id ? undefined : provider.id)} />
      ))}
      <DraftRows />
    </div>
  );
}
