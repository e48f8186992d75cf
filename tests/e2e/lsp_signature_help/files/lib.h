/* Declares add with its parameters named first and second, without a body. */
int add(int first, int second);
