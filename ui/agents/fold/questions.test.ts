// Normalising the question lists of Claude Code and Codex.

import { describe, expect, it } from "vitest";
import { normaliseQuestions } from "./questions";

describe("question lists", () => {
  it("numbers Claude's questions and keeps usable options", () => {
    expect(normaliseQuestions([{ question: "A?", options: [{ label: "x" }, { label: "" }, "y", { label: 3 }] }, { question: "B?", isSecret: true }], "position")).toEqual([
      { id: "0", question: "A?", multiSelect: false, isSecret: false, options: [{ label: "x" }] },
      { id: "1", question: "B?", multiSelect: false, isSecret: true, options: [] },
    ]);
  });

  it.each([
    ["not a list", { question: "A?" }, "position"],
    ["33 questions", Array.from({ length: 33 }, () => ({ question: "Q?" })), "position"],
    ["a blank question", [{ question: "A?" }, { question: "  " }], "position"],
    ["an entry that is no object", ["A?"], "position"],
    ["a repeated id", [{ id: "a", question: "A?" }, { id: "a", question: "B?" }], "own"],
    ["an empty id", [{ id: "", question: "A?" }], "own"],
    ["a numeric id", [{ id: 1, question: "A?" }], "own"],
  ] as const)("rejects %s", (_name, value, ids) => {
    expect(normaliseQuestions(value, ids)).toBeUndefined();
  });

  it("accepts 32 questions and keeps Codex's own ids", () => {
    expect(normaliseQuestions(Array.from({ length: 32 }, (_, i) => ({ question: `Q${i}?` })), "position")).toHaveLength(32);
    expect(normaliseQuestions([{ id: "env", question: "Which?", header: "Env" }], "own")).toEqual([{ id: "env", question: "Which?", header: "Env", multiSelect: false, isSecret: false, options: [] }]);
  });
});
