/* Declares a function without parameters; the (void) makes passing arguments an error in C. */
int long_named_helper(void);
