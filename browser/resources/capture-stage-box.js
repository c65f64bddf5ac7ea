// The capture's box: on a page that keeps the document one view tall and
// scrolls its content in a box (an application's content pane, a reference's
// text column under a fixed header), that box is what the capture scrolls.
// The picture then holds the page as if the box were as tall as its content;
// for it, while the box is scrolled from its top, what stands beside the box
// moves up with the box's content, as fixed elements move with a document's,
// so that it shows once, beside the box's first screen.

/* global root, shifted, viewHeight, viewWidth */

// The element whose content the capture scrolls in place of the document, or
// null: the element `selector` matches when it scrolls its content and fits
// in the view; else, on a document that scrolls by little or nothing, the box
// of the page's main content: it covers most of the view and scrolls
// vertically by more than the document. Of nested ones the larger in view.
function findScrollBox(selector) {
  const view = {width: viewWidth(), height: viewHeight()};
  if (selector) {
    let chosen = null;
    try {
      chosen = document.querySelector(selector);
    } catch {
      // The capture tells a selector that is not one.
    }
    if (chosen && scrollsItsContent(chosen, 0) && chosen.clientHeight <= view.height) return chosen;
  }
  const documentRange = root().scrollHeight - view.height;
  if (documentRange > view.height / 4) return null;
  let best = null, bestArea = 0;
  for (const el of document.querySelectorAll('*')) {
    if (!scrollsItsContent(el, 2 * Math.max(documentRange, 0))) continue;
    if (el.clientWidth < view.width / 2 || el.clientHeight < view.height / 2 ||
        el.clientHeight > view.height) continue;
    const area = areaInView(el, view);
    if (area > bestArea) {
      best = el;
      bestArea = area;
    }
  }
  return best;
}

// Whether `el` scrolls its content vertically, by more than `least` pixels.
// A body whose overflow the view takes over scrolls nothing itself.
function scrollsItsContent(el, least) {
  if (el === root() || el.scrollHeight - el.clientHeight <= Math.max(least, 1)) return false;
  if (el === document.body && getComputedStyle(document.documentElement).overflowY === 'visible') {
    return false;
  }
  const overflow = getComputedStyle(el).overflowY;
  if (overflow !== 'auto' && overflow !== 'scroll' && overflow !== 'overlay') return false;
  return el.checkVisibility({visibilityProperty: true});
}

function areaInView(el, view) {
  const r = el.getBoundingClientRect();
  const width = Math.min(r.right, view.width) - Math.max(r.left, 0);
  const height = Math.min(r.bottom, view.height) - Math.max(r.top, 0);
  return width > 0 && height > 0 ? width * height : 0;
}

// The capture's box for `el`: its inside, without border and scroll bar, in
// page pixels with the document at its top; the position to put back; and
// what stands beside it.
function newBox(el) {
  const r = el.getBoundingClientRect();
  const box = {
    el,
    left: Math.round(r.left + el.clientLeft + scrollX),
    top: Math.round(r.top + el.clientTop + scrollY),
    width: el.clientWidth,
    height: el.clientHeight,
    from: [el.scrollTop, el.scrollLeft],
    beside: new Map(),  // element -> its own translate
  };
  for (const sibling of besideBox(box)) box.beside.set(sibling, getComputedStyle(sibling).translate);
  return box;
}

// What is beside the box: of the elements around the box and its holders, those
// in its rows. Fixed ones are left to the stage's rule for them.
function besideBox(box) {
  const beside = [];
  const top = box.top, bottom = box.top + box.height;
  for (let el = box.el; el.parentElement; el = el.parentElement) {
    for (const other of el.parentElement.children) {
      if (other === el) continue;
      const style = getComputedStyle(other);
      if (style.position === 'fixed' || style.display === 'none') continue;
      const r = other.getBoundingClientRect();
      if (r.width === 0 && r.height === 0) continue;
      if (r.bottom + scrollY > top && r.top + scrollY < bottom) beside.push(other);
    }
  }
  return beside;
}

// How far the box scrolls.
function boxRange(box) {
  return Math.max(0, box.el.scrollHeight - box.el.clientHeight);
}

function scrollBoxAtOnce(box, top) {
  box.el.scrollTo({left: box.el.scrollLeft, top, behavior: 'instant'});
}

// Moves what is beside the box up by the box's scroll position.
function placeBeside(stage) {
  const box = stage.box;
  const top = box.el.scrollTop;
  for (const [el, base] of box.beside) {
    if (top === 0) stage.resetStyle(el, 'translate');
    else stage.keepStyle(el, 'translate', shifted(base, 0, -top));
  }
}
