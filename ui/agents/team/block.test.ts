// The rules of a reply's final block and of a worker's model, as tables.

import { describe, expect, it } from "vitest";
import { defaultSettings } from "../../shell/workspace/defaults";
import type { ModelOption } from "../../shell/workspace/records";
import type { Turn } from "../../shell/workspace/turnRecords";
import { blockSummary, chooseWorkerModel, effortFor, finalBlockContent, lowerAccess, parseBlock, withoutBlock, withSummary } from "./block";
import { classifyAnswer } from "./queue";
import { looksLikeQuestion, messagesNeedingAttention, workerOutcome } from "./inbox";

const RUN = "r1";
const turnWith = (...texts: string[]): Turn => ({
  id: RUN,
  prompt: "p",
  provider: "claude",
  model: "",
  effort: "",
  access: "edits",
  startedAt: 1,
  status: "done",
  items: texts.map((text, i) => ({ kind: "text", id: `i${i}`, text })),
});
const block = (json: string, before = "Done.\n\n") => `${before}\`\`\`brindlex-${RUN}\n${json}\n\`\`\`\n`;
const task = (fields: object = {}) => ({ title: "Check", prompt: "Run the tests", ...fields });

describe("finding the final block", () => {
  it.each([
    { name: "a block at the end", text: block("[]"), content: "[]" },
    { name: "CRLF line ends", text: block("[]").replace(/\n/g, "\r\n"), content: "[]" },
    { name: "indented opening fence", text: "x\n  ```brindlex-r1\n[]\n```", content: "[]" },
    { name: "text after the closing fence", text: `${block("[]")}more`, content: undefined },
    { name: "the fence not at a line start", text: "see ```brindlex-r1\n[]\n```", content: undefined },
    { name: "another run's fence", text: block("[]").replace("brindlex-r1", "brindlex-r2"), content: undefined },
    { name: "a longer fence name", text: "```brindlex-r1x\n[]\n```", content: undefined },
    { name: "no closing fence", text: "```brindlex-r1\n[]", content: undefined },
    { name: "the last fence counts", text: `${block('[{"to":"a","message":"m"}]')}\n${block("[]", "")}`, content: "[]" },
  ])("$name", ({ text, content }) => {
    expect(finalBlockContent(turnWith(text), RUN)).toBe(content);
  });

  it("reads only the last non-blank text item", () => {
    expect(finalBlockContent(turnWith(block("[]"), "  \n"), RUN)).toBe("[]");
    expect(finalBlockContent(turnWith(block("[]"), "A later reply."), RUN)).toBeUndefined();
  });
});

describe("checking the block's entries", () => {
  const long = (n: number) => "x".repeat(n);
  it.each([
    { name: "an empty array", json: "[]", ok: true },
    { name: "three assignments", json: JSON.stringify([task(), task(), task()]), ok: true },
    { name: "four entries", json: JSON.stringify([task(), task(), task(), task()]), ok: false },
    { name: "not an array", json: JSON.stringify(task()), ok: false },
    { name: "not JSON", json: "[{title:", ok: false },
    { name: "a blank title", json: JSON.stringify([task({ title: "  " })]), ok: false },
    { name: "a title of 121 characters", json: JSON.stringify([task({ title: long(121) })]), ok: false },
    { name: "an unknown complexity", json: JSON.stringify([task({ complexity: "huge" })]), ok: false },
    { name: "a provider of 41 characters", json: JSON.stringify([task({ provider: long(41) })]), ok: false },
    { name: "a model that is a number", json: JSON.stringify([task({ model: 5 })]), ok: false },
    { name: "a reason of 301 characters", json: JSON.stringify([task({ reason: long(301) })]), ok: false },
    { name: "a prompt of 16,001 characters", json: JSON.stringify([task({ prompt: long(16_001) })]), ok: false },
    { name: "a model that looks like a flag is only text", json: JSON.stringify([task({ model: "--dangerously-skip-permissions" })]), ok: true },
    { name: "a note", json: JSON.stringify([{ to: "t2", message: "Ready?" }]), ok: true },
    { name: "a note with a prompt", json: JSON.stringify([{ to: "t2", message: "m", prompt: "p" }]), ok: false },
    { name: "a note to nobody", json: JSON.stringify([{ to: "", message: "m" }]), ok: false },
    { name: "a blank note", json: JSON.stringify([{ to: "t2", message: " \n" }]), ok: false },
    { name: "a note of 2,001 characters", json: JSON.stringify([{ to: "t2", message: long(2001) }]), ok: false },
    { name: "a null entry", json: "[null]", ok: false },
  ])("$name", ({ json, ok }) => {
    expect(parseBlock(json) !== undefined).toBe(ok);
  });
});

