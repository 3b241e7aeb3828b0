// The start-up check of the installed tools: which agent executables exist (and their
// versions), the editors and terminals, and Claude Code's models. Calls are numbered; only the
// latest may change the store, so quick settings changes never leave an older answer behind.

import { readClaudeCatalog } from "../claudeModels";
import { native } from "./native";
import { PROVIDERS, providerInfo } from "../providers";
import type { ProviderId } from "../workspace/records";
import { service } from "../slots";
import { getWorkspace, setWorkspace } from "../workspace/store";
import { setSettings } from "../actions/layoutActions";
import { toastError } from "../toasts";
import type { ToolProbe } from "./nativeTypes";

let latest = 0;

const found = (tools: ToolProbe[], provider: ProviderId) =>
  tools.some((tool) => tool.name === providerInfo(provider).bin && !!tool.path);

export async function checkTools(): Promise<void> {
  const call = ++latest;
  const isLatest = () => call === latest;
  const settings = getWorkspace().settings;
  setWorkspace({ probing: true });

  void native
    .listApps()
    .then(([editors, terminals]) => setWorkspace({ apps: { editors, terminals } }))
    .catch(() => undefined);

  try {
    const tools = await native.envCheck(settings.claudeBin, settings.agyBin, settings.codexBin);
    if (!isLatest()) return;
    setWorkspace({ tools });

    // A first start with the default agent missing switches to one that is installed.
    const state = getWorkspace();
    if (state.projects.length === 0 && !found(tools, settings.provider)) {
      const installed = PROVIDERS.find((provider) => found(tools, provider.id));
      if (installed && state.settings.provider === settings.provider) {
        setSettings({ provider: installed.id, generator: installed.id, helper: installed.id });
      }
    }

    const claude = found(tools, "claude")
      ? native
          .claudeModels(settings.claudeBin)
          .then((answer) => {
            const { models } = readClaudeCatalog(answer);
            if (isLatest() && models.length > 0) setWorkspace({ claudeModels: models });
          })
          .catch(() => undefined)
      : Promise.resolve();
    const others = service("refreshProviderModels")?.() ?? Promise.resolve();
    await Promise.all([claude, others.catch(() => undefined)]);
  } catch (failure) {
    toastError("Couldn't check installed tools", failure);
  } finally {
    if (isLatest()) setWorkspace({ probing: false });
  }
}

/** Tests start from the first call. */
export function resetToolCheck(): void {
  latest = 0;
}

let pendingAuth: Promise<void> | undefined;

/** One `gh_auth` at a time; a second request joins the running one. Failures keep the old value. */
export function refreshGitHubAuth(): Promise<void> {
  pendingAuth ??= native
    .ghAuth()
    .then((gh) => setWorkspace({ gh }))
    .catch(() => undefined)
    .finally(() => {
      pendingAuth = undefined;
    });
  return pendingAuth;
}
