/* A main whose return expression is the single identifier missing_name. */
int main(void) {
  return missing_name;
}
