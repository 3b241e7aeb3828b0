import { describe, expect, it } from "vitest";
import type { SavedCommand } from "./records";
import { checkSavedCommand, expandSavedCommand, PRESETS, savedCommandCall } from "./savedCommands";

const cmd = (name: string, body: string, kind: SavedCommand["kind"] = "message"): SavedCommand => ({ name, kind, description: "", body });
const saved = [cmd("deploy", "Ship it")];

describe("checkSavedCommand", () => {
  it.each<[SavedCommand, string | undefined]>([
    [cmd("", "x"), "Give the command a name."],
    [cmd("9lives", "x"), "Start with a letter. Use lowercase letters, numbers, hyphens or underscores."],
    [cmd("Big", "x"), "Start with a letter. Use lowercase letters, numbers, hyphens or underscores."],
    [cmd("fork", "x"), "/fork is built in."],
    [cmd("ee-bom", "x"), "/ee-bom is built in."],
    [cmd("deploy", "x"), "You already have a /deploy command."],
    [cmd("x", "  "), "Write a message."],
    [cmd("x", " ", "shell"), "Enter a shell command."],
    [cmd("x", "!ls"), "Choose Shell to run a local command."],
    [cmd("x", "/review this"), "Write the message itself instead of a slash command."],
    [cmd("x", "!ls", "shell"), "Leave off the leading ! in shell commands."],
    [cmd("x", "grep $ARGUMENTS", "shell"), "Append arguments to the command in the composer."],
    [cmd("a_b-1", "fine"), undefined],
    [cmd("x", "/ path is fine"), undefined],
  ])("%o", (command, message) => {
    expect(checkSavedCommand(command, saved)).toBe(message);
  });

  it("an edited command may keep its own name", () => {
    expect(checkSavedCommand(cmd("deploy", "Ship"), saved, "deploy")).toBeUndefined();
  });
});

describe("expandSavedCommand", () => {
  const explain = PRESETS[0];
  it("puts the arguments in place of $ARGUMENTS", () => {
    const text = "Walk me through the parser. Start at the entry point, follow the code, and link to the relevant lines.";
    expect(expandSavedCommand(explain, "  the parser ")).toEqual({ text, shell: false, start: text.length, end: text.length });
  });
  it("selects the placeholder without arguments", () => {
    const { text, start, end } = expandSavedCommand(explain, "");
    expect(text.slice(start, end)).toBe("$ARGUMENTS");
  });
  it("appends arguments after a line break without a placeholder, and guards a leading ! or /", () => {
    expect(expandSavedCommand(cmd("n", "Note"), "this").text).toBe("Note\nthis");
    const guarded = expandSavedCommand(cmd("n", "/x $ARGUMENTS"), "");
    expect(guarded.text).toBe(" /x $ARGUMENTS");
    expect(guarded.text.slice(guarded.start, guarded.end)).toBe("$ARGUMENTS");
  });
  it("turns a shell command into shell mode with its arguments", () => {
    expect(expandSavedCommand(PRESETS[2], "-- src")).toEqual({ text: "!git status --short --branch -- src", shell: true, start: 35, end: 35 });
  });
  it("recognises a call of a saved command", () => {
    expect(savedCommandCall("/explain the cache", [explain])).toEqual({ command: explain, args: "the cache" });
    expect(savedCommandCall("/nope x", [explain])).toBeUndefined();
  });
});
