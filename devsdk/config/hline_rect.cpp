#include "config/hline_rect.h"

#include "base/config_util.h"

extern "C" {

int HLineHitsRect(int x1, int y1, int x2, int y2, int sx1, int sx2, int y) {
  SortIntPair(&x1, &x2);
  SortIntPair(&y1, &y2);
  SortIntPair(&sx1, &sx2);
  return (y1 <= y && y <= y2 && sx1 <= x2 && x1 <= sx2) ? 1 : 0;
}

}  // extern "C"
