func F() {}
type T int
