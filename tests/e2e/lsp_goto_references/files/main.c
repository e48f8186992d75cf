/*
 * Chains two calls of add: 1 + 2 gives 3, then 3 + 3 gives the exit status 6.
 */
#include "lib.h"

int main(void) {
  int r = add(1, 2);
  return add(r, 3);
}
