// What the capture stage waits for before a view is drawn: images, frames,
// animations, and content a script brings in; and the walk through the page
// that starts it coming. The stage's object is in capture-stage-object.js.

/* global arrived, frames, nextFrame, now, root, scrollAtOnce, scrollBoxAtOnce, takesRoom, viewHeight, viewWidth */

function sleep(ms) {
  return new Promise(done => setTimeout(done, Math.max(0, ms)));
}

// Whether the view shows what it should without waiting: no image in it
// loading or to be decoded, no frame loading, no animation running, no
// content due.
function viewReady(stage) {
  for (const img of document.images) {
    if (!(img.currentSrc || img.getAttribute('src')) || !inView(img)) continue;
    if (!img.complete || (img.naturalWidth && !stage.decoded.has(img))) return false;
  }
  for (const iframe of stage.loadingFrames.keys()) {
    if (inView(iframe)) return false;
  }
  if (animationWaits().length) return false;
  return ![...stage.due].some(el => inView(el) && !arrived(el, stage));
}

function inView(el) {
  const r = el.getBoundingClientRect();
  if (r.width === 0 && r.height === 0) return false;
  return r.bottom > 0 && r.right > 0 && r.top < viewHeight() && r.left < viewWidth();
}

// What the view still waits for: promises that end when it is there.
function pendingWaits(stage, everywhere) {
  const waits = imageWaits(stage, everywhere);
  for (const [iframe, loaded] of stage.loadingFrames) {
    if (everywhere || inView(iframe)) waits.push(loaded);
  }
  if (!everywhere) waits.push(...animationWaits());
  return waits;
}

// Images still loading, and those in view not yet decoded.
function imageWaits(stage, everywhere) {
  const waits = [];
  for (const img of document.images) {
    if (!(img.currentSrc || img.getAttribute('src'))) continue;
    if (!everywhere && !inView(img)) continue;
    if (!img.complete) {
      waits.push(new Promise(done => {
        img.addEventListener('load', done, {once: true});
        img.addEventListener('error', done, {once: true});
      }));
    } else if (!everywhere && img.naturalWidth && !stage.decoded.has(img)) {
      stage.decoded.add(img);
      waits.push(img.decode().catch(() => {}));
    }
  }
  return waits;
}

// Finite animations running in view, or of the elements `of`.
function animationWaits(of) {
  const waits = [];
  if (!document.getAnimations) return waits;
  for (const a of document.getAnimations()) {
    if (a.playState !== 'running' || !a.effect) continue;
    const end = a.effect.getComputedTiming().endTime;
    const target = a.effect.target;
    if (!isFinite(end) || !target) continue;
    if (of ? of.has(target) : inView(target)) waits.push(a.finished.catch(() => {}));
  }
  return waits;
}

// Waits, within the bounds, until the view (or the whole page) shows what it should.
// `keep`: ms of the budget left for later.
async function settleView(stage, everywhere, quiet, firstFrames, keep = 0) {
  const start = now();
  const limit = Math.min(stage.stopMs, stage.left() - keep);
  if (limit <= 0) return;
  if (firstFrames) await frames();
  for (;;) {
    const look = lookAtView(stage, everywhere, quiet, start, limit);
    if (look.done) break;
    await untilNextLook(stage, look, quiet);
    // What the page did meanwhile (an image's load handler) has run its
    // course before the next look.
    if (stage.reactive && stage.changedMeanwhile()) await frames();
  }
}

// One look at the view for settleView: what it still waits for, the time
// left, the content due in it, and whether the wait is over.
function lookAtView(stage, everywhere, quiet, start, limit) {
  stage.collect();
  stage.rescanIfRestyled();
  const waits = pendingWaits(stage, everywhere);
  const left = limit - (now() - start);
  const calm = now() - stage.lastChange >= quiet;
  const due = everywhere ? false : dueInView(stage, start);
  return {waits, left, due, done: (!waits.length && calm && !due) || left <= 0};
}

