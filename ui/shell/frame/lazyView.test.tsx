import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { firstFrameCommitted, loadedAfterFirstFrame } from "./afterFirstFrame";
import { lazyView } from "./lazyView";

afterEach(cleanup);

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((yes, no) => ((resolve = yes), (reject = no)));
  return { promise, resolve, reject };
}

const Named = ({ name }: { name: string }) => <p>{`view of ${name}`}</p>;

describe("lazyView", () => {
  it("shows the fallback until the chunk loads, then the view at once; later draws need no load", async () => {
    const chunk = deferred<typeof Named>();
    const load = vi.fn(() => chunk.promise);
    const View = lazyView(load, ({ name }) => <p>{`waiting for ${name}`}</p>);
    const first = render(<View name="a" />);
    render(<View name="b" />);
    expect(screen.getByText("waiting for a")).toBeTruthy();
    expect(screen.getByText("waiting for b")).toBeTruthy();
    await act(async () => chunk.resolve(Named));
    expect(screen.getByText("view of a")).toBeTruthy();
    expect(screen.getByText("view of b")).toBeTruthy();
    first.unmount();
    render(<View name="c" />);
    expect(screen.getByText("view of c")).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("keeps the fallback when the chunk fails, and loads again when drawn next", async () => {
    const failing = deferred<typeof Named>();
    const load = vi.fn().mockReturnValueOnce(failing.promise).mockResolvedValueOnce(Named);
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const View = lazyView<{ name: string }>(load);
    const first = render(<View name="a" />);
    await act(async () => failing.reject(new Error("no chunk")));
    expect(first.container.textContent).toBe("");
    expect(errors).toHaveBeenCalled();
    first.unmount();
    render(<View name="b" />);
    expect(await screen.findByText("view of b")).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(2);
    errors.mockRestore();
  });

  it("loads a view for soon once the first frame is committed, so its first draw shows it at once", async () => {
    const load = vi.fn(async () => Named);
    const View = lazyView(load, () => <p>waiting</p>, "soon");
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(load).not.toHaveBeenCalled();
    firstFrameCommitted();
    await loadedAfterFirstFrame();
    expect(load).toHaveBeenCalledTimes(1);
    render(<View name="the palette" />);
    expect(screen.getByText("view of the palette")).toBeTruthy();
  });
});
