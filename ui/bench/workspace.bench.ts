// @vitest-environment node
// Loading and normalising a large workspace, and saving a long transcript, through the same
// code the page runs. The native side is a stub that answers at once with a reply encoded
// ahead of time, so the figures are the page's own work.

import { bench, describe } from "vitest";
import { loadWorkspace, markTranscriptDirty, resetSaveScheduler, writeTranscripts } from "../shell/workspace/persist";
import { resetWorkspace, setWorkspace } from "../shell/workspace/store";
import { transcriptText } from "../shell/workspace/transcriptFile";
import type { Turn } from "../shell/workspace/turnRecords";
import { readWorkspace } from "../shell/workspace/workspaceFile";
import { transcript, workspaceFile } from "./fixtures";

const stateText = workspaceFile(500, 20);
const stateReply = JSON.stringify(stateText);
const json = { "Content-Type": "application/json" };
globalThis.fetch = (async (input: RequestInfo | URL, init?: RequestInit) => {
  const command = String(input).slice("ipc://localhost/".length);
  if (command === "store_read" && String(init?.body).includes('"state.json"')) return new Response(stateReply, { headers: json });
  if (command === "home_dir") return new Response('"/Users/dev"', { headers: json });
  return new Response("null", { headers: json });
}) as typeof fetch;

describe(`state.json of 500 projects × 20 threads (${(stateText.length / 1e6).toFixed(1)} MB)`, () => {
  bench("JSON.parse alone (for scale)", () => {
    JSON.parse(stateText);
  });
  bench("parse, check and normalise", () => {
    const outcome = readWorkspace(JSON.parse(stateText));
    if (!outcome.ok) throw new Error(outcome.error);
  });
  bench("loadWorkspace (reply, parse, normalise, into the store)", async () => {
    resetSaveScheduler();
    resetWorkspace();
    await loadWorkspace();
    resetSaveScheduler();
  });
});

const base = transcript(10000);
// Shallow copies are new turn objects, so nothing of them is cached yet: a cold save each. A copy
// is let go once saved, as replaced turns are in the page, so its cached text can be collected.
const coldCopies: (Turn[] | undefined)[] = Array.from({ length: 40 }, () => base.map((entry) => ({ ...entry })));
let cold = 0;
const coldSave = () => {
  const turns = coldCopies[cold % coldCopies.length] ?? base.map((entry) => ({ ...entry }));
  coldCopies[cold++ % coldCopies.length] = undefined;
  transcriptText(turns);
};
let streaming: Turn[] = base;
transcriptText(streaming);
// A streaming batch replaces the running turn and nothing else.
const replaceRunningTurn = () => {
  const last = streaming[streaming.length - 1];
  streaming = [...streaming.slice(0, -1), { ...last, endedAt: (last.endedAt ?? 0) + 1 }];
};

describe(`transcript of 10,000 turns (${(transcriptText(base).length / 1e6).toFixed(1)} MB)`, () => {
  bench("JSON.stringify alone (for scale)", () => void JSON.stringify(base));
  bench("first save: every turn encoded", coldSave);
  bench("save while a run streams: one turn changed", () => {
    replaceRunningTurn();
    transcriptText(streaming);
  });
  bench("writeTranscripts while a run streams (encode, request body, fetch)", async () => {
    replaceRunningTurn();
    setWorkspace({ loaded: true, threads: [{ id: "big" } as never], turns: { big: streaming } });
    markTranscriptDirty("big");
    if (!(await writeTranscripts())) throw new Error("write failed");
  });
});
