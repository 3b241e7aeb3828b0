// Commands the built page sends before its entry script has even been fetched (build/entryPage
// writes `earlyReadsScript` into the page's head): reads whose answers the first frame waits
// for, which then travel while the entry is fetched and parsed. `invoke` answers the same
// command with the same arguments from that reply, once. A page without the script (the
// development server's, the unit tests') sends them as usual.

/** Commands sent ahead, with their arguments. */
export type EarlyReads = ReadonlyArray<readonly [string, Record<string, unknown>]>;

/** A reply as the page's script keeps it: status, Content-Type and body text. */
export interface EarlyReply {
  status: number;
  type: string;
  text: string;
}

const GLOBAL = "brindlexEarlyReads";

function readKey(command: string, args: unknown): string {
  return `${command} ${JSON.stringify(args)}`;
}

/** The page's inline script: one POST per read, as `invoke` sends it, each reply read whole. */
export function earlyReadsScript(early: EarlyReads): string {
  const reads = JSON.stringify(early.map(([command, args]) => [readKey(command, args), command, JSON.stringify(args)]));
  return (
    `window.${GLOBAL} = new Map(${reads}.map(([key, command, body]) => [key, ` +
    `fetch("ipc://localhost/" + command, { method: "POST", body }).then((reply) => ` +
    `reply.text().then((text) => ({ status: reply.status, type: reply.headers.get("content-type") ?? "", text })))]));`
  );
}

/** The reply the page already asked for, taken once; undefined when it sent no such read. */
export function takeEarlyReply(command: string, args: unknown): Promise<EarlyReply> | undefined {
  const reads = (globalThis as { [GLOBAL]?: Map<string, Promise<EarlyReply>> })[GLOBAL];
  if (!reads) return undefined;
  const key = readKey(command, args);
  const reply = reads.get(key);
  reads.delete(key);
  return reply;
}
