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

// scrollHeight or scrollWidth, by that name.
function readScrollSize(name) {
  return presentScrollingElement()[name];
}

// [scrollTop, scrollLeft].
function readScrollPosition() {
  const element = presentScrollingElement();
  return [element.scrollTop, element.scrollLeft];
}

// Scrolls at once to (x, y) and gives [scrollTop, scrollLeft, ready] reached,
// or null without a scrolling element. A capture stage on the page is put in
// place in the same task, so that the engine renders the new position once;
// `ready`: it has nothing to wait for there.
function scrollAndReadPosition(x, y) {
  // 'instant' overrides a page's scroll-behavior: smooth.
  window.scrollTo({left: x, top: y, behavior: 'instant'});
  const stage = globalThis.vidrelleStage;
  const ready = stage ? stage.afterScroll() : false;
  const element = scrollingElement();
  return element ? [element.scrollTop, element.scrollLeft, ready] : null;
}

// Whether the view's document has a root element.
function hasRootElement() {
  return document.documentElement !== null;
}

// The border box of the first element that matches `selector`, in page pixels
// from the page's top left corner: [left, top, right, bottom]. null when none
// matches, 'bad-selector' when the selector is not one.
function readElementBox(selector) {
  let element;
  try {
    element = document.querySelector(selector);
  } catch (error) {
    if (error instanceof DOMException && error.name === 'SyntaxError') return 'bad-selector';
    throw error;
  }
  if (!element) return null;
  const box = element.getBoundingClientRect();
  return [box.left + window.scrollX, box.top + window.scrollY,
    box.right + window.scrollX, box.bottom + window.scrollY];
}
