// One xterm.js terminal per terminal id, created when its view first appears and kept until
// the terminal is closed, so hiding the drawer or switching tabs and workspaces keeps the
// scroll-back. Starting the native session, routing its output (with acknowledgements for the
// native flow control) and the keys the terminal leaves to the application live here.

import { FitAddon } from "@xterm/addon-fit";
import { Unicode11Addon } from "@xterm/addon-unicode11";
import { WebLinksAddon } from "@xterm/addon-web-links";
import { WebglAddon } from "@xterm/addon-webgl";
import { Terminal, type ITerminalOptions } from "@xterm/xterm";
import { errorText } from "../shell/native/ipc";
import { readChord } from "../shell/keys";
import { native } from "../shell/native/native";
import { getWorkspace } from "../shell/workspace/store";
import { terminalColours } from "../shell/theme/themeApply";
import { terminalFontFamily } from "../shell/theme/fonts";
import { outputWriter, type OutputWriter } from "./outputWriter";
import { previewLinks } from "./previewLinks";
import { dataHandlers, exitHandlers, listenTerminalEvents } from "./ptyEvents";
import { findTerminal, updateTerminal } from "./TerminalStore";
import { titleFromPrompt } from "./titles";

const TAIL = 84;

export interface LiveTerminal {
  id: string;
  term: Terminal;
  fit: FitAddon;
  /** The element xterm was opened in; views move it into their host. */
  element: HTMLDivElement;
  removed: boolean;
}

const live = new Map<string, LiveTerminal>();

export function liveTerminal(id: string): LiveTerminal | undefined {
  return live.get(id);
}

export function terminalOptions(): ITerminalOptions {
  const state = getWorkspace();
  return {
    fontFamily: terminalFontFamily(state.settings.terminalFont ?? ""),
    fontSize: state.settings.monoSize || 12.5,
    lineHeight: 1.2,
    letterSpacing: 0,
    customGlyphs: true,
    rescaleOverlappingGlyphs: true,
    drawBoldTextInBrightColors: false,
    minimumContrastRatio: 3,
    cursorBlink: true,
    cursorStyle: "bar",
    allowProposedApi: true,
    macOptionIsMeta: true,
    scrollback: 10000,
    theme: terminalColours(state.theme),
  };
}

/** The chord the terminal leaves to the application, or clears / copies / pastes itself. */
export function terminalKey(term: Terminal, event: KeyboardEvent): boolean {
  if (event.type !== "keydown") return true;
  const chord = readChord(event, true);
  if (!chord.modifier) return true;
  switch (chord.key) {
    case "k":
      term.clear();
      event.preventDefault();
      return false;
    case "c": {
      const selection = term.getSelection();
      if (selection) void navigator.clipboard?.writeText(selection).catch(() => undefined);
      event.preventDefault();
      return false;
    }
    case "v":
      void navigator.clipboard
        ?.readText()
        .then((text) => text && term.paste(text))
        .catch(() => undefined);
      event.preventDefault();
      return false;
    case "a":
      term.selectAll();
      event.preventDefault();
      return false;
    default:
      // The application's shortcuts (the window's key handler has already seen the key).
      return false;
  }
}

function writeLine(term: Terminal, text: string): void {
  term.write(`\r\n${text}\r\n`);
}

/** The terminal's exit: the preview's address withdrawn, the mark written after the last
 * output, the tab ended. */
function exitHandler(id: string, term: Terminal, output: OutputWriter): () => void {
  return () => {
    output.flush();
    const record = findTerminal(id);
    if (record?.previewPort !== undefined) previewLinks().forgetPreviewOrigin(record.previewPort, record.root);
    term.write("\r\n\x1b[2m[process exited]\x1b[0m\r\n");
    updateTerminal(id, { exited: true });
  };
}

const COLON = 0x3a;
const LINE_FEED = 0x0a;
const CARRIAGE_RETURN = 0x0d;

/** Scans output for preview addresses, carrying the last line fragment (at most 84 characters)
 * between reads. Output without ":" only needs its text after the last line break decoded. */
export function previewScanner(note: (text: string) => void): (bytes: Uint8Array) => void {
  let decoder = new TextDecoder();
  let tail = "";
  return (bytes) => {
    let from = 0;
    if (!tail.includes(":") && !bytes.includes(COLON)) {
      const lastBreak = Math.max(bytes.lastIndexOf(LINE_FEED), bytes.lastIndexOf(CARRIAGE_RETURN));
      if (lastBreak >= 0) {
        // What comes before the break is neither scanned nor carried: start afresh after it.
        decoder = new TextDecoder();
        tail = "";
        from = lastBreak + 1;
      }
      const rest = tail + decoder.decode(from === 0 ? bytes : bytes.subarray(from), { stream: true });
      tail = rest.slice(-TAIL);
      return;
    }
    const text = tail + decoder.decode(bytes, { stream: true });
    if (text.includes(":")) note(text);
    const last = text.slice(-TAIL);
    const cut = Math.max(last.lastIndexOf("\n"), last.lastIndexOf("\r"));
    tail = cut >= 0 ? last.slice(cut + 1) : last;
  };
}