// What settleView waits on before its next look: the waits of the look, else
// the page's next change while content is due, else the rest of the quiet
// time. Each bounded by the time left.
function untilNextLook(stage, look, quiet) {
  if (look.waits.length) return Promise.race([Promise.all(look.waits), sleep(look.left)]);
  if (look.due) return Promise.race([stage.change(), sleep(Math.min(look.left, look.due))]);
  return sleep(Math.min(look.left, quiet - (now() - stage.lastChange)));
}

// Content a script brings in that is in view and has not come: how long
// to wait for the page's next change, or 0. What has not come after the
// page has changed nothing for `quietMs` since `since` is given up.
function dueInView(stage, since) {
  const due = [...stage.due].filter(el => inView(el) && !arrived(el, stage));
  if (!due.length) return 0;
  const wait = stage.quietMs - (now() - Math.max(since, stage.lastChange));
  if (wait > 0) return wait;
  for (const el of due) stage.due.delete(el);
  return 0;
}

// One walk through the page, a view at a time, a frame at each place, so
// that what loads or shows when it comes into view starts to; then back to
// the top, to wait for it all at once. It leaves a stop's worth of the
// budget to the capture's own passes.
async function walkPage(stage) {
  const keep = stage.stopMs;
  const others = stage.otherChanges;
  const everywhere = stage.box ? await walkBox(stage, keep) : await walkDocument(stage, keep);
  if (stage.box) scrollBoxAtOnce(stage.box, 0);
  scrollAtOnce(0, 0);
  await frames();
  await settleDue(stage, keep);
  // The walk has been to every place of the page and back to its top: a
  // page that changed nothing then but the content it brought in has
  // nothing left to follow at the capture's places.
  if (everywhere && stage.otherChanges === others) stage.reactive = stage.restyles = false;
}

// The walk through a document that scrolls itself; true when it got
// everywhere within the budget, keeping `keep` ms of it.
async function walkDocument(stage, keep) {
  const r = root();
  const height = viewHeight(), width = viewWidth();
  const end = r.scrollHeight;
  let everywhere = true;
  for (let x = 0; everywhere; x += width) {
    for (let y = 0;; y += height) {
      scrollAtOnce(x, y);
      await nextFrame(Math.max(0, stage.left() - keep));
      if (stage.left() <= keep) everywhere = false;
      if (!everywhere || y >= r.scrollHeight - height || y + height >= end) break;
    }
    if (x >= r.scrollWidth - width) break;
  }
  return everywhere;
}

// The walk through the capture's box, a box's height at a time.
async function walkBox(stage, keep) {
  const box = stage.box;
  for (let y = 0;; y += box.height) {
    scrollBoxAtOnce(box, y);
    await nextFrame(Math.max(0, stage.left() - keep));
    if (stage.left() <= keep) return false;
    if (y >= box.el.scrollHeight - box.height) return true;
  }
}

// Waits, within the bounds, until the images and frames the walk brought
// in have loaded, and nothing else still loads: the page's layout holds
// still from then on. A block that only shows (fades in) is waited for
// where the capture draws it. Content that never shows (a block hidden
// until hovered) is given up once the page has changed nothing for
// `quietMs`.
async function settleDue(stage, keep) {
  const start = now();
  const limit = Math.min(stage.stopMs, stage.left() - keep);
  for (;;) {
    stage.collect();
    stage.rescanIfRestyled();
    const waits = pendingWaits(stage, true);
    const due = [...stage.due].filter(el => takesRoom(el) && !arrived(el, stage));
    const left = limit - (now() - start);
    // What a script brings in with no sign beforehand is done once calm.
    const calm = now() - stage.lastChange >= stage.quietMs;
    const done = calm || (stage.waiting && !due.length);
    if ((!waits.length && done) || left <= 0) {
      // What has not come by now does not come by scrolling.
      if (calm) for (const el of stage.due) if (!arrived(el, stage)) stage.due.delete(el);
      break;
    }
    if (waits.length) await Promise.race([Promise.all(waits), sleep(left)]);
    else await Promise.race([stage.change(), sleep(Math.min(left, stage.quietMs - (now() - stage.lastChange)))]);
  }
}
