// The page-side scripts of the capture stage. They run in the browser's private
// world as async function bodies; the stage passes its bounds as arguments.
#pragma once

namespace vidrelle::browser::stage_scripts {

// The stage lives in the private world's global object, which the page cannot
// see and which lasts as long as the document. Begin defines it when the page
// has anything to stage; Settle and End find it there.
//
// The rule for each kind of element, for as long as the capture lasts:
// - sticky: shown once, where it stands in the flow when the page is not
//   scrolled past it (made relative, its offsets auto);
// - fixed, anchored to the top or the middle of the view (a full-height side
//   column too): shown where it stands when the page is at its top left, at
//   every scroll position (shifted against the scroll), so the tiles agree and
//   it appears once;
// - fixed, anchored to the bottom of the view: shown where the page's last
//   screen shows it, at the bottom of the page, at the left;
// - fixed and covering the whole view (a backdrop): left alone, so it is behind
//   every tile;
// - elements that turn fixed while the page scrolls (a header pinned past a
//   point): hidden while fixed, since the page's top shows them in place, unless
//   anchored to the bottom (then as above); sticky ones as sticky. One that is
//   no longer fixed is shown as the page has it;
// - native lazy images and frames load at once; content that scripts reveal
//   when it comes into view is brought in by one walk through the page before
//   the capture, and every place waits, within bounds, until the images in
//   view are complete and decoded, the finite animations in view have ended
//   and the page has stopped changing.
inline constexpr char kBeginScript[] = R"JS(
const world = globalThis;
if (world.vidrelleStage) world.vidrelleStage.end();
const now = () => performance.now();
const sleep = ms => new Promise(done => setTimeout(done, Math.max(0, ms)));
// The next frame, or false after `limit` ms without one.
const frame = limit => new Promise(done => {
  requestAnimationFrame(() => done(true));
  setTimeout(() => done(false), limit);
});
// Two frames: scroll events, intersection observers and what they start have run.
const frames = async () => { await frame(100); await frame(100); };
const root = () => document.scrollingElement || document.documentElement;
const viewWidth = () => document.documentElement.clientWidth || innerWidth;
const viewHeight = () => document.documentElement.clientHeight || innerHeight;

const stage = {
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
  changes: 0,
  loadingFrames: new Map(),  // frame -> promise of its load
  restyled: false,     // classes or styles changed since the last look for fixed and sticky
  reactive: false,     // the page changes itself when scrolled
  waiting: false,      // the page has content that waits for scrolling
  decoded: new WeakSet(),
  waited: 0,           // ms spent in the staging's calls that have ended
  callStart: 0,

  setStyle(el, name, value) {
    let saved = this.styles.get(el);
    if (!saved) {
      saved = {had: el.hasAttribute('style'), props: new Map()};
      this.styles.set(el, saved);
    }
    if (!saved.props.has(name)) {
      saved.props.set(name, [el.style.getPropertyValue(name), el.style.getPropertyPriority(name)]);
    }
    el.style.setProperty(name, value, 'important');
  },
  resetStyle(el, name) {
    const saved = this.styles.get(el);
    const old = saved && saved.props.get(name);
    if (!old) return;
    if (old[0] === '') el.style.removeProperty(name); else el.style.setProperty(name, old[0], old[1]);
    saved.props.delete(name);
    if (!saved.had && el.getAttribute('style') === '') el.removeAttribute('style');
  },

  // Page changes, as the observer delivers them or as we take them; ours are
  // dropped right after we make them.
  note(records) {
    for (const r of records) {
      if (r.attributeName === 'src' && r.target.localName === 'iframe') this.frameLoad(r.target);
      if (r.type === 'childList' || r.attributeName === 'class' || r.attributeName === 'style') {
        this.restyled = true;
      }
    }
    if (records.length) this.lastChange = now();
    this.changes += records.length;
  },
  // A frame whose source changed is waited for until it has loaded.
  frameLoad(frame) {
    if (this.loadingFrames.has(frame)) return;
    let done;
    const loaded = new Promise(resolve => { done = resolve; });
    this.loadingFrames.set(frame, loaded);
    const end = () => { this.loadingFrames.delete(frame); done(); };
    frame.addEventListener('load', end, {once: true});
    frame.addEventListener('error', end, {once: true});
  },
  // How many changes since the last look.
  collect() {
    if (this.observer) this.note(this.observer.takeRecords());
    const changes = this.changes;
    this.changes = 0;
    return changes;
  },
  forget() { if (this.observer) this.observer.takeRecords(); },

  // Finds fixed and sticky elements not seen yet; true when the page has any,
  // or anything that waits for scrolling.
  scan() {
    let waiting = false;
    const height = viewHeight(), width = viewWidth();
    for (const el of document.querySelectorAll('*')) {
      if (!el.style || this.fixed.has(el) || this.sticky.has(el)) continue;
      const style = getComputedStyle(el);
      const position = style.position;
      if (position === 'sticky' || position === '-webkit-sticky') {
        this.sticky.add(el);
        this.setStyle(el, 'position', 'relative');
        for (const side of ['top', 'bottom', 'left', 'right']) this.setStyle(el, side, 'auto');
      } else if (position === 'fixed') {
        const r = el.getBoundingClientRect();
        if (r.width === 0 && r.height === 0) continue;  // looked at again when shown
        let inside = false;
        for (let up = el.parentElement; up; up = up.parentElement) {
          const entry = this.fixed.get(up);
          if (entry && entry.kind !== 'backdrop') { inside = true; break; }
        }
        if (inside) continue;  // moves with its fixed container
        let kind = this.shown.has(el) ? 'turned' : 'top';
        if (r.left <= 0 && r.top <= 0 && r.right >= width && r.bottom >= height) kind = 'backdrop';
        else if (r.height < 0.6 * height && height - r.bottom < r.top) kind = 'bottom';
        this.fixed.set(el, {kind, base: style.translate});
        continue;
      }
      if (this.first && style.display !== 'none') {
        this.shown.add(el);
        if (!this.banner && el !== document.body && el !== document.documentElement) {
          const r = el.getBoundingClientRect();
          this.banner = r.top < 200 && r.bottom > 0 && r.width >= 0.6 * width &&
                        r.height > 0 && r.height <= 0.4 * height;
        }
      }
      if (!waiting) {
        const tag = el.localName;
        if ((tag === 'img' || tag === 'iframe') &&
            (el.getAttribute('loading') || '').toLowerCase() === 'lazy') waiting = true;
        else if (tag === 'img' && (!el.complete || el.hasAttribute('data-src') ||
                                   el.hasAttribute('data-srcset') || !el.getAttribute('src')))
          waiting = true;
        else if (tag === 'iframe' && el.hasAttribute('data-src')) waiting = true;
        else if ((style.opacity === '0' || style.visibility === 'hidden') && el.getClientRects().length)
          waiting = true;
      }
    }
    this.restyled = false;
    this.first = false;
    if (waiting) this.waiting = true;
    return waiting || this.fixed.size > 0 || this.sticky.size > 0;
  },

  // Shifts each fixed element against the scroll, so that every rendering shows
  // it at the same place of the page.
  place() {
    const x = scrollX, y = scrollY;
    const bottom = Math.max(0, root().scrollHeight - viewHeight());
    for (const [el, entry] of this.fixed) {
      if (entry.kind === 'backdrop') continue;
      this.resetStyle(el, 'translate');
      this.resetStyle(el, 'visibility');
      if (getComputedStyle(el).position !== 'fixed') continue;
      if (entry.kind === 'turned') {
        this.setStyle(el, 'visibility', 'hidden');
        continue;
      }
      const dx = -x, dy = entry.kind === 'bottom' ? bottom - y : -y;
      let value = dx + 'px ' + dy + 'px';
      if (entry.base && entry.base !== 'none') {
        const [bx, by = '0px', bz] = entry.base.split(' ');
        value = 'calc(' + bx + ' + ' + dx + 'px) calc(' + by + ' + ' + dy + 'px)' + (bz ? ' ' + bz : '');
      }
      this.setStyle(el, 'translate', value);
    }
  },

  inView(el) {
    const r = el.getBoundingClientRect();
    if (r.width === 0 && r.height === 0) return false;
    return r.bottom > 0 && r.right > 0 && r.top < viewHeight() && r.left < viewWidth();
  },

  // What the view still waits for: promises that end when it is there.
  pending(everywhere) {
    const waits = [];
    for (const img of document.images) {
      if (!(img.currentSrc || img.getAttribute('src'))) continue;
      if (!everywhere && !this.inView(img)) continue;
      if (!img.complete) {
        waits.push(new Promise(done => {
          img.addEventListener('load', done, {once: true});
          img.addEventListener('error', done, {once: true});
        }));
      } else if (!everywhere && img.naturalWidth && !this.decoded.has(img)) {
        this.decoded.add(img);
        waits.push(img.decode().catch(() => {}));
      }
    }
    for (const [frame, loaded] of this.loadingFrames) {
      if (everywhere || this.inView(frame)) waits.push(loaded);
    }
    if (!everywhere && document.getAnimations) {
      for (const a of document.getAnimations()) {
        if (a.playState !== 'running' || !a.effect) continue;
        const end = a.effect.getComputedTiming().endTime;
        const target = a.effect.target;
        if (isFinite(end) && target && this.inView(target)) waits.push(a.finished.catch(() => {}));
      }
    }
    return waits;
  },

  // The staging's time is counted from the start of each of its calls to its end.
  open() { this.callStart = now(); },
  close() { this.waited += now() - this.callStart; },
  left() { return this.totalMs - this.waited - (now() - this.callStart); },

  // Waits, within the bounds, until the view (or the whole page) shows what it should.
  // `keep`: ms of the budget left for later.
  async settle(everywhere, quiet, first_frames, keep = 0) {
    const start = now();
    const limit = Math.min(this.stopMs, this.left() - keep);
    if (limit <= 0) return;
    if (first_frames) await frames();
    for (;;) {
      this.collect();
      if (this.restyled) {
        this.scan();
        this.place();
        this.forget();
      }
      const waits = this.pending(everywhere);
      const left = limit - (now() - start);
      const calm = now() - this.lastChange >= quiet;
      if ((!waits.length && calm) || left <= 0) break;
      if (waits.length) await Promise.race([Promise.all(waits), sleep(left)]);
      else await sleep(Math.min(left, quiet - (now() - this.lastChange)));
      if (this.reactive) await frames();
    }
  },

  // One walk through the page, a view at a time, so that what loads or shows
  // when it comes into view does so before the capture; then back to the top.
  // It leaves a stop's worth of the budget to the capture's own passes.
  async walk() {
    const keep = this.stopMs;
    const r = root();
    const height = viewHeight(), width = viewWidth();
    const end = r.scrollHeight;
    for (let x = 0;; x += width) {
      for (let y = 0;; y += height) {
        scrollTo({left: x, top: y, behavior: 'instant'});
        await frames();
        if (this.collect()) this.reactive = true;
        await this.settle(false, 2 * 16, false, keep);
        if (this.left() <= keep) break;
        if (y >= r.scrollHeight - height || y + height >= end) break;
      }
      if (this.left() <= keep || x >= r.scrollWidth - width) break;
    }
    scrollTo({left: 0, top: 0, behavior: 'instant'});
    await frames();
    await this.settle(true, this.reactive || this.waiting ? this.quietMs : 0, false, keep);
  },

  end() {
    if (this.observer) this.observer.disconnect();
    this.observer = null;
    for (const [el, saved] of this.styles) {
      for (const name of [...saved.props.keys()]) this.resetStyle(el, name);
    }
    this.styles.clear();
    for (const [el, value] of this.loading) {
      if (value === null) el.removeAttribute('loading'); else el.setAttribute('loading', value);
    }
    this.loading.clear();
    delete world.vidrelleStage;
  },
};
stage.stopMs = stopMs;
stage.totalMs = totalMs;
stage.quietMs = quietMs;

stage.observer = new MutationObserver(records => stage.note(records));
stage.observer.observe(document.documentElement, {
  subtree: true, childList: true, attributes: true,
  attributeFilter: ['src', 'srcset', 'class', 'style'],
});
let any = false;
try {
  // Right after loading, the engine may draw no frame for a while, and nothing
  // that reacts to scrolling runs until it does.
  stage.open();
  const live = () => frame(Math.max(0, Math.min(stopMs, stage.left())));
  if (scrollX || scrollY) {
    // What the page pins depends on where it is: look at it from its top.
    scrollTo({left: 0, top: 0, behavior: 'instant'});
    await live();
    await frames();
  }
  any = stage.scan();
  if (!any && stage.banner && document.scripts.length && root().scrollHeight > viewHeight()) {
    // A page with nothing to stage may still pin its header by script once
    // scrolled: look once, a view down.
    await live();
    scrollTo({left: 0, top: viewHeight(), behavior: 'instant'});
    await frames();
    any = stage.collect() > 0;
    stage.reactive = any;
    if (any) stage.scan();
    scrollTo({left: 0, top: 0, behavior: 'instant'});
  }
  if (!any) {
    stage.end();
    return false;
  }
  world.vidrelleStage = stage;
  await live();
  for (const el of document.querySelectorAll('img[loading], iframe[loading]')) {
    if (el.getAttribute('loading').toLowerCase() !== 'lazy') continue;
    stage.loading.set(el, el.getAttribute('loading'));
    el.setAttribute('loading', 'eager');
  }
  stage.forget();
  await stage.walk();
  stage.place();
  stage.forget();
  stage.close();
} catch (e) {
  stage.end();
  throw e;
}
return true;
)JS";

inline constexpr char kSettleScript[] = R"JS(
const stage = globalThis.vidrelleStage;
if (!stage) return false;
stage.open();
stage.place();
stage.forget();
await stage.settle(false, stage.reactive ? 2 * 16 : 0, stage.reactive);
stage.place();
stage.forget();
stage.close();
return true;
)JS";

inline constexpr char kEndScript[] = R"JS(
if (globalThis.vidrelleStage) globalThis.vidrelleStage.end();
return true;
)JS";

}  // namespace vidrelle::browser::stage_scripts
