/* Sums two ints for main, which exits with add(1, 2), that is 3. */
int add(int a,int b){return a+b;}

int main(void) {
  int total = add(1, 2);
  return total;
}
