/* Declares a function from int to int and gives it no body. */
int compute_total(int n);