function outputHandler(entry: LiveTerminal, output: OutputWriter): (bytes: Uint8Array) => void {
  const scan = previewScanner((text) => {
    const record = findTerminal(entry.id);
    if (record && record.previewPort === undefined) previewLinks().notePreviewOrigins(text, record.root);
  });
  return (bytes) => {
    output.add(bytes);
    scan(bytes);
  };
}

async function startSession(entry: LiveTerminal): Promise<void> {
  const { id, term } = entry;
  const record = findTerminal(id);
  if (!record) return;
  const preview = record.previewPort !== undefined;
  try {
    await listenTerminalEvents();
    if (entry.removed) return;
    await native.ptySpawn(id, record.cwd, term.cols, term.rows, preview ? record.command : undefined);
    if (entry.removed) {
      await native.ptyKill(id);
      return;
    }
    if (record.command && !preview) await native.ptyWrite(id, `${record.command}\r`);
  } catch (failure) {
    if (entry.removed) return;
    writeLine(term, errorText(failure));
    exitHandlers.get(id)?.();
  }
}

/** Whether terminals draw with WebGL. Not where the shell reports that GL is software (the
 * root's --gl-rasteriser): there each WebGL frame is rasterised by the CPU over the whole
 * canvas, so the blinking cursor alone cost an idle window 3–6 % of a core, and output
 * parsed no faster than with the DOM renderer, which repaints only the cursor's cell. */
export function drawsWithWebgl(): boolean {
  return getComputedStyle(document.documentElement).getPropertyValue("--gl-rasteriser").trim() !== "software";
}

/** Creates the terminal for the id (once) inside a detached element, and starts its session. */
export function openLiveTerminal(id: string): LiveTerminal {
  const existing = live.get(id);
  if (existing) return existing;
  const term = new Terminal(terminalOptions());
  const fit = new FitAddon();
  term.loadAddon(fit);
  term.loadAddon(
    new WebLinksAddon((event, uri) => previewLinks().openInBrowser(uri, event.shiftKey || event.ctrlKey || event.metaKey)),
  );
  term.loadAddon(new Unicode11Addon());
  term.unicode.activeVersion = "11";
  const element = document.createElement("div");
  element.className = "xterm-host-inner";
  const entry: LiveTerminal = { id, term, fit, element, removed: false };
  live.set(id, entry);
  term.open(element);
  if (drawsWithWebgl()) {
    try {
      const webgl = new WebglAddon();
      webgl.onContextLoss(() => webgl.dispose());
      term.loadAddon(webgl);
    } catch {
      // The DOM renderer draws instead.
    }
  }
  try {
    fit.fit();
  } catch {
    // Not laid out yet.
  }
  const output = outputWriter(
    (bytes, parsed) => {
      // Reads gathered for a terminal closed meanwhile have nowhere to go.
      if (!entry.removed) term.write(bytes, parsed);
    },
    (bytes) => void native.ptyAck(id, bytes).catch(() => undefined),
  );
  dataHandlers.set(id, outputHandler(entry, output));
  exitHandlers.set(id, exitHandler(id, term, output));
  term.attachCustomKeyEventHandler((event) => terminalKey(term, event));
  term.onData((data) => void native.ptyWrite(id, data).catch(() => undefined));
  term.onResize(({ cols, rows }) => void native.ptyResize(id, cols, rows).catch(() => undefined));
  term.onTitleChange((text) => {
    const record = findTerminal(id);
    if (!record || record.previewPort !== undefined) return;
    const title = titleFromPrompt(text);
    if (title) updateTerminal(id, { title });
  });
  void startSession(entry);
  return entry;
}

/** The terminal was closed: its handlers go and xterm is disposed (the session is not touched). */
export function disposeLiveTerminal(id: string): void {
  const entry = live.get(id);
  if (!entry) return;
  entry.removed = true;
  live.delete(id);
  dataHandlers.delete(id);
  exitHandlers.delete(id);
  entry.term.dispose();
  entry.element.remove();
}

/** Settings or theme changed: every terminal takes the new colours and font and fits again. */
export function restyleLiveTerminals(): void {
  const options = terminalOptions();
  for (const entry of live.values()) {
    entry.term.options.theme = options.theme;
    entry.term.options.fontSize = options.fontSize;
    entry.term.options.fontFamily = options.fontFamily;
    fitTerminal(entry);
  }
}

export function fitTerminal(entry: LiveTerminal): void {
  if (!entry.element.isConnected || entry.element.offsetParent === null) return;
  try {
    entry.fit.fit();
  } catch {
    // A host without a size.
  }
}
