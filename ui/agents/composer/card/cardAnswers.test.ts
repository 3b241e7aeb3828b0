import { describe, expect, it } from "vitest";
import type { PendingRequest, Question, ThreadQuestion } from "../../../shell/workspace/turnRecords";
import { allAnswers, answerOf, cardOf, emptyDraft, keptDraft, pick, primaryLabel, type, type Draft } from "./cardAnswers";

const single: Question = { id: "0", question: "Format?", multiSelect: false, isSecret: false, options: [{ label: "PDF" }, { label: "HTML" }] };
const multi: Question = { id: "1", question: "Targets?", multiSelect: true, isSecret: false, options: [{ label: "web" }, { label: "api" }] };
const secret: Question = { id: "2", question: "Token?", multiSelect: false, isSecret: true, options: [] };

describe("answers", () => {
  it.each<[string, (d: Draft) => Draft, Question, string[]]>([
    ["an option", (d) => pick(d, single, "PDF"), single, ["PDF"]],
    ["another option replaces the first", (d) => pick(pick(d, single, "PDF"), single, "HTML"), single, ["HTML"]],
    ["typing clears a single-select option", (d) => type(pick(d, single, "PDF"), single, "Markdown"), single, ["Markdown"]],
    ["an option clears typed text", (d) => pick(type(d, single, "Markdown"), single, "PDF"), single, ["PDF"]],
    ["multi-select toggles and keeps the typed text after the options", (d) => type(pick(pick(pick(d, multi, "web"), multi, "api"), multi, "web"), multi, " docs "), multi, ["api", "docs"]],
    ["blank text is no answer", (d) => type(d, single, "   "), single, []],
  ])("%s", (_name, edit, question, expected) => {
    expect(answerOf(edit(emptyDraft()), question)).toEqual(expected);
  });

  it("sends every question in one record, by id", () => {
    const draft = type(pick(emptyDraft(), single, "PDF"), multi, "all");
    expect(allAnswers(draft, [single, multi])).toEqual({ 0: ["PDF"], 1: ["all"] });
  });

  it("does not keep a secret answer across re-rendering", () => {
    const draft = type(type(emptyDraft(), secret, "hunter2"), single, "x");
    expect(keptDraft(draft, [single, secret]).typed).toEqual({ 0: "x" });
  });

  it.each([[0, 1, "Send answer"], [0, 2, "Next"], [1, 2, "Send answers"]])("page %i of %i → %s", (index, count, label) => {
    expect(primaryLabel(index, count)).toBe(label);
  });
});

describe("cardOf", () => {
  const approval: PendingRequest = { id: "r1", runId: "u1", tool: "Bash", title: "Run this command?", detail: "ls" };
  const asked: ThreadQuestion = { id: "u0", runId: "u0", provider: "codex", title: "Codex needs your input", questions: [single] };
  it("shows the first pending request with the count", () => {
    expect(cardOf([approval, { ...approval, id: "r2" }], asked, true)).toMatchObject({ id: "r1", pending: 2, canAccept: true });
  });
  it("reads a question request whose questions were unreadable as a question card without questions", () => {
    expect(cardOf([{ id: "q", runId: "u1", tool: "AskUserQuestion", title: "Claude has a question" }], undefined, true)?.questions).toEqual([]);
  });
  it("shows an ask-block question only while idle", () => {
    expect(cardOf([], asked, false)).toMatchObject({ id: "u0", runId: "u0", questions: [single] });
    expect(cardOf([], asked, true)).toBeUndefined();
  });
  it("keeps a request that forbids accepting", () => {
    expect(cardOf([{ ...approval, canAccept: false }], undefined, true)?.canAccept).toBe(false);
  });
});
