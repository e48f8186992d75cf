/* One global int with external linkage, zero when the program starts. */
int x;
