// Commands the built page sends before its entry script has even been fetched (build/entryPage
// writes `earlyReadsScript` into the page's head): reads whose answers the first frame waits
// for, which then travel while the entry is fetched and parsed. `invoke` answers the same
// command with the same arguments from that reply, once. A page without the script (the
// development server's, the unit tests') sends them as usual.

/** Commands sent ahead, with their arguments: one read per command. */
export type EarlyReads = ReadonlyArray<readonly [string, Record<string, unknown>]>;

/** A reply as the page's script keeps it: status, Content-Type and body text. */
export interface EarlyReply {
  status: number;
  type: string;
  text: string;
}

const GLOBAL = "brindlexEarlyReads";

/** The page's inline script: one POST per read, as `invoke` sends it, each reply read whole and
 *  kept by its command beside the body it was sent with. */
export function earlyReadsScript(early: EarlyReads): string {
  const reads = JSON.stringify(early.map(([command, args]) => [command, JSON.stringify(args)]));
  return (
    `window.${GLOBAL} = new Map(${reads}.map(([command, body]) => [command, [body, ` +
    `fetch("ipc://localhost/" + command, { method: "POST", body }).then((reply) => ` +
    `reply.text().then((text) => ({ status: reply.status, type: reply.headers.get("content-type") ?? "", text })))]]));`
  );
}

/** The reply the page already asked for with these arguments, taken once; undefined when it sent
 *  no such read. Arguments are written out only for a command the page sent ahead. */
export function takeEarlyReply(command: string, args: Record<string, unknown>): Promise<EarlyReply> | undefined {
  const reads = (globalThis as { [GLOBAL]?: Map<string, [string, Promise<EarlyReply>]> })[GLOBAL];
  const early = reads?.get(command);
  if (!early || early[0] !== JSON.stringify(args)) return undefined;
  reads!.delete(command);
  return early[1];
}