describe("the summary that replaces the block", () => {
  it.each([
    { workers: [], notes: 0, text: "No subagents started. No messages sent." },
    { workers: [], notes: 1, text: "Sent one session message." },
    { workers: [], notes: 2, text: "Sent 2 session messages." },
    {
      workers: [{ title: "Check", providerLabel: "Claude Code", modelLabel: "Haiku" }],
      notes: 1,
      text: "Delegated work\n\n- Check · Claude Code / Haiku\n\nSent one session message.",
    },
  ])("$workers.length workers, $notes notes", ({ workers, notes, text }) => {
    expect(blockSummary(workers, notes)).toBe(text);
  });

  it("replaces the block in every text item and keeps the text before it", () => {
    const turn = withSummary(turnWith(block("[]", "First.\n"), `Again.\n\`\`\`brindlex-${RUN}\n[`), RUN, "Summary");
    expect(turn.items.map((item) => (item.kind === "text" ? item.text : ""))).toEqual(["First.\nSummary\n", "Again.\nSummary"]);
  });
});

describe("the block in the thread view", () => {
  it.each([
    { name: "a whole block is hidden", text: block('[{"to":"a","message":"m"}]'), streaming: false, shown: "Done." },
    { name: "an open block while streaming", text: "Done.\n\n```brindlex-r1\n[{\"to\":", streaming: true, shown: "Done." },
    { name: "the start of the fence while streaming", text: "Done.\n\n``", streaming: true, shown: "Done." },
    { name: "a longer start of the fence", text: "Done.\n```brindl", streaming: true, shown: "Done." },
    { name: "another code fence stays", text: "Done.\n```ts", streaming: true, shown: "Done.\n```ts" },
    { name: "a finished reply keeps a lone backtick line", text: "Done.\n``", streaming: false, shown: "Done.\n``" },
    { name: "text without a block is untouched", text: "Plain reply\n", streaming: true, shown: "Plain reply\n" },
  ])("$name", ({ text, streaming, shown }) => {
    expect(withoutBlock(text, RUN, streaming)).toBe(shown);
  });
});

const claude: ModelOption[] = [
  { id: "opus", label: "Opus", efforts: ["low", "medium", "high", "max"] },
  { id: "sonnet", label: "Sonnet", efforts: ["low", "medium", "high"] },
  { id: "haiku", label: "Haiku", efforts: [] },
];
const codex: ModelOption[] = [
  { id: "gpt-6", label: "GPT-6", efforts: ["minimal", "low", "medium", "high"] },
  { id: "gpt-6-luna", label: "Luna", efforts: ["low", "medium"] },
];
const context = { settings: defaultSettings(), claudeModels: claude, codexModels: codex, agyModels: [] };
const parent = { provider: "claude" as const, model: "opus", effort: "max" };
const offered = [...claude, ...codex].map((m) => ({ provider: claude.includes(m) ? ("claude" as const) : ("codex" as const), model: m.id }));

