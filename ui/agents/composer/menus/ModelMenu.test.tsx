import { cleanup, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { resetWorkspace, setWorkspace } from "../../../shell/workspace/store";
import { ModelMenu } from "./ModelMenu";

beforeEach(resetWorkspace);
afterEach(cleanup);

const row = (label: string) => screen.getAllByRole("option").find((option) => option.querySelector(".model-label")?.textContent === label)!;

describe("model rows", () => {
  it("show the fullest current limit window of their provider, warning from 85 %", () => {
    const now = Date.now();
    setWorkspace({ usage: { claude: { updatedAt: now, windows: [{ label: "5 hours", used: 91.2, observedAt: now }, { label: "Weekly", used: 30, observedAt: now }] } } });
    render(<ModelMenu current={{ provider: "claude", model: "opus" }} onChoose={() => {}} />);
    const limit = within(row("Opus")).getByText("91% used · 5h");
    expect(limit.className).toContain("warning");
    expect(limit.getAttribute("title")).toBe("Claude Code · 5 hours · 91% used\nClaude Code · Weekly · 30% used");
    // Codex reported no windows: its rows carry no figure.
    expect(within(row("CLI default")).queryByText(/% used/)).toBeNull();
  });

  it("say Checking… on the CLI default while the tools are probed", () => {
    setWorkspace({ probing: true });
    render(<ModelMenu current={{ provider: "claude", model: "opus" }} onChoose={() => {}} />);
    expect(within(row("CLI default")).getByText("Checking…")).toBeTruthy();
    expect(within(row("Opus")).queryByText("Checking…")).toBeNull();
  });
});
