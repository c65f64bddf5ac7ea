// The readings of a page's geometry, in the browser's private world.

// The element whose scroll properties the readings report.
function scrollingElement() {
  return document.scrollingElement || document.documentElement || document.body;
}

function presentScrollingElement() {
  const element = scrollingElement();
  if (!element) throw new Error('The document has no body');
  return element;
}

// The box a capture scrolls in place of the document, while it lasts: the
// element that scrolls the page's content (see capture-stage-box.js).
function captureBox() {
  const stage = globalThis.vidrelleStage;
  return stage && stage.box && stage.box.el.isConnected ? stage.box : null;
}

// scrollHeight or scrollWidth, by that name; boxScrollHeight: that of the
// capture's box, 0 without one.
function readScrollSize(name) {
  if (name === 'boxScrollHeight') {
    const box = captureBox();
    return box ? box.el.scrollHeight : 0;
  }
  return presentScrollingElement()[name];
}

// [scrollTop, scrollLeft, the capture box's scrollTop or 0].
function readScrollPosition() {
  const element = presentScrollingElement();
  const box = captureBox();
  return [element.scrollTop, element.scrollLeft, box ? box.el.scrollTop : 0];
}

// The capture box's inside in page pixels with the document at its top:
// [left, top, width, height]; null without one.
function readScrollBox() {
  const box = captureBox();
  return box ? [box.left, box.top, box.width, box.height] : null;
}

// Scrolls at once to (x, y), or the capture's box to y when `inBox`, and gives
// the position reached as readScrollPosition does, with `ready` after it; null
// without a scrolling element. A capture stage on the page is put in place in
// the same task, so that the engine renders the new position once; `ready`:
// it has nothing to wait for there.
function scrollAndReadPosition(x, y, inBox) {
  const box = captureBox();
  // 'instant' overrides a page's scroll-behavior: smooth.
  if (!inBox) window.scrollTo({left: x, top: y, behavior: 'instant'});
  else if (box) box.el.scrollTo({left: box.el.scrollLeft, top: y, behavior: 'instant'});
  const stage = globalThis.vidrelleStage;
  const ready = stage ? stage.afterScroll() : false;
  const element = scrollingElement();
  return element ? [...readScrollPosition(), ready] : null;
}

// Whether the view's document has a root element.
function hasRootElement() {
  return document.documentElement !== null;
}

// The border box of the first element that matches `selector`, in page pixels
// from the page's top left corner: [left, top, right, bottom]. null when none
// matches, 'bad-selector' when the selector is not one. With a capture box,
// as the page is with the box as tall as its content: what is inside it at its
// content's place, what holds it taller by its overflow, what is below it lower.
function readElementBox(selector) {
  let element;
  try {
    element = document.querySelector(selector);
  } catch (error) {
    if (error instanceof DOMException && error.name === 'SyntaxError') return 'bad-selector';
    throw error;
  }
  if (!element) return null;
  const r = element.getBoundingClientRect();
  let top = r.top + window.scrollY, bottom = r.bottom + window.scrollY;
  const box = captureBox();
  if (box) {
    const el = box.el, overflow = Math.max(0, el.scrollHeight - el.clientHeight);
    if (element.contains(el)) {
      bottom += overflow;
    } else if (el.contains(element)) {
      top += el.scrollTop;
      bottom += el.scrollTop;
    } else if (top >= box.top + box.height) {
      top += overflow;
      bottom += overflow;
    }
  }
  return [r.left + window.scrollX, top, r.right + window.scrollX, bottom];
}
