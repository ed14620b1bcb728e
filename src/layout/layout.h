// The layout as the generator sees it: the cell writer, the random draw and their state.
#pragma once

#include "layout/canvas.h"
#include "layout/stars.h"
