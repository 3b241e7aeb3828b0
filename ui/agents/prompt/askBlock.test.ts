// The ask block: the instruction that teaches it, reading it from a finished reply, and the
// "My answers" prompt that answers it.

import { describe, expect, it } from "vitest";
import { answersPrompt, askBlock, parseAskBlock, readAskBlock } from "./askBlock";
import type { Turn } from "../../shell/workspace/turnRecords";

const RUN = "r1";
const block = (json: string) => `\`\`\`ask-${RUN}\n${json}\n\`\`\``;
const one = '[{"question":"Which format?","options":["PDF","HTML"]}]';

describe("the ask instruction", () => {
  it("names the question tool of each provider and this run's fence", () => {
    const claude = askBlock("claude", RUN).split("\n");
    expect(claude).toHaveLength(6);
    expect(claude[1]).toBe("Prefer AskUserQuestion when available.");
    expect(claude[3]).toBe("```ask-r1");
    expect(claude[4]).toBe('[{"question":"Which format do you prefer?","options":["PDF","HTML"],"multiSelect":false}]');
    expect(claude[5]).toBe("```");
    expect(askBlock("codex", RUN).split("\n")[1]).toBe("Prefer request_user_input when available.");
    expect(askBlock("antigravity", RUN).split("\n")).toHaveLength(5);
    // The example in the instruction is itself a valid block.
    expect(parseAskBlock(askBlock("antigravity", RUN).split("\n").slice(2).join("\n"), RUN)?.questions).toHaveLength(1);
  });
});

describe("reading an ask block", () => {
  it("turns a trailing block into questions and the reply into their texts", () => {
    const asked = parseAskBlock(
      `I need two decisions.  \r\n\r\n${block('[{"question":"  Which format?  ","options":[" PDF ","HTML","PDF"],"multiSelect":true},{"question":"Deadline?"}]')}\r\n  `,
      RUN,
    );
    expect(asked).toEqual({
      questions: [
        { id: "0", question: "Which format?", multiSelect: true, isSecret: false, options: [{ label: "PDF" }, { label: "HTML" }] },
        { id: "1", question: "Deadline?", multiSelect: false, isSecret: false, options: [] },
      ],
      text: "I need two decisions.\n\nWhich format?\n\nDeadline?",
    });
  });

  it.each([
    ["six questions", block(JSON.stringify(Array.from({ length: 6 }, (_, i) => ({ question: `Q${i}?` }))))],
    ["no questions", block("[]")],
    ["a secret question", block('[{"question":"Your token?","isSecret":true}]')],
    ["an option longer than 180 characters", block(JSON.stringify([{ question: "Q?", options: ["x".repeat(181)] }]))],
    ["eleven options", block(JSON.stringify([{ question: "Q?", options: Array.from({ length: 11 }, (_, i) => `o${i}`) }]))],
    ["a blank option", block('[{"question":"Q?","options":["a"," "]}]')],
    ["options that are not a list", block('[{"question":"Q?","options":"a,b"}]')],
    ["null options", block('[{"question":"Q?","options":null}]')],
    ["a question longer than 1,000 characters", block(JSON.stringify([{ question: "q".repeat(1001) }]))],
    ["a blank question", block('[{"question":"  "}]')],
    ["an entry that is no object", block('["Which?"]')],
    ["invalid JSON", block("[{question: 'x'}]")],
    ["a fence that does not start a line", `See: ${block(one)}`],
    ["text after the closing fence", `${block(one)}\nThanks!`],
    ["another run's fence", block(one).replace("ask-r1", "ask-r2")],
    ["a fence of a longer run id", block(one).replace("ask-r1", "ask-r12")],
    ["a fence followed by more than a line break", block(one).replace("ask-r1\n", "ask-r1 json\n")],
    ["no closing fence", `\`\`\`ask-${RUN}\n${one}`],
    ["a block longer than 12,000 characters", block(JSON.stringify([{ question: "Q?", options: ["a"] }, { question: "R?" }]).replace("[{", `[{"pad":"${"p".repeat(12_000)}",`))],
  ])("asks nothing for %s", (_name, text) => {
    expect(parseAskBlock(text, RUN)).toBeUndefined();
  });

  it("reads a block of up to 12,000 characters", () => {
    const padded = (n: number) => block(`[{"question":"Q?","pad":"${"p".repeat(n)}"}]`);
    const limit = 12_000 - padded(0).length;
    expect(padded(limit).length).toBe(12_000);
    expect(parseAskBlock(`Intro\n${padded(limit)}`, RUN)?.questions).toHaveLength(1);
    expect(parseAskBlock(`Intro\n${padded(limit + 1)}`, RUN)).toBeUndefined();
  });

  it("reads only the last fence of the run", () => {
    const text = `Earlier example:\n${block('[{"question":"Old?"}]')}\nThen:\n${block('[{"question":"New?"}]')}`;
    expect(parseAskBlock(text, RUN)?.questions.map((q) => q.question)).toEqual(["New?"]);
  });

  const turn = (fields: Partial<Turn>): Turn => ({
    id: RUN,
    prompt: "p",
    provider: "codex",
    model: "",
    effort: "",
    access: "auto",
    startedAt: 1,
    status: "done",
    items: [
      { kind: "text", id: "a", text: "Starting." },
      { kind: "text", id: "b", text: `Pick one.\n${block(one)}` },
      { kind: "tool", id: "c", name: "Read", input: {}, status: "done" },
    ],
    ...fields,
  });

  it("rewrites the last text item of a finished turn and asks as the provider", () => {
    const read = readAskBlock(turn({}));
    expect(read?.question).toEqual({
      id: RUN,
      runId: RUN,
      provider: "codex",
      title: "Codex needs your input",
      questions: [{ id: "0", question: "Which format?", multiSelect: false, isSecret: false, options: [{ label: "PDF" }, { label: "HTML" }] }],
    });
    expect(read?.turn.items[1]).toEqual({ kind: "text", id: "b", text: "Pick one.\n\nWhich format?" });
    expect(read?.turn.items[0]).toEqual({ kind: "text", id: "a", text: "Starting." });
  });

  it.each([["a shell turn", { shell: true as const }], ["a failed turn", { status: "error" as const }], ["a turn with denials", { denials: ["Bash"] }]])("asks nothing for %s", (_name, fields) => {
    expect(readAskBlock(turn(fields))).toBeUndefined();
  });
});

describe("answers", () => {
  const questions = [
    { id: "0", question: "Format?", multiSelect: true, isSecret: false, options: [] },
    { id: "1", question: "When?", multiSelect: false, isSecret: false, options: [] },
  ];

  it("numbers each question's answers", () => {
    expect(answersPrompt(questions, { "0": ["PDF", " ", "HTML "], "1": ["Friday"] })).toBe("My answers\n\n1. PDF, HTML\n\n2. Friday");
  });

  it("needs an answer for every question", () => {
    expect(answersPrompt(questions, { "0": ["PDF"], "1": ["  "] })).toBeUndefined();
    expect(answersPrompt(questions, { "0": ["PDF"] })).toBeUndefined();
  });
});
