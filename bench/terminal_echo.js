// The echo measurement both pages run (the real window's terminal and the bare view's): each
// key goes in through term.input, as a key press would, and its time ends when xterm has
// parsed the echo (the cursor moved). The page clock ticks in whole milliseconds, so besides
// each key's time the keys are also timed in runs of GROUP back to back: a run's time divided
// by GROUP is the mean of its keys to a tenth of a millisecond.
const GROUP = 10;

async function measureEcho(term, keys) {
  const times = [];
  const groups = [];
  let groupStart = performance.now();
  for (let i = 0; i < keys; i++) {
    const b = term.buffer.active;
    const before = [b.cursorX, b.cursorY, b.baseY];
    const t0 = performance.now();
    await new Promise((resolve) => {
      const sub = term.onWriteParsed(() => {
        const a = term.buffer.active;
        if (a.cursorX !== before[0] || a.cursorY !== before[1] || a.baseY !== before[2]) {
          sub.dispose();
          resolve();
        }
      });
      term.input(String.fromCharCode(97 + (i % 26)), true);
    });
    const t1 = performance.now();
    times.push(t1 - t0);
    if ((i + 1) % GROUP === 0) {
      groups.push((t1 - groupStart) / GROUP);
      groupStart = t1;
    }
  }
  return { times, groups };
}