describe("the worker's model", () => {
  it.each([
    {
      name: "the named pair, offered then and now",
      entry: { provider: "codex", model: "gpt-6-luna", complexity: "light" as const, reason: " Fast check " },
      want: { provider: "codex", model: "gpt-6-luna", effort: "low", reason: "Fast check" },
    },
    {
      name: "the parent's provider when the entry names none",
      entry: { model: "sonnet" },
      want: { provider: "claude", model: "sonnet", effort: "medium", reason: "Selected by the parent for this assignment." },
    },
    {
      name: "a pair no longer offered falls back to complexity",
      entry: { provider: "codex", model: "gpt-6", complexity: "light" as const },
      now: offered.filter((pair) => pair.model !== "gpt-6"),
      want: { provider: "claude", model: "haiku", effort: "", reason: "Requested model unavailable. Selected by complexity on the parent provider." },
    },
    {
      name: "a flag-like model is never used",
      entry: { model: "--dangerously-skip-permissions" },
      want: { provider: "claude", model: "sonnet", effort: "medium", reason: "Requested model unavailable. Selected by complexity on the parent provider." },
    },
    {
      name: "complex keeps the parent's model and effort",
      entry: { complexity: "complex" as const },
      want: { provider: "claude", model: "opus", effort: "max", reason: "Selected by task complexity on the parent provider." },
    },
    {
      name: "standard by default",
      entry: {},
      want: { provider: "claude", model: "sonnet", effort: "medium", reason: "Selected by task complexity on the parent provider." },
    },
    {
      name: "a light parent gives light workers",
      entry: {},
      parent: { provider: "codex" as const, model: "gpt-6-luna", effort: "low" },
      want: { provider: "codex", model: "gpt-6-luna", effort: "medium", reason: "Selected by task complexity on the parent provider." },
    },
  ])("$name", ({ entry, now, want, parent: p }) => {
    expect(chooseWorkerModel(entry, p ?? parent, offered, now ?? offered, context)).toEqual(want);
  });

  it.each([
    { complexity: "light" as const, efforts: ["high", "minimal"], parentEffort: "", want: "minimal" },
    { complexity: "standard" as const, efforts: ["none", "high"], parentEffort: "", want: "high" },
    { complexity: "complex" as const, efforts: ["persistent", "high", "low"], parentEffort: "persistent", want: "high" },
    { complexity: "complex" as const, efforts: ["persistent", "xhigh"], parentEffort: "max", want: "xhigh" },
    { complexity: "light" as const, efforts: [], parentEffort: "high", want: "" },
  ])("$complexity effort over $efforts", ({ complexity, efforts, parentEffort, want }) => {
    expect(effortFor(complexity, { id: "m", label: "m", efforts }, parentEffort)).toBe(want);
  });

  it("a model outside the list keeps the parent's effort unless it is persistent", () => {
    expect(effortFor("light", undefined, "high")).toBe("high");
    expect(effortFor("light", undefined, "persistent")).toBe("");
  });

  it.each([
    ["full", "edits", "edits"],
    ["plan", "full", "plan"],
    ["auto", "auto", "auto"],
    ["edits", "auto", "edits"],
  ] as const)("access %s with a parent at %s gives %s", (run, now, want) => {
    expect(lowerAccess(run, now)).toBe(want);
  });
});

describe("queued prompts and the inbox", () => {
  it.each([
    { answer: "independent", want: { complexity: "standard" } },
    { answer: "independent:light", want: { complexity: "light" } },
    { answer: "keep", want: undefined },
    { answer: "Independent", want: undefined },
    { answer: { decision: "independent:complex", model: "sonnet", reason: " fits " }, want: { complexity: "complex", model: "sonnet", reason: "fits" } },
    { answer: { decision: "independent", model: "gpt-9", reason: "x" }, want: undefined },
    { answer: { decision: "independent", model: "sonnet", reason: "" }, want: undefined },
    { answer: { decision: "toString", model: "sonnet", reason: "x" }, want: undefined },
    { answer: null, want: undefined },
  ])("answer $answer", ({ answer, want }) => {
    expect(classifyAnswer(answer, ["sonnet", "haiku"])).toEqual(want);
  });

  it.each([
    ["Is the build green?", true],
    ["Done？", true],
    ["We need your approval for the schema", true],
    ["Blocked on the API key", true],
    ["PLEASE CONFIRM the port", true],
    ["See https://x.test/?a=1", false],
    ["Finished the migration.", false],
  ] as const)("%s looks like a question: %s", (text, want) => {
    expect(looksLikeQuestion(text)).toBe(want);
  });

  it("attention takes unreviewed questions from at most three visible senders", () => {
    const message = (id: string, from: string, text = "Ready?", autoReviewed?: boolean) => ({ id, from, fromTitle: from, to: "me", toTitle: "Me", text, sentAt: 1, autoReviewed });
    const inbox = [
      message("1", "a"),
      message("2", "b", "FYI only"),
      message("3", "gone"),
      message("4", "c", "Ready?", true),
      message("5", "c"),
      message("6", "d"),
      message("7", "e"),
      message("8", "a", "And this?"),
    ];
    const picked = messagesNeedingAttention({ id: "me", inbox }, new Set(["a", "b", "c", "d", "e"]));
    expect(picked.map((m) => m.id)).toEqual(["1", "5", "6", "8"]);
  });

  it.each([
    { turn: { status: "stopped" }, want: { result: "Task stopped.", outcome: "stopped" } },
    { turn: { status: "error", error: "Quota" }, want: { result: "Quota", outcome: "failed" } },
    { turn: { status: "done", denials: ["Bash", "Write"] }, want: { result: "Permission denied for Bash, Write", outcome: "blocked" } },
    { turn: { status: "done" }, want: { result: "Finished without a written reply.", outcome: "finished" } },
  ])("a $turn.status worker reports $want.outcome", ({ turn, want }) => {
    expect(workerOutcome({ ...turnWith(), items: [], ...turn } as Turn)).toEqual(want);
  });
});
