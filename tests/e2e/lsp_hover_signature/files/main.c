/* Adds its two arguments; main passes 1 and 2 and returns the 3 as exit status. */
int add(int a,int b){return a+b;}

int main(void) {
  int r = add(1, 2);
  return r;
}
