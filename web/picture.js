// The program drawn as the picture it is: each row's runs of characters as SVG rectangles, the holes left empty, sharp at any zoom.

const CELL_H = 2; // a cell is 1 wide and 2 high, about a monospace character's shape

// The SVG path of text's rows, at most maxRows of them: one rectangle per
// run of cells that are not spaces. Returns {d, rows, width}.
export function picturePath(text, maxRows) {
  const parts = [];
  let rows = 0, width = 0, at = 0;
  while (at < text.length && rows < maxRows) {
    let end = text.indexOf("\n", at);
    if (end < 0) end = text.length;
    const y = rows * CELL_H;
    for (let x = 0, n = end - at; x < n;) {
      if (text.charCodeAt(at + x) === 32) { ++x; continue; }
      let e = x + 1;
      while (e < n && text.charCodeAt(at + e) !== 32) ++e;
      parts.push(`M${x} ${y}h${e - x}v${CELL_H}h${x - e}z`);
      x = e;
    }
    width = Math.max(width, end - at);
    ++rows;
    at = end + 1;
  }
  return { d: parts.join(""), rows, width };
}

// Draws text into the svg element, returning the rows drawn.
export function drawPicture(svg, text, maxRows) {
  const { d, rows, width } = picturePath(text, maxRows);
  const w = Math.max(width, 79), h = Math.max(rows, 1) * CELL_H;
  svg.setAttribute("viewBox", `-1 -1 ${w + 2} ${h + 2}`);
  svg.replaceChildren();
  const ns = "http://www.w3.org/2000/svg";
  const bg = document.createElementNS(ns, "rect");
  bg.setAttribute("class", "bg");
  bg.setAttribute("x", "-1");
  bg.setAttribute("y", "-1");
  bg.setAttribute("width", String(w + 2));
  bg.setAttribute("height", String(h + 2));
  const path = document.createElementNS(ns, "path");
  path.setAttribute("d", d);
  path.setAttribute("class", "ink");
  svg.append(bg, path);
  return rows;
}
