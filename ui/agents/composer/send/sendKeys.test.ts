import { describe, expect, it } from "vitest";
import { QUEUE_HINT, returnAction, type KeyPress, type SendState } from "./sendKeys";

const idle: SendState = { running: false, shellMode: false, attachments: false, sameOptions: true, sendKey: "enter" };
const codexRun: SendState = { ...idle, running: true, runningAgent: "codex" };
const claudeRun: SendState = { ...idle, running: true, runningAgent: "claude" };
const shellRun: SendState = { ...idle, running: true };
const R: KeyPress = { key: "Enter" };

describe("returnAction", () => {
  it.each<[string, KeyPress, SendState, ReturnType<typeof returnAction>]>([
    ["Return sends when idle", R, idle, "send"],
    ["Return is a line break with cmdenter", R, { ...idle, sendKey: "cmdenter" }, "newline"],
    ["Return queues while running, even with cmdenter", R, { ...claudeRun, sendKey: "cmdenter" }, "queue"],
    ["Shift+Return is a line break", { ...R, shift: true }, codexRun, "newline"],
    ["Option+Return steers Codex", { ...R, alt: true }, codexRun, "steer"],
    ["Option+Return steers Codex with another model", { ...R, alt: true }, { ...codexRun, sameOptions: false }, "steer"],
    ["Ctrl+Return then interrupts", { ...R, ctrl: true }, { ...codexRun, sameOptions: false }, "interrupt"],
    ["Option+Return with attachments queues", { ...R, alt: true }, { ...codexRun, attachments: true }, "queue"],
    ["Cmd+Return steers a matching Codex turn", { ...R, meta: true }, codexRun, "steer"],
    ["Cmd+Return interrupts Claude", { ...R, meta: true }, claudeRun, "interrupt"],
    ["Cmd+Return during a shell run has no now action", { ...R, meta: true }, shellRun, { toast: QUEUE_HINT }],
    ["Cmd+Return sends when idle", { ...R, meta: true }, { ...idle, sendKey: "cmdenter" }, "send"],
    ["Cmd+Return in shell mode with enter does nothing", { ...R, meta: true }, { ...idle, shellMode: true }, "ignore"],
    ["Return in shell mode while running is not queueing", R, { ...claudeRun, shellMode: true }, "send"],
    ["text composition is ignored", { ...R, composing: true }, idle, "ignore"],
    ["key repeat never sends twice", { ...R, repeat: true }, idle, "ignore"],
    ["key repeat never queues or steers twice", { ...R, meta: true, repeat: true }, codexRun, "ignore"],
    ["a held Shift+Return goes on adding lines", { ...R, shift: true, repeat: true }, idle, "newline"],
    ["a held Return adds lines with cmdenter", { ...R, repeat: true }, { ...idle, sendKey: "cmdenter" }, "newline"],
    ["other keys do nothing", { key: "a" }, idle, "ignore"],
  ])("%s", (_name, press, state, expected) => {
    expect(returnAction(press, state)).toEqual(expected);
  });
});
