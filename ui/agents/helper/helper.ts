// Prompts of the helper model (the lightweight model of the `helper` setting's provider): the
// thread title written after each prompt and steer, and one-shot questions that must answer JSON.

import { errorText } from "../../shell/native/ipc";
import { lightweightModel, type LightweightModel } from "../../shell/lightweightModel";
import { native } from "../../shell/native/native";
import { providerSetting } from "../../shell/providers";
import { getWorkspace, useWorkspace } from "../../shell/workspace/store";
import { toast } from "../../shell/toasts";
import { TITLE_INSTRUCTION } from "./helperPrompts";
import { embedJson } from "../../lib/text";
import { HELPER_SUFFIX, NO_HELPER, cleanTitle, parseHelperJson, titleInput, titleSource } from "./titles";
import { findThread, patchThread } from "../../shell/workspace/threadState";

function probeEnded(): Promise<void> {
  return new Promise((resolve) => {
    const release = useWorkspace.subscribe((state) => {
      if (state.probing) return;
      release();
      resolve();
    });
    if (!getWorkspace().probing) {
      release();
      resolve();
    }
  });
}

/** The helper's model; while the tool probe runs an unavailable helper may still turn up. */
async function helperModel(): Promise<LightweightModel | undefined> {
  let model = lightweightModel(getWorkspace());
  while (!model && getWorkspace().probing) {
    await probeEnded();
    model = lightweightModel(getWorkspace());
  }
  return model;
}

// A newer call for a thread supersedes the older one.
const titleCalls = new Map<string, number>();

/** Lets the helper title the thread; `manual` is the user asking for it. */
export async function generateTitle(threadId: string, manual = false): Promise<void> {
  const start = getWorkspace();
  if (!manual && !start.settings.autoTitles) return;
  const token = (titleCalls.get(threadId) ?? 0) + 1;
  titleCalls.set(threadId, token);
  const latest = () => titleCalls.get(threadId) === token;
  const thread = findThread(threadId, start);
  if (!thread || thread.titleSet) return;
  const source = titleSource(start.turns[threadId] ?? []);
  if (source === undefined) {
    if (manual) toast("Send a message before generating a title.");
    return;
  }
  const helperSetting = start.settings.helper;
  const before = thread.title;
  const helper = await helperModel();
  if (!latest()) return;
  if (!helper) {
    if (manual) toast("Choose a lightweight model in Settings → Agents.", "error");
    return;
  }
  try {
    const state = getWorkspace();
    const answer = await native.oneshot(
      helper.provider,
      helper.model,
      TITLE_INSTRUCTION,
      titleInput(source, before),
      undefined,
      providerSetting(state.settings, helper.provider, "Bin"),
      true,
    );
    const title = cleanTitle(answer);
    const now = getWorkspace();
    const current = findThread(threadId, now);
    if (!latest() || now.settings.helper !== helperSetting || !current || current.titleSet || current.title !== before || current.title === title) return;
    patchThread(threadId, { title });
  } catch (failure) {
    if (manual) toast(`Couldn’t generate a title: ${errorText(failure)}`, "error");
  }
}

/** One helper prompt whose answer must be JSON; the data goes along as escaped JSON. */
export async function askHelperJson(instruction: string, data: unknown): Promise<unknown> {
  const state = getWorkspace();
  const helper = lightweightModel(state);
  if (!helper) throw new Error(NO_HELPER);
  const answer = await native.oneshot(
    helper.provider,
    helper.model,
    instruction + HELPER_SUFFIX,
    embedJson(data),
    undefined,
    providerSetting(state.settings, helper.provider, "Bin"),
    false,
  );
  return parseHelperJson(answer);
}

/** The same prompt under the name the other areas of the interface call it by. */
export const runLightweightPrompt = askHelperJson;

/** Forgets superseded title calls; tests start from here. */
export function resetTitleCalls(): void {
  titleCalls.clear();
}
