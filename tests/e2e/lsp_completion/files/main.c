/*
 * Brings the compute_total prototype into scope ahead of main, which returns a local int.
 */
#include "lib.h"

int main(void) {
  int r = ;
  return r;
}
