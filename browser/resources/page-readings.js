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

// Scrolls at once to (x, y) and gives [scrollTop, scrollLeft] reached, or null
// without a scrolling element.
function scrollAndReadPosition(x, y) {
  // 'instant' overrides a page's scroll-behavior: smooth.
  window.scrollTo({left: x, top: y, behavior: 'instant'});
  const element = scrollingElement();
  return element ? [element.scrollTop, element.scrollLeft] : null;
}

// Whether the view's document has a root element.
function hasRootElement() {
  return document.documentElement !== null;
}
