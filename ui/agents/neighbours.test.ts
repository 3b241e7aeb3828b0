import { beforeEach, describe, expect, it, vi } from "vitest";
import { getWorkspace, resetWorkspace, setWorkspace } from "../shell/workspace/store";
import type { Thread } from "../shell/workspace/records";

const nativeMock = vi.hoisted(() => ({ directCommands: { eeTools: vi.fn() }, native: {} }));
vi.mock("../shell/native/native", () => nativeMock);

import { eeToolsAnswer } from "../electrical/fixtures";
import { provideElectrical } from "../electrical/register";
import { CHECK_FAILED } from "../electrical/setup";
import { boardJobOf, confirmElectricalTools } from "./neighbours";

// The tool check is the electrical area's, registered as the entry registers it.
provideElectrical();

const thread = (id: string, projectId: string): Thread => ({
  id, projectId, title: id, createdAt: 0, updatedAt: 0, provider: "claude", model: "", effort: "", access: "edits", sessions: {}, status: "idle",
});

beforeEach(() => {
  resetWorkspace();
  setWorkspace({
    projects: [{ id: "p1", name: "board", path: "/work/board", addedAt: 0 }, { id: "p2", name: "other", path: "/work/other", addedAt: 0 }],
    threads: [thread("t1", "p1"), thread("t2", "p2")],
    activeThreadId: "t1",
  });
  vi.clearAllMocks();
});

const settingsWith = (eeAutoInstall: boolean | undefined) =>
  setWorkspace({ settings: { ...getWorkspace().settings, eeAutoInstall } as never });

describe("board job of a prompt", () => {
  it.each([
    ["/ee-build", "build"],
    ["/ee-build the sensor board", "build"],
    ["/ee-board\ncheck clearances", "drc"],
    ["/ee-route", "router"],
    ["/ee-route boards/main.DSN please", "freerouting"],
    ["/ee-buildx", undefined],
    ["/ee-bom", undefined],
    [" /ee-build", undefined],
    ["please /ee-build", undefined],
  ])("%j → %s", (text, job) => {
    expect(boardJobOf(text)).toBe(job);
  });
});

describe("confirming the electrical tools", () => {
  it.each([false, undefined])("with automatic installation %s looks again and answers true", async (value) => {
    settingsWith(value);
    nativeMock.directCommands.eeTools.mockResolvedValueOnce(eeToolsAnswer({ version: "9.0.8" }));
    await expect(confirmElectricalTools("/work/board", "build")).resolves.toBe(true);
    expect(nativeMock.directCommands.eeTools).toHaveBeenCalledTimes(1);
  });

  it("with automatic installation on, a failed check keeps the draft and says so", async () => {
    settingsWith(true);
    nativeMock.directCommands.eeTools.mockRejectedValueOnce("");
    await expect(confirmElectricalTools("/work/board", "drc")).resolves.toBe(false);
    expect(getWorkspace().toasts.map((t) => [t.text, t.kind])).toEqual([[CHECK_FAILED, "error"]]);
  });

  it("with automatic installation on, is true only while the same root is still open", async () => {
    settingsWith(true);
    nativeMock.directCommands.eeTools.mockImplementationOnce(async () => {
      setWorkspace({ activeThreadId: "t2" });
      return eeToolsAnswer();
    });
    await expect(confirmElectricalTools("/work/board", "build")).resolves.toBe(false);
    nativeMock.directCommands.eeTools.mockResolvedValueOnce(eeToolsAnswer());
    await expect(confirmElectricalTools("/work/other", "build")).resolves.toBe(true);
  });
});
