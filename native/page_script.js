// Installed only in WKContentWorld.defaultClientWorld. No page-to-app bridge.
// The page script of every browser tab: bounded, agent-safe summaries of the page (text,
// numbered controls, element descriptions, errors, timings), the element picker, and clicks or
// fills only on an element that was described to the user first and has not changed since.
// It runs in a script world of its own, so the page can neither see nor call it.
(() => {
  'use strict';
  const PICK_MS = 55000;
  const CANDIDATES = 'a[href],button,input,textarea,select,[role=button],[role=link],[role=tab],[role=checkbox],[contenteditable=true]';
  const SENSITIVE = 'input[type=password],input[type=file],input[type=hidden],input[type=credit-card]';
  const SECRET_NAME = /pass(word|code)?|otp|one.time|token|secret|cc-|credit|cvc|card.?number|auth|api.?key|security.?code/i;
  const SKIPPED = 'script,noscript,style,template,textarea,select,[contenteditable],[aria-hidden=true],[hidden]';
  const UNREACHABLE = '[inert],[aria-hidden=true],[aria-disabled=true]';
  const FILLABLE = 'input[type=text],input:not([type]),input[type=search],textarea';
  const BOX_STYLE = 'position:fixed!important;pointer-events:none!important;z-index:2147483647!important;' +
    'border:2px solid #639cfe!important;background:rgba(90,160,255,.17)!important;border-radius:3px!important;';

  const errors = [];
  const refs = new Map();
  let pending = null;
  let picker = null;

  const note = (text) => {
    errors.push(String(text).slice(0, 400));
    if (errors.length > 30) errors.shift();
  };
  addEventListener('error', (event) => {
    try {
      note(event.message || 'Failed to load ' + ((event.target && event.target.tagName) || 'resource'));
    } catch (_) {}
  }, true);
  addEventListener('unhandledrejection', (event) => {
    try { note('Unhandled rejection: ' + String(event.reason)); } catch (_) { note('Unhandled rejection'); }
  });

  const clean = (value) => String(value == null ? '' : value).trim().replace(/\s+/g, ' ').slice(0, 180);
  const address = () => location.origin + location.pathname;
  const title = () => String(document.title).slice(0, 160);
  const tag = (el) => el.localName;
  const attr = (el, name) => el.getAttribute(name) || '';

  const label = (el) => {
    const candidates = [
      () => attr(el, 'aria-label'),
      () => (el.labels && el.labels[0] ? el.labels[0].innerText : ''),
      () => {
        const by = attr(el, 'aria-labelledby');
        const target = by ? document.getElementById(by) : null;
        return target ? target.innerText : '';
      },
      () => (/^(textarea|input|select)$/.test(tag(el)) || el.hasAttribute('contenteditable') ? '' : el.innerText),
      () => attr(el, 'placeholder'),
      () => attr(el, 'alt'),
      () => attr(el, 'title'),
      () => attr(el, 'name'),
    ];
    for (const candidate of candidates) {
      const text = clean(candidate());
      if (text) return text;
    }
    return '';
  };

  const visible = (el) => {
    if (!el.isConnected || el.getClientRects().length === 0) return false;
    const style = getComputedStyle(el);
    return style.visibility === 'visible' && style.opacity !== '0';
  };

  const inView = (el) => {
    const r = el.getBoundingClientRect();
    return r.bottom > 0 && r.top < innerHeight && r.right > 0 && r.left < innerWidth;
  };

  const sensitive = (el) => {
    if (el.matches(SENSITIVE)) return true;
    const field = tag(el) === 'input' || tag(el) === 'textarea' || el.hasAttribute('contenteditable') || attr(el, 'role') === 'textbox';
    if (!field) return false;
    const names = ['type', 'id', 'name', 'autocomplete', 'placeholder', 'aria-label'].map((name) => attr(el, name)).join(' ');
    return SECRET_NAME.test(names);
  };

  const disabled = (el) => el.matches(':disabled');

  const elementName = (el) => {
    let name = tag(el);
    if (el.id) name += '#' + CSS.escape(el.id);
    else for (const c of Array.from(el.classList).slice(0, 3)) name += '.' + CSS.escape(c);
    return name.slice(0, 250);
  };

  const describe = (el) => {
    const r = el.getBoundingClientRect();
    const style = getComputedStyle(el);
    return {
      element: elementName(el),
      label: sensitive(el) ? '[private field]' : label(el),
      role: clean(el.getAttribute('role')),
      box: [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)],
      font: clean(style.font),
      color: style.color,
      background: style.backgroundColor,
      padding: style.padding,
      display: style.display,
    };
  };

  const readable = () => {
    if (!document.body) return '';
    const scrolled = scrollY > 0;
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    let text = '';
    let excerpt = '';
    for (let count = 0; count < 16000; count++) {
      const node = walker.nextNode();
      if (!node) break;
      const parent = node.parentElement;
      if (!parent || parent.closest(SKIPPED)) continue;
      const trimmed = node.data.trim();
      if (!trimmed || !visible(parent)) continue;
      if (text.length < 7500) text += trimmed.slice(0, 7500) + '\n';
      if (scrolled && excerpt.length < 2500 && inView(parent)) excerpt += trimmed.slice(0, 2500) + '\n';
      if (text.length >= 7500 && (!scrolled || excerpt.length >= 2500)) break;
    }
    const whole = excerpt ? 'Current viewport\n' + excerpt.slice(0, 2500) + '\nPage start\n' + text : text;
    return whole.slice(0, 10000);
  };

  const read = () => {
    refs.clear();
    pending = null;
    const all = document.querySelectorAll(CANDIDATES);
    const shown = [];
    const others = [];
    for (let i = 0; i < all.length && i < 5000 && shown.length < 90; i++) {
      const el = all[i];
      if (!visible(el) || sensitive(el) || disabled(el) || el.closest(UNREACHABLE)) continue;
      (inView(el) ? shown : others).push(el);
    }
    const controls = shown.concat(others).slice(0, 90).map((el, i) => {
      const ref = String(i + 1);
      refs.set(ref, el);
      return {ref, tag: tag(el), role: clean(el.getAttribute('role')), label: label(el)};
    });
    return {url: address(), title: title(), width: innerWidth, height: innerHeight, scroll: Math.round(scrollY), text: readable(), controls};
  };

  const inspect = () => {
    const selection = String(getSelection() || '').trim();
    if (selection) return {url: address(), title: title(), selection: selection.slice(0, 8000)};
    return {url: address(), title: title(), text: read().text};
  };

  const diagnostics = () => {
    const entries = performance.getEntriesByType('resource');
    const slowest = entries.slice(-250).sort((a, b) => b.duration - a.duration).slice(0, 12).map((entry) => {
      let path = entry.initiatorType;
      try {
        const url = new URL(entry.name);
        if (url.protocol === 'http:' || url.protocol === 'https:') path = (url.host + url.pathname).slice(0, 200);
      } catch (_) {}
      return {path, ms: Math.round(entry.duration)};
    });
    return {url: address(), errors: errors.slice(), resources: entries.length, slowest};
  };

  const pick = () => {
    if (picker) picker(null);
    return new Promise((resolve) => {
      const box = document.createElement('div');
      box.style.cssText = BOX_STYLE;
      document.documentElement.appendChild(box);
      const place = (event) => {
        const el = document.elementFromPoint(event.clientX, event.clientY);
        if (!el) return;
        const r = el.getBoundingClientRect();
        for (const [key, value] of [['left', r.left], ['top', r.top], ['width', r.width], ['height', r.height]])
          box.style.setProperty(key, value + 'px', 'important');
      };
      const click = (event) => {
        event.preventDefault();
        event.stopImmediatePropagation();
        const el = event.target instanceof Element ? event.target : null;
        finish(el ? {url: address(), ...describe(el)} : null);
      };
      const key = (event) => {
        if (event.key !== 'Escape') return;
        event.preventDefault();
        finish(null);
      };
      const timer = setTimeout(() => finish(null), PICK_MS);
      const finish = (value) => {
        removeEventListener('pointermove', place, true);
        removeEventListener('click', click, true);
        removeEventListener('keydown', key, true);
        clearTimeout(timer);
        box.remove();
        if (picker === finish) picker = null;
        resolve(value);
      };
      picker = finish;
      addEventListener('pointermove', place, true);
      addEventListener('click', click, true);
      addEventListener('keydown', key, true);
    });
  };

  const scroll = (delta) => {
    const amount = Number(delta);
    if (typeof delta === 'number' && Number.isFinite(amount))
      scrollBy({top: Math.max(-2000, Math.min(2000, amount)), behavior: 'instant'});
    return 'Scrolled.';
  };

  const destination = (el) => {
    if (tag(el) === 'a' && el.hasAttribute('href')) return el.href;
    const submit = (tag(el) === 'button' || tag(el) === 'input') && (el.type === 'submit' || el.type === 'image');
    if (submit && el.form) return el.hasAttribute('formaction') ? el.formAction : el.form.action;
    return '';
  };

  const summary = (el, dest) =>
    JSON.stringify([tag(el), label(el), dest, attr(el, 'type'), el.form ? attr(el.form, 'method') : '', location.href]);

  const obscured = (el) => {
    const r = el.getBoundingClientRect();
    const x = (Math.max(0, r.left) + Math.min(innerWidth, r.right)) / 2;
    const y = (Math.max(0, r.top) + Math.min(innerHeight, r.bottom)) / 2;
    const top = document.elementFromPoint(x, y);
    return !top || !(top === el || el.contains(top)) || el.closest(UNREACHABLE) !== null;
  };

  const onElement = (action) => {
    const el = refs.get(String(action.ref));
    if (!el || !visible(el) || sensitive(el) || disabled(el)) return {failure: 'Read the page again. The target is unavailable.'};
    const dest = destination(el);
    const text = summary(el, dest);
    if (action.op === 'target') {
      el.scrollIntoView({block: 'center', behavior: 'instant'});
      pending = {el, text};
      const answer = {url: address(), ...describe(el)};
      if (dest) answer.destination = dest.split(/[?#]/)[0].slice(0, 260);
      return answer;
    }
    if (!pending || pending.el !== el || pending.text !== text) return {failure: 'The target changed. Read the page again.'};
    pending = null;
    if (obscured(el)) return {failure: 'Target is obscured. Read the page again.'};
    if (action.op === 'click') {
      el.click();
      return 'Clicked. Read the page to verify.';
    }
    if (action.op === 'fill') {
      if (!el.matches(FILLABLE) || el.readOnly) return {failure: 'Only plain text and search fields can be filled.'};
      el.focus();
      el.value = String(action.value == null ? '' : action.value).slice(0, 1000);
      el.dispatchEvent(new Event('input', {bubbles: true}));
      el.dispatchEvent(new Event('change', {bubbles: true}));
      return 'Filled. No submit key sent.';
    }
    return {failure: 'Unsupported action.'};
  };

  const operations = {
    read,
    inspect,
    diagnostics,
    pick,
    cancelPick: () => {
      if (picker) picker(null);
      return true;
    },
    scroll: (action) => scroll(action.delta),
  };

  globalThis.brindlex = async (given) => {
    const action = given && typeof given === 'object' ? given : {};
    const op = action.op;
    if (typeof action.origin === 'string' && action.origin && action.origin !== location.origin)
      return {failure: 'Page origin changed.'};
    const run = Object.prototype.hasOwnProperty.call(operations, op) ? operations[op] : onElement;
    return run(action);
  };
})();
