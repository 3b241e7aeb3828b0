// The first-paint mark of test builds under WebDriver, shared by the app's shell and the bare
// floor window of the benchmarks: the first frame painted after #root gains content (two
// animation frames later) is written to the root element as epoch milliseconds. WebKitGTK has
// no paint-timing entries. Runs in a script world of its own, invisible to the page's scripts.
#pragma once

namespace brindlex::platform {

inline constexpr const char* kFirstPaintProbeWorld = "brindlex-test";

inline constexpr const char* kFirstPaintProbe = R"js(
(() => {
  const mark = () => requestAnimationFrame(() => requestAnimationFrame(() => {
    document.documentElement.dataset.brindlexFirstPaint = String(performance.timeOrigin + performance.now());
  }));
  const watch = () => {
    const root = document.getElementById('root');
    if (!root) return;
    if (root.childElementCount > 0) return mark();
    new MutationObserver((_, observer) => { observer.disconnect(); mark(); }).observe(root, {childList: true});
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', watch); else watch();
})();
)js";

}  // namespace brindlex::platform
