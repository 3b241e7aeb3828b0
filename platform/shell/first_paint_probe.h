// The first-paint marks of test builds under WebDriver, shared by the app's shell and the bare
// floor window of the benchmarks, written to the root element as epoch milliseconds (two
// animation frames after the change): brindlexFirstPaint, the first frame painted after #root
// gains content; brindlexFirstText, the first frame after #root holds text (the app's first
// screen with words on it, the floor's heading); brindlexLive, when the first command sent after
// the first painted frame (`home_dir`, which the floor answers too) has been answered on the
// page's main thread, so it waits for whatever the page runs right after its first frame.
// WebKitGTK has no paint-timing entries. Runs in a script world of its own, invisible to the
// page's scripts.
#pragma once

namespace brindlex::platform {

inline constexpr const char* kFirstPaintProbeWorld = "brindlex-test";

inline constexpr const char* kFirstPaintProbe = R"js(
(() => {
  const now = () => String(performance.timeOrigin + performance.now());
  // As the interface calls: a text body, no Content-Type of its own.
  const live = () => fetch('ipc://localhost/home_dir', {method: 'POST', body: '{}'})
    .then((reply) => reply.text())
    .then(() => { document.documentElement.dataset.brindlexLive = now(); }, () => {});
  const stamp = (name) => requestAnimationFrame(() => requestAnimationFrame(() => {
    document.documentElement.dataset[name] = now();
    if (name === 'brindlexFirstPaint') live();
  }));
  const watch = () => {
    const root = document.getElementById('root');
    if (!root) return;
    const pending = new Map([
      ['brindlexFirstPaint', () => root.childElementCount > 0],
      ['brindlexFirstText', () => root.textContent.trim() !== ''],
    ]);
    const check = () => {
      for (const [name, ready] of pending) if (ready()) { pending.delete(name); stamp(name); }
      return pending.size === 0;
    };
    if (check()) return;
    const observer = new MutationObserver(() => { if (check()) observer.disconnect(); });
    observer.observe(root, {childList: true, subtree: true, characterData: true});
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', watch); else watch();
})();
)js";

}  // namespace brindlex::platform
