// The capture stage's object: what it holds, the styles it sets and puts back,
// the page's changes it follows, and where it places what is fixed; and the
// page helpers the stage uses. What it waits for is in capture-stage-waits.js,
// the stage itself is told in capture-stage.js.

/* global boxRange, placeBeside, scanPage, scrollBoxAtOnce, viewReady */

function now() {
  return performance.now();
}

// The next frame, or false after `limit` ms without one.
function nextFrame(limit) {
  return new Promise(done => {
    requestAnimationFrame(() => done(true));
    setTimeout(() => done(false), limit);
  });
}

// Two frames: scroll events, intersection observers and what they start have run.
async function frames() {
  await nextFrame(100);
  await nextFrame(100);
}

function root() {
  return document.scrollingElement || document.documentElement;
}

function viewWidth() {
  return document.documentElement.clientWidth || innerWidth;
}

function viewHeight() {
  return document.documentElement.clientHeight || innerHeight;
}

function scrollAtOnce(left, top) {
  scrollTo({left, top, behavior: 'instant'});
}

// Scrolls down to `top` at once, the capture's box when given, else the
// document from its left, and waits, up to `limit` ms, until the page has
// heard of it: its scroll handlers run at the engine's next frame, which a
// loaded machine may draw later than the frames waited for after it. False
// when nothing moved or nothing was heard in time.
function scrollAndHear(box, top, limit) {
  const target = box ? box.el : window;
  const position = () => box ? box.el.scrollTop : scrollX + ',' + scrollY;
  return new Promise(done => {
    const finish = heard => {
      target.removeEventListener('scroll', hear);
      clearTimeout(timer);
      done(heard);
    };
    const hear = () => finish(true);
    const timer = setTimeout(() => finish(false), limit);
    const from = position();
    target.addEventListener('scroll', hear);
    if (box) scrollBoxAtOnce(box, top); else scrollAtOnce(0, top);
    if (position() === from) finish(false);
  });
}

// What scrolling may change in the content, as text: the page's size and its
// box's, its elements, the sources set on images and frames, and the elements
// hidden.
function contentState(stage) {
  const all = document.getElementsByTagName('*');
  let sources = 0, hidden = 0;
  for (const el of all) {
    if ((el.localName === 'img' || el.localName === 'iframe') && el.getAttribute('src')) ++sources;
    const style = getComputedStyle(el);
    if (style.display === 'none' || style.visibility === 'hidden' || style.opacity === '0') ++hidden;
  }
  const box = stage.box ? stage.box.el.scrollHeight : 0;
  return [root().scrollHeight, root().scrollWidth, box, all.length, sources, hidden].join();
}

// The translate that moves an element by (dx, dy) from `base`, its own.
function shifted(base, dx, dy) {
  if (!base || base === 'none') return dx + 'px ' + dy + 'px';
  const [bx, by = '0px', bz] = base.split(' ');
  return 'calc(' + bx + ' + ' + dx + 'px) calc(' + by + ' + ' + dy + 'px)' + (bz ? ' ' + bz : '');
}

