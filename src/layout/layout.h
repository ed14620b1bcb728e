// A run's layout: the canvas, the random source, the carvers and the output they print to.
#pragma once

#include "io/output.h"
#include "layout/ahead.h"
#include "layout/canvas.h"
#include "layout/carve/carve.h"
#include "layout/stars.h"

namespace ringstar {

// Everything the cell writer and the star step change. Fresh, it is the
// state before the seed; its cells and output buffer stay unset until
// written, so that it may live in static storage without touching it.
struct Layout {
  Canvas canvas;
  Stars stars;
  carve::Isa isa = carve::best_isa();  // the band carver's instruction set
  carver carve = default_carver;  // when set, carves in place of the band carver, on this thread
  out::Output out;  // where printed cells go
  Carving carving;  // stars carved ahead on other threads

  Layout() {}  // leaves the cells and the buffers unset
  Layout(const Layout &) = delete;
  Layout &operator=(const Layout &) = delete;
  ~Layout() { end_carving(*this); }
};

}  // namespace ringstar
