import { describe, expect, it, vi } from "vitest";
import { afterFirstFrame, firstFrameCommitted, loadedAfterFirstFrame } from "./afterFirstFrame";

// One module state per file: the first frame is committed once, in the first test.
describe("code loaded after the first frame", () => {
  it("waits for the frame, then loads each in turn, one per task; one asked for sooner loads at once and once", async () => {
    const events: string[] = [];
    const chunk = (name: string) => vi.fn(async () => (events.push(`load ${name}`), name));
    // Input that comes in while the first loads is answered before the next one is evaluated.
    const a = vi.fn(async () => (events.push("load a"), setTimeout(() => events.push("input"), 0), "a"));
    const b = chunk("b");
    const c = chunk("c");
    const first = afterFirstFrame(a);
    afterFirstFrame(b);
    const third = afterFirstFrame(c);
    void first.ready.then((value) => events.push(`ready ${value}`));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(events).toEqual([]);
    // A key pressed before the frame is on screen asks for the third now.
    await expect(third.now()).resolves.toBe("c");
    expect(events).toEqual(["load c"]);
    firstFrameCommitted();
    firstFrameCommitted();
    await loadedAfterFirstFrame();
    expect(events).toEqual(["load c", "load a", "ready a", "input", "load b"]);
    expect([a, b, c].map((load) => load.mock.calls.length)).toEqual([1, 1, 1]);
    await expect(first.now()).resolves.toBe("a");
    expect(a).toHaveBeenCalledTimes(1);
    // Queued once the frame is on screen: it loads straight away.
    const late = afterFirstFrame(chunk("late"));
    await expect(late.ready).resolves.toBe("late");
  });

  it("leaves a load that failed to its next caller, and the others go on", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const failing = vi.fn().mockRejectedValueOnce(new Error("no chunk")).mockResolvedValueOnce("second try");
    const after = vi.fn(async () => "after");
    firstFrameCommitted();
    const broken = afterFirstFrame(failing);
    const next = afterFirstFrame(after);
    await expect(next.ready).resolves.toBe("after");
    await loadedAfterFirstFrame();
    expect(errors).toHaveBeenCalled();
    await expect(broken.now()).resolves.toBe("second try");
    await expect(broken.ready).resolves.toBe("second try");
    expect(failing).toHaveBeenCalledTimes(2);
    errors.mockRestore();
  });
});
