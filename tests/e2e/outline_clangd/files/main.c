/* Two independent functions return the constants 1 and 2; neither calls the other. */
int first(void) { return 1; }

int second(void) {
  return 2;
}
