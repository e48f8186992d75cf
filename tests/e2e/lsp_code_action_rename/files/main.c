/*
 * Sets a local count to 1 and returns it as the exit status.
 */
#include <stdio.h>

int main(void) {
  int count = 1;
  printf("%d\n", coutn);
  return count;
}