// The bounds, in ms: `stopMs` of waiting at one place, `totalMs` in all, and
// `quietMs` without a change for a page that loads content late to be done.
function newStage({stopMs, totalMs, quietMs}) {
  return {
    stopMs, totalMs, quietMs,
    styles: new Map(),   // element -> {had: style attribute present, props: Map(name -> [value, priority])}
    loading: new Map(),  // element -> its loading attribute, or null
    // element -> {kind: 'top' | 'bottom' | 'backdrop' | 'turned', base: its own translate}
    fixed: new Map(),
    sticky: new Set(),
    shown: new WeakSet(),  // shown and not fixed when the capture began
    first: true,           // the first look, at the page's top
    banner: false,         // a wide, low block near the top: it may turn fixed
    observer: null,
    lastChange: -Infinity,
    onChange: null,      // resolves a wait for the page's next change
    changes: 0,
    otherChanges: 0,     // changes of the page but content coming in
    loadingFrames: new Map(),  // frame element -> promise of its load
    restyled: false,     // classes or styles changed since the last look for fixed and sticky
    reactive: false,     // the page changes itself when scrolled, as the capture must follow
    brings: false,       // content comes in or shows when scrolled to
    restyles: false,     // the page changes anything at all when scrolled
    waiting: false,      // the page has content that a script brings in on scrolling
    due: new Set(),      // that content: elements a script loads or shows once in view
    scrolls: new Map(),  // element inside a pinned one -> [scrollTop, scrollLeft] held
    box: null,           // the box the capture scrolls in place of the document
    boxAlone: false,     // the box is all there is to stage
    holder: null,        // our listener that holds them while the page scrolls
    decoded: new WeakSet(),
    waited: 0,           // ms spent in the staging's calls that have ended
    callStart: 0,

    setStyle(el, name, value) {
      let saved = this.styles.get(el);
      if (!saved) {
        saved = {had: el.hasAttribute('style'), props: new Map(), ours: new Map()};
        this.styles.set(el, saved);
      }
      if (!saved.props.has(name)) {
        saved.props.set(name, [el.style.getPropertyValue(name), el.style.getPropertyPriority(name)]);
      }
      el.style.setProperty(name, value, 'important');
      saved.ours.set(name, [value, el.style.getPropertyValue(name)]);
    },
    // As setStyle, unless the element still has that value of ours.
    keepStyle(el, name, value) {
      const saved = this.styles.get(el);
      const ours = saved && saved.props.has(name) && saved.ours.get(name);
      if (ours && ours[0] === value && el.style.getPropertyValue(name) === ours[1] &&
          el.style.getPropertyPriority(name) === 'important') {
        return;
      }
      this.setStyle(el, name, value);
    },
    resetStyle(el, name) {
      const saved = this.styles.get(el);
      const old = saved && saved.props.get(name);
      if (!old) return;
      if (old[0] === '') el.style.removeProperty(name); else el.style.setProperty(name, old[0], old[1]);
      saved.props.delete(name);
      saved.ours.delete(name);
      if (!saved.had && el.getAttribute('style') === '') el.removeAttribute('style');
    },

    // Page changes, as the observer delivers them or as we take them; ours are
    // dropped right after we make them.
    note(records) {
      // A script that sets an attribute to the value it has (a class added
      // again on every scroll event) changes nothing on the page.
      records = records.filter(r => r.type !== 'attributes' ||
                                    r.oldValue !== r.target.getAttribute(r.attributeName));
      for (const r of records) {
        if (r.attributeName === 'src' && r.target.localName === 'iframe') this.frameLoad(r.target);
        if (r.type === 'childList' || r.attributeName === 'class' || r.attributeName === 'style') {
          this.restyled = true;
        }
        if (!this.bringsIn(r.target)) ++this.otherChanges;
      }
      if (records.length) {
        this.lastChange = now();
        if (this.onChange) this.onChange();
        this.onChange = null;
      }
      this.changes += records.length;
    },
    // Whether a change of `node` is content coming in: it is, or is inside,
    // content a script brings in on scrolling.
    bringsIn(node) {
      for (const el of this.due) {
        if (el === node || el.contains(node)) return true;
      }
      return false;
    },
    // A frame whose source changed is waited for until it has loaded.
    frameLoad(iframe) {
      if (this.loadingFrames.has(iframe)) return;
      let done;
      const loaded = new Promise(resolve => { done = resolve; });
      this.loadingFrames.set(iframe, loaded);
      const end = () => { this.loadingFrames.delete(iframe); done(); };
      iframe.addEventListener('load', end, {once: true});
      iframe.addEventListener('error', end, {once: true});
    },
    // How many changes since the last look.
    collect() {
      if (this.observer) this.note(this.observer.takeRecords());
      const changes = this.changes;
      this.changes = 0;
      return changes;
    },
    forget() { if (this.observer) this.observer.takeRecords(); },
    // Whether the page has changed since the last look, without taking the count.
    changedMeanwhile() {
      if (this.observer) this.note(this.observer.takeRecords());
      return this.changes > 0;
    },
    // The page's next change.
    change() {
      return new Promise(done => { this.onChange = done; });
    },

    scan() { return scanPage(this); },
    // A change of the page's styles can pin or unpin elements.
    rescanIfRestyled() {
      if (!this.restyled) return;
      this.scan();
      this.place();
      this.forget();
    },

    // Puts the scroll positions inside pinned elements back where the page's
    // top has them.
    holdScrolls() {
      for (const [el, [top, left]] of this.scrolls) {
        if (el.scrollTop !== top) el.scrollTop = top;
        if (el.scrollLeft !== left) el.scrollLeft = left;
      }
    },
    // A page's script that moves them on scrolling runs on the scroll event or
    // in the frame it asks for then; ours run after its own, before drawing.
    startHolding() {
      if (!this.scrolls.size || this.holder) return;
      this.holder = () => {
        this.holdScrolls();
        requestAnimationFrame(() => this.holdScrolls());
      };
      addEventListener('scroll', this.holder);
      if (this.box) this.box.el.addEventListener('scroll', this.holder);
    },

    // Shifts each fixed element against the scroll, so that every rendering shows
    // it at the same place of the page. Only what differs is set: each change of
    // a style costs the page a new style and layout before the next rendering.
    // With a box, as on the page laid out in full: the box's scroll position
    // adds to the document's, its range to the document's.
    place() {
      this.holdScrolls();
      const box = this.box;
      const x = scrollX, y = scrollY + (box ? box.el.scrollTop : 0);
      const bottom = Math.max(0, root().scrollHeight - viewHeight()) + (box ? boxRange(box) : 0);
      for (const [el, entry] of this.fixed) {
        if (entry.kind === 'backdrop') continue;
        if (getComputedStyle(el).position !== 'fixed') {
          this.resetStyle(el, 'translate');
          this.resetStyle(el, 'visibility');
          continue;
        }
        if (entry.kind === 'turned') {
          this.resetStyle(el, 'translate');
          this.keepStyle(el, 'visibility', 'hidden');
          continue;
        }
        this.resetStyle(el, 'visibility');
        this.keepStyle(el, 'translate', shifted(entry.base, -x, entry.kind === 'bottom' ? bottom - y : -y));
      }
      if (box) placeBeside(this);
    },

    // Right after the capture scrolls, in the same call: puts what is fixed in
    // place; true when the view then has nothing to wait for, so that the
    // settling call can be left out.
    afterScroll() {
      this.open();
      this.collect();
      this.place();
      this.forget();
      const ready = !this.reactive && !this.restyles && !this.restyled && viewReady(this);
      this.close();
      return ready;
    },

    // The staging's time is counted from the start of each of its calls to its end.
    open() { this.callStart = now(); },
    close() { this.waited += now() - this.callStart; },
    left() { return this.totalMs - this.waited - (now() - this.callStart); },

    end() {
      if (this.observer) this.observer.disconnect();
      this.observer = null;
      if (this.holder) removeEventListener('scroll', this.holder);
      if (this.holder && this.box) this.box.el.removeEventListener('scroll', this.holder);
      this.holder = null;
      for (const [el, saved] of this.styles) {
        for (const name of [...saved.props.keys()]) this.resetStyle(el, name);
      }
      this.styles.clear();
      for (const [el, value] of this.loading) {
        if (value === null) el.removeAttribute('loading'); else el.setAttribute('loading', value);
      }
      this.loading.clear();
      if (this.box) scrollBoxAtOnce(this.box, this.box.from[0]);
      this.box = null;
      delete globalThis.vidrelleStage;
    },
  };
}
