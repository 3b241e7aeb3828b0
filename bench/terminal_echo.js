// The echo measurement both pages run (the real window's terminal and the bare view's): each
// key goes in through term.input, as a key press would, and its time ends when xterm has
// parsed the echo (the cursor moved).
async function measureEcho(term, keys) {
  const times = [];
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
    times.push(performance.now() - t0);
  }
  return times;
}
