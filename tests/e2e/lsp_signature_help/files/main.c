/*
 * Brings the two-parameter prototype of add into scope ahead of main.
 */
#include "lib.h"

int main(void) {
  return ;
}
