"use strict";
// Each entry's excerpt scrolled to its marked place: every place measured first, then every excerpt scrolled,
// so that the page is laid out once.
(() => {
  const marks = Array.from(document.querySelectorAll("pre.json mark"));
  const tops = marks.map((mark) => mark.offsetTop);
  marks.forEach((mark, i) => {
    mark.parentElement.scrollTop = Math.max(0, tops[i] - 32);
  });
  document.documentElement.dataset.scrolled = String(marks.length);
})();
