// The one road from the page to the native side: every command, the application's own and the
// shell's built-ins, is a POST to ipc://localhost/NAME (see docs/ipc.md). Failures reject with
// the failure text itself, so callers show `errorText` of whatever they catch. The page's origin
// is not the bridge's, so every call is a cross-origin request: JSON arguments and a raw text go
// as text/plain, which keeps it a simple request that needs no preflight (byte bodies go as
// application/octet-stream; the interface sends none).

import { takeEarlyReply, type EarlyReply } from "./earlyReads";

/**
 * Arguments whose member `key` is a long text: the other arguments go as JSON, the text after
 * them as it is, so neither side escapes or parses megabytes of it.
 */
export class WithRawText {
  constructor(
    readonly args: Record<string, unknown>,
    readonly key: string,
    readonly text: string,
  ) {}
}

/** Arguments of a command: a JSON object of camelCase keys (one long text member may go raw), or raw bytes. */
export type CommandArgs = Record<string, unknown> | WithRawText | ArrayBuffer | Uint8Array;

// The body form of WithRawText, "text/plain; key=KEY"; JSON text never holds a NUL, so the first
// one ends the arguments.
const ARGS_TEXT_TYPE = "text/plain";
const ARGS_TEXT_SEPARATOR = "\0";
const ARGUMENT_KEY = /^[A-Za-z][A-Za-z0-9_]*$/;

const COMMAND_ORIGIN = "ipc://localhost/";

/** A failure as text: a text unchanged, an error's message, else its JSON text, else its string form. */
export function errorText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  if (failure !== null && typeof failure === "object" && "message" in failure) {
    const message = (failure as { message: unknown }).message;
    if (typeof message === "string") return message;
  }
  try {
    const json = JSON.stringify(failure);
    if (json !== undefined) return json;
  } catch {
    // Cycles and BigInts cannot be written as JSON; fall through to the plain form.
  }
  return String(failure);
}

function isBytes(args: CommandArgs): args is ArrayBuffer | Uint8Array {
  return args instanceof ArrayBuffer || ArrayBuffer.isView(args);
}

/** The request's body and its Content-Type (none: a text body goes as text/plain). */
function requestBody(args: CommandArgs): { body: BodyInit; type?: string } {
  if (args instanceof WithRawText) {
    if (!ARGUMENT_KEY.test(args.key)) throw `Invalid argument key ${JSON.stringify(args.key)}`;
    return { body: JSON.stringify(args.args) + ARGS_TEXT_SEPARATOR + args.text, type: `${ARGS_TEXT_TYPE}; key=${args.key}` };
  }
  if (isBytes(args)) {
    const bytes = args instanceof ArrayBuffer ? new Uint8Array(args) : args;
    return { body: bytes as Uint8Array<ArrayBuffer>, type: "application/octet-stream" };
  }
  return { body: JSON.stringify(args) };
}

// The failure body is one JSON string; anything else still has to become a readable text.
function failureFromBody(command: string, status: number, body: string): string {
  if (body !== "") {
    try {
      const value: unknown = JSON.parse(body);
      return typeof value === "string" ? value : errorText(value);
    } catch {
      return body;
    }
  }
  return `Command ${command} failed (status ${status})`;
}

/**
 * Invokes one command and answers its value: parsed JSON, a text the native side sent raw (a
 * store file), or an ArrayBuffer for commands that answer a file's bytes. Rejects with the
 * failure text (a string).
 */
export async function invoke<T = unknown>(command: string, args: CommandArgs = {}): Promise<T> {
  // Only JSON arguments are ever sent ahead; a raw text or bytes is never written out to check.
  const early = args instanceof WithRawText || isBytes(args) ? undefined : takeEarlyReply(command, args);
  if (early) {
    let reply: EarlyReply;
    try {
      reply = await early;
    } catch (failure) {
      throw errorText(failure);
    }
    if (reply.status < 200 || reply.status > 299) throw failureFromBody(command, reply.status, reply.text);
    return answerFromText<T>(command, reply.type, reply.text);
  }
  let response: Response;
  try {
    const { body, type } = requestBody(args);
    response = await fetch(COMMAND_ORIGIN + command, type ? { method: "POST", headers: { "Content-Type": type }, body } : { method: "POST", body });
  } catch (failure) {
    throw errorText(failure);
  }
  if (!response.ok) {
    const text = await response.text().catch(() => "");
    throw failureFromBody(command, response.status, text);
  }
  const contentType = (response.headers.get("content-type") ?? "").toLowerCase();
  if (contentType.startsWith("application/octet-stream")) {
    return (await response.arrayBuffer()) as T;
  }
  return answerFromText<T>(command, contentType, await response.text());
}

// A text reply: one JSON string value sent as its UTF-8 text needs one decode and no parse;
// anything else is JSON, and an empty body is null.
function answerFromText<T>(command: string, contentType: string, text: string): T {
  if (contentType.toLowerCase().startsWith("text/plain")) return text as T;
  if (text === "") return null as T;
  try {
    return JSON.parse(text) as T;
  } catch (failure) {
    throw `Unreadable reply from ${command}: ${errorText(failure)}`;
  }
}
