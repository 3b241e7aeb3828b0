// The design index worker: one request {bytes, csv} in, one answer ({doc} or {problem}) out.
// Started by indexInWorker (indexClient.ts), which ends it after that answer.

import { indexDesign } from "./designIndex";

type Request = { bytes: ArrayBuffer; csv: boolean };

self.onmessage = (event: MessageEvent<Request>) => {
  const { bytes, csv } = event.data;
  self.postMessage(indexDesign(bytes, csv === true));
};
