// Which elements the capture stage changes, and how: the rules are told at the
// top of capture-stage.js. Each look at the page classifies the elements not
// seen yet.

/* global viewHeight, viewWidth */

// Finds fixed and sticky elements not seen yet; true when the page has any,
// or anything that loads or waits for scrolling.
function scanPage(stage) {
  const found = {waiting: false, loads: false};
  const view = {width: viewWidth(), height: viewHeight()};
  for (const el of document.querySelectorAll('*')) {
    if (el.style && !seen(stage, el)) classifyElement(stage, el, view, found);
  }
  stage.restyled = false;
  stage.first = false;
  if (found.waiting) stage.waiting = true;
  return found.waiting || found.loads || stage.fixed.size > 0 || stage.sticky.size > 0;
}

// Classifies one element not seen yet; `found` gathers whether any element
// waits for scrolling or loads by itself.
function classifyElement(stage, el, view, found) {
  const style = getComputedStyle(el);
  if (style.position === 'fixed') {
    classifyFixed(stage, el, style, view);
    return;
  }
  if (isSticky(style)) stickyToRelative(stage, el);
  if (stage.first && style.display !== 'none') noteFirstLook(stage, el, view);
  if (waitsForScroll(el, style)) {
    found.waiting = true;
    stage.due.add(el);
  }
  if (!found.loads) found.loads = loadsByItself(el);
}

function seen(stage, el) {
  return stage.fixed.has(el) || stage.sticky.has(el);
}

function isSticky(style) {
  return style.position === 'sticky' || style.position === '-webkit-sticky';
}

// A sticky element stays where it stands in the flow.
function stickyToRelative(stage, el) {
  stage.sticky.add(el);
  if (stage.first) noteInnerScrolls(stage, el);
  stage.setStyle(el, 'position', 'relative');
  for (const side of ['top', 'bottom', 'left', 'right']) stage.setStyle(el, side, 'auto');
}

// Notes a fixed element with its kind, unless it has no box yet (it is looked
// at again when shown) or it moves with a fixed container.
function classifyFixed(stage, el, style, view) {
  const r = el.getBoundingClientRect();
  if (r.width === 0 && r.height === 0) return;
  if (insideFixed(stage, el)) return;
  stage.fixed.set(el, {kind: fixedKind(stage, el, r, view), base: style.translate});
  if (stage.first) noteInnerScrolls(stage, el);
}

// The scroll positions inside a pinned element as the page's top shows them:
// a page's script may scroll its menu as the window scrolls, and every tile
// must show it alike.
function noteInnerScrolls(stage, el) {
  for (const inner of [el, ...el.querySelectorAll('*')]) {
    if (stage.scrolls.has(inner) || (stage.box && inner === stage.box.el)) continue;
    if (inner.scrollHeight > inner.clientHeight || inner.scrollWidth > inner.clientWidth) {
      stage.scrolls.set(inner, [inner.scrollTop, inner.scrollLeft]);
    }
  }
}

function insideFixed(stage, el) {
  for (let up = el.parentElement; up; up = up.parentElement) {
    const entry = stage.fixed.get(up);
    if (entry && entry.kind !== 'backdrop') return true;
  }
  return false;
}

// 'backdrop': covers the whole view, or holds the capture's box; 'bottom':
// anchored to the view's bottom; 'turned': shown in place at the first look,
// fixed since; 'top': the rest.
function fixedKind(stage, el, r, view) {
  if (r.left <= 0 && r.top <= 0 && r.right >= view.width && r.bottom >= view.height) {
    return 'backdrop';
  }
  if (stage.box && el.contains(stage.box.el)) return 'backdrop';
  if (r.height < 0.6 * view.height && view.height - r.bottom < r.top) return 'bottom';
  return stage.shown.has(el) ? 'turned' : 'top';
}

// At the first look, at the page's top: what is shown then, and whether a wide,
// low block near the top (a banner the page may pin by script) is among it.
function noteFirstLook(stage, el, view) {
  stage.shown.add(el);
  if (stage.banner || el === document.body || el === document.documentElement) return;
  const r = el.getBoundingClientRect();
  stage.banner = r.top < 200 && r.bottom > 0 && r.width >= 0.6 * view.width &&
                 r.height > 0 && r.height <= 0.4 * view.height;
}

// Whether the element is content that a script loads or shows once scrolled
// into view.
function waitsForScroll(el, style) {
  return loadsOnScroll(el) || revealedOnScroll(el, style);
}

// Whether content a script brings in has come: an image or frame with its
// source loaded, a block shown. One the page has dropped has nothing to show.
function arrived(el, stage) {
  if (!el.isConnected || !el.getClientRects().length) return true;
  const tag = el.localName;
  if (tag === 'img' && !((el.currentSrc || el.getAttribute('src')) && el.complete)) return false;
  if (tag === 'iframe' && (!el.getAttribute('src') || stage.loadingFrames.has(el))) return false;
  const style = getComputedStyle(el);
  return style.opacity !== '0' && style.visibility !== 'hidden';
}

// Content that takes its room in the layout when it comes: images and frames.
function takesRoom(el) {
  return el.localName === 'img' || el.localName === 'iframe';
}

// Images or frames that a script gives their source.
function loadsOnScroll(el) {
  const tag = el.localName;
  if (tag === 'iframe') return el.hasAttribute('data-src');
  if (tag !== 'img') return false;
  return el.hasAttribute('data-src') || el.hasAttribute('data-srcset') || !el.getAttribute('src');
}

// Native lazy images and frames, which load at once when the stage asks them
// to, and images still loading.
function loadsByItself(el) {
  const tag = el.localName;
  if (tag !== 'img' && tag !== 'iframe') return false;
  if ((el.getAttribute('loading') || '').toLowerCase() === 'lazy') return true;
  return tag === 'img' && !el.complete;
}

// Blocks hidden until a script reveals them: those that fade or move in, and
// blocks of some size. Small marks hidden until hovered (a heading's link)
// are not waited for.
function revealedOnScroll(el, style) {
  if (style.opacity !== '0' && style.visibility !== 'hidden') return false;
  const rects = el.getClientRects();
  if (!rects.length) return false;
  if (style.animationName !== 'none' || changesByTransition(style)) return true;
  const r = el.getBoundingClientRect();
  return r.width >= 48 && r.height >= 48;
}

function changesByTransition(style) {
  const durations = style.transitionDuration.split(',');
  return style.transitionProperty.split(',').some((name, i) => {
    const duration = durations[i % durations.length].trim();
    return /^(all|opacity|visibility|transform|translate)$/.test(name.trim()) &&
           parseFloat(duration) > 0;
  });
}
