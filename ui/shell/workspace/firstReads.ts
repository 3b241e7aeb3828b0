// The workspace's first two reads, which the frame waits for: the home folder and state.json.
// The built page sends them as it is parsed (shell/native/earlyReads); the load takes them.
import type { EarlyReads } from "../native/earlyReads";

export const STATE_KEY = "state.json";

export const FIRST_READS: EarlyReads = [
  ["home_dir", {}],
  ["store_read", { name: STATE_KEY }],
];
